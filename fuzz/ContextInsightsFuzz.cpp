// Reads arbitrary bytes as lines of stored facts and events (the context database's JSON
// records) and runs the picks, the ranking factors, the digest and the baselines over them
// at a few moments: whatever the stored attributes say, nothing may crash, the picks must
// be unique, sorted and within the limit, and both app-factor calls must agree.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Context/ContextInsights.h"

namespace {

const kelvo::calendar::Calendar& zone() {
  // Built on the first call and reused for every later input, so the zone is looked up once per
  // process.
  static const kelvo::calendar::Calendar cal(
      kelvo::calendar::TimeZone::named("America/New_York").value(), "en_US");
  return cal;
}

const std::string* attribute(const kelvo::LearnedFact& fact, const std::string& key) {
  auto it = fact.attributes.find(key);
  return it == fact.attributes.end() ? nullptr : &it->second;
}

// Any two NaNs count as equal, whatever their bits; all other values must match bit for bit, so
// 0.0 and -0.0 differ.
bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<kelvo::LearnedFact> facts;
  std::vector<kelvo::ContextEvent> events;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // The last line may have no newline: for "ab", end is 2 and end + 1 would pass the size, which
    // remove_prefix does not allow. An empty line still removes its newline, so the loop ends.
    text.remove_prefix(std::min(end + 1, text.size()));
    // A line that reads as a fact is never tried as an event, and one that reads as neither is
    // dropped.
    if (auto fact = kelvo::learnedFactFromJSON(line)) {
      facts.push_back(std::move(*fact.value));
    } else if (auto event = kelvo::contextEventFromJSON(line)) {
      events.push_back(std::move(*event.value));
    }
  }

  // The snapshot is filled from the facts themselves, so its project and front app can match what
  // the ranking looks up.
  kelvo::ContextSnapshot snapshot;
  std::optional<std::string> lastStep;
  // The empty app name is tried even when no fact names an app.
  std::vector<std::string> candidates = {""};
  for (const auto& fact : facts) {
    if (fact.kind == kelvo::FactKind::project && !snapshot.project) {
      const std::string* root = attribute(fact, "root");
      snapshot.project = kelvo::ContextProject{
          fact.id, fact.label, root ? std::optional<std::string>(*root) : std::nullopt};
    }
    if (const std::string* steps = attribute(fact, "steps"); steps && !lastStep) {
      // "a>b>c" gives "a"; without a ">" the whole text is taken. The first fact with steps wins,
      // even if its text is empty.
      lastStep = steps->substr(0, steps->find('>'));
    }
    if (const std::string* subject = attribute(fact, "subject")) {
      candidates.push_back(*subject);
      if (!snapshot.frontApp) snapshot.frontApp = *subject;
    }
    if (const std::string* apps = attribute(fact, "apps")) {
      for (auto& app : kelvo::splitNonEmpty(*apps, ',')) candidates.push_back(std::move(app));
    }
  }

  // Fixed moments, not the clock, so that a failing input fails again when replayed.
  for (kelvo::Date now : {1744624800.0, 1744588800.0 + 60, 1744675140.0}) {
    const auto picks = kelvo::ContextPicks::zeroQuery(snapshot, facts, lastStep, now, zone(), 6);
    if (picks.size() > 6) std::abort();
    std::set<std::string> ids;
    for (std::size_t i = 0; i < picks.size(); ++i) {
      if (!ids.insert(picks[i].id).second) std::abort();
      // Equal scores may follow each other; only a rise aborts.
      if (i > 0 && picks[i].score > picks[i - 1].score) std::abort();
    }
    const auto due = kelvo::ContextRanker::dueRoutines(facts, now, zone());
    for (const auto& app : candidates) {
      const double plain = kelvo::ContextRanker::appBoost(app, snapshot, facts, now, zone());
      // This overload takes the routines already found due for the same moment, so both calls must
      // give the same number.
      if (!same(plain, kelvo::ContextRanker::appBoost(app, snapshot, facts, due))) std::abort();
      (void)kelvo::ContextRanker::pathBoost(app, snapshot);
    }
    if (auto line = kelvo::ContextDigest::weeklyLine(facts, now, 7)) {
      if (!line->starts_with("This week Kelvo learned ") || !line->ends_with(".")) std::abort();
    }
    // At most eight events supply a subject, which bounds the work, but each baseline is computed
    // over the full list.
    for (std::size_t i = 0; i < std::min<std::size_t>(events.size(), 8); ++i) {
      const auto& event = events[i];
      if (auto b = kelvo::ContextBaseline::compute(event.subject, events, now, zone(), 1)) {
        if (b->samples < 1) std::abort();
        (void)b->isUnusuallyHigh(event.value.value_or(0), 2);
      }
    }
  }
  return 0;
}
