#include "Health/ProcessTable.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "Platform/NumberText.h"
#include "Platform/Process.h"

namespace kelvo {

namespace {

using numbertext::readDecimal;
using numbertext::readFiniteNumber;

std::optional<ProcessEntry> parseLine(std::string_view line) {
  const auto split = process::splitPsLine<5>(line);
  if (!split) return std::nullopt;
  const auto& pieces = split->columns;
  const std::string_view path = split->rest;
  auto pid = readDecimal<std::int32_t>(pieces[0]);
  auto ppid = readDecimal<std::int32_t>(pieces[1]);
  auto uid = readDecimal<std::int64_t>(pieces[2]);
  auto cpu = readFiniteNumber(pieces[3]);
  auto rss = readDecimal<std::int64_t>(pieces[4]);
  if (!pid || !ppid || !uid || !cpu || !rss) return std::nullopt;
  return ProcessEntry{*pid, *ppid, *uid, *cpu, *rss, std::string(path)};
}

}  // namespace

const std::vector<std::string>& ProcessTable::arguments() {
  static const std::vector<std::string> list{"-axo", "pid=,ppid=,uid=,pcpu=,rss=,comm="};
  return list;
}

std::vector<ProcessEntry> ProcessTable::parse(std::string_view text) {
  return process::parsePsLines<ProcessEntry>(text, parseLine);
}

}  // namespace kelvo
