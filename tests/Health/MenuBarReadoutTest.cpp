/*
 * Checks how health readings become the short strings of a menu bar readout. Values flow from
 * ReadoutValues through piece(), which renders one token, to text(), which joins the pieces in the
 * order asked for. A reading that is absent gives no piece, and the joined text closes the gap.
 * Expected strings are literals, except that one-decimal rates are compared with a Python run and
 * free disk space with bytecount::text.
 */
#include "Health/MenuBarReadout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/ByteCount.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ReadoutToken, TextsTitlesAndOrder) {
  std::vector<std::string> texts;
  for (ReadoutToken token : allReadoutTokens()) {
    texts.emplace_back(toString(token));
    EXPECT_EQ(readoutTokenFromString(toString(token)), token);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"cpu", "memory", "gpu", "temperature", "network",
                                             "disk", "battery", "power", "accessories"}));
  EXPECT_EQ(title(ReadoutToken::network), "Network speed");
  EXPECT_EQ(title(ReadoutToken::disk), "Free disk");
  EXPECT_EQ(title(ReadoutToken::accessories), "Accessory battery");
  // Names match by exact case, and an unknown or empty name gives nullopt instead of a default
  // token.
  EXPECT_EQ(readoutTokenFromString("CPU"), std::nullopt);
  EXPECT_EQ(readoutTokenFromString(""), std::nullopt);
}

TEST(ReadoutFormatter, Rates) {
  struct Case {
    double bps;
    const char* text;
  };
  // Below 1,000,000 the rate is cut to whole thousands, so 999999 gives 999K and not 1000K. The
  // one-decimal form is chosen by the value before rounding: 9990000 is under ten million, so it
  // keeps its decimal and prints as 10.0M, while 10000000 prints as 10M. Negative and non-finite
  // rates show as 0K.
  const Case cases[] = {
      {999, "0K"},
      {-5000, "0K"},
      {1000, "1K"},
      {999999, "999K"},
      {1000000, "1.0M"},
      {1234567, "1.2M"},
      {9990000, "10.0M"},
      {10000000, "10M"},
      {123456789, "123M"},
      {inf, "0K"},
      {-inf, "0K"},
      {nan, "0K"},
      {1e300, "9223372036854775807M"},  // large finite values saturate
  };
  for (const auto& c : cases) EXPECT_EQ(ReadoutFormatter::rate(c.bps), c.text) << c.bps;
}

// The one-decimal form must be printf's "%.1f", rounding the double's exact value.
TEST(ReadoutFormatter, OneDecimalRatesMatchPrintf) {
  std::mt19937_64 random(56);
  std::uniform_real_distribution<double> megabytes(1000000, 10000000);
  std::vector<double> rates;
  std::ostringstream input;
  // Seventeen significant digits carry a double through text unchanged, so Python rounds exactly
  // the value that rate() gets.
  input.precision(17);
  for (int i = 0; i < 1000; ++i) {
    // Every tenth rate sits on a hundredth, where a half may round either way.
    double r = i % 10 == 0 ? 1000000 + 10000.0 * (i / 10) + 5000 : megabytes(random);
    rates.push_back(r);
    input << r << "\n";
  }
  test::RunOptions options;
  options.input = input.str();
  const auto result = test::run(
      {"python3", "-c",
       "import sys\nfor line in sys.stdin: print('%.1f' % (float(line) / 1000000) + 'M')"},
      options);
  // Without a successful run there is nothing to compare with, so the test stops here and shows
  // the error output.
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream expected(result.out);
  std::string line;
  for (double r : rates) {
    // Output lines come in the order of the rates. Stopping at a missing line keeps a stale one
    // from being compared.
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(ReadoutFormatter::rate(r), line) << r;
  }
}

