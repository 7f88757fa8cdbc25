/*
 * Runs the whole popup flow through Begin with scripted answers and a held engine. The first
 * script answers the announcement, on_run stands where the engine would work, and a script queued
 * from there acts on the main window and closes it so that Begin can return. The registry values
 * written in SetUp show whether the flow got as far as its cleanup.
 */
#include "ui/install_silent.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "ui/window_fixture.h"

namespace velmora::ui {
namespace {

using testing::WindowTest;

constexpr const wchar_t* kOldUninstallKey =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{365ADADE-814B-400C-877C-95E9F684BBEB}";
constexpr const wchar_t* kOldUserKey = L"Software\\Halvorn\\PavoPhoneManager";

// The popup with the engine held back and the old client's removal recorded.
class TestPopup : public testing::HeldEngine<InstallSilent> {
 public:
  int removals = 0;
  bool close_shown_at_install = true;

 protected:
  // Counts the calls in place of the real removal, so no product is touched.
  void RemoveOldClient() override { ++removals; }
};

class PopupTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    platform::RegWriteString(platform::Hive::CurrentUser, kOldUserKey, L"UpdatedPath", L"D:\\Apps\\Old");
    platform::RegWriteString(platform::Hive::CurrentUser, kOldUserKey, L"UpdatedVersion", L"3.1");
  }
  bool UserValueGone(const wchar_t* name) {
    // The last argument is the fallback for a missing value, so reading it back means the value
    // was deleted.
    return platform::RegReadString(platform::Hive::CurrentUser, kOldUserKey, name, L"<gone>") == L"<gone>";
  }
};

TEST_F(PopupTest, UpdateButtonInstallsIntoTheOldClientsDriveAndCleansUp) {
  struct Case {
    const char* outcome;
    int error_code;
  } cases[] = {{"complete", 0}, {"error", 2}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    testing::ResetConfig();
    platform::RegWriteString(platform::Hive::LocalMachine, kOldUninstallKey, L"InstallPath", L"D:\\Apps\\Old");
    // Written again in each round, because the Begin of the round before deleted what SetUp had
    // stored.
    platform::RegWriteString(platform::Hive::CurrentUser, kOldUserKey, L"UpdatedPath", L"x");
    platform::RegWriteString(platform::Hive::CurrentUser, kOldUserKey, L"UpdatedVersion", L"x");
    TestPopup popup;
    bool close_before = true, close_after = false;
    std::string card_after;
    host_->Script([&] {
      WindowBase* announcement = host_->TopWindow();
      EXPECT_EQ(announcement->ClassName(), "velmor_install_update_announcement");
      EXPECT_EQ(announcement->FindControl("update_btn")->text(), L"立即更新");
      EXPECT_TRUE(announcement->ClickByName("update_btn"));
    });
    popup.on_run = [&] {
      // The window is on the installing card with no way out while it installs.
      EXPECT_EQ(GlobalConfig::Get().card_state, 2);
      EXPECT_FALSE(popup.FindControl("install_start_card")->visible());
      EXPECT_TRUE(popup.FindControl("installing_card")->visible());
      close_before = popup.close_btn_->visible();
      GlobalConfig::Get().error_code = c.error_code;
      popup.OnInstallNotify({{"state", c.outcome}});
      // Showing the close button is posted to the UI queue, so its state is read from a script and
      // not directly after the notification.
      host_->Script([&] {
        close_after = popup.close_btn_->IsShown();
        popup.Close(1);
      });
    };
    popup.Begin();
    EXPECT_EQ(popup.engines_started, 1);
    // Only the drive of D:\Apps\Old is kept; the rest of the path is the product's own.
    EXPECT_EQ(GlobalConfig::Get().install_path, L"D:\\Program Files\\Halvorn\\Velmora");
    EXPECT_FALSE(close_before);
    EXPECT_TRUE(close_after);
    EXPECT_EQ(popup.removals, c.error_code == 0 ? 1 : 0);
    // The values go after a failed install as well, unlike the old client, which is removed only
    // on complete.
    EXPECT_TRUE(UserValueGone(L"UpdatedPath"));
    EXPECT_TRUE(UserValueGone(L"UpdatedVersion"));
  }
}

TEST_F(PopupTest, WithoutARecordedFolderTheInstallGoesToDriveC) {
  TestPopup popup;
  host_->Script([&] { host_->TopWindow()->ClickByName("update_btn"); });
  popup.on_run = [&] { host_->Script([&] { popup.Close(1); }); };
  popup.Begin();
  // SetUp stored an UpdatedPath on drive D, yet the result is on C: the folder is taken from the
  // uninstall key, which this test does not write.
  EXPECT_EQ(GlobalConfig::Get().install_path, L"C:\\Program Files\\Halvorn\\Velmora");
}

TEST_F(PopupTest, ClosingTheAnnouncementInstallsNothingAndKeepsTheRegistry) {
  TestPopup popup;
  host_->Script([&] { host_->TopWindow()->OnSystemClose(); });
  popup.Begin();
  EXPECT_EQ(popup.engines_started, 0);
  // The flow ended before the main window was built, so there was nothing to start an engine from.
  EXPECT_FALSE(popup.created());
  EXPECT_FALSE(UserValueGone(L"UpdatedPath"));
  EXPECT_FALSE(UserValueGone(L"UpdatedVersion"));
}

TEST_F(PopupTest, MalformedNotificationsChangeNothing) {
  TestPopup popup;
  host_->Script([&] { host_->TopWindow()->ClickByName("update_btn"); });
  popup.on_run = [&] {
    // A number, a bare string instead of an object, and null: none may count as complete, even the
    // string that spells it.
    for (const char* raw : {R"({"state":7})", R"("complete")", R"({"state":null})"}) {
      popup.OnInstallNotify(nlohmann::json::parse(raw));
    }
    host_->Script([&] {
      EXPECT_FALSE(popup.close_btn_->visible());
      EXPECT_EQ(GlobalConfig::Get().card_state, 2);
      popup.Close(1);
    });
  };
  popup.Begin();
  EXPECT_EQ(popup.removals, 0);
}

TEST_F(PopupTest, SystemCloseIsIgnoredWhileTheCloseButtonIsHidden) {
  TestPopup popup;
  host_->Script([&] { host_->TopWindow()->ClickByName("update_btn"); });
  popup.on_run = [&] {
    host_->Script([&] {
      popup.OnSystemClose();
      EXPECT_FALSE(popup.closed());
      // A direct Close still works while the system close is ignored; without it the modal loop,
      // and so Begin, would not end.
      popup.Close(1);
    });
  };
  popup.Begin();
}

}  // namespace
}  // namespace velmora::ui
