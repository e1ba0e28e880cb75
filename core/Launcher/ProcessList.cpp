/*
 * Turns the output of ps into rows and picks those that fit a typed query. The parser expects the
 * columns in the order psArguments asks for, so a change to that list needs the same change in
 * parseLine. The rows then go to matching, which filters them by user and name, puts the busiest
 * first and cuts the list to the limit.
 */
#include "Launcher/ProcessList.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "Platform/NumberFormat.h"
#include "Platform/NumberText.h"
#include "Platform/Process.h"

#include "Launcher/FuzzyMatch.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

using numbertext::readDecimal;
using numbertext::readFiniteNumber;

std::optional<ProcessInfoRow> parseLine(std::string_view line) {
  const auto split = process::splitPsLine<4>(line);
  if (!split) return std::nullopt;
  const auto& pieces = split->columns;
  const std::string_view rest = split->rest;
  auto pid = readDecimal<std::int32_t>(pieces[0]);
  // Only finite numbers pass, which the sort in matching relies on: a NaN would break its
  // ordering.
  auto cpu = readFiniteNumber(pieces[1]);
  auto rss = readDecimal<std::int64_t>(pieces[2]);
  if (!pid || !cpu || !rss) return std::nullopt;
  return ProcessInfoRow{*pid, *cpu, *rss, std::string(pieces[3]),
                        std::string(text::trimWhitespace(rest))};
}

using numberformat::fixed;

}  // namespace

std::string ProcessInfoRow::memoryText() const {
  // For example, 1572864 KB is 1536 MB, shown as 1.5 GB.
  double mebibytes = static_cast<double>(rssKB) / 1024.0;
  if (mebibytes < 1024) return fixed(mebibytes, 0) + " MB";
  return fixed(mebibytes / 1024.0, 1) + " GB";
}

const std::vector<std::string>& ProcessList::psArguments() {
#ifdef __linux__
  // On Linux, ps does not print a user name in full when it is wider than its column, and matching
  // compares whole names, so the column is widened.
  static const std::vector<std::string> list{"-axco", "pid=,pcpu=,rss=,user:256=,comm="};
#else
  static const std::vector<std::string> list{"-axco", "pid=,pcpu=,rss=,user=,comm="};
#endif
  return list;
}

std::vector<ProcessInfoRow> ProcessList::parse(std::string_view text) {
  return process::parsePsLines<ProcessInfoRow>(text, parseLine);
}

std::vector<ProcessInfoRow> ProcessList::matching(std::string_view query,
                                                  const std::vector<ProcessInfoRow>& rows,
                                                  std::string_view user, std::int64_t limit) {
  if (limit <= 0) return {};
  std::string needle = FuzzyMatch::normalize(query);
  std::vector<ProcessInfoRow> kept;
  for (const auto& row : rows) {
    if (row.user != user || row.pid <= 1) continue;
    if (!needle.empty() && FuzzyMatch::normalize(row.name).find(needle) == std::string::npos) {
      continue;
    }
    kept.push_back(row);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.cpu != b.cpu) return a.cpu > b.cpu;
    return a.rssKB > b.rssKB;
  });
  // Cutting after the sort keeps the busiest rows. The limit is positive here, so the cast to
  // unsigned keeps its value.
  if (static_cast<std::uint64_t>(limit) < kept.size()) kept.resize(static_cast<std::size_t>(limit));
  return kept;
}

}  // namespace kelvo
