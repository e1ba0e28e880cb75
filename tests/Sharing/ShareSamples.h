// Share documents for tests, fuzz seeds and benchmarks: random documents in the form the
// validator gives back (trimmed, within every limit, defaults filled in), and the largest
// document a file or link may carry.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text.h"
#include "Sharing/ShareJSON.h"
#include "Sharing/ShareModel.h"
#include "WindowLayoutExtras/CustomLayout.h"

namespace kelvo::test {

class ShareSamples {
 public:
  explicit ShareSamples(unsigned seed) : random_(seed) {}

  // A valid document of 1 to `maxItems` items of every kind, some of its values at their
  // limits; combining marks, emoji joined with U+200D, flags and U+2028 inside texts.
  ShareDocument document(std::size_t maxItems = 8) {
    ShareDocument d;
    if (chance(2)) d.title = line(ShareLimits::maxName);
    if (chance(2)) d.author = line(ShareLimits::maxName);
    if (chance(2)) d.created = "2026-12-15T07:00:00Z";
    const std::size_t count = 1 + pick(maxItems);
    for (std::size_t i = 0; i < count; ++i) d.items.push_back(item(i % 6));
    return d;
  }

  ShareItem item(std::size_t kind) {
    switch (kind) {
      case 0:
        return ShareItem{action()};
      case 1:
        return ShareItem{snippet(200)};
      case 2: {
        SharedSnippetPack p;
        p.name = line(ShareLimits::maxName);
        if (chance(2)) p.notes = multiline(500);
        const std::size_t n = chance(8) ? ShareLimits::maxSnippetsPerPack : 1 + pick(5);
        for (std::size_t i = 0; i < n; ++i) p.snippets.push_back(snippet(40));
        return ShareItem{p};
      }
      case 3:
        return ShareItem{layout()};
      case 4:
        return ShareItem{workspace()};
      default:
        return ShareItem{script()};
    }
  }

  SharedAction action() {
    SharedAction a;
    a.title = line(ShareLimits::maxName);
    a.instruction = multiline(chance(6) ? ShareLimits::maxPrompt : 200);
    a.outputFormat = static_cast<ActionOutputFormat>(pick(6));
    a.inputs =
        std::vector<std::vector<AIInputKind>>{{AIInputKind::text},
                                              {AIInputKind::image},
                                              {AIInputKind::text, AIInputKind::image},
                                              {AIInputKind::image, AIInputKind::text}}[pick(4)];
    a.icon = SharedAction::iconChoices[pick(SharedAction::iconChoices.size())];
    static constexpr std::array<std::string_view, 5> hotkeys = {
        "\u2303\u2325F", "\u2318\u21E7Space", "\u2325F12", "\u2318/", "\u2318\u2318\u2318\u2318\\"};
    if (chance(2)) a.hotkeySuggestion = std::string(hotkeys[pick(hotkeys.size())]);
    const std::size_t keywords = chance(4) ? ShareLimits::maxKeywords : pick(3);
    for (std::size_t i = 0; i < keywords; ++i) a.keywords.push_back(line(40));
    return a;
  }

  SharedSnippet snippet(std::size_t bodyCharacters) {
    SharedSnippet s;
    s.name = line(ShareLimits::maxName);
    s.body = multiline(chance(10) ? ShareLimits::maxBody / 4 : bodyCharacters);
    if (chance(2)) s.keyword = ascii(1 + pick(32), false);
    return s;
  }

  SharedLayout layout() {
    SharedLayout l;
    l.name = line(ShareLimits::maxName);
    l.x = static_cast<double>(pick(951)) / 1000;
    l.y = static_cast<double>(pick(951)) / 1000;
    l.width = std::min(1.0, 0.05 + static_cast<double>(pick(room(l.x))) / 1000);
    l.height = std::min(1.0, 0.05 + static_cast<double>(pick(room(l.y))) / 1000);
    if (chance(2)) l.key = std::string(LeaderKeys::keys()[pick(LeaderKeys::keys().size())]);
    return l;
  }

  SharedWorkspace workspace() {
    SharedWorkspace w;
    w.name = line(ShareLimits::maxName);
    const std::size_t displays = chance(5) ? ShareLimits::maxDisplays : pick(3);
    const std::size_t main = pick(displays + 1);  // none when equal to the count
    for (std::size_t i = 0; i < displays; ++i) {
      w.displays.push_back({line(ShareLimits::maxShort), chance(2), i == main,
                            200 + static_cast<std::int64_t>(pick(19801)),
                            chance(6) ? 20000 : 200 + static_cast<std::int64_t>(pick(3000)),
                            chance(6) ? -60000 : static_cast<std::int64_t>(pick(120001)) - 60000,
                            static_cast<std::int64_t>(pick(4001)) - 2000});
    }
    if (displays > 0) {
      const std::size_t windows = chance(8) ? ShareLimits::maxWindows : pick(4);
      for (std::size_t i = 0; i < windows; ++i) {
        w.windows.push_back({bundleID(), line(ShareLimits::maxShort),
                             static_cast<std::int64_t>(pick(displays)), fraction(-0.5, 1.5),
                             fraction(-0.5, 1.5), fraction(0.01, 2), fraction(0.01, 2)});
      }
    }
    const std::size_t apps = chance(8) ? ShareLimits::maxApps : pick(3);
    for (std::size_t i = 0; i < apps; ++i)
      w.apps.push_back({bundleID(), line(ShareLimits::maxShort)});
    if (chance(2)) w.audioOutput = line(ShareLimits::maxShort);
    if (chance(2)) w.audioInput = line(ShareLimits::maxShort);
    if (chance(2)) w.focusOn = chance(2);
    w.parts = {chance(2), chance(2), chance(2), chance(2), chance(2)};
    return w;
  }

