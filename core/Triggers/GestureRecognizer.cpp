/*
 * Turns a stream of touch frames into taps, swipes, pinches and tip-taps. Each frame is reduced to
 * distinct fingers, checked for a tip-tap lift, added to the per-finger history, and then compared
 * with a base centroid and spread taken when the set of fingers last changed. A frame without
 * touches ends the session, and only there is a plain tap decided. At most one swipe or pinch
 * fires per session, and either of them, like a tip-tap, rules out the closing tap.
 */
#include "Triggers/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "Platform/Geometry.h"

namespace kelvo {

namespace {

// Fixed limits; every other threshold comes from the tuning.
constexpr double kStaleAfter = 0.5;
// At or below this base spread a tiny movement would swing the pinch ratio, so only a swipe is
// judged.
constexpr double kMinBaseSpread = 0.02;
// An absolute floor beside the relative one: with pinchChange 0.32 and a base spread of 0.10, the
// ratio alone would accept a change of 0.032.
constexpr double kMinSpreadChange = 0.05;

}  // namespace

GestureRecognizer::GestureRecognizer(GestureTuning tuning) : tuning(tuning) {
  // Room for every finger of a hand and a half; more only grows the lists once.
  constexpr std::size_t room = 16;
  current_.reserve(room);
  currentIDs_.reserve(room);
  fingers_.reserve(room);
  baseIDs_.reserve(room);
}

RecognizedShapes GestureRecognizer::feed(const TouchFrame& frame) {
  return feed(frame.time, frame.touches.data(), frame.touches.size());
}

GestureRecognizer::Finger* GestureRecognizer::finger(std::int64_t id) {
  for (Finger& f : fingers_) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

const GestureRecognizer::Current* GestureRecognizer::current(std::int64_t id) const {
  for (const Current& c : current_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Leaves current_ and currentIDs_ alone, because feed has already filled them with the frame that
// opens the session.
void GestureRecognizer::start(double t) {
  active_ = true;
  start_ = t;
  lastFrame_ = t;
  fingers_.clear();
  maxFingers_ = 0;
  fullAt_ = t;
  fired_ = false;
  tipTapped_ = false;
  baseIDs_.clear();
  baseCentroid_ = {};
  baseSpread_ = 0;
  restID_.reset();
  restAnchor_ = {};
  restSince_ = 0;
  tipID_.reset();
  tipDown_ = 0;
}

RecognizedShapes GestureRecognizer::feed(double t, const TouchPoint* touches, std::size_t count) {
  RecognizedShapes report;
  // After a longer gap the old session is dropped without a report, and a frame with touches then
  // opens a new one.
  if (active_ && t - lastFrame_ > kStaleAfter) active_ = false;

  // A finger id that occurs twice in one frame counts once, with its first position.
  current_.clear();
  currentIDs_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const TouchPoint& touch = touches[i];
    if (current(touch.id)) continue;
    current_.push_back({touch.id, {touch.x, touch.y}});
    currentIDs_.push_back(touch.id);
  }
  // Sorted so that the comparison with baseIDs_ does not depend on the order in which the touches
  // arrive.
  std::sort(currentIDs_.begin(), currentIDs_.end());

  if (current_.empty() && !active_) return report;
  if (!active_) start(t);

  // Tip-tap completion, judged on the positions of the earlier frames.
  if (tipID_) {
    const std::int64_t tip = *tipID_;
    if (current_.empty()) {
      tipID_.reset();
    } else if (!current(tip)) {
      // Cleared before the lift is judged, so a failed tip-tap does not stay pending and
      // trackTipTap can accept another tip.
      tipID_.reset();
      const Finger* tipFinger = finger(tip);
      const Finger* rest = restID_ ? finger(*restID_) : nullptr;
      const double tipTravel = tipFinger ? tipFinger->travel : 0;
      if (restID_ && current(*restID_) && !fired_ && t - tipDown_ <= tuning.tapMaxDuration &&
          tipTravel <= tuning.tapMaxTravel && rest &&
          geometry::distance({rest->last.x, rest->last.y}, {restAnchor_.x, restAnchor_.y}) <=
              tuning.restMaxTravel &&
          tipFinger) {
        report.push(GestureShape::tipTap(tipFinger->start.x >= restAnchor_.x ? TipSide::right
                                                                             : TipSide::left));
        tipTapped_ = true;
      }
    }
  }

  for (const Current& c : current_) {
    Finger* f = finger(c.id);
    if (!f) {
      // push_back may move the list, so the pointer is taken again from the new last element.
      fingers_.push_back({c.id, c.p, c.p, t, 0});
      f = &fingers_.back();
    }
    // The furthest distance from the landing point, not the path length: a finger that goes out
    // 0.04 and returns keeps 0.04.
    f->travel = std::max(f->travel, geometry::distance({f->start.x, f->start.y}, {c.p.x, c.p.y}));
    f->last = c.p;
  }

  const auto n = static_cast<std::int64_t>(current_.size());
  if (n > maxFingers_) {
    maxFingers_ = n;
    fullAt_ = t;
  }

  // Must follow the loop above, which sets landTime for new fingers, and precede swipeOrPinch,
  // which stays silent while a tip is down.
  trackTipTap(t);

  if (currentIDs_ == baseIDs_) {
    if (!fired_) {
      if (auto shape = swipeOrPinch()) {
        report.push(*shape);
        fired_ = true;
      }
    }
  } else {
    // A finger landing or lifting makes the centroid jump, so the base is taken afresh and nothing
    // is judged on this frame.
    baseIDs_.assign(currentIDs_.begin(), currentIDs_.end());
    baseCentroid_ = centroid();
    baseSpread_ = spread(baseCentroid_);
  }

  if (!current_.empty()) {
    lastFrame_ = t;
  } else {
    if (auto shape = tap(t)) report.push(*shape);
    active_ = false;
  }
  return report;
}

void GestureRecognizer::trackTipTap(double t) {
  const std::size_t n = current_.size();
  if (n == 1) {
    const Current& only = current_.front();
    if (restID_ && *restID_ == only.id &&
        geometry::distance({only.p.x, only.p.y}, {restAnchor_.x, restAnchor_.y}) <=
            tuning.restMaxTravel) {
      return;
    }
    // A different finger, or one that drifted too far, becomes the resting finger here and its
    // rest time starts again.
    restID_ = only.id;
    restAnchor_ = only.p;
    restSince_ = t;
  } else if (n == 2) {
    if (tipID_ || !restID_ || !current(*restID_)) return;
    const Current& other = current_[0].id == *restID_ ? current_[1] : current_[0];
    const Finger* f = finger(other.id);
    // Only a finger that landed in this very frame can be the tip. With tipRestMin 0.12, one
    // landing 0.15 s after the rest began qualifies, one after 0.10 s does not.
    if (f && f->landTime == t && t - restSince_ >= tuning.tipRestMin) {
      tipID_ = other.id;
      tipDown_ = t;
    }
  } else if (n == 0) {
    tipID_.reset();
    restID_.reset();
  } else {
    tipID_.reset();
  }
}

GestureRecognizer::Point GestureRecognizer::centroid() const {
  if (current_.empty()) return {};
  double x = 0;
  double y = 0;
  for (const Current& c : current_) {
    x += c.p.x;
    y += c.p.y;
  }
  const auto n = static_cast<double>(current_.size());
  return {x / n, y / n};
}

double GestureRecognizer::spread(Point around) const {
  if (current_.empty()) return 0;
  double sum = 0;
  for (const Current& c : current_) {
    sum += geometry::distance({c.p.x, c.p.y}, {around.x, around.y});
  }
  return sum / static_cast<double>(current_.size());
}

std::optional<GestureShape> GestureRecognizer::swipeOrPinch() const {
  const auto n = static_cast<std::int64_t>(current_.size());
  if (n < 2 || tipID_) return std::nullopt;
  const Point c = centroid();
  const double dx = c.x - baseCentroid_.x;
  const double dy = c.y - baseCentroid_.y;
  // Both scores reach 1 at their threshold, which makes a shift and a change of spread comparable.
  const double swipeScore = std::sqrt(dx * dx + dy * dy) / tuning.swipeDistance;
  const double s = spread(c);
  const bool swipeFingers = n == 3 || n == 4;

  bool toSwipe = false;
  if (baseSpread_ > kMinBaseSpread && std::fabs(s - baseSpread_) >= kMinSpreadChange) {
    const double ratio = s / baseSpread_;
    const double pinchScore = std::fabs(ratio - 1) / tuning.pinchChange;
    // The stronger movement wins. A spread going from 0.20 to 0.28 has ratio 1.4 and scores 0.4 /
    // 0.32 = 1.25; a shift of 0.10 scores 0.625, so this is a pinch out.
    if (n <= 4 && pinchScore >= 1 && swipeScore < pinchScore) {
      return GestureShape::pinch(n, ratio >= 1 ? PinchDirection::out : PinchDirection::in);
    }
    toSwipe = swipeFingers && swipeScore >= 1 && pinchScore < 1;
  } else {
    toSwipe = swipeFingers && swipeScore >= 1;
  }
  if (!toSwipe) return std::nullopt;

  const double ax = std::fabs(dx);
  const double ay = std::fabs(dy);
  // One axis must outweigh the other by axisRatio. A shift of 0.17 by 0.05 is horizontal, as 0.05
  // * 1.7 = 0.085; one of 0.12 by 0.12 is neither, and a later frame may still decide.
  if (ay * tuning.axisRatio <= ax) {
    return GestureShape::swipe(n, dx >= 0 ? SwipeDirection::right : SwipeDirection::left);
  }
  if (ax * tuning.axisRatio <= ay) {
    return GestureShape::swipe(n, dy < 0 ? SwipeDirection::down : SwipeDirection::up);
  }
  return std::nullopt;  // diagonal
}

// Uses the largest finger count of the session, so fingers may lift one by one. Three fingers
// landing at 0, 0.03 and 0.05 s and all gone by 0.20 s make a three-finger tap with the default
// tuning, if none travelled too far.
std::optional<GestureShape> GestureRecognizer::tap(double t) const {
  if (fired_ || tipTapped_) return std::nullopt;
  if (maxFingers_ < 2 || maxFingers_ > 5) return std::nullopt;
  if (!(t - start_ <= tuning.tapMaxDuration)) return std::nullopt;
  if (!(fullAt_ - start_ <= tuning.landWindow)) return std::nullopt;
  for (const Finger& f : fingers_) {
    if (!(f.travel <= tuning.tapMaxTravel)) return std::nullopt;
  }
  return GestureShape::tap(maxFingers_);
}

}  // namespace kelvo
