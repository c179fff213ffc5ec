// Number text: the fast paths must give the C library's result bit for bit.
#include "eval/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// The longest text here is -max with 40 decimals: sign, 309 digits, point and decimals make 351
// characters, so 512 are enough.
std::string library_fixed(double number, int precision) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", precision, number);
  return text;
}

std::string our_fixed(double number, int precision) {
  char text[512];
  int n = number_to_fixed(text, sizeof text, number, precision);
  // The buffer is large enough that nothing is cut, so the returned length has to equal the text's
  // length.
  EXPECT_EQ(n, static_cast<int>(std::strlen(text))) << number;
  return text;
}

TEST(NumberText, FixedMatchesPrintfOnEdgeCases) {
  const double max = std::numeric_limits<double>::max();
  // Exact ties such as 0.5, 2.5 and 0.125 go to the even digit: "0", "2" and, with two decimals,
  // "0.12". The two numbers beginning with 18446744073709 are 2^64 and the double just below it,
  // where a 64-bit integer stops being enough.
  const double cases[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 99.95, 99.96, 1e-5, -0.04,
                          5e-324, 2.2250738585072014e-308, 18446744073709549568.0, 18446744073709551616.0,
                          1e19, 123456789.987654321, 4503599627370495.5, 9007199254740993.0, max, -max,
                          std::numeric_limits<double>::infinity(), std::nan("")};
  for (double number : cases) {
    for (int precision : {0, 1, 2, 3, 6, 17, 18, 19, 40}) {
      EXPECT_EQ(our_fixed(number, precision), library_fixed(number, precision)) << number << " %." << precision;
    }
  }
}

TEST(NumberText, FixedMatchesPrintfOnRandomNumbers) {
  // A fixed seed, so that a failure comes back on the next run.
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 300000; ++i) {
    double number;
    if (i % 3 == 0) {  // any bit pattern
      uint64_t bits = random();
      std::memcpy(&number, &bits, sizeof number);
    } else if (i % 3 == 1) {  // the magnitudes a display shows
      // 53 random bits fit a double exactly; dividing by up to 2^69 spreads them from large whole
      // numbers to small fractions.
      number = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 70));
    } else {  // ties and near-ties at the precision
      // For example 1234 gives 1.2345, which lies at or next to a tie for three decimals.
      number = static_cast<double>(random() % 100000) / 1000.0 + 0.0005;
    }
    int precision = static_cast<int>(random() % 20);
    // ASSERT ends the test at the first difference instead of reporting thousands.
    ASSERT_EQ(our_fixed(number, precision), library_fixed(number, precision)) << number << " %." << precision;
  }
}

TEST(NumberText, FixedCutsLikeSnprintf) {
  char text[4] = "xyz";
  // The full text "123.46" has 6 characters. Three of them and the terminating zero fit, but the
  // full length is returned.
  EXPECT_EQ(number_to_fixed(text, sizeof text, 123.456, 2), 6);
  EXPECT_STREQ(text, "123");
  // With size 0 nothing is written, so a null buffer is allowed, and the call just measures
  // "-1.5".
  EXPECT_EQ(number_to_fixed(nullptr, 0, -1.5, 1), 4);
}

// Both conversions and where each stopped.
void expect_like_strtod(const char* text) {
  char* library_end = nullptr;
  double expected = std::strtod(text, &library_end);
  const char* end = nullptr;
  double got = number_from_text(text, &end);
  // Compared as bytes, because == takes -0 for 0 and finds a NaN different from itself.
  EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << '"' << text << "\": " << got << " vs " << expected;
  EXPECT_EQ(end, library_end) << '"' << text << '"';
}

TEST(NumberText, FromTextMatchesStrtodOnEdgeCases) {
  // Text without a number, such as "." or "-", has to leave the end at its start. "2e" stops after
  // the 2, as no exponent follows.
  const char* cases[] = {"0", "-0", "+0.0", "  \t\n42", "12abc", "1.", ".5", "-.5", ".", "-", "+-5", "- 5", "",
                         "1.2.3", "0.1", "0.000123", "0.0000000000000000000000001", "1e5", "1E-2", "2e", "0x1A",
                         "5x", "inf", "-nan", "9007199254740993", "9007199254740993.5", "18446744073709551615",
                         "1234567890123456789", "12345678901234567890", "0.30000000000000004", "3.14159 2.7",
                         "1.50000000000000000000", "24680648 kB", "0.14 2.39 2.81 1/226 9071"};
  for (const char* text : cases) expect_like_strtod(text);
}

TEST(NumberText, FromTextMatchesStrtodOnRandomDecimals) {
  std::mt19937_64 random(42);
  for (int i = 0; i < 200000; ++i) {
    std::string text = random() % 4 == 0 ? "-" : "";
    int whole = static_cast<int>(random() % 12), decimals = static_cast<int>(random() % 16);
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + random() % 10);
    // Without decimals the point is still added half of the time, giving "12." and, with no digits
    // at all, a lone ".".
    if (decimals > 0 || random() % 2) text += '.';
    for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + random() % 10);
    expect_like_strtod(text.c_str());
    // The helper's EXPECTs do not stop the loop, so it is left here after the first failing text.
    if (HasFailure()) return;
  }
}

}  // namespace
