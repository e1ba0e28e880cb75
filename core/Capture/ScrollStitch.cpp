/*
 * Measures how far the content scrolled between neighbouring frames and lays the new rows of each
 * frame below one another. `plan` runs `match` on each pair in turn, asks `stickyRows` for the
 * footer of those that moved, and turns the results into segments with a running destination row.
 * `stitch` only carries out such segments, clipping them to the frames and the output. Since each
 * position builds on the one before, the order of the frames matters and a failed pair ends the
 * chain.
 */
#include "Capture/ScrollStitch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kelvo::ScrollStitch {

namespace {

bool wellFormed(const GrayFrame& f) {
  // Negative sides must go first: converted to unsigned, -2 × -3 would wrap round to 6 and could
  // pass the size test.
  if (f.width < 0 || f.height < 0) return false;
  return f.pixels.size() == static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
}

// The sampled columns of every row, and whether each row has texture.
struct Signatures {
  int k = 0;
  std::vector<std::uint8_t> values;  // k per row
  std::vector<bool> textured;

  const std::uint8_t* row(int y) const { return values.data() + static_cast<std::size_t>(y) * k; }
};

Signatures signaturesOf(const GrayFrame& f) {
  Signatures s;
  s.k = std::min(f.width, 40);
  std::vector<int> columns(s.k);
  for (int j = 0; j < s.k; ++j) {
    // Each column is taken from the middle of one of k equal slices. A width of 400 gives 5, 15,
    // 25 and so on up to 395; a width of 40 or less uses every column. With width 0 the loop does
    // not run, so nothing is divided by zero.
    const long long x =
        static_cast<long long>(f.width) / (2 * s.k) + static_cast<long long>(f.width) * j / s.k;
    columns[j] = static_cast<int>(std::min<long long>(x, f.width - 1));
  }
  s.values.resize(static_cast<std::size_t>(s.k) * f.height);
  s.textured.resize(f.height);
  for (int y = 0; y < f.height; ++y) {
    const std::uint8_t* src = f.pixels.data() + static_cast<std::size_t>(y) * f.width;
    std::uint8_t* dst = s.values.data() + static_cast<std::size_t>(y) * s.k;
    std::uint8_t lo = 255, hi = 0;
    for (int j = 0; j < s.k; ++j) {
      dst[j] = src[columns[j]];
      lo = std::min(lo, dst[j]);
      hi = std::max(hi, dst[j]);
    }
    // A nearly flat row looks like any other flat row of similar brightness, so it says nothing
    // about position. More than 12 gray levels between the darkest and brightest sample count as
    // texture.
    s.textured[y] = s.k > 0 && hi - lo > 12;
  }
  return s;
}

bool rowsAgree(const std::uint8_t* a, const std::uint8_t* b, int k) {
  int sum = 0;
  for (int j = 0; j < k; ++j) sum += std::abs(static_cast<int>(a[j]) - static_cast<int>(b[j]));
  // This allows an average difference of 7 levels per sample without dividing. With 40 samples the
  // limit is 280, so a single completely different sample is tolerated.
  return sum <= 7 * k;
}

}  // namespace

