/*
 * Keeps the user's actions as a list in memory and as a JSON array in a file. The constructor
 * fills the list through decode; add and remove describe their edit as a function and pass it to
 * change, which applies it, encodes the whole list and writes it. Edits are functions rather than
 * finished lists so that they can be repeated on contents another process has written. Records
 * hold formats and input kinds as raw strings, which are interpreted only when an action is handed
 * out by shared or aiAction.
 */
#include "Sharing/CustomActionStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "Naming.h"

namespace kelvo {
namespace {

using Json = nlohmann::ordered_json;

// Times are counted from 1970 in memory and from 2001 in the file: 978307260 is written as 60, and
// decode adds the difference back. Both directions must use the same constant.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

// Throws when the key is missing or holds another type, which decode turns into a failed read. The
// reference points into the object and lasts only as long as it does.
const std::string& requiredString(const Json& object, const char* key) {
  return object.at(key).get_ref<const std::string&>();
}

// A missing key and an explicit null read alike.
std::optional<std::string> optionalString(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get_ref<const std::string&>();  // another type fails the whole file
}

std::vector<std::string> stringList(const Json& object, const char* key) {
  const Json& list = object.at(key);
  // Needed because the library also iterates over other values: a lone string would pass as a list
  // of one, and an object would give its values.
  if (!list.is_array()) throw std::invalid_argument(key);
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.get_ref<const std::string&>());
  return out;
}

}  // namespace

// Unknown values do not fail here: a format that is not recognised becomes plain and such an input
// kind is left out. The record keeps its raw strings, so the next save writes them back unchanged.
SharedAction CustomActionStore::Stored::shared() const {
  SharedAction action;
  action.title = title;
  action.instruction = prompt;
  action.outputFormat =
      actionOutputFormatFromString(outputFormat).value_or(ActionOutputFormat::plain);
  for (const auto& raw : inputs) {
    if (auto kind = aiInputKindFromString(raw)) action.inputs.push_back(*kind);
  }
  action.icon = icon;
  action.hotkeySuggestion = hotkeySuggestion;
  action.keywords = keywords;
  return action;
}

AIAction CustomActionStore::Stored::aiAction() const {
  SharedAction action = shared();
  std::set<AIInputKind> kinds(action.inputs.begin(), action.inputs.end());
  // Also covers a record whose kinds were all unrecognised, so the action is never left without an
  // input.
  if (kinds.empty()) kinds.insert(AIInputKind::text);
  return AIAction{id, title, icon, action.effectiveInstruction(), std::move(kinds), keywords};
}

