#include "Polish/PolishApps.h"
#include "Polish/PolishFormats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using std::nullopt;

TEST(PolishApps, TablesHoldTheirEntries) {
  EXPECT_EQ(PolishApps::apps().size(), 13u);
  EXPECT_EQ(PolishApps::sites().size(), 11u);
  EXPECT_EQ(PolishApps::hosts().size(), 15u);
  EXPECT_EQ(PolishApps::browsers().size(), 9u);
  // Every host leads to a web app of the site table.
  for (const auto& [host, key] : PolishApps::hosts()) {
    bool found = false;
    for (const auto& site : PolishApps::sites()) found = found || site.key == key;
    EXPECT_TRUE(found) << host << " -> " << key;
  }
}

TEST(PolishApps, ResolvesTheFrontApp) {
  struct Case {
    std::optional<std::string> bundle, name, title, url;
    PolishAppInfo expected;
  };
  const std::string chrome = "com.google.Chrome";
  const std::vector<Case> cases = {
      // The desktop table wins whatever the title or address.
      {"com.apple.mail",
       "Mail",
       "Slack | Gmail",
       "https://github.com/x",
       {"com.apple.mail", "Mail", PolishTone::polished, true}},
      {"desktop.WhatsApp",
       nullopt,
       nullopt,
       nullopt,
       {"desktop.WhatsApp", "WhatsApp", PolishTone::casual, false}},
      // A team's site of the issue tracker's cloud domain, by the parent-domain walk.
      {chrome,
       "Chrome",
       "anything",
       "https://acme.atlassian.net/browse/KEL-1",
       {"web:jira", "Jira", PolishTone::technical, true}},
      {chrome,
       "Chrome",
       nullopt,
       "https://MAIL.Google.COM/mail/u/0/#inbox",
       {"web:gmail", "Gmail", PolishTone::polished, true}},
      // The address wins over the title.
      {chrome,
       "Chrome",
       "Slack",
       "https://claude.ai/new",
       {"web:claude", "Claude", PolishTone::literal, false}},
      // Titles: an issue's name, a spaced hyphen and the word Linear.
      {chrome,
       "Chrome",
       "Fix login crash - Linear",
       nullopt,
       {"web:linear", "Linear", PolishTone::technical, true}},
      // The last part wins; within one part the table order does.
      {chrome,
       "Chrome",
       "Claude \u2014 Slack",
       nullopt,
       {"web:slack", "Slack", PolishTone::casual, true}},
      {chrome,
       "Chrome",
       "slack and gmail",
       nullopt,
       {"web:gmail", "Gmail", PolishTone::polished, true}},
      {"org.mozilla.firefox",
       "Firefox",
       "Notes \u00B7 Google Docs",
       "about:blank",
       {"web:gdocs", "Google Docs", PolishTone::neutral, true}},
      // A browser with neither a known address nor a known title.
      {chrome,
       "Google Chrome",
       "Weather",
       "https://example.com",
       {chrome, "Google Chrome", PolishTone::neutral, true}},
      // A known title outside a browser is not looked at.
      {"com.example.editor",
       "Editor",
       "Gmail",
       "https://mail.google.com",
       {"com.example.editor", "Editor", PolishTone::neutral, true}},
      {nullopt, nullopt, nullopt, nullopt, {"unknown", "this app", PolishTone::neutral, true}},
      {"", "", nullopt, nullopt, {"unknown", "", PolishTone::neutral, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolishApps::resolve(c.bundle, c.name, c.title, c.url), c.expected)
        << c.bundle.value_or("-") << " / " << c.title.value_or("-") << " / " << c.url.value_or("-");
  }
}

TEST(PolishApps, SiteKeys) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {nullopt, nullopt},
      {"not a url", nullopt},
      {"mailto:someone@example.com", nullopt},  // no host
      {"file:///tmp/x", nullopt},               // an empty host
      {"https://team.atlassian.net/jira/your-work", "web:jira"},
      {"https://a.b.team.atlassian.net", "web:jira"},
      {"HTTPS://GITHUB.COM/kelvo/core/pulls", "web:github"},
      {"https://user:secret@app.slack.com:443/client/T1", "web:slack"},
      {"https://linear.app/team/issues?filter[status]=open", "web:linear"},
      {"https://github.com#readme", "web:github"},
      {"//notion.so/page", "web:notion"},
      {"https://www.notion.so/page", "web:notion"},
      {"https://chat.openai.com/c/1", "web:chatgpt"},
      // A bare top-level name is never looked up, so "net" alone finds nothing.
      {"https://atlassian.net.example/x", nullopt},
      {"https://net/x", nullopt},
      {"https://evilgithub.com/", nullopt},
      {"https://github.com.evil.example/", nullopt},
  };
  for (const auto& [url, key] : cases) {
    EXPECT_EQ(PolishApps::siteKey(url), key) << url.value_or("(none)");
  }
}