std::optional<Match> match(const GrayFrame& previous, const GrayFrame& next,
                           std::optional<int> hint, double minConfidence) {
  if (!wellFormed(previous) || !wellFormed(next)) return std::nullopt;
  if (previous.width != next.width || previous.height != next.height) return std::nullopt;
  const int h = previous.height;
  if (h < 16) return std::nullopt;
  const Signatures a = signaturesOf(previous);
  const Signatures b = signaturesOf(next);
  const int k = a.k;

  // Standstill: the content did not move at all.
  {
    // The step limits the work on tall frames: 1000 rows give step 6 and 167 rows looked at.
    // Because the division rounds down, up to 319 rows can be visited.
    const int step = h >= 160 ? h / 160 : 1;
    int compared = 0, agreed = 0;
    for (int y = 0; y < h; y += step) {
      // Only rows that are plain in both frames are left out. A row with texture in one of them
      // still counts, so content appearing on a blank area can lower the share.
      if (!a.textured[y] && !b.textured[y]) continue;
      ++compared;
      if (rowsAgree(a.row(y), b.row(y), k)) ++agreed;
    }
    // Fewer than 6 telling rows prove nothing, and the offset search decides. Otherwise a
    // standstill needs 0.985, so 99 of 100 rows pass and 98 do not. It is settled before the
    // search so that repeating content is not mistaken for movement, and `minConfidence` plays no
    // part in it.
    if (compared >= 6) {
      const double share = static_cast<double>(agreed) / compared;
      if (share >= 0.985) return Match{0, share};
    }
  }

  // A short overlap could agree by chance. With 800 rows at least 100 must overlap, so offsets
  // above 700 are out. Both rules give 12 at height 96, so there is no jump between them.
  const int minOverlap = h < 96 ? 12 : h / 8;
  double best = -1;
  std::vector<int> tied;
  for (int offset = 1; offset < h; ++offset) {
    const int overlap = h - offset;
    // The -1 marks an offset with too little overlap; it can neither beat the starting value of
    // `best` nor join the ties.
    double score = -1;
    if (overlap >= minOverlap) {
      const int step = overlap >= 160 ? overlap / 160 : 1;
      int compared = 0, agreed = 0;
      for (int o = 0; o < overlap; o += step) {
        if (!a.textured[offset + o] && !b.textured[o]) continue;
        ++compared;
        if (rowsAgree(a.row(offset + o), b.row(o), k)) ++agreed;
      }
      score = compared < 6 ? 0.0 : static_cast<double>(agreed) / compared;
    }
    // Scores within 0.0001 count as equal. Offsets are tried in rising order, so the first tied
    // one is the smallest.
    if (score > best + 0.0001) {
      best = score;
      tied.assign(1, offset);
    } else if (score >= 0 && std::abs(score - best) <= 0.0001) {
      tied.push_back(offset);
    }
  }
  if (tied.empty() || best < minConfidence) return std::nullopt;
  int chosen = tied.front();
  // The hint only chooses among equally good offsets and cannot override a better score. On
  // content repeating every 40 rows, ties at 40, 80 and 120 with a hint of 90 give 80.
  if (tied.size() >= 2 && hint) {
    long long bestDistance = -1;
    for (int candidate : tied) {
      const long long distance = std::llabs(static_cast<long long>(candidate) - *hint);
      if (bestDistance < 0 || distance < bestDistance) {
        bestDistance = distance;
        chosen = candidate;
      }
    }
  }
  return Match{chosen, best};
}

std::pair<int, int> stickyRows(const GrayFrame& previous, const GrayFrame& next) {
  if (!wellFormed(previous) || !wellFormed(next)) return {0, 0};
  if (previous.width != next.width || previous.height != next.height) return {0, 0};
  const int w = previous.width;
  const int h = previous.height;
  if (h < 3 || w < 1) return {0, 0};
  const int step = w >= 64 ? w / 64 : 1;

  auto same = [&](int r) {
    const std::uint8_t* p = previous.pixels.data() + static_cast<std::size_t>(r) * w;
    const std::uint8_t* q = next.pixels.data() + static_cast<std::size_t>(r) * w;
    long long sum = 0, columns = 0;
    for (int x = 0; x < w; x += step, ++columns)
      sum += std::abs(static_cast<int>(p[x]) - static_cast<int>(q[x]));
    // A fixed band should be nearly identical at the same row of both frames, so only 3 levels of
    // average difference are allowed, against 7 in `rowsAgree`.
    return sum <= 3 * columns;
  };
  auto textured = [&](int r) {
    const std::uint8_t* p = previous.pixels.data() + static_cast<std::size_t>(r) * w;
    std::uint8_t lo = 255, hi = 0;
    for (int x = 0; x < w; x += step) {
      lo = std::min(lo, p[x]);
      hi = std::max(hi, p[x]);
    }
    return hi - lo > 12;
  };
  // A band counts when enough of its rows carry texture (a plain strip is no toolbar).
  auto accepted = [&](int first, int band) {
    int count = 0;
    for (int r = first; r < first + band; ++r)
      if (textured(r)) ++count;
    // Bands of up to 17 rows need 3 textured rows, larger ones a sixth: 30 rows need 5.
    const int needed = band <= 17 ? 3 : band / 6;
    return band > 0 && count >= needed ? band : 0;
  };

  // Limiting each band to a third of the height keeps header and footer from overlapping.
  const int limit = std::max(h / 3, 1);
  // The band first grows over equal rows, then gives back plain ones at its inner end. Of 30 equal
  // rows whose last 8 are plain, 22 remain.
  int top = 0;
  while (top < limit && same(top)) ++top;
  while (top > 0 && !textured(top - 1)) --top;

  // The same from below: `bottom` counts rows up from the last one, so `h - bottom` is the band's
  // uppermost row.
  int bottom = 0;
  while (bottom < limit && same(h - 1 - bottom)) ++bottom;
  while (bottom > 0 && !textured(h - bottom)) --bottom;

  return {accepted(0, top), accepted(h - bottom, bottom)};
}