std::string CustomActionStore::encode(const std::vector<Stored>& actions) {
  Json list = Json::array();
  for (const auto& a : actions) {
    Json object = Json::object();
    object["id"] = a.id;
    object["title"] = a.title;
    object["prompt"] = a.prompt;
    object["outputFormat"] = a.outputFormat;
    object["inputs"] = a.inputs;
    object["icon"] = a.icon;
    // Left out rather than written as null when absent; optionalString reads that back as no
    // value.
    if (a.hotkeySuggestion) object["hotkeySuggestion"] = *a.hotkeySuggestion;
    object["keywords"] = a.keywords;
    object["addedAt"] = a.addedAt - kSecondsFrom1970To2001;
    if (a.origin) object["origin"] = *a.origin;
    list.push_back(std::move(object));
  }
  // Compact output. Invalid UTF-8 in a string is replaced by U+FFFD, where the library's default
  // handler would throw and stop the save.
  return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// All or nothing: one entry with a missing key or a wrong type rejects the whole list, not just
// that entry. An empty array is valid and gives an empty list, whereas empty input does not parse.
std::optional<std::vector<CustomActionStore::Stored>> CustomActionStore::decode(
    std::string_view bytes) {
  try {
    Json list = Json::parse(bytes);
    if (!list.is_array()) return std::nullopt;
    std::vector<Stored> out;
    for (const auto& object : list) {
      if (!object.is_object()) return std::nullopt;
      Stored s;
      s.id = requiredString(object, "id");
      s.title = requiredString(object, "title");
      s.prompt = requiredString(object, "prompt");
      s.outputFormat = requiredString(object, "outputFormat");
      s.inputs = stringList(object, "inputs");
      s.icon = requiredString(object, "icon");
      s.hotkeySuggestion = optionalString(object, "hotkeySuggestion");
      s.keywords = stringList(object, "keywords");
      const Json& added = object.at("addedAt");
      if (!added.is_number()) return std::nullopt;
      double seconds = added.get<double>();
      if (!std::isfinite(seconds)) return std::nullopt;
      s.addedAt = seconds + kSecondsFrom1970To2001;
      s.origin = optionalString(object, "origin");
      out.push_back(std::move(s));
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// actions_ is loaded through changes_ and file_, so the class must declare it after both: members
// are initialised in declaration order, not in the order written here.
CustomActionStore::CustomActionStore(std::string path)
    : file_(std::move(path)),
      changes_(
          [](files::OrderedFile& file) {
            // When nothing can be loaded or decoded, the store starts with an empty list.
            return file.load(maxFileBytes, decode).value_or(std::vector<Stored>{});
          },
          files::listItems<std::vector<Stored>>(
              [](auto& actions) -> auto& { return actions; },
              [](const Stored& stored) { return stored.id; })),
      actions_(changes_.load(file_)) {}

std::vector<AIAction> CustomActionStore::aiActions() const {
  std::vector<AIAction> out;
  for (const auto& stored : actions_) out.push_back(stored.aiAction());
  return out;
}

namespace {

// The first "custom-<base>", "custom-<base>-2" ... that neither a stored action nor a built-in
// one has.
std::string freeId(const std::vector<CustomActionStore::Stored>& actions, const std::string& base) {
  std::set<std::string> taken;
  for (const auto& stored : actions) taken.insert(stored.id);
  // Built-in ids are reserved too, so a custom action cannot take the id of one of them.
  for (const auto& builtIn : AIAction::catalog()) taken.insert(builtIn.id);
  std::string id = "custom-" + base;
  // With "custom-translate" and "custom-translate-2" taken, the result is "custom-translate-3". An
  // id freed by a removal can be given out again.
  for (int n = 2; taken.count(id) != 0; ++n) id = "custom-" + base + "-" + std::to_string(n);
  return id;
}

}  // namespace

CustomActionStore::Stored CustomActionStore::add(const SharedAction& action,
                                                 const std::optional<std::string>& origin,
                                                 double now) {
  std::string slug = Slug::slugify(action.title);
  // Two long titles may be cut to the same slug; freeId then tells them apart by number.
  if (slug.size() > maxSlugCharacters) slug.resize(maxSlugCharacters);  // ASCII only
  // A title that leaves no slug gives "custom-action".
  std::string base = slug.empty() ? "action" : slug;

  Stored record;
  record.id = freeId(actions_, base);
  record.title = action.title;
  record.prompt = action.instruction;
  record.outputFormat = std::string(toString(action.outputFormat));
  for (AIInputKind kind : action.inputs) record.inputs.emplace_back(toString(kind));
  record.icon = action.icon;
  record.hotkeySuggestion = action.hotkeySuggestion;
  record.keywords = action.keywords;
  record.addedAt = now;
  record.origin = origin;
  change(
      [record, base](std::vector<Stored>& actions) {
        Stored added = record;
        // Made again on the file as another process left it, where that process may have
        // given the id to an action of its own.
        if (std::any_of(actions.begin(), actions.end(),
                        [&](const Stored& stored) { return stored.id == added.id; })) {
          // Searches the list passed in, not actions_, because only that one shows the ids the
          // other process used.
          added.id = freeId(actions, base);
        }
        actions.push_back(std::move(added));
      },
      now);
  // Read back from the list because the edit may have chosen another id than the one in record.
  // The action is returned even when the save failed.
  return actions_.empty() ? record : actions_.back();
}

// The result tells whether the save worked, not whether something was removed: an unknown id
// erases nothing and the list is still written.
bool CustomActionStore::remove(const std::string& id, double now) {
  return change(
      [id](std::vector<Stored>& actions) {
        std::erase_if(actions, [&](const Stored& stored) { return stored.id == id; });
      },
      now);
}

bool CustomActionStore::change(std::function<void(std::vector<Stored>&)> change, double now) {
  // make comes first: it applies the edit to actions_, which encode then reads, and its ticket
  // ties the write to this edit.
  const std::uint64_t ticket = changes_.make(file_, actions_, std::move(change));
  lastSave_ = changes_.write(file_, ticket, encode(actions_), now);
  return *lastSave_;
}

}  // namespace kelvo
