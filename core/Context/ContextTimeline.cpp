#include "Context/ContextTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

#include "Platform/Text.h"

namespace kelvo::ContextTimeline {
namespace {

using Kind = ContextEvent::Kind;

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A text's sort key: the text itself when composing cannot change it, else its NFC form.
struct TextKey {
  std::string_view view;
  std::string composed;

  explicit TextKey(std::string_view text) : view(text) {
    if (!isASCII(text)) {
      composed = text::nfc(text);
      view = {};
    }
  }
  std::string_view get() const { return composed.empty() ? view : std::string_view(composed); }
};

struct OrderKey {
  Date time;
  std::string_view kind;
  TextKey subject;
  TextKey detail;
};

// A time that is not a number sorts with +infinity, so the sort's order stays strict.
Date sortable(Date time) {
  return std::isnan(time) ? std::numeric_limits<double>::infinity() : time;
}

// UTF-8 byte order is code point order.
bool before(const OrderKey& a, const OrderKey& b) {
  if (a.time != b.time) return a.time < b.time;
  if (a.kind != b.kind) return a.kind < b.kind;
  const auto as = a.subject.get(), bs = b.subject.get();
  if (as != bs) return as < bs;
  return a.detail.get() < b.detail.get();
}

void frontApp(const ContextEvent& event, TimelineState& state) {
  if (!state.frontApp || *state.frontApp != event.subject) {
    state.frontSince = event.time;
    state.frontApp = event.subject;
  }
}

void expireProject(const ContextEvent& event, TimelineState& state) {
  if (state.projectSeen && event.time - *state.projectSeen > projectStickiness) {
    state.project.reset();
  }
}

}  // namespace

std::vector<ContextEvent> ordered(std::vector<ContextEvent> events) {
  std::vector<OrderKey> keys;
  keys.reserve(events.size());
  for (const auto& e : events) {
    keys.push_back({sortable(e.time), toString(e.kind), TextKey(e.subject),
                    TextKey(e.detail ? std::string_view(*e.detail) : std::string_view())});
  }
  std::vector<std::size_t> order(events.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return before(keys[a], keys[b]); });
  std::vector<ContextEvent> out;
  out.reserve(events.size());
  for (std::size_t i : order) out.push_back(std::move(events[i]));
  return out;
}

void apply(const ContextEvent& event, TimelineState& state) {
  switch (event.kind) {
    case Kind::appActivated:
      frontApp(event, state);
      if (event.detail) state.frontAppName = event.detail;
      state.windowTitle.reset();
      state.asleep = false;
      expireProject(event, state);
      break;
    case Kind::window:
      frontApp(event, state);
      state.windowTitle = event.detail;
      state.asleep = false;
      if (auto project = ProjectResolver::project(event.subject, event.detail, event.path)) {
        state.project = std::move(*project);
        state.projectSeen = event.time;
        state.projectApp = event.subject;
      } else {
        expireProject(event, state);
      }
      break;
    case Kind::displays:
      state.displays = DisplaySet::fromSignature(event.subject);
      break;
    case Kind::network:
      if (event.subject.empty()) {
        state.network.reset();
      } else {
        state.network = event.subject;
      }
      state.networkName = event.detail;
      break;
    case Kind::power:
      state.onBattery = event.subject == "battery";
      break;
    case Kind::focus:
      if (event.subject == "off") {
        state.focus.reset();
      } else {
        state.focus = event.subject;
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
      state.frontSince = event.time;
      break;
    case Kind::sleep:
      state.asleep = true;
      break;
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
  TimelineState state;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const ContextEvent& event = events[i];
    if (i > 0 && event.time - events[i - 1].time > maxGap) state.frontSince = event.time;
    apply(event, state);
    if (state.asleep) continue;
    Date end = event.time + trailingCredit;
    if (i + 1 < events.size() && events[i + 1].time - event.time <= maxGap) {
      end = events[i + 1].time;
    }
    if (end > event.time) out.push_back({event.time, end, state});
  }
  return out;
}

}  // namespace kelvo::ContextTimeline