  SharedScript script() {
    SharedScript s;
    s.fileName = ascii(1, false) + ascii(pick(50), true) + ".sh";
    if (s.fileName.find("..") != std::string::npos) s.fileName = "script.sh";
    // At most 18 bytes a character: 600 characters stay well within 16 KB.
    s.source = "#!/bin/bash\n# @raycast.schemaVersion 1\n# @raycast.title " + ascii(8, false) +
               "\n" + multiline(chance(6) ? 600 : 200) + "\n";
    if (chance(6)) s.source.resize(ShareLimits::maxScriptBytes, '#');
    return s;
  }

  // A single-line text of 1 to `max` characters (sometimes exactly `max`), not starting or
  // ending with white space or a line separator.
  std::string line(std::size_t max) { return text(max, false); }
  std::string multiline(std::size_t max) { return text(max, true); }

  std::size_t pick(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  bool chance(std::size_t oneIn) { return pick(oneIn) == 0; }

 private:
  std::string text(std::size_t max, bool multiline) {
    // Characters that stay one character whatever stands beside them.
    static constexpr std::array<std::string_view, 16> inner = {
        "a",
        "Z",
        "7",
        "-",
        "/",
        "\"",
        "\\",
        "e\u0301",  // e with a combining acute accent
        "\u65E5",
        "\u00E9",
        "\U0001F468\u200D\U0001F469\u200D\U0001F467",  // family, joined
        "\U0001F1EB\U0001F1F7",                        // a flag
        "\U0001F44D\U0001F3FD",
        ".",
        "q",
        "#"};
    static constexpr std::array<std::string_view, 3> spacing = {" ", "\u2028", "\u00A0"};
    static constexpr std::array<std::string_view, 4> breaks = {"\n", "\t", "\r\n", " "};
    const std::size_t count = chance(5) ? max : 1 + pick(std::min<std::size_t>(max, 40));
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      // The last character is never white space, so no text is blank; single-line texts
      // also start with a character that is not.
      if (i + 1 == count) {
        out += inner[pick(inner.size())];
      } else if (i > 0 && chance(6)) {
        out += spacing[pick(spacing.size())];
      } else if (multiline && chance(8)) {
        out += breaks[pick(breaks.size())];
      } else {
        out += inner[pick(inner.size())];
      }
    }
    return out;
  }

  std::string ascii(std::size_t n, bool withPunctuation) {
    static constexpr std::string_view letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr std::string_view punctuation = "._-";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (withPunctuation && chance(6)) {
        out += punctuation[pick(punctuation.size())];
      } else {
        out += letters[pick(letters.size())];
      }
    }
    return out;
  }

  std::string bundleID() {
    std::string id = ascii(1, false) + ascii(chance(8) ? 154 : pick(30), true);
    return id;
  }

  double fraction(double low, double high) {
    return std::clamp(low + static_cast<double>(pick(1001)) / 1000 * (high - low), low, high);
  }

  // Thousandths of room left after `origin` for a size from 0.05 up.
  static std::size_t room(double origin) {
    return static_cast<std::size_t>(std::max(0.0, (0.95 - origin) * 1000)) + 1;
  }

  std::mt19937 random_;
};

// The largest document the limits let a link carry: 50 items, snippets with bodies of
// 20,000 characters (some of them accented, so they are counted as characters), packs of 200
// snippets, the rest of the room filled with actions, layouts, workspaces and scripts, and its
// compact JSON just under 524,288 bytes. With `asFile`, its pretty-printed file is what stays
// under 524,288 bytes instead.
inline ShareDocument maximalShareDocument(bool asFile = false) {
  ShareSamples samples(7);
  ShareDocument d{1, "Everything", "A sender", "2026-12-15T07:00:00Z", {}};
  std::string body;
  for (std::size_t i = 0; body.size() < 26000; ++i) body += i % 5 == 4 ? "e\u0301 " : "word ";
  body = std::string(text::graphemePrefix(body, ShareLimits::maxBody));
  for (int i = 0; i < 14; ++i) {
    d.items.push_back(
        ShareItem{SharedSnippet{"Body " + std::to_string(i), "kw" + std::to_string(i), body}});
  }
  for (int i = 0; i < 4; ++i) {
    SharedSnippetPack pack{"Pack " + std::to_string(i), "Notes", {}};
    for (int j = 0; j < 200; ++j) {
      pack.snippets.push_back({"Snippet " + std::to_string(j), "s" + std::to_string(j),
                               "Thanks for reaching out, talk soon."});
    }
    d.items.push_back(ShareItem{pack});
  }
  // The rest: actions, layouts, workspaces and scripts, as long as the JSON stays in bounds;
  // a layout where another item would not fit.
  constexpr std::size_t kinds[] = {0, 3, 4, 5};
  while (d.items.size() < ShareLimits::maxItems) {
    d.items.push_back(samples.item(kinds[d.items.size() % 4]));
    const JSONValue json = ShareJSON::object(d);
    const std::size_t size =
        asFile ? json.prettyString({.spaceBeforeColon = true}).size() : json.encoded().size();
    if (size > ShareLimits::maxJSONBytes - 2000) {
      d.items.back() = ShareItem{samples.layout()};
    }
  }
  return d;
}

}  // namespace kelvo::test