Plan plan(const std::vector<GrayFrame>& frames, const std::vector<std::optional<int>>& hints) {
  Plan result;
  if (frames.empty()) return result;
  const int h = std::max(frames.front().height, 0);
  std::vector<std::pair<int, int>> pairs;  // (offset, footer)
  for (std::size_t i = 1; i < frames.size(); ++i) {
    // The list of hints may be shorter than the list of pairs; those without one are matched
    // without.
    const std::optional<int> hint = i - 1 < hints.size() ? hints[i - 1] : std::nullopt;
    const auto m = match(frames[i - 1], frames[i], hint, kPlanMinConfidence);
    if (!m || m->offset <= 0) break;
    // The cap keeps offset plus footer below the height, so the source row computed later stays at
    // 1 or more. With height 800 and offset 700, a footer of 120 is cut to 99.
    const int footer =
        std::min(std::max(h - m->offset - 1, 0), stickyRows(frames[i - 1], frames[i]).second);
    pairs.emplace_back(m->offset, footer);
  }
  if (pairs.empty()) {
    result.segments.push_back({0, 0, h, 0});
    result.totalHeight = h;
    result.framesUsed = 1;
    return result;
  }
  // The first frame gives everything above its footer, each later one the `offset` rows just above
  // its own, and the last one adds the footer once. With height 800, offsets 300 and 250 and a
  // footer of 60, the pieces start at 0, 740, 1040 and 1290, and the total is 1350, which is 800 +
  // 550.
  int d = h - pairs.front().second;
  result.segments.push_back({0, 0, d, 0});
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto [offset, footer] = pairs[p];
    result.segments.push_back({static_cast<int>(p + 1), h - footer - offset, offset, d});
    d += offset;
  }
  const int lastFooter = pairs.back().second;
  if (lastFooter >= 1) {
    result.segments.push_back({static_cast<int>(pairs.size()), h - lastFooter, lastFooter, d});
    d += lastFooter;
  }
  result.totalHeight = d;
  result.framesUsed = static_cast<int>(pairs.size() + 1);
  return result;
}

std::optional<GrayFrame> stitch(const std::vector<GrayFrame>& frames, const Plan& plan) {
  if (frames.empty() || plan.totalHeight <= 0) return std::nullopt;
  const int w = frames.front().width;
  // The product is formed in 64 bits and checked before the memory is allocated.
  if (w < 0 || static_cast<std::int64_t>(w) * plan.totalHeight > kMaxStitchPixels)
    return std::nullopt;
  GrayFrame out{w, plan.totalHeight,
                std::vector<std::uint8_t>(static_cast<std::size_t>(w) * plan.totalHeight, 0)};
  if (w == 0) return out;
  for (const Segment& s : plan.segments) {
    if (s.frame < 0 || static_cast<std::size_t>(s.frame) >= frames.size()) continue;
    const GrayFrame& f = frames[s.frame];
    if (!wellFormed(f) || f.width != w) continue;
    // Starting here skips rows above the top of the source frame. Sums are 64-bit, so extreme
    // segment values cannot overflow.
    for (long long j = std::max(0LL, -static_cast<long long>(s.sourceY)); j < s.rows; ++j) {
      const long long src = static_cast<long long>(s.sourceY) + j;
      const long long dst = static_cast<long long>(s.destY) + j;
      // Both rows only grow with j, so passing either end finishes the segment, while a negative
      // destination may still reach the image and is merely skipped.
      if (src >= f.height || dst >= plan.totalHeight) break;
      if (dst < 0) continue;
      std::memcpy(out.pixels.data() + dst * w, f.pixels.data() + src * w,
                  static_cast<std::size_t>(w));
    }
  }
  return out;
}

}  // namespace kelvo::ScrollStitch
