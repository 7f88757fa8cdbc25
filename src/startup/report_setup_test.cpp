/*
 * Checks the configuration and the two parameter maps against a temporary registry, so each test
 * starts from absent values and writes just what it needs. The defaults are checked first, then
 * the same reads after a write. Values that depend on the machine are matched by pattern instead
 * of by exact text.
 */
#include "startup/report_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/registry_store.h"
#include "platform/settings.h"
#include "platform/win_path.h"
#include "config/product_paths.h"
#include "support/temp_registry.h"

namespace velmora {
namespace {

using platform::Hive;

class ReportSetupTest : public ::testing::Test {
 protected:
  // ProductPaths is one object for the whole process, so it is set up again before each test;
  // Key() depends on it.
  void SetUp() override { ProductPaths::Get().Setup(L"Velmora"); }
  std::wstring Key() const { return ProductPaths::Get().ProductKey(); }
  testing::TempRegistry registry_;  // a fresh registry per test
};

TEST_F(ReportSetupTest, DebugOnlyForQwordOne) {
  EXPECT_FALSE(MakeKelvoConfig().debug) << "value absent";
  // Written through the registry store directly, to put a DWORD where the code reads a QWORD.
  platform::SystemRegistry().SetValue(Hive::LocalMachine, Key(), L"DEV_enable_kelvo_debug",
                                      platform::RegValue::Dword(1));
  EXPECT_FALSE(MakeKelvoConfig().debug) << "REG_DWORD 1 is not the switch";
  // Replaces the DWORD with the right type but the wrong number, which shows that the switch is
  // the value 1 and not just any non-zero value.
  ASSERT_TRUE(platform::RegWriteQword(Hive::LocalMachine, Key(), L"DEV_enable_kelvo_debug", 2));
  EXPECT_FALSE(MakeKelvoConfig().debug);
  ASSERT_TRUE(platform::RegWriteQword(Hive::LocalMachine, Key(), L"DEV_enable_kelvo_debug", 1));
  EXPECT_TRUE(MakeKelvoConfig().debug);
}

TEST_F(ReportSetupTest, ConfigUsesTheReportingFolderAndDefaults) {
  const report::KelvoConfig c = MakeKelvoConfig();
  const auto folder =
      *platform::ToHostPath(platform::RoamingAppDataFolder() + L"\\Halvorn\\Velmora\\db");
  EXPECT_EQ(std::filesystem::path(c.data_dir), folder);
  // The folder must exist by now, not merely be named in the configuration.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(c.app_key, platform::Setting("VELMORA_APP_KEY"));
  EXPECT_EQ(c.uploader_type, 1);
  EXPECT_TRUE(c.use_storage);
  EXPECT_EQ(c.stop_wait_ms, 1000);
}

TEST_F(ReportSetupTest, CommonParametersTable) {
  const report::ParamMap p = CommonReportParams();
  // Together with the size check after the loop, this fixes the exact set of keys: a new parameter
  // fails the count until it is added here.
  for (const char* key :
       {"architecture", "biz_id", "cpu_core_number", "dpi", "graphics_type", "graphics_vendor",
        "guid", "locale", "system_type", "system_version", "physical_memory", "resolution",
        "session_id", "install_source", "client_type", "cpu_vendor", "cpu_model"})
    EXPECT_TRUE(p.count(key)) << key;
  EXPECT_EQ(p.size(), 17u);
  EXPECT_EQ(p.at("biz_id"), "Velmora");
  EXPECT_EQ(p.at("system_type"), "windows");
  // A new Linux prefix says 10.0.19045; Wine's Windows 10 has its own build.
  EXPECT_TRUE(std::regex_match(p.at("system_version"), std::regex(R"(10\.0\.\d+)"))) << p.at("system_version");
  EXPECT_EQ(p.at("graphics_type"), "");
  EXPECT_EQ(p.at("install_source"), "DEFAULT_VALUE");
  // Also matches "0.00", and the resolution pattern below matches "0x0", so the test passes on a
  // machine without a display.
  EXPECT_TRUE(std::regex_match(p.at("dpi"), std::regex(R"(\d+\.\d\d)"))) << p.at("dpi");
  EXPECT_TRUE(std::regex_match(p.at("resolution"), std::regex(R"(\d+x\d+)")));
  // The two identifiers differ in form: guid is 32 lower-case hex digits without dashes,
  // session_id is 36 characters in upper case with dashes.
  EXPECT_TRUE(std::regex_match(p.at("guid"), std::regex("[0-9a-f]{32}")));
  EXPECT_TRUE(std::regex_match(p.at("session_id"), std::regex("[0-9A-F-]{36}")));
  EXPECT_TRUE(std::regex_match(p.at("cpu_vendor"), std::regex("Intel|AMD|Other|Unknown")));
  EXPECT_GT(std::stoi(p.at("cpu_core_number")), 0);
  EXPECT_NE(CommonReportParams().at("session_id"), p.at("session_id"))
      << "a new session id each time the table is made";

  // The map `p` was filled earlier and would still hold the default, so the check after this write
  // builds a new one.
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, Key(), L"InstallSource",
                                       L"{\"channel_id\":10000}"));
  EXPECT_EQ(CommonReportParams().at("install_source"), "{\"channel_id\":10000}");
}

TEST_F(ReportSetupTest, DynamicParametersReadTheRegistryEachTime) {
  // Made once, before any registry write. The later checks call the functions of this same map, so
  // they fail if a value was read when the map was built.
  const report::DynamicParamMap d = DynamicReportParams();
  ASSERT_EQ(d.size(), 9u);
  EXPECT_EQ(d.at("media_channel")(), "2000");
  EXPECT_EQ(d.at("main_version")(), "1.0.0.0");
  EXPECT_EQ(d.at("vlbox_version")(), "1.0.0.0");
  EXPECT_EQ(d.at("region")(), "CN");
  EXPECT_EQ(d.at("imei")(), "");

  const ProductPaths& paths = ProductPaths::Get();
  ASSERT_TRUE(platform::RegWriteQword(Hive::LocalMachine, Key(), L"ChannelId", 10000));
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, Key(), L"Version", L"2.1.0.5"));
  // Each component gets a different version under its own key, so a mix-up of the component
  // indexes would show.
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, paths.ComponentKey(kVmBox), L"Version",
                                       L"7.1"));
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, paths.ComponentKey(kStoreComponent),
                                       L"Version", L"5.2.0.1"));
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, paths.ComponentKey(kAndroidImage),
                                       L"Version", L"11.0"));
  EXPECT_EQ(d.at("media_channel")(), "10000");
  EXPECT_EQ(d.at("main_version")(), "2.1.0.5");
  EXPECT_EQ(d.at("vlbox_version")(), "7.1");
  EXPECT_EQ(d.at("velmora_version")(), "5.2.0.1");
  EXPECT_EQ(d.at("image_version")(), "11.0");

  // Overwrites the QWORD 10000 from above with a DWORD 7; the result is the default 2000, neither
  // the old number nor the new one.
  platform::SystemRegistry().SetValue(Hive::LocalMachine, Key(), L"ChannelId",
                                      platform::RegValue::Dword(7));
  EXPECT_EQ(d.at("media_channel")(), "2000") << "another type counts as absent";
}

}  // namespace
}  // namespace velmora
