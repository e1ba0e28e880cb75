/*
 * Converts shortcut bindings to and from JSON, groups those that share a key combination, and
 * keeps the user's list in memory and on disk. Encoding and decoding both take their key names
 * from kCases, so the two directions agree. The store loads its list when it is built; a save
 * merges the new list into cached_ and takes a ticket under the mutex, then writes after releasing
 * it.
 */
#include "Launcher/LauncherHotkeys.h"

#include <array>
#include <map>
#include <utility>

#include "Launcher/LauncherJson.h"
#include "Platform/Clock.h"
#include "Platform/RecordJson.h"

namespace kelvo {
namespace {

using Kind = LauncherHotkey::Target::Kind;

struct CaseName {
  Kind kind;
  std::string_view name;
  const char* payload;
};

constexpr std::array<CaseName, 4> kCases = {{{Kind::app, "app", "bundleID"},
                                             {Kind::script, "script", "path"},
                                             {Kind::quickLink, "quickLink", "id"},
                                             {Kind::systemCommand, "systemCommand", "id"}}};

// Each Kind needs a row in kCases: one without a row would be written as an app.
const CaseName& caseOf(Kind kind) {
  for (const CaseName& entry : kCases) {
    if (entry.kind == kind) return entry;
  }
  return kCases[0];
}

}  // namespace

std::vector<std::vector<LauncherHotkey>> LauncherHotkey::conflicts(
    const std::vector<LauncherHotkey>& list) {
  std::vector<std::vector<LauncherHotkey>> groups;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> groupOf;
  for (const LauncherHotkey& hotkey : list) {
    // A new combination gets the index of the group about to be appended. For bindings A, B and C
    // where A and C share keys, A opens group 0, B opens group 1 and C joins group 0, so only [A,
    // C] is returned. The map holds indexes alone, so its sorting does not affect the order of the
    // result.
    auto [at, added] = groupOf.try_emplace({hotkey.keyCode, hotkey.modifiers}, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(hotkey);
  }
  std::vector<std::vector<LauncherHotkey>> shared;
  for (auto& group : groups) {
    if (group.size() >= 2) shared.push_back(std::move(group));
  }
  return shared;
}

std::optional<std::string> encodeLauncherHotkeys(const std::vector<LauncherHotkey>& list) {
  recordjson::Out array = recordjson::Out::array();
  for (const LauncherHotkey& hotkey : list) {
    const CaseName& kind = caseOf(hotkey.target.kind);
    recordjson::Out payload = recordjson::Out::object();
    payload[kind.payload] = hotkey.target.value;
    recordjson::Out target = recordjson::Out::object();
    target[std::string(kind.name)] = std::move(payload);
    recordjson::Out item = recordjson::Out::object();
    item["id"] = hotkey.id;
    item["keyCode"] = hotkey.keyCode;
    item["modifiers"] = hotkey.modifiers;
    item["target"] = std::move(target);
    item["toggles"] = hotkey.toggles;
    array.push_back(std::move(item));
  }
  return recordjson::tryEncode(array, LauncherFiles::kJSON);
}

DecodedHotkeys decodeLauncherHotkeys(std::string_view json) {
  using namespace recordjson;
  // Must hold the same names as kCases. A name listed only here would match no row in the loop
  // below, and the binding would stay an app with an empty value.
  static constexpr std::array<std::string_view, 4> kNames = {"app", "script", "quickLink",
                                                             "systemCommand"};
  auto decoded = decode<std::vector<LauncherHotkey>>(json, LauncherFiles::kJSON, [](const In& doc) {
    std::vector<LauncherHotkey> list;
    for (const In& value : requireArray(doc)) {
      const In& item = requireObject(value);
      LauncherHotkey hotkey;
      hotkey.id = readString(required(item, "id"));
      hotkey.keyCode = readInteger<std::uint32_t>(required(item, "keyCode"));
      hotkey.modifiers = readInteger<std::uint32_t>(required(item, "modifiers"));
      auto [name, payload] = readOneKeyCase(required(item, "target"), kNames);
      for (const CaseName& kind : kCases) {
        if (kind.name != name) continue;
        hotkey.target.kind = kind.kind;
        hotkey.target.value = readString(required(requireObject(*payload), kind.payload));
      }
      hotkey.toggles = readBool(required(item, "toggles"));
      list.push_back(std::move(hotkey));
    }
    return list;
  });
  return {std::move(decoded.value), decoded.error ? decoded.error->what() : std::string()};
}

// The call that fills cached_ uses file_ and changes_, so both must stay declared before it in the
// class: members are initialised in the order of their declaration.
LauncherHotkeyStore::LauncherHotkeyStore(std::string path, LauncherFiles::Clock clock)
    : clock_(clock ? std::move(clock) : LauncherFiles::Clock(systemNow)),
      file_(std::move(path)),
      changes_(
          [](files::OrderedFile& file) {
            return LauncherFiles::File::read(
                file, [](std::string_view bytes) { return decodeLauncherHotkeys(bytes).list; },
                std::vector<LauncherHotkey>{});
          },
          files::listItems<std::vector<LauncherHotkey>>(
              [](auto& list) -> auto& { return list; },
              [](const LauncherHotkey& hotkey) { return hotkey.id; })),
      cached_(changes_.load(file_.ordered())) {}

std::vector<LauncherHotkey> LauncherHotkeyStore::hotkeys() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return cached_;
}

bool LauncherHotkeyStore::save(std::vector<LauncherHotkey> list) {
  std::optional<std::string> bytes;
  std::uint64_t ticket = 0;
  {
    // The ticket and the bytes are made under one lock, so a later ticket cannot carry an older
    // list.
    std::lock_guard<std::mutex> guard(mutex_);
    // The caller's list is an edit of the one it was shown, which the file's list, when the
    // store takes it in now, may no longer be.
    ticket = changes_.make(file_.ordered(), cached_, changes_.replacing(cached_, std::move(list)));
    bytes = encodeLauncherHotkeys(cached_);
    // The edit stays in cached_ although nothing is written.
    if (!bytes) return false;
  }
  // Runs after the mutex is released, so hotkeys() does not wait for this disk write.
  return changes_.write(file_.ordered(), ticket, *bytes, clock_());
}

}  // namespace kelvo
