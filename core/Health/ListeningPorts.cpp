/*
 * Turns the text that lsof and ps print into socket and process records. The lsof reader carries
 * the current process's fields from line to line and makes a record when a name line arrives, so
 * the order of the lines matters. The pids it finds can be given to the ps argument builder, whose
 * column order the ps line reader depends on. A line that does not read costs only the records
 * that need it, never the whole result.
 */
#include "Health/ListeningPorts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "Platform/NumberText.h"
#include "Platform/Process.h"

namespace kelvo {

namespace {

// Calls `each` with every non-empty line of `text`.
template <class Each>
void forEachLine(std::string_view text, Each each) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) each(text.substr(start, end - start));
    // For a last line without a newline, `end` is the text's size, so this steps past it and ends
    // the loop.
    start = end + 1;
  }
}

bool isLoopback(std::string_view address) {
  return address.starts_with("127.") || address == "::1" || address == "localhost";
}

std::optional<std::int32_t> readPid(std::string_view text) {
  auto value = numbertext::parseInteger(text, 10);
  // Checked before narrowing: 4294967297 cast to 32 bits would become pid 1, another process.
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

std::optional<ProcessDetail> parseDetail(std::string_view line) {
  const auto split = process::splitPsLine<4>(line);
  if (!split) return std::nullopt;
  const auto& pieces = split->columns;
  auto pid = numbertext::readDecimal<std::int32_t>(pieces[0]);
  auto ppid = numbertext::readDecimal<std::int32_t>(pieces[1]);
  auto uid = numbertext::readDecimal<std::int64_t>(pieces[2]);
  auto elapsed = PSDetailParser::elapsedSeconds(pieces[3]);
  // One unreadable column drops the whole process, since a 0 put in its place would pass for a
  // real parent or user id.
  if (!pid || !ppid || !uid || !elapsed) return std::nullopt;
  return ProcessDetail{*pid, *ppid, *uid, *elapsed, std::string(split->rest)};
}

}  // namespace

bool ListeningPort::isPublic() const {
  return !isLoopback(address);
}

const std::vector<std::string>& LsofParser::arguments() {
  static const std::vector<std::string> list{"-iTCP", "-sTCP:LISTEN", "-nP", "-F", "pcun"};
  return list;
}

std::vector<ListeningPort> LsofParser::parse(std::string_view text) {
  // The process that the lines being read belong to. lsof gives the pid first and the process's
  // other fields after it, so these persist between lines.
  std::int32_t pid = 0;
  std::string command;
  std::int64_t uid = -1;
  std::map<std::pair<std::int32_t, std::int64_t>, std::size_t> seen;
  std::vector<ListeningPort> out;
  forEachLine(text, [&](std::string_view line) {
    const char tag = line.front();
    const std::string_view value = line.substr(1);
    switch (tag) {
      case 'p':
        // A new process starts clean, so it cannot inherit the previous one's command or user id.
        // An unreadable pid becomes 0, which makes the name case drop its sockets instead of
        // crediting them to the process before.
        pid = readPid(value).value_or(0);
        command.clear();
        uid = -1;
        break;
      case 'c':
        command = value;
        break;
      case 'u':
        uid = numbertext::parseInteger(value, 10).value_or(-1);
        break;
      case 'n': {
        // The last colon, because IPv6 addresses hold colons too: "[::1]:8080" splits into "[::1]"
        // and 8080. The brackets then go, leaving the "::1" that isLoopback compares with.
        const std::size_t colon = value.rfind(':');
        if (colon == std::string_view::npos) break;
        auto port = numbertext::parseInteger(value.substr(colon + 1), 10);
        if (!port) break;
        std::string_view address = value.substr(0, colon);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
          address = address.substr(1, address.size() - 2);
        }
        if (pid <= 0) break;
        // `seen` maps process and port to an index in `out`, which stays right when the vector
        // reallocates. out.size() is the new record's index only because the push_back follows at
        // once.
        auto [at, fresh] = seen.try_emplace({pid, *port}, out.size());
        if (fresh) {
          out.push_back({pid, command, uid, *port, std::string(address)});
          break;
        }
        // The same port over IPv4 and IPv6: a public socket must not hide behind a loopback
        // one that came first.
        ListeningPort& kept = out[at->second];
        if (isLoopback(kept.address) && !isLoopback(address)) kept.address = address;
        break;
      }
      default:
        break;
    }
  });
  // Sorting has to wait until all lines are read, since it invalidates the indexes held in `seen`.
  std::stable_sort(out.begin(), out.end(),
                   [](const ListeningPort& a, const ListeningPort& b) { return a.port < b.port; });
  return out;
}

std::vector<std::string> PSDetailParser::arguments(const std::vector<std::int32_t>& pids) {
  std::string list;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (i > 0) list += ',';
    list += std::to_string(pids[i]);
  }
  // parseDetail reads the columns by position, so both must change together. The command comes
  // last because it may contain spaces.
  return {"-o", "pid=,ppid=,uid=,etime=,command=", "-p", list};
}

std::unordered_map<std::int32_t, ProcessDetail> PSDetailParser::parse(std::string_view text) {
  std::unordered_map<std::int32_t, ProcessDetail> out;
  forEachLine(text, [&](std::string_view line) {
    if (auto detail = parseDetail(line)) out.insert_or_assign(detail->pid, std::move(*detail));
  });
  return out;
}

std::optional<double> PSDetailParser::elapsedSeconds(std::string_view text) {
  // "1-02:03:04" gives 1 day, then a total of 2, 2*60+3 = 123 and 123*60+4 = 7384, so 86400+7384 =
  // 93784 seconds.
  double days = 0;
  std::string_view clock = text;
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto read = numbertext::parseDecimal(text.substr(0, dash));
    if (!read) return std::nullopt;
    days = *read;
    clock = text.substr(dash + 1);
  }
  double total = 0;
  bool anyPiece = false;
  std::size_t start = 0;
  while (start <= clock.size()) {
    std::size_t end = clock.find(':', start);
    if (end == std::string_view::npos) end = clock.size();
    // An empty piece is skipped without multiplying the total: "5::7" gives 307, just as "5:7"
    // does.
    if (end > start) {
      auto piece = numbertext::parseDecimal(clock.substr(start, end - start));
      if (!piece) return std::nullopt;
      total = total * 60 + *piece;
      anyPiece = true;
    }
    start = end + 1;
  }
  if (!anyPiece) return std::nullopt;
  const double seconds = days * 86400 + total;
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

}  // namespace kelvo
