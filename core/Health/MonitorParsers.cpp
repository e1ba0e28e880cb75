/*
 * Turns raw system readings into typed values for the monitor. nettop text goes through a line
 * splitter that hands each non-empty line after the header to a row reader, and two parsed samples
 * are then paired by pid and divided by the elapsed seconds to give rates. The swap, SMART and
 * power readers are independent of that path and of each other. Nothing is kept between calls, so
 * the caller holds the previous nettop sample. Absent or unusable input becomes an empty optional
 * or a missing row.
 */
#include "Health/MonitorParsers.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Platform/ByteCount.h"
#include "Platform/NumberText.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

bool isAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<AppTraffic> readNettopLine(std::string_view line) {
  // Split at every ",", keeping empty fields; only the first three matter.
  std::string_view fields[3];
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const auto comma = line.find(',', start);
    const auto field =
        line.substr(start, comma == std::string_view::npos ? line.npos : comma - start);
    // Later fields are counted but not stored, so a trailing comma or extra columns do no harm.
    if (count < 3) fields[count] = text::trimSpacesAndTabs(field);
    ++count;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count < 3) return std::nullopt;
  // The last dot separates name from pid because a name may hold dots itself: "my.tool.512" gives
  // "my.tool" and 512.
  const auto dot = fields[0].rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto pid = numbertext::readDecimal<std::int32_t>(fields[0].substr(dot + 1));
  const auto bytesIn = numbertext::readDecimal<std::uint64_t>(fields[1]);
  const auto bytesOut = numbertext::readDecimal<std::uint64_t>(fields[2]);
  if (!pid || !bytesIn || !bytesOut) return std::nullopt;
  return AppTraffic{std::string(fields[0].substr(0, dot)), *pid, *bytesIn, *bytesOut};
}

// A counter of the plist that is a number: its whole part, or nothing when it is another kind
// or a real that is not finite or beyond int64.
std::optional<std::int64_t> counter(const plist::Value* value) {
  if (!value) return std::nullopt;
  // Integers are tried first so that a large counter does not pass through a double, which is
  // exact only up to 2^53.
  if (auto whole = value->integer()) return whole;
  if (const double* real = value->real()) return numeric::checked<std::int64_t>(*real);
  return std::nullopt;
}

// Presence alone decides: when `key` exists but is not a number, `fallback` is not consulted. A
// null result is fine for `counter`, which checks for it.
const plist::Value* firstPresent(const plist::Value& dict, std::string_view key,
                                 std::string_view fallback) {
  if (const auto* v = dict.find(key)) return v;
  return dict.find(fallback);
}

}  // namespace

// ---- nettop -------------------------------------------------------------------------------

const std::vector<std::string>& NettopParser::arguments() {
  static const std::vector<std::string> args{"-P", "-L", "1", "-x", "-J", "bytes_in,bytes_out"};
  return args;
}

std::vector<AppTraffic> NettopParser::parse(std::string_view text) {
  std::vector<AppTraffic> rows;
  bool header = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    const auto line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    // After the last line `start` moves to size + 1, which ends the loop. A text ending in a
    // newline gives one more pass with an empty line, which is skipped below.
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    // Tested before the header check, so blank lines ahead of the header are not mistaken for it.
    if (line.empty()) continue;
    if (header) {
      header = false;
      continue;
    }
    if (auto row = readNettopLine(line)) rows.push_back(std::move(*row));
  }
  return rows;
}

std::vector<AppRate> NettopParser::rates(const std::vector<AppTraffic>& previous,
                                         const std::vector<AppTraffic>& current, double seconds) {
  // Written as a negation so that a NaN interval is turned away as well as zero and negative ones.
  if (!(seconds > 0)) return {};
  // The map holds pointers into `previous`, which stays unchanged for the whole call, so no rows
  // are copied.
  std::unordered_map<std::int32_t, const AppTraffic*> before;
  before.reserve(previous.size());
  for (const auto& entry : previous) before.emplace(entry.pid, &entry);  // the first one stays
  std::vector<AppRate> rows;
  for (const auto& entry : current) {
    const auto it = before.find(entry.pid);
    if (it == before.end()) continue;
    const AppTraffic& old = *it->second;
    // The counters are unsigned, so subtracting a larger old value would wrap to a huge number.
    // Going from 900 to 100 therefore counts as 0, while 100 to 900 counts as 800.
    const std::uint64_t received = entry.bytesIn >= old.bytesIn ? entry.bytesIn - old.bytesIn : 0;
    const std::uint64_t sent = entry.bytesOut >= old.bytesOut ? entry.bytesOut - old.bytesOut : 0;
    if (received == 0 && sent == 0) continue;
    rows.push_back(AppRate{entry, static_cast<double>(received) / seconds,
                           static_cast<double>(sent) / seconds});
  }
  // Ordered by both directions together: 10 down and 50 up comes before 40 down and 5 up. The
  // strict comparison leaves equal rows to the stable sort.
  std::stable_sort(rows.begin(), rows.end(), [](const AppRate& a, const AppRate& b) {
    return a.down + a.up > b.down + b.up;
  });
  return rows;
}

// ---- swap ---------------------------------------------------------------------------------

