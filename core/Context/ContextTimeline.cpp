/*
 * Puts context events into one fixed order, folds them one by one into a running state, and cuts
 * the list into timed stretches that each carry a copy of that state. Control runs from segments
 * through ordered to segmentsOfOrdered, which hands each event to apply and then decides how long
 * the resulting state lasts. apply only compares an event with what the state already holds, so
 * events must reach it in time order.
 */
#include "Context/ContextTimeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

#include "Platform/Memory.h"
#include "Platform/Text.h"

namespace kelvo::ContextTimeline {
namespace {

using Kind = ContextEvent::Kind;

// Composing to NFC leaves ASCII text unchanged, so such text can be its own sort key.
bool isASCII(std::string_view text) {
  // The cast matters where char is signed: there a byte from 0x80 up is negative and would pass
  // the test.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The sort keys of a list of events. Time and kind are read up front; the composed forms of
// subject and detail are made only for events that tie on time and kind, once each.
class SortKeys {
 public:
  // Keeps a reference to the events, so the vector must stay alive and unchanged while keys are
  // compared. texts_ gets its full size here, which keeps the references handed out by texts()
  // valid while other entries are filled.
  explicit SortKeys(const std::vector<ContextEvent>& events)
      : events_(events), texts_(events.size()) {
    primary_.reserve(events.size());
    for (const auto& e : events) primary_.push_back({sortable(e.time), kindRank(e.kind)});
  }

  bool before(std::size_t a, std::size_t b) {
    const Primary& pa = primary_[a];
    const Primary& pb = primary_[b];
    if (pa.time != pb.time) return pa.time < pb.time;
    if (pa.kind != pb.kind) return pa.kind < pb.kind;
    // UTF-8 byte order is code point order.
    const Texts& ta = texts(a);
    const Texts& tb = texts(b);
    const std::string_view sa = ta.subject(events_[a]), sb = tb.subject(events_[b]);
    if (sa != sb) return sa < sb;
    return ta.detail(events_[a]) < tb.detail(events_[b]);
  }

 private:
  struct Primary {
    Date time;
    int kind;
  };
  // A text's key: the text itself when composing cannot change it, else its NFC form.
  struct Texts {
    // Tells "not yet examined" apart from "examined and needs no NFC form", since both leave the
    // optionals empty.
    bool ready = false;
    std::optional<std::string> subjectNFC;
    std::optional<std::string> detailNFC;
    std::string_view subject(const ContextEvent& e) const {
      return subjectNFC ? std::string_view(*subjectNFC) : std::string_view(e.subject);
    }
    std::string_view detail(const ContextEvent& e) const {
      if (detailNFC) return *detailNFC;
      // An absent detail ties with an empty one, and the stable sort then keeps their input order.
      return e.detail ? std::string_view(*e.detail) : std::string_view();
    }
  };

  // A time that is not a number sorts with +infinity, so the order stays strict.
  static Date sortable(Date time) {
    // NaN compares false both ways, which would break the strict ordering std::stable_sort
    // requires.
    return std::isnan(time) ? std::numeric_limits<double>::infinity() : time;
  }

  // The kinds' positions in the order of their names.
  static int kindRank(Kind kind) {
    // Built once. A kind's rank is the number of kinds whose name sorts before its own. The table
    // is filled by position in allKinds() but read by enumerator value, so the two orders must
    // agree.
    static const std::array<int, 17> ranks = [] {
      std::array<int, 17> out{};
      for (std::size_t i = 0; i < out.size(); ++i) {
        const auto name = toString(ContextEvent::allKinds()[i]);
        int rank = 0;
        for (auto other : ContextEvent::allKinds()) rank += toString(other) < name ? 1 : 0;
        out[i] = rank;
      }
      return out;
    }();
    return ranks[static_cast<std::size_t>(kind)];
  }

  const Texts& texts(std::size_t i) {
    Texts& t = texts_[i];
    if (!t.ready) {
      const ContextEvent& e = events_[i];
      if (!isASCII(e.subject)) t.subjectNFC = text::nfc(e.subject);
      if (e.detail && !isASCII(*e.detail)) t.detailNFC = text::nfc(*e.detail);
      t.ready = true;
    }
    return t;
  }

  const std::vector<ContextEvent>& events_;
  std::vector<Primary> primary_;
  std::vector<Texts> texts_;
};

// Replaces a shared value only when it changes, so unchanged values stay shared with the
// states copied before.
template <class T, class V>
void update(SharedValue<T>& field, const V& value) {
  if (!(field == value)) field = value;
}

void frontApp(const ContextEvent& event, TimelineState& state) {
  // Another event for the same app leaves frontSince alone, so the stretch in front counts as
  // unbroken.
  if (!state.frontApp || *state.frontApp != event.subject) {
    state.frontSince = event.time;
    state.frontApp = event.subject;
  }
}

void expireProject(const ContextEvent& event, TimelineState& state) {
  // The limit itself still holds: with a project seen at 1000, an event at 1600 keeps it and one
  // at 1601 drops it.
  if (state.projectSeen && event.time - *state.projectSeen > projectStickiness) {
    state.project.reset();
  }
}

}  // namespace

std::vector<ContextEvent> ordered(std::vector<ContextEvent> events) {
  // Keys are cached by original index, so indices are sorted and the events stay in place.
  SortKeys keys(events);
  std::vector<std::size_t> order(events.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys.before(a, b); });
  std::vector<ContextEvent> out;
  out.reserve(events.size());
  // Moving has to wait until the sort is over, because the keys view the events' own texts.
  for (std::size_t i : order) out.push_back(std::move(events[i]));
  return out;
}

void apply(const ContextEvent& event, TimelineState& state) {
  switch (event.kind) {
    case Kind::appActivated:
      frontApp(event, state);
      if (event.detail) update(state.frontAppName, *event.detail);
      // The old title belongs to the window seen before; the next window event brings a new one.
      state.windowTitle.reset();
      state.asleep = false;
      expireProject(event, state);
      break;
    case Kind::window:
      frontApp(event, state);
      if (event.detail) {
        update(state.windowTitle, *event.detail);
      } else {
        state.windowTitle.reset();
      }
      state.asleep = false;
      if (auto project = ProjectResolver::project(event.subject, event.detail, event.path)) {
        update(state.project, *project);
        // Each window that resolves to a project restarts its stickiness period.
        state.projectSeen = event.time;
        update(state.projectApp, event.subject);
      } else {
        expireProject(event, state);
      }
      break;
    case Kind::displays:
      update(state.displays, DisplaySet::fromSignature(event.subject));
      break;
    case Kind::network:
      if (event.subject.empty()) {
        state.network.reset();
      } else {
        update(state.network, event.subject);
      }
      if (event.detail) {
        update(state.networkName, *event.detail);
      } else {
        state.networkName.reset();
      }
      break;
    case Kind::power:
      state.onBattery = event.subject == "battery";
      break;
    case Kind::focus:
      if (event.subject == "off") {
        state.focus.reset();
      } else {
        update(state.focus, event.subject);
      }
      break;
    case Kind::call:
      state.inCall = event.subject == "start";
      break;
    case Kind::presenting:
      state.presenting = event.subject == "start";
      break;
    case Kind::wake:
      state.asleep = false;
      // Time spent asleep does not count as time in front.
      state.frontSince = event.time;
      break;
    case Kind::sleep:
      // The rest of the state is kept, so it is in force again after waking.
      state.asleep = true;
      break;
    // These kinds leave the state alone, yet segmentsOfOrdered still starts a new segment at them.
    case Kind::appLaunched:
    case Kind::audio:
    case Kind::calendar:
    case Kind::capture:
    case Kind::copy:
    case Kind::action:
    case Kind::metric:
      break;
  }
}

std::vector<TimelineSegment> segments(const std::vector<ContextEvent>& events) {
  return segmentsOfOrdered(ordered(events));
}

std::vector<TimelineSegment> segmentsOfOrdered(const std::vector<ContextEvent>& events) {
  std::vector<TimelineSegment> out;
  memory::reserveLarge(out, events.size());
  TimelineState state;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const ContextEvent& event = events[i];
    // After a long pause the front app's stretch starts afresh, even if the app is the same.
    if (i > 0 && event.time - events[i - 1].time > maxGap) state.frontSince = event.time;
    apply(event, state);
    if (state.asleep) continue;
    // Events at 0, 600 and 4000 give 0 to 600, 600 to 900 and 4000 to 4300: the pause of 3400
    // exceeds maxGap, so the second event gets only the trailing credit.
    Date end = event.time + trailingCredit;
    if (i + 1 < events.size() && events[i + 1].time - event.time <= maxGap) {
      end = events[i + 1].time;
    }
    // Of several events at one time only the last yields a segment, but its state includes the
    // effects of the earlier ones.
    if (end > event.time) out.push_back(TimelineSegment{event.time, end, state});
  }
  return out;
}

}  // namespace kelvo::ContextTimeline
