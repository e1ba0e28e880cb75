// The receiver's side of sharing: a plan of what a document would add, with the notes the
// user should read first, and the writing of the user's selection into the stores.
//
// Planning is pure and never fails. Applying writes item by item through a target, checks
// every item with the share validator again first, and never stops at a failed item nor
// rolls one back.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Calendar.h"
#include "Sharing/ShareModel.h"
#include "Sharing/WorkspaceShape.h"
#include "Workspaces/DisplayIdentity.h"
#include "Workspaces/Workspace.h"

namespace kelvo {

class ClipStore;
class CustomActionStore;
class WorkspaceStore;
struct CustomLayout;

// Where a document came from.
struct ShareSource {
  enum class Kind { file, library, link };
  Kind kind = Kind::link;
  std::string name;  // the file's name, or the library item's name

  static ShareSource file(std::string name) { return {Kind::file, std::move(name)}; }
  static ShareSource library(std::string name) { return {Kind::library, std::move(name)}; }
  static ShareSource link() { return {Kind::link, {}}; }

  // Recorded as the origin of imported actions.
  std::string label() const;
  bool operator==(const ShareSource&) const = default;
};

// What the user already has. All names but the script file names are kept lower-cased, so
// they compare without regard to case; file names compare exactly.
struct ImportContext {
  std::set<std::string> snippetKeywords;
  std::set<std::string> layoutKeysTaken;
  std::set<std::string> layoutNames;
  std::set<std::string> workspaceNames;
  std::set<std::string> actionTitles;
  std::set<std::string> scriptFileNames;
  std::vector<DisplayInfo> displays;

  ImportContext() = default;
  ImportContext(const std::set<std::string>& snippetKeywords,
                const std::set<std::string>& layoutKeysTaken,
                const std::set<std::string>& layoutNames,
                const std::set<std::string>& workspaceNames,
                const std::set<std::string>& actionTitles, std::set<std::string> scriptFileNames,
                std::vector<DisplayInfo> displays);
};

struct ImportEntry {
  std::int64_t id = 0;  // the item's position in the document
  ShareItem item;
  bool enabledByDefault = true;
  std::vector<std::string> notes;
  std::vector<std::string> riskNotes;
  std::optional<DisplayShapeMatch> workspaceMatch;

  bool isCode() const { return item.isCode(); }
  bool operator==(const ImportEntry&) const = default;
};

struct ImportPlan {
  ShareSource source;
  ShareDocument document;
  std::vector<ImportEntry> entries;

  // Every entry but the script commands.
  std::set<std::int64_t> defaultSelection() const;
  // "2 claude actions, 1 snippet pack", or "Nothing selected".
  std::string summary(const std::set<std::int64_t>& selection) const;
  bool operator==(const ImportPlan&) const = default;
};

struct ImportOutcome {
  std::vector<std::string> added;
  std::vector<std::string> notes;
  std::vector<std::string> failed;
  bool operator==(const ImportOutcome&) const = default;
};

// The one error of the import target; `what()` is the message shown.
class ShareImportError : public std::exception {
 public:
  enum class Case { unavailable, ioFailed };
  // "<what> isn't available right now."
  static ShareImportError unavailable(const std::string& what);
  static ShareImportError ioFailed(std::string message);

  Case kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  ShareImportError(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Case kind_;
  std::string message_;
};

// Where applied items are written. Every operation may throw (the error's `what()` is shown).
class ShareImportTarget {
 public:
  virtual ~ShareImportTarget() = default;
  virtual void addAction(const SharedAction& action, const std::string& origin) = 0;
  // A note on what was changed on the way, if anything.
  virtual std::optional<std::string> addSnippet(const SharedSnippet& snippet) = 0;
  virtual std::optional<std::string> addLayout(const SharedLayout& layout) = 0;
  virtual void addWorkspace(const Workspace& workspace) = 0;
  // The file name actually written.
  virtual std::string installScript(const std::string& fileName, const std::string& source) = 0;
};

// The target over the user's stores, owned elsewhere; takes no lock of its own, so the caller
// runs one import at a time.
class StoreImportTarget final : public ShareImportTarget {
 public:
  StoreImportTarget(CustomActionStore* actions, ClipStore* clips, WorkspaceStore* workspaces,
                    std::optional<std::string> scriptsFolder);

  CustomActionStore* actions = nullptr;
  ClipStore* clips = nullptr;
  WorkspaceStore* workspaces = nullptr;
  std::optional<std::string> scriptsFolder;
  // The leader keys bound now, lower-cased; asked anew for every layout with a key.
  std::function<std::set<std::string>()> layoutKeysTaken = [] { return std::set<std::string>{}; };
  std::function<void(const CustomLayout&)> addCustomLayout;
  std::function<void(const Workspace&)> addWorkspaceHandler;
  // The clock of actions and snippets (seconds since 1970); the system clock when empty.
  std::function<Date()> clock;

  void addAction(const SharedAction& action, const std::string& origin) override;
  std::optional<std::string> addSnippet(const SharedSnippet& snippet) override;
  std::optional<std::string> addLayout(const SharedLayout& layout) override;
  void addWorkspace(const Workspace& workspace) override;
  std::string installScript(const std::string& fileName, const std::string& source) override;

 private:
  Date now() const;
};

namespace ShareImporter {

ImportPlan plan(const ShareDocument& document, const ShareSource& source,
                const ImportContext& context);

ImportOutcome apply(const ImportPlan& plan, const std::set<std::int64_t>& selection,
                    ShareImportTarget& target, const std::vector<DisplayInfo>& displays, Date now);

}  // namespace ShareImporter

}  // namespace kelvo