TEST(PolishApps, KnownListsTheCatalogueForDisplay) {
  const std::vector<std::string> names = {"ChatGPT",       "Claude",
                                          "GitHub",        "Jira",
                                          "Linear",        "Mail",
                                          "Messages",      "Notion",
                                          "Outlook",       "Slack",
                                          "Superhuman",    "WhatsApp",
                                          "Gmail (web)",   "Outlook (web)",
                                          "Slack (web)",   "WhatsApp (web)",
                                          "Linear (web)",  "GitHub (web)",
                                          "Jira (web)",    "Claude (web)",
                                          "ChatGPT (web)", "Google Docs (web)",
                                          "Notion (web)"};
  const auto& known = PolishApps::known();
  ASSERT_EQ(known.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(known[i].name, names[i]) << i;
  EXPECT_EQ(known[11].key, "net.whatsapp.WhatsApp");
  EXPECT_EQ(known[12], (PolishAppInfo{"web:gmail", "Gmail (web)", PolishTone::polished, true}));
  EXPECT_EQ(known[22].key, "web:notion");
}

TEST(PolishApps, EnumerationsAndConstants) {
  EXPECT_EQ(PolishToneInfo::allCases().size(), 5u);
  EXPECT_EQ(toString(PolishTone::technical), "technical");
  EXPECT_EQ(polishToneFromString("literal"), PolishTone::literal);
  EXPECT_EQ(polishToneFromString("Literal"), nullopt);
  EXPECT_EQ(PolishToneInfo::title(PolishTone::literal), "Literal (AI prompts)");
  EXPECT_EQ(PolishToneInfo::instruction(PolishTone::neutral),
            "General writing. Natural and clear.");
  EXPECT_EQ(PolishModelInfo::apiModel(PolishModelChoice::haiku), "claude-haiku-5-5");
  EXPECT_EQ(PolishModelInfo::apiModel(PolishModelChoice::onDevice), nullopt);
  EXPECT_EQ(polishModelChoiceFromString("onDevice"), PolishModelChoice::onDevice);
  EXPECT_EQ(PolishModelInfo::subtitle(PolishModelChoice::sonnet),
            "Better with long, messy dictation. About 20\u00D7 the price of Haiku.");
  EXPECT_EQ(PolishVariantInfo::working(PolishVariant::rewrite), "Rewriting\u2026");
  EXPECT_EQ(PolishVariantInfo::done(PolishVariant::polish), "Polished");
  EXPECT_EQ(PolishShortcut::display,
            "\u2325"
            "1");
  EXPECT_EQ(RewriteShortcut::keyCode, 19u);
  EXPECT_EQ(PolishApps::toneProfileKey, "polish.tone");
  EXPECT_EQ(PolishStyle::defaultRules()[2], "No filler like \"I hope this finds you well\".");
}

TEST(PolishStyle, ForbidsDashes) {
  EXPECT_TRUE(PolishStyle::forbidsDashes(PolishStyle::defaultRules()));
  EXPECT_TRUE(PolishStyle::forbidsDashes({"Never use DASHES"}));
  EXPECT_TRUE(PolishStyle::forbidsDashes({"Avoid em-dashes"}));
  EXPECT_FALSE(PolishStyle::forbidsDashes({"Use dashes for asides"}));
  EXPECT_FALSE(PolishStyle::forbidsDashes({"No emoji", "Dashes are fine"}));
  EXPECT_FALSE(PolishStyle::forbidsDashes({}));
}

TEST(PolishStyle, RemovesDashes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fast \u2014 cheap", "fast, cheap"},
      {"pages 10\u201320", "pages 10-20"},
      {"pages 10 \u2013 20", "pages 10-20"},
      {"so it goes \u2014", "so it goes"},
      {"a\u2014b\u2013c", "a, b, c"},
      {"\u2014 lead", "lead"},
      {"x ,, y", "x , y"},
      {",,,", ",,"},
      // Line breaks stay: a dash-led sign-off keeps its own line, a dash ending a line goes.
      {"Thanks!\n\n\u2014 Anna", "Thanks!\n\nAnna"},
      {"word \u2014\nnext", "word\nnext"},
      {"one\n\u2013 two\n\u2013 three", "one\ntwo\nthree"},
      {"range 3 \u2014\n4", "range 3\n4"},
      {"no dashes here", "no dashes here"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PolishStyle::removeDashes(in), out) << in;
}

TEST(PolishFormats, AppKinds) {
  const std::vector<std::pair<std::string, PolishAppKind>> cases = {
      {"Mail", PolishAppKind::email},
      {"Gmail", PolishAppKind::email},
      {"Outlook", PolishAppKind::email},
      {"Superhuman", PolishAppKind::email},
      {"Microsoft Outlook", PolishAppKind::other},
      {"gmail", PolishAppKind::other},
      {"Teams", PolishAppKind::chat},
      {"Microsoft Teams", PolishAppKind::chat},
      {"Signal", PolishAppKind::chat},
      {"Claude", PolishAppKind::aiPrompt},
      {"ChatGPT", PolishAppKind::aiPrompt},
      {"Jira", PolishAppKind::technical},
      {"Notes", PolishAppKind::docs},
      {"Google Docs", PolishAppKind::docs},
      {"TextEdit", PolishAppKind::docs},
      {" Notes", PolishAppKind::other},
      {"", PolishAppKind::other},
      {"this app", PolishAppKind::other},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(PolishAppKindInfo::of(PolishAppInfo{"any", name, PolishTone::neutral, true}), kind)
        << name;
  }
  EXPECT_EQ(polishAppKindFromString("aiPrompt"), PolishAppKind::aiPrompt);
  EXPECT_EQ(polishAppKindFromString("AIPrompt"), nullopt);
  EXPECT_EQ(toString(PolishAppKind::docs), "docs");
}

TEST(PolishFormats, PasteFormats) {
  struct Case {
    std::string key;
    std::optional<std::string> role;
    PolishPasteFormat expected;
  };
  const std::vector<Case> cases = {
      {"com.tinyspeck.slackmacgap", nullopt, PolishPasteFormat::rich},
      {"com.tinyspeck.slackmacgap", "AXTextField", PolishPasteFormat::plain},
      {"com.anthropic.claudefordesktop", nullopt, PolishPasteFormat::markdown},
      {"com.anthropic.claudefordesktop", "AXTextArea", PolishPasteFormat::markdown},
      {"com.anthropic.claudefordesktop", "AXSearchField", PolishPasteFormat::plain},
      {"md.obsidian", "AXComboBox", PolishPasteFormat::plain},
      {"web:github", "AXWebArea", PolishPasteFormat::markdown},
      {"web:whatsapp", nullopt, PolishPasteFormat::plain},
      {"web:slack", nullopt, PolishPasteFormat::rich},
      {"web:gmail", nullopt, PolishPasteFormat::rich},
      {"com.mitchellh.ghostty", nullopt, PolishPasteFormat::plain},
      {"net.kovidgoyal.kitty", "AXTextArea", PolishPasteFormat::plain},
      {"desktop.WhatsApp", nullopt, PolishPasteFormat::plain},
      {"com.example.unknown", nullopt, PolishPasteFormat::rich},
      {"unknown", "axtextfield", PolishPasteFormat::rich},  // roles compare case-sensitively
      {"unknown", "AXTextField", PolishPasteFormat::plain},
  };
  for (const Case& c : cases) {
    PolishAppInfo app{c.key, "Name", PolishTone::neutral, true};
    EXPECT_EQ(PolishPasteFormatInfo::of(app, c.role), c.expected)
        << c.key << " / " << c.role.value_or("-");
  }
  EXPECT_EQ(PolishPasteFormatInfo::markdownKeys().size(), 8u);
  EXPECT_EQ(PolishPasteFormatInfo::plainKeys().size(), 14u);
  EXPECT_FALSE(PolishPasteFormatInfo::plainKeys().contains("web:whatsapp"));
  EXPECT_EQ(polishPasteFormatFromString("Markdown"), nullopt);
  EXPECT_EQ(polishPasteFormatFromString("markdown"), PolishPasteFormat::markdown);
}

}  // namespace
}  // namespace kelvo
