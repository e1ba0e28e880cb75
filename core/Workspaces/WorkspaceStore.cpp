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

WorkspaceStore::WorkspaceStore(std::string path, files::OrderedFile::Clock clock,
                               std::uint64_t maxBytes)
    : file_(std::move(path), std::move(clock)), maxBytes_(maxBytes) {
  const Date now = file_.clock()();
  auto loaded = file_.load(maxBytes_, [&](std::string_view bytes) -> std::optional<Contents> {
    // An empty file holds nothing to keep, so it is not moved aside.
    if (bytes.empty()) return Contents{};
    return decode(bytes, now, maxBytes_);
  });
  if (loaded) contents_ = std::move(*loaded);
}

std::optional<std::string> WorkspaceStore::encode(const Contents& contents) {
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
  // The extras alone, in Base64, may pass the cap; then the text is not written at all.
  std::uint64_t extrasBytes = 0;
  for (const Workspace& workspace : contents_.workspaces) {
    for (const auto& [key, bytes] : workspace.extras) {
      extrasBytes = numeric::addSaturating<std::uint64_t>(extrasBytes, (bytes.size() + 2) / 3 * 4);
    }
  }
  if (extrasBytes > maxBytes_) {
    lastSave_ = false;
    return false;
  }
  auto bytes = encode(contents_);
  // What the next load would refuse is never written: the file on disk stays readable.
  bool wrote = bytes && bytes->size() <= maxBytes_ && file_.write(file_.ticket(), *bytes);
  lastSave_ = wrote;
  return wrote;
}

Workspace* WorkspaceStore::find(const uuid::Uuid& id) {
  auto& list = contents_.workspaces;
  auto found =
      std::find_if(list.begin(), list.end(), [&](const Workspace& w) { return w.id == id; });
  return found == list.end() ? nullptr : &*found;
}

std::string WorkspaceStore::uniqueName(std::string_view proposed,
                                       const std::optional<uuid::Uuid>& excluding) const {
  std::string base(text::trimWhitespaceAndNewlines(proposed));
  if (base.empty()) base = "Workspace";
  std::set<std::string> taken;
  for (const auto& workspace : contents_.workspaces) {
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
  workspace.name = uniqueName(workspace.name);
  contents_.workspaces.push_back(workspace);
  save();
  return workspace;
}

void WorkspaceStore::update(const uuid::Uuid& id, const Workspace& captured, Date date) {
  Workspace* stored = find(id);
  if (!stored) return;
  Workspace next = captured;
  next.id = id;
  next.name = stored->name;
  next.createdAt = stored->createdAt;
  next.parts = stored->parts;
  next.updatedAt = date;
  *stored = std::move(next);
  save();
}

void WorkspaceStore::modify(const uuid::Uuid& id, const std::function<void(Workspace&)>& edit) {
  Workspace* stored = find(id);
  if (!stored) return;
  edit(*stored);
  save();
}

void WorkspaceStore::rename(const uuid::Uuid& id, std::string_view name) {
  std::string_view trimmed = text::trimWhitespaceAndNewlines(name);
  if (trimmed.empty()) return;
  Workspace* stored = find(id);
  if (!stored) return;
  stored->name = uniqueName(trimmed, id);
  save();
}

void WorkspaceStore::remove(const uuid::Uuid& id) {
  std::erase_if(contents_.workspaces, [&](const Workspace& w) { return w.id == id; });
  std::erase_if(contents_.rules, [&](const WorkspaceRule& r) { return r.workspaceID == id; });
  save();
}

void WorkspaceStore::move(const uuid::Uuid& id, std::int64_t offset) {
  auto& list = contents_.workspaces;
  auto found =
      std::find_if(list.begin(), list.end(), [&](const Workspace& w) { return w.id == id; });
  if (found == list.end()) return;
  const auto from = static_cast<std::int64_t>(found - list.begin());
  const auto last = static_cast<std::int64_t>(list.size()) - 1;
  const std::int64_t to = std::clamp(numeric::addSaturating(from, offset), std::int64_t{0}, last);
  if (to == from) return;
  Workspace moving = std::move(*found);
  list.erase(found);
  list.insert(list.begin() + to, std::move(moving));
  save();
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
  if (slot < 1 || slot > 9 || slot > count) return std::nullopt;
  return contents_.workspaces[static_cast<std::size_t>(slot - 1)];
}

std::vector<WorkspaceRule> WorkspaceStore::rules(const uuid::Uuid& id) const {
  std::vector<WorkspaceRule> found;
  for (const auto& rule : contents_.rules) {
    if (rule.workspaceID == id) found.push_back(rule);
  }
  return found;
}

void WorkspaceStore::setRule(WorkspaceRule::Trigger trigger, const uuid::Uuid& id, bool enabled) {
  auto& rules = contents_.rules;
  auto found = std::find_if(rules.begin(), rules.end(), [&](const WorkspaceRule& rule) {
    return rule.workspaceID == id && rule.trigger == trigger;
  });
  const Workspace* stored = find(id);
  if (found != rules.end()) {
    if (enabled) {
      found->enabled = true;
      // The rule follows the displays the workspace was last captured with.
      if (stored) found->displayKeys = stored->displayKeys();
    } else {
      rules.erase(found);
    }
  } else if (enabled && stored) {
    WorkspaceRule rule;
    rule.id = uuid::Uuid::random();
    rule.workspaceID = id;
    rule.trigger = trigger;
    rule.displayKeys = stored->displayKeys();
    rule.enabled = true;
    rules.push_back(std::move(rule));
  }
  save();
}

bool WorkspaceStore::hasRule(WorkspaceRule::Trigger trigger, const uuid::Uuid& id) const {
  return std::any_of(contents_.rules.begin(), contents_.rules.end(), [&](const WorkspaceRule& r) {
    return r.workspaceID == id && r.trigger == trigger && r.enabled;
  });
}

}  // namespace kelvo
