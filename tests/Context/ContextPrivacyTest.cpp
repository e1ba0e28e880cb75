/*
 * Checks which events and titles the privacy rules let through, and how a project is worked out
 * from window titles and file paths. The ContextPrivacy tests begin with the single decisions on
 * titles, apps and actions and then run filter, where an event is dropped, passed unchanged or
 * passed with its title altered. The ProjectResolver tests go the same way: ref vets a name,
 * fromTitle and fromPath each propose a project, and project combines the two. The last test
 * creates real folders to check the upward search for a project's root.
 */
#include "Context/ContextPrivacy.h"

#include <gtest/gtest.h>

#include <vector>

#include "Platform/Files.h"
#include "Platform/Text.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

TEST(ContextPrivacyTest, TellsPrivateWindowsByTitle) {
  // Letter case does not matter. The bare word private counts as a mark when it ends the title
  // after a dash with spaces on both sides; "Docs -private" lacks the second space. Absent and
  // empty titles are not private.
  struct Case {
    std::optional<std::string> title;
    bool isPrivate;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"Inbox - Mail", false},
      {"Private Browsing", true},
      {"New Tab - Incognito", true},
      {"Start Page (Private)", true},
      {"Bing - InPrivate", true},
      {"Docs \u2014 Private", true},
      {"Docs \u2014 PRIVATE", true},
      {"Docs - private", true},
      {"Private notes - Docs", false},     // the word alone at the start is no mark
      {"Docs \u2014 private tab", false},  // the ending must be at the very end
      {"Docs -private", false},
      {"INCOGNITO", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContextPrivacy::isPrivateWindow(c.title), c.isPrivate)
        << (c.title ? *c.title : "(absent)");
  }
}

TEST(ContextPrivacyTest, NeverObservesTheFixedSensitiveApps) {
  const auto& fixed = ContextPrivacy::alwaysExcluded();
  // The exact size makes any addition to the set or removal from it show up here.
  EXPECT_EQ(fixed.size(), 11u);
  for (const char* app : {"com.apple.Passwords", "com.bitwarden.desktop", "com.apple.loginwindow",
                          "org.keepassxc.keepassxc"}) {
    EXPECT_TRUE(fixed.contains(app)) << app;
  }
  EXPECT_FALSE(fixed.contains("com.apple.passwords"));  // exact, case-sensitive
  // Both calls must return the same object, so the set is not built anew for each check.
  EXPECT_EQ(&fixed, &ContextPrivacy::alwaysExcluded());
}

TEST(ContextPrivacyTest, AllowsAppsAndActionsByBothSets) {
  // The user's exclusions add to the fixed set and do not replace it: an app must be missing from
  // both to be allowed.
  ContextPrivacy privacy{.userExcluded = {"com.tinyspeck.slackmacgap", "exe:secret"}};
  // An absent or empty app matches no exclusion and is allowed.
  struct AppCase {
    std::optional<std::string> app;
    bool allowed;
  } apps[] = {
      {std::nullopt, true},           {"com.apple.Safari", true},
      {"com.apple.Passwords", false}, {"com.tinyspeck.slackmacgap", false},
      {"exe:secret", false},          {"", true},
  };
  for (const auto& c : apps) EXPECT_EQ(privacy.allows(c.app), c.allowed) << c.app.value_or("-");
  EXPECT_TRUE(ContextPrivacy{}.allows("com.tinyspeck.slackmacgap"));

  // An action is judged by its parts between colons, wherever the excluded app stands among them.
  // Parts must match whole, so the identifier with a trailing 2 is allowed, and ":::" has just
  // empty parts.
  struct ActionCase {
    const char* id;
    bool allowed;
  } actions[] = {
      {"window.right-half", true},
      {"window.right-half:com.lastpass.LastPass", false},
      {"com.lastpass.LastPass", false},
      {"open:com.bitwarden.desktop:now", false},
      {"window.right-half:com.tinyspeck.slackmacgap", false},
      {"window.right-half:com.tinyspeck.slackmacgap2", true},
      {"", true},
      {":::", true},
  };
  for (const auto& c : actions) EXPECT_EQ(privacy.allowsAction(c.id), c.allowed) << c.id;
}

TEST(ContextPrivacyTest, TellsWhetherAnActionMentionsAnApp) {
  // The app must equal a complete part: com.ab does not mention com.a. An empty app is not found
  // in "x::y" despite the empty part there; it matches just the equally empty action.
  struct Case {
    const char* action;
    const char* app;
    bool mentions;
  } cases[] = {
      {"window.right-half:com.a", "com.a", true},
      {"com.a", "com.a", true},
      {"com.a:x", "com.a", true},
      {"x:com.a:y", "com.a", true},
      {"x:com.ab", "com.a", false},
      {"x", "", false},
      {"x::y", "", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContextPrivacy::mentions(c.action, c.app), c.mentions) << c.action << " / " << c.app;
  }
}

