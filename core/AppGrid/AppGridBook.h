// The app grid's values and the user's arrangement of it: the installed apps as the desktop
// program reports them, the user's named groups and hidden apps (the "book"), every edit of
// the book, and its file "app-grid.json".
//
// Everything here is a plain value or a pure function, safe on any thread; the holder of a book
// applies an edit and then saves the whole book. Group ids are UUIDs held as their canonical
// upper-case text ("8-4-4-4-12" hexadecimal digits); the file is read in either case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Launcher/LauncherFiles.h"
#include "Platform/OrderedFile.h"

namespace kelvo {

// One installed application. The id is "app:" followed by the bundle id, or by the path when
// there is none (an empty bundle id still counts as one); the constructor sets it, so an
// app's id always agrees with its other fields.
struct AppGridApp {
  std::string id;
  std::string name;  // shown, sorted and searched
  std::string path;
  std::optional<std::string> bundleID;
  std::vector<std::string> keywords;  // extra search words

  AppGridApp(std::string name, std::string path, std::optional<std::string> bundleID = {},
             std::vector<std::string> keywords = {});

  static std::string makeID(const std::optional<std::string>& bundleID, std::string_view path);

  bool operator==(const AppGridApp&) const = default;
};

// A user-made group. Apps may sit in several groups; groups only name them by id.
struct AppGroup {
  std::string id;  // canonical upper-case UUID text
  std::string name;
  std::vector<std::string> appIDs;  // in the user's order

  bool operator==(const AppGroup&) const = default;
};

// The user's arrangement. Hiding and grouping are independent: a hidden app stays in its
// groups, and grouping an app does not unhide it. Edits whose target is missing change
// nothing and report nothing.
struct AppGridBook {
  std::vector<AppGroup> groups;     // in display order
  std::vector<std::string> hidden;  // app ids hidden from every section
  // Whether the user dismissed the offer of category groups; kept for the desktop program.
  bool suggestionDismissed = false;

  // The longest group name, in user-perceived characters, that `clean` lets through.
  static constexpr std::size_t maxNameLength = 40;

  bool operator==(const AppGridBook&) const = default;

  // ---- Queries ----
  // The first group with this id.
  std::optional<AppGroup> group(std::string_view id) const;
  // Every group holding the app, in book order.
  std::vector<AppGroup> groupsContaining(std::string_view appID) const;
  bool isHidden(std::string_view appID) const;

  // ---- Edits ----
  // Appends a group named `clean(named)` ("New Group" when blank), numbered to be unique
  // among the group names, holding `apps` without repeats; returns its fresh id.
  std::string addGroup(std::string_view named, const std::vector<std::string>& apps);
  // A blank name or the current name (exactly) changes nothing; otherwise the cleaned name,
  // numbered to be unique among the other groups' names.
  void rename(std::string_view id, std::string_view to);
  // Removes every group with this id.
  void deleteGroup(std::string_view id);
  // Moves the group just ahead of `before`, or to the end when `before` is absent or names no
  // other group; moving a group before itself changes nothing.
  void moveGroup(std::string_view id, const std::optional<std::string>& before);
  // Swaps the group with the one `by` places away, the target clamped into the list.
  void nudgeGroup(std::string_view id, std::int64_t by);
  // Puts the app into the group once, just ahead of the first `before` when the group holds
  // it, else at the end.
  void add(std::string_view appID, std::string_view group,
           const std::optional<std::string>& before);
  void remove(std::string_view appID, std::string_view group);
  void hide(std::string_view appID);
  void unhide(std::string_view appID);

  // ---- Name rules ----
  // Line breaks become spaces, the ends are trimmed of white space, and the rest is cut to
  // `maxNameLength` characters; nothing when blank.
  static std::optional<std::string> clean(std::string_view name);
  // `name`, or the first of "name 2", "name 3" ... that no name of `among` equals, case ignored.
  static std::string uniqueName(std::string_view name, const std::vector<std::string>& among);
  // The ids without repeats, first occurrences kept in order.
  static std::vector<std::string> dedup(const std::vector<std::string>& ids);
};

// "app-grid.json": a pretty-printed object with sorted keys, "groups", "hidden" and
// "suggestionDismissed". Reading is lenient key by key; a file that was read whole but not
// fully used (or is too large) is moved aside as "<name>.corrupt-<UTC stamp>" before a save
// replaces it; one that could not be read at all is never replaced (see `AppGridBookStore`).
namespace AppGridBookFile {

inline constexpr std::string_view name = "app-grid.json";

// What a file's bytes decode to, and whether all of it was used: false when the text is not a
// JSON object or some key held a value of the wrong form and fell back to its default.
struct Reading {
  AppGridBook book;
  bool complete = true;
};

Reading decode(std::string_view bytes);
// The file form, or nothing when the book cannot be written readably.
std::optional<std::string> encode(const AppGridBook& book);

// Never fails: a missing, unreadable (not a regular file, larger than 16 MiB) or undecodable
// file gives the empty book. Groups without an id get a fresh one at every load. Throws
// `files::FileInUseError` while another process holds the file.
AppGridBook load(const std::string& path);

}  // namespace AppGridBookFile

// The book's file, held by its one writer for as long as this lives (`files::OrderedFile`):
// another process that opens it gets `files::FileInUseError`. The holder loads the book once,
// applies each edit to it and saves it whole; calls on one object are the caller's to order.
class AppGridBookStore {
 public:
  // `clock` (seconds since 1970, the system clock when empty) names a moved-aside copy.
  explicit AppGridBookStore(std::string path, LauncherFiles::Clock clock = {});
  AppGridBookStore(const AppGridBookStore&) = delete;
  AppGridBookStore& operator=(const AppGridBookStore&) = delete;

  // The book in the file, as `AppGridBookFile::load` reads it. A save writes a book built on
  // the last load: while that load could not read the file whole, or another process wrote the
  // file after it while this one did not hold it, every save fails until the book is loaded
  // again.
  AppGridBook load();

  // Writes the whole book atomically (file 0600, folder 0700). True when the file now holds it;
  // false when nothing reached the disk (the book cannot be written readably, the file could
  // not be read, locked or replaced), and the previous file stays. When it fails the desktop
  // program keeps the arrangement the user sees and says that it was not saved; the next
  // save writes the whole book again.
  bool save(const AppGridBook& book);

 private:
  LauncherFiles::Clock clock_;
  files::OrderedFile file_;
};

// A group id in canonical form: the UUID text upper-cased, or nothing when `text` is no UUID.
std::optional<std::string> canonicalGroupID(std::string_view text);

}  // namespace kelvo

template <>
struct std::hash<kelvo::AppGridApp> {
  std::size_t operator()(const kelvo::AppGridApp& app) const noexcept;
};
