/*
 * Edits the workspaces and rules in memory and writes the whole file after an edit. The editing
 * methods pack their work into a function and hand it to `change`, which runs it on the contents,
 * encodes the result and writes it if it fits the cap. Such a function may run a second time, on
 * contents read afresh from disk, so it captures values, looks its workspace up by id and keeps no
 * pointer from outside. The lookups read the contents in memory and return copies.
 */
#include "Workspaces/WorkspaceStore.h"

#include <algorithm>
#include <set>
#include <utility>

#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "Workspaces/WorkspaceJson.h"
#include "Workspaces/WorkspaceRuleJson.h"

namespace kelvo {
namespace {

using recordjson::In;
using recordjson::Out;

recordjson::Options fileOptions(std::uint64_t maxBytes) {
  recordjson::Options options;
  options.dates = recordjson::DateForm::secondsSince2001;
  options.layout = recordjson::Layout::prettySorted;
  options.maxBytes = static_cast<std::size_t>(maxBytes);
  return options;
}

}  // namespace

// The members are built in the order the class declares them, and `contents_` must stay after
// `file_` and `changes_`, since loading uses both. The load function outlives the constructor, for
// later reloads, so it holds `maxBytes` by value. The two lists are handed over with their ids, by
// which unsaved changes find their items again.
WorkspaceStore::WorkspaceStore(std::string path, files::OrderedFile::Clock clock,
                               std::uint64_t maxBytes)
    : file_(std::move(path), std::move(clock)),
      maxBytes_(maxBytes),
      changes_(
          [maxBytes](files::OrderedFile& file) {
            // Taken once per load, so all workspaces without "createdAt" in one file get the same
            // moment.
            const Date now = file.clock()();
            return file
                .load(maxBytes,
                      [&](std::string_view bytes) -> std::optional<Contents> {
                        // An empty file holds nothing to keep, so it is not moved aside.
                        if (bytes.empty()) return Contents{};
                        return decode(bytes, now, maxBytes);
                      })
                .value_or(Contents{});
          },
          files::partsItems<Contents>(
              {files::listItems<Contents>(
                   [](auto& contents) -> auto& { return contents.workspaces; },
                   [](const Workspace& workspace) { return workspace.id; }),
               files::listItems<Contents>(
                   [](auto& contents) -> auto& { return contents.rules; },
                   [](const WorkspaceRule& rule) { return rule.id; })})),
      contents_(changes_.load(file_)) {}

std::optional<std::string> WorkspaceStore::encode(const Contents& contents) {
  // A static function knows no store's own cap; `change` checks the finished text against
  // `maxBytes_`.
  const recordjson::Options options = fileOptions(maxFileBytes);
  try {
    Out head = Out::object();
    head["version"] = contents.version;
    Out rules = Out::array();
    for (const auto& rule : contents.rules) rules.push_back(workspacerulejson::write(rule));
    head["rules"] = std::move(rules);
    // One workspace's tree at a time: the whole list's would cost more to build and free than
    // its text costs to write.
    return recordjson::encodeWithList(
        head, "workspaces", contents.workspaces.size(),
        [&](std::size_t i) { return workspacejson::write(contents.workspaces[i], options); },
        options);
  } catch (const recordjson::EncodeError&) {
    // The edit is already in memory by now, so a failed encoding is reported as a failed save
    // instead of thrown at the editing caller.
    return std::nullopt;
  }
}

std::optional<WorkspaceStore::Contents> WorkspaceStore::decode(std::string_view text, Date now,
                                                               std::uint64_t maxBytes) {
  const recordjson::Options options = fileOptions(maxBytes);
  return recordjson::decode<Contents>(
             text, options,
             [&](const In& document) {
               recordjson::requireObject(document);
               Contents contents;
               // A file without a version keeps the default 1.
               if (const In* version = recordjson::optional(document, "version")) {
                 contents.version = recordjson::readInt64(*version);
               }
               contents.workspaces = workspacejson::readList<Workspace>(
                   document, "workspaces",
                   [&](const In& value) { return workspacejson::read(value, options, now); });
               contents.rules = workspacejson::readList<WorkspaceRule>(document, "rules",
                                                                       workspacerulejson::read);
               return contents;
             })
      .value;
}

bool WorkspaceStore::save() {
  // An empty function edits nothing but takes the same path, so earlier unwritten changes get
  // their chance to be written.
  return change({});
}

bool WorkspaceStore::change(std::function<void(Contents&)> change) {
  // Must come before the size check and the encoding, which both work on the contents it leaves.
  // The ticket ties the later write to this change; the returns before that write leave the edit
  // in memory.
  const std::uint64_t ticket = changes_.make(file_, contents_, std::move(change));
  // The extras alone, in Base64, may pass the cap; then the text is not written at all.
  std::uint64_t extrasBytes = 0;
  for (const Workspace& workspace : contents_.workspaces) {
    for (const auto& [key, bytes] : workspace.extras) {
      // Base64 turns 3 bytes, or a last part of them, into 4 characters: 4 bytes give (4 + 2) / 3
      // * 4 = 8. The sum saturates so that it cannot wrap round to a small number and pass the
      // check.
      extrasBytes = numeric::addSaturating<std::uint64_t>(extrasBytes, (bytes.size() + 2) / 3 * 4);
    }
  }
  if (extrasBytes > maxBytes_) {
    lastSave_ = false;
    return false;
  }
  auto bytes = encode(contents_);
  // What the next load would refuse is never written: the file on disk stays readable.
  bool wrote = bytes && bytes->size() <= maxBytes_ && changes_.write(file_, ticket, *bytes);
  lastSave_ = wrote;
  return wrote;
}

// The pointer goes into the vector: adding, erasing or reloading workspaces can leave it dangling,
// so use it at once.
Workspace* WorkspaceStore::find(Contents& contents, const uuid::Uuid& id) {
  auto& list = contents.workspaces;
  auto found =
      std::find_if(list.begin(), list.end(), [&](const Workspace& w) { return w.id == id; });
  return found == list.end() ? nullptr : &*found;
}

std::string WorkspaceStore::uniqueName(std::string_view proposed,
                                       const std::optional<uuid::Uuid>& excluding) const {
  return uniqueName(contents_, proposed, excluding);
}

// Takes the contents as an argument so that an edit can check names in the list it is running on.
// With "desk" and "Desk 2" stored, "Desk" becomes "Desk 3"; a proposed "Desk 2" becomes "Desk 2
// 2", since a number already there is not counted up.
std::string WorkspaceStore::uniqueName(const Contents& contents, std::string_view proposed,
                                       const std::optional<uuid::Uuid>& excluding) {
  std::string base(text::trimWhitespaceAndNewlines(proposed));
  if (base.empty()) base = "Workspace";
  std::set<std::string> taken;
  for (const auto& workspace : contents.workspaces) {
    if (excluding && workspace.id == *excluding) continue;
    taken.insert(text::lowercased(workspace.name));
  }
  if (!taken.contains(text::lowercased(base))) return base;
  // At most one number per stored name is taken, so this ends within size() + 2.
  for (std::size_t n = 2;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (!taken.contains(text::lowercased(candidate))) return candidate;
  }
}

Workspace WorkspaceStore::add(Workspace workspace) {
  change([workspace](Contents& contents) {
    // A copy, so that the captured workspace stays whole for another run; the name is then chosen
    // afresh against that run's list.
    Workspace named = workspace;
    named.name = uniqueName(contents, named.name, std::nullopt);
    contents.workspaces.push_back(std::move(named));
  });
  return contents_.workspaces.back();
}

void WorkspaceStore::update(const uuid::Uuid& id, const Workspace& captured, Date date) {
  if (!find(contents_, id)) return;
  change([id, captured, date](Contents& contents) {
    Workspace* stored = find(contents, id);
    if (!stored) return;
    // Starts from the capture, so a field that must survive an update has to be copied back from
    // `stored` here.
    Workspace next = captured;
    next.id = id;
    next.name = stored->name;
    next.createdAt = stored->createdAt;
    next.parts = stored->parts;
    next.updatedAt = date;
    *stored = std::move(next);
  });
}

void WorkspaceStore::modify(const uuid::Uuid& id, const std::function<void(Workspace&)>& edit) {
  const Workspace* current = find(contents_, id);
  if (!current) return;
  // Made again as the workspace it made, never by calling `edit` after it returned.
  Workspace edited = *current;
  // Works on a copy: if `edit` throws, the stored workspace is untouched and nothing is saved.
  edit(edited);
  change([id, edited](Contents& contents) {
    if (Workspace* stored = find(contents, id)) *stored = edited;
  });
}

void WorkspaceStore::rename(const uuid::Uuid& id, std::string_view name) {
  // An owned string, because the edit may run again after the caller's `name` is gone.
  std::string trimmed(text::trimWhitespaceAndNewlines(name));
  if (trimmed.empty() || !find(contents_, id)) return;
  change([id, trimmed](Contents& contents) {
    if (Workspace* stored = find(contents, id)) stored->name = uniqueName(contents, trimmed, id);
  });
}

void WorkspaceStore::remove(const uuid::Uuid& id) {
  // Runs without looking for the workspace first, so rules left for one that no longer exists are
  // cleared too.
  change([id](Contents& contents) {
    std::erase_if(contents.workspaces, [&](const Workspace& w) { return w.id == id; });
    std::erase_if(contents.rules, [&](const WorkspaceRule& r) { return r.workspaceID == id; });
  });
}

namespace {

// The place the first workspace `id` moves to by `offset`, clamped to the list's ends, and
// where it is now; nothing for an unknown id.
std::optional<std::pair<std::size_t, std::size_t>> placesOf(const std::vector<Workspace>& list,
                                                            const uuid::Uuid& id,
                                                            std::int64_t offset) {
  auto found =
      std::find_if(list.begin(), list.end(), [&](const Workspace& w) { return w.id == id; });
  if (found == list.end()) return std::nullopt;
  const auto from = static_cast<std::int64_t>(found - list.begin());
  const auto last = static_cast<std::int64_t>(list.size()) - 1;
  // In a list of 5, place 2 moved by 10 gives 4 and by -10 gives 0. The saturating sum keeps a
  // huge offset from overflowing, and `last` is at least 0 because the workspace was found.
  const std::int64_t to = std::clamp(numeric::addSaturating(from, offset), std::int64_t{0}, last);
  // The present place comes first, the target second.
  return std::make_pair(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
}

}  // namespace

void WorkspaceStore::move(const uuid::Uuid& id, std::int64_t offset) {
  auto places = placesOf(contents_.workspaces, id, offset);
  if (!places || places->first == places->second) return;
  change([id, offset](Contents& contents) {
    auto& list = contents.workspaces;
    auto places = placesOf(list, id, offset);
    if (!places || places->first == places->second) return;
    Workspace moving = std::move(list[places->first]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(places->first));
    // The target counts places after the erase, so it needs no correction: moving A by 2 in A B C
    // D leaves B C D, and inserting at 2 gives B C A D.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(places->second), std::move(moving));
  });
}

std::optional<Workspace> WorkspaceStore::workspace(const uuid::Uuid& id) const {
  for (const auto& workspace : contents_.workspaces) {
    if (workspace.id == id) return workspace;
  }
  return std::nullopt;
}

std::optional<Workspace> WorkspaceStore::workspace(std::string_view named) const {
  const std::string wanted = text::foldDiacritics(named);
  for (const auto& workspace : contents_.workspaces) {
    if (text::equalsIgnoringCase(text::foldDiacritics(workspace.name), wanted)) return workspace;
  }
  return std::nullopt;
}

std::optional<Workspace> WorkspaceStore::workspace(std::int64_t slot) const {
  const auto count = static_cast<std::int64_t>(contents_.workspaces.size());
  // Compared as signed numbers, so zero and negative slots are refused before the cast below.
  if (slot < 1 || slot > 9 || slot > count) return std::nullopt;
  return contents_.workspaces[static_cast<std::size_t>(slot - 1)];
}

// Disabled rules are included, unlike in `hasRule`.
std::vector<WorkspaceRule> WorkspaceStore::rules(const uuid::Uuid& id) const {
  std::vector<WorkspaceRule> found;
  for (const auto& rule : contents_.rules) {
    if (rule.workspaceID == id) found.push_back(rule);
  }
  return found;
}

void WorkspaceStore::setRule(WorkspaceRule::Trigger trigger, const uuid::Uuid& id, bool enabled) {
  // A new rule's id is drawn once, so that made again it is the same rule.
  const uuid::Uuid ruleId = uuid::Uuid::random();
  change([trigger, id, enabled, ruleId](Contents& contents) {
    auto& rules = contents.rules;
    auto found = std::find_if(rules.begin(), rules.end(), [&](const WorkspaceRule& rule) {
      return rule.workspaceID == id && rule.trigger == trigger;
    });
    const Workspace* stored = find(contents, id);
    if (found != rules.end()) {
      // Turning on a rule that is already on still matters: it copies the workspace's present
      // display keys, which `update` does not do.
      if (enabled) {
        found->enabled = true;
        // The rule follows the displays the workspace was last captured with.
        if (stored) found->displayKeys = stored->displayKeys();
      } else {
        // Off erases the rule instead of clearing `enabled`, so turning it on later makes a new
        // one with another id, at the end of the list.
        rules.erase(found);
      }
    } else if (enabled && stored) {
      WorkspaceRule rule;
      rule.id = ruleId;
      rule.workspaceID = id;
      rule.trigger = trigger;
      rule.displayKeys = stored->displayKeys();
      rule.enabled = true;
      rules.push_back(std::move(rule));
    }
  });
}

bool WorkspaceStore::hasRule(WorkspaceRule::Trigger trigger, const uuid::Uuid& id) const {
  return std::any_of(contents_.rules.begin(), contents_.rules.end(), [&](const WorkspaceRule& r) {
    return r.workspaceID == id && r.trigger == trigger && r.enabled;
  });
}

}  // namespace kelvo
