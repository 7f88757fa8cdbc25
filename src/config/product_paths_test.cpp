/*
 * Checks the registry key names that ProductPaths builds for the product, its components and its
 * settings, and the version strings it reads back from those keys, with a fallback when no usable
 * text is stored.
 */
#include "config/product_paths.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/registry_store.h"
#include "support/temp_registry.h"

namespace velmora {
namespace {

using platform::Hive;

TEST(ProductPathsTest, Keys) {
  const ProductPaths& p = ProductPaths::Get();
  EXPECT_EQ(p.ProductKey(), L"SOFTWARE\\Halvorn\\Velmora");
  EXPECT_EQ(p.ComponentKey(0), L"SOFTWARE\\Halvorn\\Velmora");
  EXPECT_EQ(p.ComponentKey(1), L"SOFTWARE\\Halvorn\\Velmora\\Velmora");
  EXPECT_EQ(p.ComponentKey(2), L"SOFTWARE\\VelmoraBox");
  EXPECT_EQ(p.ComponentKey(3), L"SOFTWARE\\Halvorn\\Velmora\\Image");
  // Component 7 has no key name of its own and lands on "Other".
  EXPECT_EQ(p.ComponentKey(7), L"SOFTWARE\\Halvorn\\Velmora\\Other");
  EXPECT_EQ(p.SettingsKey(), L"SOFTWARE\\Halvorn\\Velmora\\Settings\\VelmoraStore");
}

TEST(ProductPathsTest, VersionsDefaultWhenMissingOrNotText) {
  testing::TempRegistry registry;
  const ProductPaths& p = ProductPaths::Get();
  EXPECT_EQ(p.ProductVersion(), L"1.0.0.0");
  // Written through the store itself, since RegWriteString could not plant a number where text is
  // expected.
  ASSERT_EQ(platform::SystemRegistry().SetValue(Hive::LocalMachine, p.ProductKey(), L"Version",
                                                platform::RegValue::Dword(7)),
            platform::RegStatus::kOk);
  EXPECT_EQ(p.ProductVersion(), L"1.0.0.0");
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, p.ComponentKey(2), L"Version", L"7.1"));
  // A two-part version comes back as written, not padded to four parts.
  EXPECT_EQ(p.ComponentVersion(2), L"7.1");
}

}  // namespace
}  // namespace velmora