using Kind = ContextEvent::Kind;

ContextEvent makeEvent(Kind kind, std::string subject, std::optional<std::string> detail = {},
                       std::optional<std::string> path = {}) {
  ContextEvent event;
  // Time and context are the same for every event, so comparing whole events also shows that
  // filter leaves these two alone.
  event.time = 100;
  event.kind = kind;
  event.subject = std::move(subject);
  event.detail = std::move(detail);
  event.path = std::move(path);
  event.context = "call";
  return event;
}

TEST(ContextPrivacyTest, FiltersEventsByKind) {
  ContextPrivacy privacy{.userExcluded = {"com.user.hidden"}};
  // The same title goes through an editor and a browser below, so the different results come from
  // the app alone.
  const std::string vscodeTitle = "main.swift \u2014 Shop \u2014 Visual Studio Code";
  // An absent out means that filter drops the event. Exclusions act on windows, app switches,
  // launches, captures, copies and actions, whereas call and focus events pass even for an
  // excluded app. An editor's window is still dropped if its title marks it as private.
  struct Case {
    const char* name;
    ContextEvent in;
    std::optional<ContextEvent> out;
  } cases[] = {
      {"editor title kept",
       makeEvent(Kind::window, "com.microsoft.VSCode", vscodeTitle, "/a/b.swift"),
       makeEvent(Kind::window, "com.microsoft.VSCode", vscodeTitle, "/a/b.swift")},
      {"browser title blanked", makeEvent(Kind::window, "com.apple.Safari", vscodeTitle, "/a/b"),
       makeEvent(Kind::window, "com.apple.Safari")},
      {"terminal address redacted",
       makeEvent(Kind::window, "com.apple.Terminal", "mail ann@example.com now"),
       makeEvent(Kind::window, "com.apple.Terminal", "mail [EMAIL] now")},
      {"blank title stays present", makeEvent(Kind::window, "com.apple.dt.Xcode", "   "),
       makeEvent(Kind::window, "com.apple.dt.Xcode", "")},
      {"private window of an editor",
       makeEvent(Kind::window, "com.microsoft.VSCode", "x - PRIVATE BROWSING"), std::nullopt},
      {"excluded window", makeEvent(Kind::window, "com.user.hidden", "t"), std::nullopt},
      {"password app front", makeEvent(Kind::appActivated, "com.apple.Passwords"), std::nullopt},
      {"password app launched", makeEvent(Kind::appLaunched, "com.apple.Passwords"), std::nullopt},
      {"password capture", makeEvent(Kind::capture, "com.apple.Passwords"), std::nullopt},
      {"password copy", makeEvent(Kind::copy, "com.apple.Passwords"), std::nullopt},
      {"user excluded copy", makeEvent(Kind::copy, "com.user.hidden"), std::nullopt},
      {"call never dropped", makeEvent(Kind::call, "com.apple.Passwords"),
       makeEvent(Kind::call, "com.apple.Passwords")},
      {"focus never dropped", makeEvent(Kind::focus, "com.user.hidden"),
       makeEvent(Kind::focus, "com.user.hidden")},
      {"action on a password app", makeEvent(Kind::action, "window.left:com.lastpass.LastPass"),
       std::nullopt},
      {"plain action", makeEvent(Kind::action, "window.left"),
       makeEvent(Kind::action, "window.left")},
      {"calendar without title", makeEvent(Kind::calendar, "k"), makeEvent(Kind::calendar, "k")},
      {"calendar title scrubbed", makeEvent(Kind::calendar, "k", " Call ann@example.com "),
       makeEvent(Kind::calendar, "k", "Call [EMAIL]")},
  };
  // Whole events are compared, which also catches a stray path: the browser event loses both title
  // and path. The blank title must come out as an empty string, not as an absent one.
  for (const auto& c : cases) EXPECT_EQ(privacy.filter(c.in), c.out) << c.name;
}

TEST(ContextPrivacyTest, ScrubsAndCutsTitlesByCharacters) {
  // Three emoji joined by two zero-width joiners make 5 code points and 18 UTF-8 bytes, so a limit
  // that counted either would cut far too early.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character
  // Titles are trimmed, addresses are replaced and the result is cut to 120 characters plus an
  // ellipsis. If the cut falls inside [EMAIL], the broken piece goes too: 117 letters and "
  // [EMAIL]" make 125 characters, a cut at 120 would end in " [E", and the expected text is the
  // 117 letters with the ellipsis.
  struct Case {
    std::string title;
    std::string expected;
  } cases[] = {
      {std::string(120, 'a'), std::string(120, 'a')},
      {std::string(300, 'a'), std::string(120, 'a') + "\u2026"},
      {"  \n", ""},
      {std::string(117, 'b') + " ann@example.com", std::string(117, 'b') + "\u2026"},
      {std::string(116, 'b') + " ann@example.com", std::string(116, 'b') + "\u2026"},
      {[&] {
         std::string s;
         for (int i = 0; i < 130; ++i) s += family;
         return s;
       }(),
       [&] {
         std::string s;
         for (int i = 0; i < 120; ++i) s += family;
         return s + "\u2026";
       }()},
  };
  for (const auto& c : cases) {
    std::string scrubbed = ContextPrivacy::scrub(c.title);
    EXPECT_EQ(scrubbed, c.expected) << c.title;
    // The upper bound is the 120 characters kept and one for the ellipsis.
    EXPECT_LE(text::graphemeCount(scrubbed), 121u);
  }
}