std::optional<std::int64_t> SwapUsage::usedBytes(std::string_view summary) {
  constexpr std::string_view marker = "used = ";
  const auto at = summary.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view token = summary.substr(at + marker.size());
  // The token runs to the next whitespace or the end of the text. For "1024.50M" the number is
  // 1024.50 and the unit M, giving 1024.50 * 1048576 = 1074266112 bytes.
  const auto end = std::find_if(token.begin(), token.end(), isAsciiWhitespace);
  token = token.substr(0, static_cast<std::size_t>(end - token.begin()));
  if (token.empty()) return std::nullopt;
  // The unit is the last character, which may span several UTF-8 bytes.
  std::size_t unitStart = token.size() - 1;
  // UTF-8 continuation bytes have the form 10xxxxxx. Stepping back over them reaches the lead
  // byte, so a multi-byte unit is cut off whole and leaves no stray bytes in the number.
  while (unitStart > 0 && (static_cast<unsigned char>(token[unitStart]) & 0xC0) == 0x80) {
    --unitStart;
  }
  const std::string_view unit = token.substr(unitStart);
  const auto number = numbertext::parseDecimal(token.substr(0, unitStart));
  if (!number) return std::nullopt;
  double scale = 1;
  if (unit == "K") scale = 1024.0;
  if (unit == "M") scale = 1048576.0;
  if (unit == "G") scale = 1073741824.0;
  // A product beyond int64 is refused rather than pinned: no real summary holds one.
  return numeric::checked<std::int64_t>(*number * scale);
}

// ---- SMART --------------------------------------------------------------------------------

std::optional<DiskHealth> DiskHealth::parse(std::string_view bytes) {
  const auto root = plist::parse(bytes);
  if (!root || !root->dictionary()) return std::nullopt;
  DiskHealth health;
  if (const auto* status = root->find("SMARTStatus"); status && status->text()) {
    health.smartStatus = *status->text();
  }
  const auto* inner = root->find("SMARTDeviceSpecificKeysMayVaryNotGuaranteed");
  // A disk without the detailed dictionary still reports its status, with the other fields left
  // absent.
  if (!inner || !inner->dictionary()) return health;
  health.percentUsed = counter(inner->find("PERCENTAGE_USED"));
  // The reading is taken as kelvin only above 200, so 310 becomes 37 °C and a reading of 200 or
  // less leaves the temperature absent.
  if (auto kelvin = counter(inner->find("TEMPERATURE")); kelvin && *kelvin > 200) {
    health.temperatureC = *kelvin - 273;
  }
  health.powerOnHours = counter(firstPresent(*inner, "POWER_ON_HOURS_0", "POWER_ON_HOURS"));
  if (auto units = counter(firstPresent(*inner, "DATA_UNITS_WRITTEN_0", "DATA_UNITS_WRITTEN"))) {
    // One data unit is 1,000 blocks of 512 bytes; a count whose bytes leave int64 is absent.
    std::int64_t bytesWritten = 0;
    // The builtin returns true on overflow, so the field is set only from an exact product. For
    // example, 2,000,000 units give 1,024,000,000,000 bytes.
    if (!__builtin_mul_overflow(*units, std::int64_t{512000}, &bytesWritten)) {
      health.dataWrittenBytes = bytesWritten;
    }
  }
  health.mediaErrors = counter(firstPresent(*inner, "MEDIA_ERRORS_0", "MEDIA_ERRORS"));
  return health;
}

// Collects only the pieces that are present and then joins them, so no separator is left dangling.
// Temperature, power-on hours and media errors are not part of the text.
std::string DiskHealth::summary() const {
  std::vector<std::string> pieces;
  if (smartStatus) {
    pieces.push_back(*smartStatus == "Verified" ? "SMART verified" : "SMART: " + *smartStatus);
  }
  if (percentUsed) {
    // `percentUsed` may be any int64, so the subtraction saturates instead of overflowing. Wear
    // beyond 100 is held at 0: 3 used gives 97 left, 120 used gives 0.
    const auto left =
        std::max<std::int64_t>(0, numeric::subtractSaturating<std::int64_t>(100, *percentUsed));
    pieces.push_back(std::to_string(left) + "% life left");
  }
  if (dataWrittenBytes) {
    pieces.push_back(bytecount::text(*dataWrittenBytes, bytecount::Style::file) + " written");
  }
  if (pieces.empty()) return "No health data from macOS";
  std::string out = pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) out += " \u00B7 " + pieces[i];
  return out;
}

// ---- power --------------------------------------------------------------------------------

std::optional<double> PowerTelemetry::systemWatts(const plist::Dictionary& telemetry) {
  const auto it = telemetry.find("SystemPowerIn");
  if (it == telemetry.end()) return std::nullopt;
  double milliwatts = 0;
  if (auto whole = it->second.integer()) {
    milliwatts = static_cast<double>(*whole);
  } else if (const double* real = it->second.real()) {
    milliwatts = *real;
  } else {
    return std::nullopt;
  }
  // NaN fails both comparisons and is refused here too. A reading of 12500 passes and gives 12.5
  // W.
  if (!(milliwatts > 0 && milliwatts < 1000000)) return std::nullopt;
  return milliwatts / 1000;
}

std::optional<double> PowerTelemetry::batteryWatts(std::optional<std::int64_t> voltage,
                                                   std::optional<std::int64_t> amperage) {
  if (!voltage || !amperage || *voltage <= 0) return std::nullopt;
  // Both factors become doubles first, so the product cannot overflow int64. Millivolts times
  // milliamperes are microwatts, hence the million: 12000 mV at -1500 mA gives -18 W.
  return static_cast<double>(*voltage) * static_cast<double>(*amperage) / 1000000;
}

}  // namespace kelvo
