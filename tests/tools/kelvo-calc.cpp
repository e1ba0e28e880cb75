// kelvo-calc: prints what the launcher's calculators give, one input line at a time, so that
// reviewers and the outside checks can rerun them against other tools.
//
//   kelvo-calc answers <now> <zone> [rates.json]  queries on stdin; one JSON line each:
//                                                {"query", "answers": [{kind, title, ...}]}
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
  std::fputs("usage: kelvo-calc answers <now> <zone> [rates.json] | numbers | eval | units\n",
             stderr);
  return 2;
}

int answers(int argc, char** argv) {
  if (argc < 4 || argc > 5) return usage();
  auto now = numbertext::parseDecimal(argv[2]);
  auto zone = calendar::TimeZone::named(argv[3]);
  if (!now || !zone) return usage();
  std::optional<CurrencyRates> rates;
  if (argc == 5) {
    auto bytes = files::readFile(argv[4], 1024 * 1024);
    if (bytes) rates = CurrencyRates::fromJSON(*bytes);
    if (!rates) return usage();
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : LauncherCalculator::answers(line, *now, *zone, *zone, rates)) {
      list.push_back({{"kind", CalcAnswer::rawValue(a.kind)},
                      {"title", a.title},
                      {"subtitle", a.subtitle},
                      {"copyText", a.copyText},
                      {"needsRates", a.needsRates}});
    }
    nlohmann::json out = {{"query", line}, {"answers", list}};
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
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
  if (argc != 2) return usage();
  if (mode == "numbers") return numbers();
  if (mode == "eval") return eval();
  if (mode == "units") return units();
  return usage();
}
