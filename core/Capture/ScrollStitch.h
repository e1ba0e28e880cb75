// Joining the frames of a scrolling capture into one tall image.
//
// The caller reduces each captured frame to a `GrayFrame` (at a scale of its choosing),
// asks `plan` how neighbouring frames overlap (how far the content moved, and whether a
// fixed footer band sits at the bottom), and copies the plan's row ranges out of its
// full-colour frames. `stitch` applies a plan to the gray frames themselves.
//
// Matching compares sampled "row signatures" (at most 40 columns of a row) and tries every
// offset, so its cost grows with height × min(width, 40) × about 160 rows per offset.
//
// Pure functions, safe from any thread. A frame whose pixel list does not hold exactly
// width × height values, or with a negative side, is never matched; a plan that names frames
// or rows that do not exist has those rows skipped by `stitch`.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo {

struct GrayFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row by row from the top; (x, y) at y × width + x
  bool operator==(const GrayFrame&) const = default;
};

namespace ScrollStitch {

struct Match {
  int offset = 0;         // rows the content moved up: next row r shows previous row r + offset
  double confidence = 0;  // share of compared rows that agreed
  bool operator==(const Match&) const = default;
};

struct Segment {
  int frame = 0;
  int sourceY = 0;
  int rows = 0;
  int destY = 0;
  bool operator==(const Segment&) const = default;
};

struct Plan {
  std::vector<Segment> segments;
  int totalHeight = 0;
  int framesUsed = 0;
  bool operator==(const Plan&) const = default;
};

// The least confidence `plan` accepts for a pair of frames.
inline constexpr double kPlanMinConfidence = 0.6;
// The largest tall image `stitch` builds, in pixels.
inline constexpr std::int64_t kMaxStitchPixels = std::int64_t{1} << 30;

// How far the content moved from `previous` to `next`, or nothing when the frames differ in
// size, are shorter than 16 rows, or no offset reaches `minConfidence`. Among equally good
// offsets the one nearest `hint` wins (the earlier one on a tie), else the smallest.
std::optional<Match> match(const GrayFrame& previous, const GrayFrame& next,
                           std::optional<int> hint, double minConfidence);

// Rows of a fixed header (`first`) and footer (`second`) shared by both frames; 0 when none.
std::pair<int, int> stickyRows(const GrayFrame& previous, const GrayFrame& next);

// The plan for the frames in capture order; `hints[i - 1]` is the expected offset of the pair
// (frame i − 1, frame i). Planning stops at the first pair that does not match or did not move.
Plan plan(const std::vector<GrayFrame>& frames, const std::vector<std::optional<int>>& hints);

// The tall image of a plan (rows not covered stay 0), or nothing for no frames, an empty
// plan, or an image larger than kMaxStitchPixels.
std::optional<GrayFrame> stitch(const std::vector<GrayFrame>& frames, const Plan& plan);

}  // namespace ScrollStitch

}  // namespace kelvo