TEST(ReadoutFormatter, PiecesAndJoins) {
  ReadoutValues v;
  v.cpu = 12.5;
  v.downBps = 1234567;
  v.upBps = 34000;
  v.batteryMinutes = 135;
  const ReadoutToken picked[] = {ReadoutToken::cpu, ReadoutToken::network, ReadoutToken::battery};
  // 12.5 rounds up to 13, 34000 becomes 34K, and 135 minutes split into 2 h and 15 min. Two spaces
  // part the pieces, one space parts the two rates.
  EXPECT_EQ(ReadoutFormatter::text(picked, v), "CPU 13%  \u21931.2M \u219134K  2h 15m");
  // The gpu reading is absent, so its token leaves no extra spaces behind. A token picked twice is
  // shown twice.
  const ReadoutToken twice[] = {ReadoutToken::cpu, ReadoutToken::gpu, ReadoutToken::cpu};
  EXPECT_EQ(ReadoutFormatter::text(twice, v), "CPU 13%  CPU 13%");
  EXPECT_EQ(ReadoutFormatter::text({}, v), "");

  struct Case {
    ReadoutToken token;
    ReadoutValues values;
    std::optional<std::string> piece;
  };
  // Starts from empty values and sets what the lambda names, so every other reading in the row
  // stays absent.
  auto with = [](auto setter) {
    ReadoutValues values;
    setter(values);
    return values;
  };
  // Halves round away from zero: 47.5 gives 48 and -0.5 gives -1. Values beyond int64 stop at its
  // limits. Minutes divide toward zero, so -65 becomes -1 h and -5 min. The network piece depends
  // on the download rate: without it there is no piece, while an unusable upload rate shows as 0K.
  const Case cases[] = {
      {ReadoutToken::battery, with([](auto& x) { x.batteryMinutes = 65; }), "1h 05m"},
      {ReadoutToken::battery, with([](auto& x) { x.batteryMinutes = 5; }), "0h 05m"},
      {ReadoutToken::battery, with([](auto& x) { x.batteryMinutes = 0; }), "0h 00m"},
      {ReadoutToken::battery, with([](auto& x) { x.batteryMinutes = -65; }), "-1h -5m"},
      {ReadoutToken::temperature, with([](auto& x) { x.temperature = 47.5; }), "48\u00B0"},
      {ReadoutToken::temperature, with([](auto& x) { x.temperature = -0.5; }), "-1\u00B0"},
      {ReadoutToken::power, with([](auto& x) { x.watts = 6.4; }), "6W"},
      {ReadoutToken::memory, with([](auto& x) { x.memory = 99.5; }), "MEM 100%"},
      {ReadoutToken::gpu, with([](auto& x) { x.gpu = 3; }), "GPU 3%"},
      {ReadoutToken::cpu, with([](auto& x) { x.cpu = 1e300; }), "CPU 9223372036854775807%"},
      {ReadoutToken::cpu, with([](auto& x) { x.cpu = -1e300; }), "CPU -9223372036854775808%"},
      // A reading that is not finite is shown as if it were absent.
      {ReadoutToken::cpu, with([](auto& x) { x.cpu = nan; }), std::nullopt},
      {ReadoutToken::temperature, with([](auto& x) { x.temperature = inf; }), std::nullopt},
      {ReadoutToken::power, with([](auto& x) { x.watts = -inf; }), std::nullopt},
      {ReadoutToken::network, with([](auto& x) { x.downBps = nan; }), std::nullopt},
      {ReadoutToken::network, with([](auto& x) { x.downBps = 2000; }), "\u21932K \u21910K"},
      {ReadoutToken::network, with([](auto& x) { x.upBps = 2000; }), std::nullopt},
      {ReadoutToken::network, with([](auto& x) {
         x.downBps = 0;
         x.upBps = inf;
       }),
       "\u21930K \u21910K"},
      {ReadoutToken::disk, with([](auto& x) { x.diskFree = 245300000000; }),
       bytecount::text(245300000000, bytecount::Style::file) + " free"},
      {ReadoutToken::accessories, with([](auto& x) { x.accessory = "AirPods 80%"; }),
       "\u2328\uFE0E AirPods 80%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadoutFormatter::piece(c.token, c.values), c.piece) << toString(c.token);
  }
  for (ReadoutToken token : allReadoutTokens()) {
    EXPECT_EQ(ReadoutFormatter::piece(token, ReadoutValues{}), std::nullopt) << toString(token);
  }
  EXPECT_EQ(ReadoutFormatter::text(allReadoutTokens(), ReadoutValues{}), "");
}

}  // namespace
}  // namespace kelvo
