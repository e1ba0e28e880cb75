/*
 * Turns the memory's values into the texts and numbers other code compares, shows or stores. A
 * kind maps to a raw string and back through one switch, while a screenshot's title is cut from
 * its path when it has none of its own. Two kinds of hash live here and must not be mixed up:
 * `contentHash` spells out chosen fields byte by byte, so it can be kept, whereas the `std::hash`
 * specialisations at the end build on each other and serve only containers in memory.
 */
#include "Memory/MemoryModel.h"

#include <charconv>

#include "Platform/Hash.h"
#include "Stores/ScreenshotStore.h"

namespace kelvo {
namespace {

// The shifted seed makes the result depend on order, so the same two texts swapped between title
// and body normally hash differently.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashText(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

// An absent text gives 0, while a present one, even if empty, is mixed with seed 1, because
// equality also tells absent from empty.
std::size_t hashOptional(const std::optional<std::string>& text) {
  return text ? combine(1, hashText(*text)) : 0;
}

}  // namespace

std::string_view toString(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::screenshot:
      return "screenshot";
    case MemoryKind::clip:
      return "clip";
    case MemoryKind::answer:
      return "answer";
    case MemoryKind::voiceNote:
      return "voice";
  }
  return "screenshot";
}

std::optional<MemoryKind> memoryKindFromString(std::string_view raw) {
  // Searching through `toString` keeps the two directions in step, but a new kind missing from
  // `allMemoryKinds` would be written and never read back.
  for (MemoryKind kind : allMemoryKinds) {
    if (toString(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::string_view label(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::screenshot:
      return "Screenshot";
    case MemoryKind::clip:
      return "Copied";
    case MemoryKind::answer:
      return "Claude answer";
    case MemoryKind::voiceNote:
      return "Voice note";
  }
  return "Screenshot";
}

std::string_view icon(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::screenshot:
      return "photo";
    case MemoryKind::clip:
      return "doc.on.clipboard";
    case MemoryKind::answer:
      return "sparkles";
    case MemoryKind::voiceNote:
      return "waveform";
  }
  return "photo";
}

std::string MemoryItem::contentHash() const {
  // Closing each text with the byte 0x1F keeps ("ab", "c") apart from ("a", "bc").
  std::string bytes;
  // The order is part of the fingerprint: moving or adding a field changes the result for
  // unchanged items too, so they would all look changed. Title "ab" and body "c" with the rest
  // absent give "ab", 0x1F, "c" and four more 0x1F.
  const std::string_view texts[] = {title, body, app ? std::string_view(*app) : std::string_view(),
                                    project ? std::string_view(*project) : std::string_view(),
                                    path ? std::string_view(*path) : std::string_view()};
  for (std::string_view text : texts) {
    bytes += text;
    bytes += '\x1F';
  }
  char buffer[16];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, hash::fnv1a64(bytes), 16);
  (void)ec;  // 16 hexadecimal digits always fit
  // `to_chars` writes no closing zero, so the length must come from `end`.
  return std::string(buffer, end);
}

std::string MemoryReason::label() const {
  // Needs one overload per alternative of the variant; `std::visit` does not compile if one is
  // missing.
  struct Labeler {
    std::string operator()(const Words& w) const {
      std::string out = "\u201C";
      for (std::size_t i = 0; i < w.words.size() && i < 3; ++i) {
        if (i > 0) out += ' ';
        out += w.words[i];
      }
      out += "\u201D";
      return out;
    }
    std::string operator()(const DateWindow& d) const { return d.label; }
    std::string operator()(const Meaning&) const { return "Similar meaning"; }
    std::string operator()(const Project&) const { return "This project"; }
    std::string operator()(const Recent&) const { return "Recent"; }
  };
  return std::visit(Labeler{}, value);
}

std::string memoryTitle(const ScreenshotRecord& record) {
  if (record.title && !record.title->empty()) return *record.title;
  std::string_view path = record.path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The loop above stops at one character, so "///" arrives here as "/" and has no name to show.
  if (path.empty() || path == "/") return {};
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A leading dot names a hidden file, not an extension; a trailing dot is no extension.
  const std::size_t dot = name.rfind('.');
  // "Shot.2.png" has its last dot at 6 of 10 characters and is cut to "Shot.2"; ".png" (dot at 0)
  // and "Shot." stay whole.
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace kelvo

// Covers the same ten fields as `operator==`. A field hashed here but not compared there would let
// equal items hash differently and break lookups.
std::size_t std::hash<kelvo::MemoryItem>::operator()(const kelvo::MemoryItem& item) const noexcept {
  using namespace kelvo;
  std::size_t h = hashText(item.key);
  h = combine(h, static_cast<std::size_t>(item.kind));
  h = combine(h, std::hash<std::int64_t>{}(item.sourceID));
  h = combine(h, hashText(item.title));
  h = combine(h, hashText(item.body));
  h = combine(h, hashOptional(item.app));
  h = combine(h, hashOptional(item.project));
  h = combine(h, std::hash<double>{}(item.createdAt));
  h = combine(h, hashOptional(item.path));
  h = combine(h, hashOptional(item.thumbPath));
  return h;
}

std::size_t std::hash<kelvo::MemoryReason>::operator()(
    const kelvo::MemoryReason& reason) const noexcept {
  using namespace kelvo;
  // Starting from the alternative's index keeps apart the reasons that carry no text: meaning is
  // 2, project 3, recent 4.
  std::size_t h = reason.value.index();
  if (const auto* words = std::get_if<MemoryReason::Words>(&reason.value)) {
    for (const auto& w : words->words) h = combine(h, hashText(w));
  } else if (const auto* date = std::get_if<MemoryReason::DateWindow>(&reason.value)) {
    h = combine(h, hashText(date->label));
  }
  return h;
}

std::size_t std::hash<kelvo::MemoryHit>::operator()(const kelvo::MemoryHit& hit) const noexcept {
  using namespace kelvo;
  std::size_t h = std::hash<MemoryItem>{}(hit.item);
  h = combine(h, std::hash<double>{}(hit.score));
  h = combine(h, hashText(hit.snippet));
  for (const auto& r : hit.reasons) h = combine(h, std::hash<MemoryReason>{}(r));
  return h;
}
