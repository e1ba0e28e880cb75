/*
 * Imports a share document in two phases. `plan` compares each item with a snapshot of what the
 * user has and only produces entries with notes; `apply` then writes the entries whose ids were
 * selected through a `ShareImportTarget`. `StoreImportTarget` does the writing on the real stores,
 * folder and callbacks. Keywords, layout keys and script names are checked again at write time, so
 * the plan's notes are a forecast and the notes in the outcome tell what happened. A failing item
 * is recorded and the rest go on.
 */
#include "Sharing/ShareImport.h"

#include <map>
#include <type_traits>
#include <variant>

#include "AI/JSONValue.h"
#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/Text.h"
#include "Platform/Uuid.h"
#include "Sharing/CustomActionStore.h"
#include "Sharing/ScriptRisk.h"
#include "Sharing/ShareJSON.h"
#include "Stores/ClipStore.h"
#include "WindowLayoutExtras/CustomLayout.h"
#include "Workspaces/WorkspaceStore.h"

namespace kelvo {
namespace {

// Names differing only in case merge into one, so the result can be smaller than the input.
// Lookups in such a set must lower-case their key as well.
std::set<std::string> lowered(const std::set<std::string>& names) {
  std::set<std::string> out;
  for (const auto& n : names) out.insert(text::lowercased(n));
  return out;
}

std::string inQuotes(std::string_view name) {
  return "\u201C" + std::string(name) + "\u201D";
}

std::string upper(std::string_view text) {
  return text::uppercased(text);
}

// Joins several lambdas into one callable by inheriting the call operator of each, so that
// `std::visit` picks one by the item's type. An item type that no lambda accepts stops the build,
// which points to the places to extend when a new kind is added.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Besides naming the source, this text is handed to `addAction` as the origin of each imported
// action.
std::string ShareSource::label() const {
  switch (kind) {
    case Kind::file:
      return name;
    case Kind::library:
      return "Library \u00B7 " + name;
    case Kind::link:
      break;
  }
  return "a link";
}

// Inside the initialisers the names mean the parameters, not the members. Script file names alone
// keep their letter case, because `plan` looks them up exactly; the other sets are searched with
// lower-cased text.
ImportContext::ImportContext(const std::set<std::string>& snippetKeywords,
                             const std::set<std::string>& layoutKeysTaken,
                             const std::set<std::string>& layoutNames,
                             const std::set<std::string>& workspaceNames,
                             const std::set<std::string>& actionTitles,
                             std::set<std::string> scriptFileNames,
                             std::vector<DisplayInfo> displays)
    : snippetKeywords(lowered(snippetKeywords)),
      layoutKeysTaken(lowered(layoutKeysTaken)),
      layoutNames(lowered(layoutNames)),
      workspaceNames(lowered(workspaceNames)),
      actionTitles(lowered(actionTitles)),
      scriptFileNames(std::move(scriptFileNames)),
      displays(std::move(displays)) {}

std::set<std::int64_t> ImportPlan::defaultSelection() const {
  std::set<std::int64_t> out;
  for (const auto& e : entries) {
    if (e.enabledByDefault) out.insert(e.id);
  }
  return out;
}

// Kinds appear in the order of `allCases`, not in document order. Selected ids that belong to no
// entry add nothing to the counts.
std::string ImportPlan::summary(const std::set<std::int64_t>& selection) const {
  std::map<ShareKind, std::int64_t> counts;
  for (const auto& e : entries) {
    if (selection.count(e.id)) ++counts[e.item.kind()];
  }
  std::string out;
  for (ShareKind kind : ShareKindInfo::allCases) {
    // Indexing the map creates a zero for a kind that was not counted, and the next line skips it.
    const std::int64_t n = counts[kind];
    if (n == 0) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + " " + text::lowercased(label(kind)) + (n == 1 ? "" : "s");
  }
  return out.empty() ? "Nothing selected" : out;
}

ShareImportError ShareImportError::unavailable(const std::string& what) {
  return ShareImportError(Case::unavailable, what + " isn't available right now.");
}

ShareImportError ShareImportError::ioFailed(std::string message) {
  return ShareImportError(Case::ioFailed, std::move(message));
}

namespace ShareImporter {

ImportPlan plan(const ShareDocument& document, const ShareSource& source,
                const ImportContext& context) {
  // Working copies that grow as items are visited, so clashes inside the document are found too:
  // if two snippets both bring the keyword "sig", the first claims it and the second gets the
  // note. The context itself stays unchanged.
  std::set<std::string> keywords = context.snippetKeywords;
  std::set<std::string> keys = context.layoutKeysTaken;
  ImportPlan out{source, document, {}};
  std::int64_t index = 0;
  for (const ShareItem& item : document.items) {
    ImportEntry entry;
    // The id is the item's position, counted from 0. Selections hold these ids, so they only make
    // sense together with the plan they came from.
    entry.id = index++;
    entry.item = item;
    // Items that count as code start unselected, so the user has to choose them explicitly.
    entry.enabledByDefault = !item.isCode();
    auto& notes = entry.notes;
    std::visit(
        Overloaded{
            [&](const SharedAction& a) {
              if (context.actionTitles.count(text::lowercased(a.title))) {
                notes.push_back("You already have an action called " + inQuotes(a.title) +
                                ". This adds another.");
              }
            },
            [&](const SharedSnippet& s) {
              if (!s.keyword) return;
              if (!keywords.insert(text::lowercased(*s.keyword)).second) {
                notes.push_back("The keyword " + *s.keyword +
                                " is already used, so it will be added without one.");
              }
            },
            [&](const SharedSnippetPack& p) {
              std::int64_t taken = 0;
              for (const auto& s : p.snippets) {
                // `insert` both tests and claims the keyword, so repeats within the pack count as
                // well: with "b" already in use, a pack holding "a", "a" and "b" gives 2. The pack
                // gets one note for all of them.
                if (s.keyword && !keywords.insert(text::lowercased(*s.keyword)).second) ++taken;
              }
              if (taken > 0) {
                notes.push_back(std::to_string(taken) + " keyword" +
                                (taken == 1 ? " is" : "s are") +
                                " already used; those snippets are added without one.");
              }
            },
            [&](const SharedLayout& l) {
              if (context.layoutNames.count(text::lowercased(l.name))) {
                notes.push_back("You already have a layout called " + inQuotes(l.name) + ".");
              }
              if (l.key && !keys.insert(text::lowercased(*l.key)).second) {
                notes.push_back("The leader key " + upper(*l.key) +
                                " is taken, so it will be added without one.");
              }
            },
            [&](const SharedWorkspace& w) {
              if (context.workspaceNames.count(text::lowercased(w.name))) {
                notes.push_back("You already have a workspace called " + inQuotes(w.name) +
                                "; this one is renamed.");
              }
              // A preview against the displays known at planning time; `write` matches again with
              // the displays passed to `apply`.
              entry.workspaceMatch = WorkspaceShape::match(w.displays, context.displays);
            },
            [&](const SharedScript& s) {
              entry.riskNotes = ScriptRisk::notes(s.source);
              if (context.scriptFileNames.count(s.fileName)) {
                notes.push_back("A file named " + s.fileName +
                                " already exists; this one is saved under a new name.");
              }
            },
        },
        item.value);
    // The move must come after the visit, because the lambdas fill `entry` by reference.
    out.entries.push_back(std::move(entry));
  }
  return out;
}

namespace {

// The item as the validator reads it back, so that nothing it would refuse is written.
ShareItem revalidated(const ShareItem& item) {
  const std::string json = ShareJSON::object(item).encoded();
  std::optional<JSONValue> parsed = JSONValue::parse(json);
  // The pointer is null both when the text does not parse and when it parses to something other
  // than an object, such as the "null" of a failed write.
  const JSONValue::Object* object = parsed ? parsed->objectValue() : nullptr;
  if (object == nullptr) throw ShareError::notAnKelvoFile();
  return ShareValidator::item(ShareReader(*object, "item"));
}

// The target is called before the item is listed as added, so an item whose write throws is not in
// `added`.
void write(const ShareItem& item, const ShareSource& source, ShareImportTarget& target,
           const std::vector<DisplayInfo>& displays, Date now, ImportOutcome& outcome) {
  std::visit(
      Overloaded{
          [&](const SharedAction& a) {
            target.addAction(a, source.label());
            outcome.added.push_back("Claude action " + inQuotes(a.title));
          },
          [&](const SharedSnippet& s) {
            if (auto note = target.addSnippet(s)) outcome.notes.push_back(*note);
            outcome.added.push_back("Snippet " + inQuotes(s.name));
          },
          [&](const SharedSnippetPack& p) {
            // Snippets are saved one by one and nothing is rolled back: if the third throws, the
            // first two stay in the store with their notes, and the pack as a whole is listed as
            // failed.
            for (const auto& s : p.snippets) {
              if (auto note = target.addSnippet(s)) outcome.notes.push_back(*note);
            }
            outcome.added.push_back(std::to_string(p.snippets.size()) + " snippets from " +
                                    inQuotes(p.name));
          },
          [&](const SharedLayout& l) {
            if (auto note = target.addLayout(l)) outcome.notes.push_back(*note);
            outcome.added.push_back("Window layout " + inQuotes(l.name));
          },
          [&](const SharedWorkspace& w) {
            auto placed = WorkspaceShape::instantiate(w, displays, now);
            target.addWorkspace(placed.workspace);
            outcome.added.push_back("Workspace " + inQuotes(w.name));
            // Only a partial match or none is worth a note; for other qualities the workspace is
            // listed without one.
            if (placed.match.quality == DisplayShapeMatch::Quality::partial ||
                placed.match.quality == DisplayShapeMatch::Quality::none) {
              outcome.notes.push_back(inQuotes(w.name) + ": " + placed.match.summary());
            }
          },
          [&](const SharedScript& s) {
            // The outcome shows the name that was really used, which can be "run 2.sh" for a
            // shared "run.sh".
            outcome.added.push_back("Script command " + target.installScript(s.fileName, s.source));
          },
      },
      item.value);
}

}  // namespace

ImportOutcome apply(const ImportPlan& plan, const std::set<std::int64_t>& selection,
                    ShareImportTarget& target, const std::vector<DisplayInfo>& displays, Date now) {
  ImportOutcome outcome;
  for (const ImportEntry& entry : plan.entries) {
    if (!selection.count(entry.id)) continue;
    try {
      // Validation finishes before `write` starts, so a refused item never touches the target. The
      // `try` sits inside the loop so that one failure does not stop the later items.
      write(revalidated(entry.item), plan.source, target, displays, now, outcome);
    } catch (const std::exception& e) {
      outcome.failed.push_back(entry.item.title() + ": " + e.what());
    }
  }
  return outcome;
}

}  // namespace ShareImporter

// Each of the three pointers may be null; the matching method then throws `unavailable`, which
// `apply` records as a failure of that item alone.
StoreImportTarget::StoreImportTarget(CustomActionStore* actions, ClipStore* clips,
                                     WorkspaceStore* workspaces,
                                     std::optional<std::string> scriptsFolder)
    : actions(actions),
      clips(clips),
      workspaces(workspaces),
      scriptsFolder(std::move(scriptsFolder)) {}

// Dates added actions and saved snippets. It is separate from the `now` given to `apply`, which is
// used to instantiate workspaces.
Date StoreImportTarget::now() const {
  if (clock) return clock();
  return systemNow();
}

void StoreImportTarget::addAction(const SharedAction& action, const std::string& origin) {
  if (actions == nullptr) throw ShareImportError::unavailable("Claude actions");
  actions->add(action, origin, now());
}

std::optional<std::string> StoreImportTarget::addSnippet(const SharedSnippet& s) {
  if (clips == nullptr) throw ShareImportError::unavailable("Snippets");
  std::optional<std::string> keyword = s.keyword;
  std::optional<std::string> note;
  // Exact on purpose: the store's own uniqueness rule; the plan already warned without case.
  if (keyword && clips->snippet(*keyword)) {
    note = "Snippet " + inQuotes(s.name) + " was added without the keyword " + *keyword +
           ", which is already used.";
    // Cleared only after the note is built, since the note quotes the keyword.
    keyword.reset();
  }
  Snippet snippet;
  snippet.id = 0;
  snippet.name = s.name;
  snippet.keyword = keyword;
  snippet.body = s.body;
  snippet.useCount = 0;
  snippet.updatedAt = now();
  try {
    clips->save(snippet);
  } catch (const std::exception&) {
    // The store's own exception is replaced by a message fit for the user, which ends up in the
    // `failed` list.
    throw ShareImportError::ioFailed("Couldn't save snippet " + inQuotes(s.name) + ".");
  }
  return note;
}

std::optional<std::string> StoreImportTarget::addLayout(const SharedLayout& s) {
  if (!addCustomLayout) throw ShareImportError::unavailable("Window layouts");
  std::optional<std::string> key = s.key;
  std::optional<std::string> note;
  // The taken keys are asked for again at each layout, not remembered from the plan. Only the key
  // is lower-cased here, so the callback has to supply lower-case keys. Without a callback the key
  // is kept unchecked.
  if (key && layoutKeysTaken && layoutKeysTaken().count(text::lowercased(*key))) {
    note = "Layout " + inQuotes(s.name) + " was added without the leader key " + upper(*key) +
           ", which is already used.";
    key.reset();
  }
  CustomLayout layout;
  // A fresh id each time, so importing the same layout twice makes two separate layouts.
  layout.id = uuid::Uuid::random();
  layout.name = s.name;
  layout.x = s.x;
  layout.y = s.y;
  layout.width = s.width;
  layout.height = s.height;
  layout.key = key;
  addCustomLayout(layout);
  return note;
}

void StoreImportTarget::addWorkspace(const Workspace& workspace) {
  // The handler takes precedence and makes the store unnecessary; the null check only matters when
  // no handler is set.
  if (addWorkspaceHandler) {
    addWorkspaceHandler(workspace);
    return;
  }
  if (workspaces == nullptr) throw ShareImportError::unavailable("Workspaces");
  workspaces->add(workspace);
}

// Tries the shared name first, then numbered ones: "run.sh", "run 2.sh" and so on up to "run
// 98.sh". Returns the name that was free, and throws when all 98 are taken.
std::string StoreImportTarget::installScript(const std::string& fileName,
                                             const std::string& source) {
  if (!scriptsFolder) throw ShareImportError::unavailable("Script commands");
  if (!files::makeDirectories(*scriptsFolder, 0700)) {
    throw ShareImportError::ioFailed("Couldn't create the scripts folder.");
  }
  const std::string folder = files::standardizedPath(*scriptsFolder);
  const std::string extension = files::pathExtension(fileName);
  // The extra 1 is the dot: for "run.sh" the length is 6 - 2 - 1 = 3, which leaves "run".
  const std::string base =
      extension.empty() ? fileName : fileName.substr(0, fileName.size() - extension.size() - 1);
  for (int k = 1; k <= 98; ++k) {
    const std::string candidate =
        k == 1 ? fileName
               : base + " " + std::to_string(k) + (extension.empty() ? "" : "." + extension);
    const std::string path = files::join(*scriptsFolder, candidate);
    // The name comes from the shared document, so it must be a plain name that lands directly in
    // the scripts folder. Both sides are standardised first, so that different spellings of the
    // same folder compare equal.
    if (candidate.find('/') != std::string::npos ||
        files::standardizedPath(files::parentPath(files::standardizedPath(path))) != folder) {
      throw ShareImportError::ioFailed("That file name isn't allowed.");
    }
    // Creation and the test for an existing file are one step, so a script already there is never
    // overwritten, even if it appears during the loop. Mode 0700 lets only the owner read, change
    // and run the file.
    switch (files::createExclusive(path, source, 0700)) {
      case files::CreateResult::created:
        return candidate;
      case files::CreateResult::exists:
        // Moves the `for` loop on to the next number; the failures below end the search at once.
        continue;
      case files::CreateResult::openFailed:
      case files::CreateResult::writeFailed:
        throw ShareImportError::ioFailed("Couldn't write " + candidate + ".");
    }
  }
  throw ShareImportError::ioFailed("Too many scripts with that name.");
}

}  // namespace kelvo
