// kelvo-calc: prints what the launcher's calculators give, one input line at a time, so that
// reviewers and the outside checks can rerun them against other tools.
//
//   kelvo-calc answers <now> <zone> [rates.json]  queries on stdin; one JSON line each:
//                                                {"query", "answers": [{kind, title, ...}]}
//   kelvo-calc answers-each [rates.json]          the same, each stdin line being
//                                                <now> TAB <zone> TAB <query>
//   kelvo-calc numbers                            doubles on stdin (decimal text); one line
//                                                each: number, plain 10, plain 2, money,
//                                                %.6g and %.10g, separated by tabs
//   kelvo-calc eval                               expressions on stdin; the shortest text of
//                                                the value, or "none"
//   kelvo-calc units                              the unit table: symbol, category, factor
//
// <now> is seconds since 1970; <zone> a zone identifier, used for the calendar and as the
// local zone. The rates file holds the stored form of the exchange rates. Exit status 0, or 2
// on bad usage.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "Launcher/CalcExpression.h"
#include "Launcher/LauncherCalculator.h"
#include "Launcher/UnitConversion.h"
#include "Platform/Files.h"
#include "Platform/NumberFormat.h"
#include "Platform/NumberText.h"

namespace {

using namespace kelvo;

int usage() {
  std::fputs(
      "usage: kelvo-calc answers <now> <zone> [rates.json] | answers-each [rates.json] | numbers "
      "| eval | units\n",
      stderr);
  return 2;
}

std::optional<std::optional<CurrencyRates>> ratesFrom(const char* path) {
  if (!path) return std::optional<CurrencyRates>();
  auto bytes = files::readFile(path, 1024 * 1024);
  std::optional<CurrencyRates> rates;
  if (bytes) rates = CurrencyRates::fromJSON(*bytes);
  if (!rates) return std::nullopt;
  return rates;
}

void printAnswers(const std::string& query, Date now, const calendar::TimeZone& zone,
                  const std::optional<CurrencyRates>& rates) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& a : LauncherCalculator::answers(query, now, zone, zone, rates)) {
    list.push_back({{"kind", CalcAnswer::rawValue(a.kind)},
                    {"title", a.title},
                    {"subtitle", a.subtitle},
                    {"copyText", a.copyText},
                    {"needsRates", a.needsRates}});
  }
  nlohmann::json out = {{"query", query}, {"answers", list}};
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

int answers(int argc, char** argv) {
  if (argc < 4 || argc > 5) return usage();
  auto now = numbertext::parseDecimal(argv[2]);
  auto zone = calendar::TimeZone::named(argv[3]);
  auto rates = ratesFrom(argc == 5 ? argv[4] : nullptr);
  if (!now || !zone || !rates) return usage();
  std::string line;
  while (std::getline(std::cin, line)) printAnswers(line, *now, *zone, *rates);
  return 0;
}

// Each line names its own moment and zone, so one run answers a whole table.
int answersEach(int argc, char** argv) {
  if (argc > 3) return usage();
  auto rates = ratesFrom(argc == 3 ? argv[2] : nullptr);
  if (!rates) return usage();
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto tab1 = line.find('\t');
    const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return usage();
    auto now = numbertext::parseDecimal(line.substr(0, tab1));
    auto zone = calendar::TimeZone::named(line.substr(tab1 + 1, tab2 - tab1 - 1));
    if (!now || !zone) return usage();
    printAnswers(line.substr(tab2 + 1), *now, *zone, *rates);
  }
  return 0;
}

int numbers() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto x = numbertext::parseDecimal(line);
    if (!x) {
      std::cout << "none\n";
      continue;
    }
    std::cout << LauncherCalculator::number(*x) << '\t' << LauncherCalculator::plain(*x, 10) << '\t'
              << LauncherCalculator::plain(*x, 2) << '\t' << LauncherCalculator::money(*x) << '\t'
              << numberformat::general(*x, 6) << '\t' << numberformat::general(*x, 10) << '\n';
  }
  return 0;
}

int eval() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto v = CalcExpression::value(line);
    std::cout << (v ? numberformat::shortest(*v) : std::string("none")) << '\n';
  }
  return 0;
}

int units() {
  for (const auto& u : UnitConversion::units()) {
    std::cout << u.symbol << '\t' << UnitConversion::rawValue(u.category) << '\t'
              << numberformat::general(u.factor, 17) << '\n';
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string mode = argv[1];
  if (mode == "answers") return answers(argc, argv);
  if (mode == "answers-each") return answersEach(argc, argv);
  if (argc != 2) return usage();
  if (mode == "numbers") return numbers();
  if (mode == "eval") return eval();
  if (mode == "units") return units();
  return usage();
}
