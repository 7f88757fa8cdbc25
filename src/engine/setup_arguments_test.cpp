/*
 * Compares the exact text of the command line, trailing spaces included, for the shortcut choices
 * and for a hand-made map.
 */
#include "engine/setup_arguments.h"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

TEST(SetupArguments, FollowTheShortcutChoices) {
  const struct {
    bool desktop;
    bool start_menu;
    const wchar_t* expected;
  } cases[] = {
      {true, true, L""},
      {false, true, L"--no-create-desktop-link "},
      {true, false, L"--no-create-start-menu-link "},
      {false, false, L"--no-create-desktop-link --no-create-start-menu-link "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildSetupArguments(SetupOptionsFor(c.desktop, c.start_menu)), c.expected)
        << c.desktop << c.start_menu;
  }
}

TEST(SetupArguments, QuoteNonEmptyValuesInNameOrder) {
  // "zeta" is given first but comes out last, since the map sorts its keys; its empty value leaves
  // a bare switch without quotes.
  EXPECT_EQ(BuildSetupArguments({{"zeta", ""}, {"alpha", "x y"}}), L"--alpha \"x y\" --zeta ");
}

}  // namespace
}  // namespace velmora::engine
