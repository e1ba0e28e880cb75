/*
 * Classifies the app being written in by lookup in constant tables. Each enum has a name table
 * indexed by the enumerator's value, which its toString() and its parser both use. The kind comes
 * from the app's name, the paste format from the focused role and then the app's key, so the two
 * answers do not depend on each other. An app that matches nothing gets the general answer,
 * `other` or `rich`.
 */
#include "Polish/PolishFormats.h"

#include <array>
#include <utility>
#include <vector>

namespace kelvo {

namespace {

// The order must match PolishAppKind, since the index is the enumerator's value: "docs" stands at
// 4 and PolishAppKind::docs is 4. toString() does no range check, so an enumerator added without a
// name here would read past the end. kFormatNames is tied to PolishPasteFormat in the same way.
constexpr std::array<std::string_view, 6> kKindNames = {"email",     "chat", "aiPrompt",
                                                        "technical", "docs", "other"};
constexpr std::array<std::string_view, 3> kFormatNames = {"rich", "markdown", "plain"};

}  // namespace

std::string_view toString(PolishAppKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<PolishAppKind> polishAppKindFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == raw) return static_cast<PolishAppKind>(i);
  }
  return std::nullopt;
}

namespace PolishAppKindInfo {

PolishAppKind of(const PolishAppInfo& app) {
  // `other` has no group because it is the fallback. Names are compared whole, so "Microsoft
  // Teams" needs its own entry beside "Teams".
  static const std::array<std::pair<PolishAppKind, std::vector<std::string_view>>, 5> groups = {{
      {PolishAppKind::email, {"Mail", "Gmail", "Outlook", "Superhuman"}},
      {PolishAppKind::chat,
       {"Slack", "Messages", "WhatsApp", "Discord", "Teams", "Microsoft Teams", "Telegram",
        "Signal"}},
      {PolishAppKind::aiPrompt, {"Claude", "ChatGPT"}},
      {PolishAppKind::technical, {"Linear", "GitHub", "Jira"}},
      {PolishAppKind::docs, {"Notes", "Pages", "Notion", "Google Docs", "TextEdit"}},
  }};
  for (const auto& [kind, names] : groups) {
    for (std::string_view name : names) {
      if (app.name == name) return kind;
    }
  }
  return PolishAppKind::other;
}

}  // namespace PolishAppKindInfo

std::string_view toString(PolishPasteFormat format) {
  return kFormatNames[static_cast<std::size_t>(format)];
}

std::optional<PolishPasteFormat> polishPasteFormatFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
    if (kFormatNames[i] == raw) return static_cast<PolishPasteFormat>(i);
  }
  return std::nullopt;
}

namespace PolishPasteFormatInfo {

const std::set<std::string>& markdownKeys() {
  static const std::set<std::string> keys = {
      "com.anthropic.claudefordesktop",
      "com.openai.chat",
      "com.github.GitHubClient",
      "com.hnc.Discord",
      "md.obsidian",
      "web:claude",
      "web:chatgpt",
      "web:github",
  };
  return keys;
}

const std::set<std::string>& plainKeys() {
  static const std::set<std::string> keys = {
      "com.apple.Terminal",
      "com.googlecode.iterm2",
      "dev.warp.Warp-Stable",
      "com.mitchellh.ghostty",
      "net.kovidgoyal.kitty",
      "com.microsoft.VSCode",
      "com.todesktop.230313mzl4w4u92",
      "com.apple.dt.Xcode",
      "dev.zed.Zed",
      "com.sublimetext.4",
      "com.jetbrains.intellij",
      "com.apple.MobileSMS",
      "net.whatsapp.WhatsApp",
      "desktop.WhatsApp",
  };
  return keys;
}

PolishPasteFormat of(const PolishAppInfo& app, const std::optional<std::string>& role) {
  // Tested before the key, so a search field inside an app from markdownKeys() still gets plain
  // text.
  if (role && (*role == "AXTextField" || *role == "AXSearchField" || *role == "AXComboBox")) {
    return PolishPasteFormat::plain;
  }
  // "web:whatsapp" is plain too but is not in plainKeys(), so a caller reading that set alone will
  // not see it.
  if (plainKeys().contains(app.key) || app.key == "web:whatsapp") return PolishPasteFormat::plain;
  if (markdownKeys().contains(app.key)) return PolishPasteFormat::markdown;
  return PolishPasteFormat::rich;
}

}  // namespace PolishPasteFormatInfo

}  // namespace kelvo
