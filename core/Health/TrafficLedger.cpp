/*
 * Adds up byte counts in three ways at once and turns the result to and from JSON. Each counted
 * sample goes into the lifetime total, into the entry of its calendar day and, when a network is
 * named, into that network's entry. Day entries are keyed by dayKey's text, which the queries
 * build again from a date and a zone, so a reader should pass the zone the samples were added with
 * to find the same days. Only the day map is trimmed; the lifetime and network totals keep what
 * trimmed days contributed.
 */
#include "Health/TrafficLedger.h"

#include <climits>
#include <cstdio>

#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"

namespace kelvo {

namespace {

using recordjson::In;
using recordjson::Out;

// A ledger holds at most a few hundred days and networks; a larger document is no ledger.
constexpr std::size_t maxDocumentBytes = 8u << 20;

void addInto(TrafficLedger::Bytes& into, std::uint64_t rx, std::uint64_t tx) {
  into.rx = numeric::addSaturating(into.rx, rx);
  into.tx = numeric::addSaturating(into.tx, tx);
}

Out writeBytes(const TrafficLedger::Bytes& bytes) {
  Out out = Out::object();
  out["rx"] = bytes.rx;
  out["tx"] = bytes.tx;
  return out;
}

Out writeMap(const std::map<std::string, TrafficLedger::Bytes>& map) {
  Out out = Out::object();
  for (const auto& [key, bytes] : map) out[key] = writeBytes(bytes);
  return out;
}

TrafficLedger::Bytes readBytes(const In& value) {
  const In& object = recordjson::requireObject(value);
  return TrafficLedger::Bytes{recordjson::readUInt64(recordjson::required(object, "rx")),
                              recordjson::readUInt64(recordjson::required(object, "tx"))};
}

std::map<std::string, TrafficLedger::Bytes> readMap(const In& value) {
  std::map<std::string, TrafficLedger::Bytes> out;
  for (const auto& [key, bytes] : recordjson::requireObject(value).items()) {
    out.emplace(key, readBytes(bytes));
  }
  return out;
}

// Shared by toJSON and fromJSON so that the since date is written and read in the same form; a
// change here would misread ledgers already stored.
recordjson::Options options() {
  recordjson::Options o;
  o.dates = recordjson::DateForm::secondsSince2001;
  o.maxBytes = maxDocumentBytes;
  return o;
}

}  // namespace

std::uint64_t TrafficLedger::Bytes::total() const {
  return numeric::addSaturating(rx, tx);
}

std::string TrafficLedger::dayKey(Date date, const calendar::TimeZone& zone) {
  const auto fields = calendar::components(date, zone);
  // Three ints of at most 11 characters each, two dashes and the terminator come to 36 bytes, so
  // the text is not cut.
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", fields ? fields->year : 0,
                fields ? fields->month : 0, fields ? fields->day : 0);
  return text;
}

void TrafficLedger::add(std::uint64_t rx, std::uint64_t tx,
                        const std::optional<std::string>& network, Date at,
                        const calendar::TimeZone& zone) {
  if (rx == 0 && tx == 0) return;
  addInto(lifetime_, rx, tx);
  addInto(days_[dayKey(at, zone)], rx, tx);
  if (network && !network->empty()) addInto(networks_[*network], rx, tx);
  // Keys sort in date order, so the oldest entries lead the map.
  if (keepDays_ <= 0) {
    days_.clear();
    return;
  }
  // A loop, since lowering the limit trims nothing by itself: with 90 entries and a new limit of
  // 7, a sample on a new day makes 91 entries and 84 are erased. The limit is positive here, so
  // the cast to unsigned keeps its value.
  while (static_cast<std::uint64_t>(days_.size()) > static_cast<std::uint64_t>(keepDays_)) {
    days_.erase(days_.begin());
  }
}

TrafficLedger::Bytes TrafficLedger::day(Date date, const calendar::TimeZone& zone) const {
  // Uses find because the index operator would insert an empty entry and cannot be called on a
  // const map.
  const auto it = days_.find(dayKey(date, zone));
  return it == days_.end() ? Bytes{} : it->second;
}

TrafficLedger::DayList TrafficLedger::lastDays(std::int64_t count, Date now,
                                               const calendar::TimeZone& zone) const {
  DayList out;
  if (count <= 0) return out;
  out.reserve(static_cast<std::size_t>(count));
  // For a count of 3, k runs through -2, -1 and 0, which puts the oldest day first.
  for (std::int64_t k = -(count - 1); k <= 0; ++k) {
    std::optional<Date> date;
    if (k >= INT_MIN) date = calendar::startOfDay(now, static_cast<int>(k), zone);
    const std::string key = dayKey(date.value_or(now), zone);
    const auto it = days_.find(key);
    out.emplace_back(key, it == days_.end() ? Bytes{} : it->second);
  }
  return out;
}

TrafficLedger::Bytes TrafficLedger::sum(std::int64_t lastDays, Date now,
                                        const calendar::TimeZone& zone) const {
  Bytes total;
  // The parameter hides the method of the same name, hence the explicit this.
  for (const auto& [key, bytes] : this->lastDays(lastDays, now, zone)) {
    addInto(total, bytes.rx, bytes.tx);
  }
  return total;
}

std::string TrafficLedger::toJSON() const {
  const auto o = options();
  Out out = Out::object();
  out["since"] = recordjson::writeDate(since_, o);
  out["lifetime"] = writeBytes(lifetime_);
  out["days"] = writeMap(days_);
  out["networks"] = writeMap(networks_);
  out["keepDays"] = keepDays_;
  return recordjson::encode(out, o);
}

std::optional<TrafficLedger> TrafficLedger::fromJSON(std::string_view text, std::string* error) {
  const auto o = options();
  auto decoded = recordjson::decode<TrafficLedger>(text, o, [&](const In& document) {
    const In& object = recordjson::requireObject(document);
    TrafficLedger ledger(recordjson::readDate(recordjson::required(object, "since"), o));
    ledger.lifetime_ = readBytes(recordjson::required(object, "lifetime"));
    ledger.days_ = readMap(recordjson::required(object, "days"));
    ledger.networks_ = readMap(recordjson::required(object, "networks"));
    ledger.keepDays_ = recordjson::readInt64(recordjson::required(object, "keepDays"));
    return ledger;
  });
  // On success the caller's string is left as it was.
  if (!decoded && error && decoded.error) *error = decoded.error->what();
  return std::move(decoded.value);
}

}  // namespace kelvo
