// The privacy gate of the context subsystem, and the small tests other areas share with it.
//
// A `ContextPrivacy` value holds the apps the user asked the assistant to leave alone; its
// members decide whether an app or an action may be observed. The static members need no
// value: the fixed set of apps never observed (password managers, the keychain, the login
// window), the private-window test on titles, and the app-mention test on action ids.
// A plain value with no lock; copies are independent and usable from any thread.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Context/ContextModel.h"

namespace kelvo {

// A project: `key` is the name lower-cased with blanks turned into "-", `name` the trimmed
// name, `root` its folder when known.
struct ProjectRef {
  std::string key;
  std::string name;
  std::optional<std::string> root;
  bool operator==(const ProjectRef&) const = default;
  std::string factID() const { return "project:" + key; }
};

std::string toJSON(const ProjectRef& ref);
ContextDecoded<ProjectRef> projectRefFromJSON(std::string_view json);

// Turns what is seen of the front window (app, title, document path) into a project. Pure
// functions but `hasMarker` (the file system) and `ref` (the account's login name, read once);
// safe from any thread.
namespace ProjectResolver {

// The identifiers of terminals that other areas also name.
inline constexpr std::string_view ghosttyBundleID = "com.mitchellh.ghostty";
inline constexpr std::string_view kittyBundleID = "net.kovidgoyal.kitty";
inline constexpr std::string_view weztermBundleID = "com.github.wez.wezterm";

const std::set<std::string, std::less<>>& editors();
const std::set<std::string, std::less<>>& terminals();

// Whether the app's window titles name projects (and so are kept, scrubbed).
bool usesTitle(std::string_view bundleID);
// The project of a candidate name, or nothing for names that cannot be projects.
std::optional<ProjectRef> ref(std::string_view name, std::optional<std::string> root);
std::optional<ProjectRef> fromPath(std::string_view path, std::optional<bool> isFolder);
std::optional<ProjectRef> fromTitle(const std::optional<std::string>& bundleID,
                                    const std::optional<std::string>& title);
std::optional<ProjectRef> project(const std::optional<std::string>& bundleID,
                                  const std::optional<std::string>& title,
                                  const std::optional<std::string>& path);
// Whether the folder holds a project marker (".git", "package.json" …).
bool hasMarker(const std::string& folder);
// The nearest folder from `path` upwards, below `home`, that `isRoot` accepts.
std::optional<std::string> root(std::string_view path, std::string_view home,
                                const std::function<bool(const std::string&)>& isRoot);

// The login name of the account the process runs under, read once; empty when unknown.
const std::string& loginName();

// Path rules: a trailing "/" is ignored, the parent of "/" is "/", and the extension is the
// text after the last "." of the last component (none when that "." is its first character).
std::string lastPathComponent(std::string_view path);
std::string parentPath(std::string_view path);
std::string pathExtension(std::string_view path);

}  // namespace ProjectResolver

struct ContextPrivacy {
  // App keys (bundle identifiers or "exe:" names) the user excluded. Comparisons are exact.
  std::set<std::string> userExcluded;

  bool operator==(const ContextPrivacy&) const = default;

  // The event to record, with texts blanked or scrubbed, or nothing when it must be dropped.
  std::optional<ContextEvent> filter(ContextEvent event) const;

  // Whether the app may be observed: an absent id is allowed; one always excluded or
  // excluded by the user is not.
  bool allows(const std::optional<std::string>& bundleID) const;
  // Whether an action may be observed: refused as soon as one ":"-separated piece of its id
  // names an excluded app.
  bool allowsAction(std::string_view actionID) const;

  // Bundle identifiers never observed, whatever the user's rules say. Built once.
  static const std::set<std::string>& alwaysExcluded();

  // Whether a window title belongs to a private or incognito browser window, judged on the
  // lower-cased title (root locale). An absent title is not private.
  static bool isPrivateWindow(const std::optional<std::string>& title);

  // The text redacted, trimmed and cut to 120 characters (then "…"); a cut never splits a
  // redaction placeholder.
  static std::string scrub(std::string_view text);

  // Whether an action id names the app: the id is the app key, or one of its ":"-separated
  // non-empty pieces is.
  static bool mentions(std::string_view actionID, std::string_view app);
};

}  // namespace kelvo
