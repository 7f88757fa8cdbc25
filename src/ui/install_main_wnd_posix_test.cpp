// Browsing for the install folder on the Linux build, where a test can give
// the prefix a second drive (D:, a folder of the test) next to drive_c.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/prefix.h"
#include "platform/text.h"
#include "support/temp_dir.h"
#include "ui/install_main_wnd.h"
#include "ui/window_fixture.h"

namespace velmora::ui {
namespace {

using testing::C;
using testing::TestMainWnd;
using testing::WindowTest;

// Browsing: D: is a folder of the test; C: the prefix's drive_c.
class BrowseTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    d_drive_ = prefix_ / "disk_d";
    std::filesystem::create_directories(d_drive_);
    std::filesystem::create_symlink(d_drive_, platform::PrefixDir() / "dosdevices" / "d:");
  }
  std::filesystem::path d_drive_;
};

TEST_F(BrowseTest, PickingAFolderOnAMechanicalDriveGivesTheAdvice) {
  GlobalConfig::Get().recommended_ssd_drive = L'C';
  GlobalConfig::Get().ssd_drives = L"C";
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  w.ClickByName("expand_btn");
  host_->set_folder_pick(d_drive_ / "Games");
  std::wstring title, content;
  bool cancel_shown = true;
  host_->Script([&] {
    auto* box = host_->TopWindow();
    title = box->FindControl("title_label")->text();
    content = box->FindControl("content_label")->text();
    cancel_shown = box->FindControl("cancel_btn")->visible();
    EXPECT_EQ(box->FindControl("confirm_btn")->text(), L"确定");
    box->ClickByName("confirm_btn");
  });
  ASSERT_TRUE(w.ClickByName("browse_btn"));
  EXPECT_TRUE(std::filesystem::is_directory(d_drive_ / "Games"));
  EXPECT_EQ(C(w, "install_path_edit").text(), L"D:\\Games\\Velmora");
  EXPECT_EQ(title, L"安装建议");
  EXPECT_EQ(content,
            L"该目录位于机械硬盘D盘，可能会导致应用出现卡顿、无响应，建议选择固态硬盘C盘，以获得更流畅的体验");
  EXPECT_FALSE(cancel_shown);
  // The configuration's path changes only when the install starts.
  EXPECT_EQ(GlobalConfig::Get().install_path, L"C:\\Program Files\\Halvorn\\Velmora");
}

TEST_F(BrowseTest, NoAdviceOnASolidStateDriveOrWithoutARecommendation) {
  struct Case {
    wchar_t recommended;
    const wchar_t* ssd;
    bool on_d;
  } cases[] = {{L'C', L"C", false}, {L'C', L"CD", true}, {0, L"", true}};
  for (auto& c : cases) {
    testing::ResetConfig();
    GlobalConfig::Get().recommended_ssd_drive = c.recommended;
    GlobalConfig::Get().ssd_drives = c.ssd;
    TestMainWnd w;
    ASSERT_TRUE(w.Open(false));
    w.ClickByName("expand_btn");
    const int before = host_->windows_opened();
    host_->set_folder_pick(c.on_d ? d_drive_ / "Apps" : platform::PrefixDir() / "drive_c" / "Apps");
    ASSERT_TRUE(w.ClickByName("browse_btn"));
    EXPECT_EQ(C(w, "install_path_edit").text(), c.on_d ? L"D:\\Apps\\Velmora" : L"C:\\Apps\\Velmora");
    EXPECT_EQ(host_->windows_opened(), before);
  }
}

TEST_F(BrowseTest, TheChooserOpensWhereTheInstallFolderIsMade) {
  std::filesystem::create_directories(d_drive_ / "Games");
  const std::filesystem::path c_drive = platform::PrefixDir() / "drive_c";
  struct Case {
    std::wstring path;
    std::filesystem::path start;
  } cases[] = {
      {L"D:\\Games\\Velmora", d_drive_ / "Games"},
      // Not made yet: the nearest folder that exists.
      {L"D:\\Games\\New\\Deeper\\Velmora", d_drive_ / "Games"},
      {L"C:\\Program Files\\Halvorn\\Velmora", c_drive / "Program Files"},
      {L"D:\\Velmora", d_drive_},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.path));
    testing::ResetConfig();
    GlobalConfig::Get().install_path = c.path;
    TestMainWnd w;
    ASSERT_TRUE(w.Open(false));
    w.ClickByName("expand_btn");
    host_->set_folder_pick(std::nullopt);
    ASSERT_TRUE(w.ClickByName("browse_btn"));
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::equivalent(host_->folder_pick_start(), c.start, ec))
        << host_->folder_pick_start() << " " << ec.message();
  }
}

TEST_F(BrowseTest, CancelOrAnUncreatableFolderKeepsThePath) {
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  w.ClickByName("expand_btn");
  const std::wstring before = C(w, "install_path_edit").text();
  host_->set_folder_pick(std::nullopt);
  w.ClickByName("browse_btn");
  EXPECT_EQ(C(w, "install_path_edit").text(), before);
  velmora::testing::WriteFile(d_drive_ / "file", "not a folder");
  host_->set_folder_pick(d_drive_ / "file" / "sub");
  w.ClickByName("browse_btn");
  EXPECT_EQ(C(w, "install_path_edit").text(), before);
}

}  // namespace
}  // namespace velmora::ui
