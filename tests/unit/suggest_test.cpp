// Nearest names for misspelt keys and functions.
#include "core/suggest.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

TEST(Suggest, DistanceCountsOneSlipEach) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  };
  const Case cases[] = {
      {"Display", "Display", 0}, {"display", "DISPLAY", 0},  // case does not count
      {"Dispaly", "Display", 1},                              // two neighbours swapped
      {"widht", "width", 1},     {"Sise", "Size", 1},      {"Colr", "Color", 1},
      {"", "abc", 3},            {"kitten", "sitting", 3}, {"ab", "ba", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suggest_distance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(suggest_distance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}

TEST(Suggest, NearestNamesOnly) {
  const Names keys = {"Display", "Layout", "Quiet", "Driver", "Size"};
  EXPECT_EQ(suggest_nearest("Dispaly", keys), Names{"Display"});
  EXPECT_EQ(suggest_nearest("Layuot", keys), Names{"Layout"});
  EXPECT_EQ(suggest_nearest("Display", keys), Names{});  // the name itself is no suggestion
  EXPECT_EQ(suggest_nearest("Colour", keys), Names{});   // nothing plausible
  EXPECT_EQ(suggest_nearest("x", keys), Names{});

  // Functions also match by the name after their plugin's "::".
  const Names functions = {"cpuinfo", "isdn::cps", "proc_stat::cpu", "proc_stat::disk", "netdev", "netdev::fast"};
  EXPECT_EQ(suggest_nearest("cpu", functions), Names{"proc_stat::cpu"});
  EXPECT_EQ(suggest_nearest("fast", functions), Names{"netdev::fast"});
  EXPECT_EQ(suggest_nearest("netdv", functions), Names{"netdev"});
  // Equally near names come in candidate order, at most the limit.
  EXPECT_EQ(suggest_nearest("abcd", {"xbcd", "aycd", "abcd::e", "zbcd"}, 2), (Names{"xbcd", "aycd"}));
  // Names of up to three letters are too close to each other for a slip.
  EXPECT_EQ(suggest_nearest("AH", {"AS", "PW", "CY"}), Names{});
  EXPECT_EQ(suggest_nearest("cpu", {"cps", "cpuinfo"}), Names{});
}

TEST(Suggest, JoinsNamesForAMessage) {
  EXPECT_EQ(suggest_join({}), "");
  EXPECT_EQ(suggest_join({"a"}), "'a'");
  EXPECT_EQ(suggest_join({"a", "b"}), "'a' or 'b'");
  EXPECT_EQ(suggest_join({"a", "b", "c"}), "'a', 'b' or 'c'");
}

}  // namespace
