// The folders the user works in, remembered for the Open and Save shelf: recently used
// folders with a use count, and the user's favourite folders in the user's own order.
//
// A plain value owned by the desktop program, which records each folder use it sees, asks for
// the ranked recents when it builds the shelf, and keeps the history as JSON where it chooses
// (`encode` / `decodeFolderHistory`); this code never reads or writes a file. Time and the home
// folder are arguments. One history value is changed from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

class FolderHistory {
 public:
  struct Entry {
    std::string path;  // canonical (FolderPaths::normalize)
    Date lastUsed = 0;
    std::int64_t uses = 0;
    std::string source;  // where the latest use was seen, as the caller named it
    bool operator==(const Entry&) const = default;
  };

  // The most recents the history holds.
  static constexpr std::size_t keep = 40;

  explicit FolderHistory(std::vector<Entry> recents = {}, std::vector<std::string> favorites = {})
      : recents_(std::move(recents)), favorites_(std::move(favorites)) {}

  const std::vector<Entry>& recents() const { return recents_; }
  const std::vector<std::string>& favorites() const { return favorites_; }

  // One use of a folder at `at`. Nothing changes for a path that does not normalise, is not
  // suggestible, is not valid UTF-8 (it could not be stored and read back as the same path)
  // or for a time that is not finite. Uses less than 31 seconds after the last one count
  // once; a late report of an earlier use never moves `lastUsed` back. Above `keep` entries
  // the recents are ranked for `at` and cut to the best `keep`.
  void record(std::string_view path, std::string_view source, Date at, std::string_view home);

  // A copy of the recents, best first for the moment `now`, none dropped.
  std::vector<Entry> ranked(Date now) const;
  // The weight of an entry at `now`: (uses + 2 within its first day) halved every seven days.
  static double score(const Entry& entry, Date now);

  // Removes the folder from the recents (the text as given when it does not normalise).
  void forget(std::string_view path, std::string_view home);
  void clearRecents() { recents_.clear(); }

  bool isFavorite(std::string_view path, std::string_view home) const;
  // Appends the folder to the favourites, or removes its first occurrence. Nothing changes for
  // a path that does not normalise or is not valid UTF-8.
  void toggleFavorite(std::string_view path, std::string_view home);
  // Moves the favourite at `from` to `to` (lowered to the last place when beyond it); nothing
  // changes unless 0 <= from < count and 0 <= to <= count.
  void moveFavorite(std::ptrdiff_t from, std::ptrdiff_t to);

  bool operator==(const FolderHistory&) const = default;

 private:
  std::vector<Entry> recents_;
  std::vector<std::string> favorites_;
};

// The stored form: {"recents": [{"path", "lastUsed", "uses", "source"}…], "favorites": […]},
// compact, dates as seconds since 2001 with their fraction. Nothing when a date is not finite.
std::optional<std::string> encode(const FolderHistory& history);
// Every key is required; a missing key or a value of the wrong type (a fractional use count,
// a non-text path) fails the whole document.
std::optional<FolderHistory> decodeFolderHistory(std::string_view json);

}  // namespace kelvo