TEST(ProjectResolverTest, AcceptsOnlyNamesThatCanBeProjects) {
  // The key is the trimmed name in lower case with a hyphen for the space. General folder and tab
  // names, hidden names, the login name and names longer than 40 characters give no project, and
  // letter case makes no difference to the refusal.
  struct Case {
    std::string name;
    std::optional<std::string> key;
  } cases[] = {
      {"  My Shop  ", "my-shop"},
      {"Downloads", std::nullopt},
      {"NEW TAB", std::nullopt},
      {"src", std::nullopt},
      {std::string(41, 'x'), std::nullopt},
      {std::string(40, 'x'), std::string(40, 'x')},
      {".hidden", std::nullopt},
      {"", std::nullopt},
      {ProjectResolver::loginName(), std::nullopt},
      {text::uppercased(ProjectResolver::loginName()), std::nullopt},
  };
  for (const auto& c : cases) {
    auto ref = ProjectResolver::ref(c.name, std::nullopt);
    EXPECT_EQ(ref ? std::optional(ref->key) : std::nullopt, c.key) << c.name;
  }
  // The display name is trimmed but keeps its spelling; just the key is normalised.
  EXPECT_EQ(ProjectResolver::ref(" My Shop ", "/r")->name, "My Shop");
  EXPECT_EQ(ProjectResolver::ref("Shop", "/r")->factID(), "project:shop");
  // With an empty login name, the two rows built from it above would merely repeat the empty-name
  // case.
  EXPECT_FALSE(ProjectResolver::loginName().empty());
}

TEST(ProjectResolverTest, ReadsWindowTitles) {
  // A ~ in a terminal title stands for this folder, so the expected root is built from it.
  const std::string home = files::homeDirectory();
  // The app decides how its title is read. One editor puts the project first, another puts it
  // after the file name and may add its own name, which is dropped before counting parts. A title
  // of one part gives an editor or terminal no project, while the file manager's title is taken
  // whole. Browser titles give none.
  struct Case {
    const char* app;
    std::string title;
    std::optional<std::string> name;
    std::optional<std::string> root;
  } cases[] = {
      {"com.apple.dt.Xcode", "Shop \u2014 main.swift", "Shop", std::nullopt},
      {"com.apple.dt.Xcode", "Shop", std::nullopt, std::nullopt},
      {"com.microsoft.VSCode", "main.ts \u2014 Shop \u2014 Visual Studio Code", "Shop",
       std::nullopt},
      {"com.microsoft.VSCode", "main.ts - Shop - Visual Studio Code", "Shop", std::nullopt},
      {"com.microsoft.VSCode", "main.ts \u2014 Shop [SSH: box]", "Shop", std::nullopt},
      {"com.microsoft.VSCode", "main.ts \u2014 Visual Studio Code", std::nullopt, std::nullopt},
      {"com.microsoft.VSCode", "x - Shop [a]\n[b]", "Shop [a]", std::nullopt},
      {"com.microsoft.VSCode", "x - Shop [[[[[[[[[[[[[[[[[[[[[[[[[[[[]", "Shop", std::nullopt},
      {"com.microsoft.VSCode", "alone", std::nullopt, std::nullopt},
      {"com.apple.Terminal", "ann ~/Work/Shop: zsh", "Shop", home + "/Work/Shop"},
      {"com.apple.Terminal", "-zsh \u2014 Shop \u2014 80\u00d724", std::nullopt, std::nullopt},
      {"com.apple.Terminal", "Shop \u2014 -zsh \u2014 80\u00d724", "Shop", std::nullopt},
      {"com.apple.Terminal", "Shop", std::nullopt, std::nullopt},
      {"com.mitchellh.ghostty", "Shop \u2014 zsh", "Shop", std::nullopt},
      {"net.kovidgoyal.kitty", "vim /src/Shop/a.c", "a.c", "/src/Shop/a.c"},
      {"com.apple.finder", "Documents", std::nullopt, std::nullopt},
      {"com.apple.finder", "Acme Client", "Acme Client", std::nullopt},
      {"com.apple.Safari", "Shop \u2014 main", std::nullopt, std::nullopt},
  };
  // One bracketed ending is removed: "Shop [a]\n[b]" keeps [a], and the long run of opening
  // brackets disappears as a single ending.
  for (const auto& c : cases) {
    auto ref = ProjectResolver::fromTitle(std::string(c.app), c.title);
    EXPECT_EQ(ref ? std::optional(ref->name) : std::nullopt, c.name) << c.app << " " << c.title;
    // A root appears just in the rows whose title contains a path; a name alone says nothing about
    // where the project lies.
    EXPECT_EQ(ref ? ref->root : std::nullopt, c.root) << c.app << " " << c.title;
  }
  EXPECT_FALSE(ProjectResolver::fromTitle(std::nullopt, std::string("Shop \u2014 a")));
  EXPECT_FALSE(ProjectResolver::fromTitle(std::string("com.apple.dt.Xcode"), std::nullopt));
}

