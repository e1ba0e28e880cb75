// The value types every part of the memory passes around: the kind of a remembered item,
// the item with its key and content fingerprint, the reasons shown with a hit, and the hit.
//
// All of them are plain values that compare and hash by their fields; nothing here owns a
// resource, and every function is pure and safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

struct ScreenshotRecord;

// What a remembered item is. The raw value is what the memory database stores in its `kind`
// column and what the memory search tool accepts and returns.
enum class MemoryKind { screenshot, clip, answer, voiceNote };

inline constexpr std::array<MemoryKind, 4> allMemoryKinds = {
    MemoryKind::screenshot, MemoryKind::clip, MemoryKind::answer, MemoryKind::voiceNote};

// "screenshot", "clip", "answer", "voice" (not "voiceNote").
std::string_view toString(MemoryKind kind);
// The kind whose raw value is `raw` exactly, or nothing.
std::optional<MemoryKind> memoryKindFromString(std::string_view raw);
// The user-facing name of the kind ("Copied" for a clip).
std::string_view label(MemoryKind kind);
// The name of the system symbol the desktop program shows beside the kind.
std::string_view icon(MemoryKind kind);

// One remembered item. `key` is unique in the memory and is the item's identity; its forms
// are "screenshot:<id>", "clip:<id>", "voice:<screenshot id>" and "answer:<hex hash>".
struct MemoryItem {
  std::string key;
  MemoryKind kind = MemoryKind::screenshot;
  std::int64_t sourceID = 0;  // the screenshot or clip id; 0 for answers
  std::string title;
  std::string body;
  std::optional<std::string> app;
  std::optional<std::string> project;
  Date createdAt = 0;
  std::optional<std::string> path;
  std::optional<std::string> thumbPath;

  const std::string& id() const { return key; }

  // The fingerprint that tells whether the item changed and must be indexed and embedded
  // again: FNV-1a 64 over title, body, app, project and path (absent = empty), each text
  // closed by the byte 0x1F, in lower-case hexadecimal without leading zeros. The key, kind,
  // source id, date and thumbnail path are deliberately not part of it.
  std::string contentHash() const;

  bool operator==(const MemoryItem&) const = default;
};

// Why a hit was returned. The ranker decides which reasons a hit gets.
struct MemoryReason {
  struct Words {
    std::vector<std::string> words;  // the query words that matched
    bool operator==(const Words&) const = default;
  };
  struct DateWindow {
    std::string label;  // the label of the query's date window
    bool operator==(const DateWindow&) const = default;
  };
  struct Meaning {
    bool operator==(const Meaning&) const = default;
  };
  struct Project {
    bool operator==(const Project&) const = default;
  };
  struct Recent {
    bool operator==(const Recent&) const = default;
  };

  std::variant<Words, DateWindow, Meaning, Project, Recent> value;

  static MemoryReason words(std::vector<std::string> matched) {
    return {Words{std::move(matched)}};
  }
  static MemoryReason date(std::string windowLabel) { return {DateWindow{std::move(windowLabel)}}; }
  static MemoryReason meaning() { return {Meaning{}}; }
  static MemoryReason project() { return {Project{}}; }
  static MemoryReason recent() { return {Recent{}}; }

  // The first three matched words between curly double quotes, the window's label,
  // "Similar meaning", "This project" or "Recent".
  std::string label() const;

  bool operator==(const MemoryReason&) const = default;
};

// One search result: the item, its score, the excerpt shown under its title, and the reasons
// in the order the ranker gave them.
struct MemoryHit {
  MemoryItem item;
  double score = 0;
  std::string snippet;
  std::vector<MemoryReason> reasons;

  const std::string& id() const { return item.key; }

  bool operator==(const MemoryHit&) const = default;
};

// The title under which the memory shows a screenshot: its title when present and not empty,
// else the last component of its path without its last extension ("Shot.2.png" gives
// "Shot.2"), else the empty text.
std::string memoryTitle(const ScreenshotRecord& record);

}  // namespace kelvo

template <>
struct std::hash<kelvo::MemoryItem> {
  std::size_t operator()(const kelvo::MemoryItem& item) const noexcept;
};
template <>
struct std::hash<kelvo::MemoryReason> {
  std::size_t operator()(const kelvo::MemoryReason& reason) const noexcept;
};
template <>
struct std::hash<kelvo::MemoryHit> {
  std::size_t operator()(const kelvo::MemoryHit& hit) const noexcept;
};
