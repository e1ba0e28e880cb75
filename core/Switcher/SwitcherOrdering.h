// The order the window switcher lists windows in, the typed-query filter, moving the
// selection, and the list rules the desktop program applies on top (a tail boost and a
// per-app fair cap).
//
// Every sort here is stable: windows the rules do not separate keep the caller's order.
// Pure functions over values, safe from any thread (the collator is cached per thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Switcher/SwitcherModel.h"

namespace kelvo::SwitcherOrdering {

// The list to show. `zOrder` holds the window server's ids front to back, `mru` the
// most-recently-used ids (`WindowMRU::ids`). On-screen windows keep their front-to-back order
// among themselves; the rest fall between them by recent use, then normal before minimised
// before hidden, then app name in `locale`'s standard order (digit runs by value, case
// ignored; the root order when empty), then id.
std::vector<SwitcherWindow> order(const std::vector<SwitcherWindow>& windows,
                                  const std::vector<std::uint32_t>& zOrder,
                                  const std::vector<std::uint32_t>& mru,
                                  const SwitcherOptions& options, const std::string& locale);

// The windows whose app name, title, or both joined match the typed query, best first; a
// query of blanks and tabs leaves the list as it is.
std::vector<SwitcherWindow> filter(const std::vector<SwitcherWindow>& windows,
                                   std::string_view query);

// The index selected when the panel opens: the second window (the one used before) when
// there are two or more.
std::int64_t initialSelection(std::int64_t count);

// The index `delta` places from `index`, wrapping both ways; 0 for an empty list.
std::int64_t step(std::int64_t index, std::int64_t delta, std::int64_t count);

// The windows of the app with process id `pid`, in the given order.
std::vector<SwitcherWindow> scoped(const std::vector<SwitcherWindow>& windows, std::int32_t pid);

// The index of the next window of the same app as the one at `index`, wrapping to the app's
// first; `index` itself when the app has no other window or `index` is out of range.
std::int64_t nextInSameApp(const std::vector<SwitcherWindow>& windows, std::int64_t index);

// The first `keep` windows (none when negative) stay in front; the rest are sorted by
// descending `score`, called once per window, with a negative or NaN score counting as 0.
// When `keep` covers the whole list, `score` is not called.
std::vector<SwitcherWindow> boost(const std::vector<SwitcherWindow>& windows, std::int64_t keep,
                                  const std::function<double(const SwitcherWindow&)>& score);

// At most `limit` windows (none when negative), in the given order: the first window of as
// many apps as fit, then the remaining places filled from the top of the list.
std::vector<SwitcherWindow> fairCap(const std::vector<SwitcherWindow>& windows, std::int64_t limit);

}  // namespace kelvo::SwitcherOrdering