TEST(ProjectResolverTest, ReadsPathsAndCombines) {
  // Without isFolder the name decides: main.swift has an extension and yields its parent, while
  // Makefile has none and is taken for a folder until false is passed. A path to or inside an
  // .xcodeproj yields the folder around it. Hidden and general folder names are refused.
  struct Case {
    const char* path;
    std::optional<bool> isFolder;
    std::optional<std::string> root;
  } cases[] = {
      {"/Users/a/Shop/main.swift", std::nullopt, "/Users/a/Shop"},
      {"/Users/a/Shop/Shop.xcodeproj", std::nullopt, "/Users/a/Shop"},
      {"/Users/a/Shop/Shop.xcodeproj/project.pbxproj", std::nullopt, "/Users/a/Shop"},
      {"/Users/a/Shop/", std::nullopt, "/Users/a/Shop"},
      {"/Users/a/Shop/Makefile", std::nullopt, "/Users/a/Shop/Makefile"},
      {"/Users/a/Shop/Makefile", false, "/Users/a/Shop"},
      {"/Users/a/Shop/.gitignore", std::nullopt, std::nullopt},
      {"/Users/a/sources/a.c", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto ref = ProjectResolver::fromPath(c.path, c.isFolder);
    EXPECT_EQ(ref ? ref->root : std::nullopt, c.root) << c.path;
  }
  // Title and path agree on the key shop, so the result joins the title's spelling SHOP with the
  // root from the path.
  auto shop = ProjectResolver::project(std::string("com.microsoft.VSCode"),
                                       std::string("a.ts \u2014 SHOP \u2014 Cursor"),
                                       std::string("/w/shop/a.ts"));
  EXPECT_EQ(shop, (ProjectRef{"shop", "SHOP", "/w/shop"}));
  // Here the keys differ, shop against tools, and the path wins for both name and root.
  auto tools = ProjectResolver::project(std::string("com.microsoft.VSCode"),
                                        std::string("a.ts \u2014 Shop \u2014 Cursor"),
                                        std::string("/w/Tools/a.ts"));
  EXPECT_EQ(tools, (ProjectRef{"tools", "Tools", "/w/Tools"}));
  EXPECT_EQ(toJSON(*shop), R"({"key":"shop","name":"SHOP","root":"/w/shop"})");
  EXPECT_EQ(projectRefFromJSON(toJSON(*shop)).value, shop);
}

TEST(ProjectResolverTest, FindsTheProjectFolderBelowHome) {
  test::TempDir dir;
  std::string project = dir.path() + "/Shop";
  ASSERT_TRUE(files::makeDirectories(project + "/src/deep"));
  EXPECT_FALSE(ProjectResolver::hasMarker(project));
  // An empty file is enough, since the marker counts by its presence and not by its content.
  ASSERT_TRUE(files::writeFileAtomically(project + "/Cargo.toml", ""));
  EXPECT_TRUE(ProjectResolver::hasMarker(project));
  // The temporary folder plays the part of the home folder. main.rs does not exist; the search
  // climbs from its path through deep and src until the marker is found in Shop.
  EXPECT_EQ(
      ProjectResolver::root(project + "/src/deep/main.rs", dir.path(), ProjectResolver::hasMarker),
      project);
  // Records each folder it is asked about and rejects it, so the search runs to its end and shows
  // its full route.
  std::vector<std::string> asked;
  auto none = [&](const std::string& folder) {
    asked.push_back(folder);
    return false;
  };
  EXPECT_FALSE(ProjectResolver::root(project + "/src/deep", dir.path(), none));
  // The search goes from the innermost folder outwards and stops below home, which is itself not
  // asked about.
  EXPECT_EQ(asked, (std::vector<std::string>{project + "/src/deep", project + "/src", project}));
  asked.clear();
  // Starting at home leaves no folder to ask about.
  EXPECT_FALSE(ProjectResolver::root(dir.path(), dir.path(), none));
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace kelvo
