/*
 * Turns a workspace into JSON text and back by way of a JSON tree. `encodeWorkspace` and
 * `decodeWorkspace` are the text ends; `write` and `read` do the tree work and hand each nested
 * record to its own small writer or reader. Missing keys are tolerated mostly at the top level,
 * while the window, device, app and parts records insist on theirs. Errors travel as exceptions
 * inside and come out of the two text functions as an empty optional.
 */
#include "Workspaces/Workspace.h"

#include <utility>

#include "Workspaces/DisplayIdentityJson.h"
#include "Workspaces/WorkspaceJson.h"

namespace kelvo {

// The parameters hide the members of the same name, so `updatedAt(createdAt)` copies the argument.
// The lists, strings and maps are taken by value and moved in, which lets a caller give them up
// without a copy.
Workspace::Workspace(uuid::Uuid id, std::string name, Date createdAt,
                     std::vector<DisplayInfo> displays, std::vector<WindowSnapshot> windows,
                     std::optional<AudioDeviceRef> audioOutput,
                     std::optional<AudioDeviceRef> audioInput, std::optional<bool> focusOn,
                     std::vector<AppRef> appsToOpen, Parts parts,
                     std::map<std::string, std::string> extras)
    : id(id),
      name(std::move(name)),
      createdAt(createdAt),
      updatedAt(createdAt),
      displays(std::move(displays)),
      windows(std::move(windows)),
      audioOutput(std::move(audioOutput)),
      audioInput(std::move(audioInput)),
      focusOn(focusOn),
      appsToOpen(std::move(appsToOpen)),
      parts(parts),
      extras(std::move(extras)) {}

std::set<std::string> Workspace::displayKeys() const {
  std::set<std::string> keys;
  for (const auto& display : displays) keys.insert(display.key());
  return keys;
}

std::size_t Workspace::externalCount() const {
  std::size_t count = 0;
  for (const auto& display : displays) count += display.isBuiltin ? 0 : 1;
  return count;
}

namespace workspacejson {
namespace {

using recordjson::In;
using recordjson::Out;
using recordjson::required;
using recordjson::requiredString;

Out writeWindow(const WindowSnapshot& window) {
  Out out = Out::object();
  // A workspace file holds thousands of windows: one allocation for the members, not four.
  out.get_ref<Out::object_t&>().reserve(6);
  // Six is the count with `displayKey` present; a member added to this record should raise the
  // reserve above as well.
  out["bundleID"] = window.bundleID;
  out["appName"] = window.appName;
  out["title"] = window.title;
  out["frame"] = recordjson::writeRect(window.frame);
  recordjson::putOptional(out, "displayKey", window.displayKey);
  out["order"] = window.order;
  return out;
}

// Only `displayKey` may be missing here. A new window field has to be read as optional too, or
// files written before it would stop reading as a whole.
WindowSnapshot readWindow(const In& value) {
  recordjson::requireObject(value);
  WindowSnapshot window;
  window.bundleID = requiredString(value, "bundleID");
  window.appName = requiredString(value, "appName");
  window.title = requiredString(value, "title");
  window.frame = recordjson::readRect(required(value, "frame"));
  window.displayKey = recordjson::optionalString(value, "displayKey");
  window.order = recordjson::readInt64(required(value, "order"));
  return window;
}

Out writeDevice(const AudioDeviceRef& device) {
  Out out = Out::object();
  out["uid"] = device.uid;
  out["name"] = device.name;
  return out;
}

AudioDeviceRef readDevice(const In& value) {
  recordjson::requireObject(value);
  // The values are matched to the fields by position, uid first and then name. Both are strings,
  // so swapping the fields in the struct would still compile and silently exchange them.
  return AudioDeviceRef{requiredString(value, "uid"), requiredString(value, "name")};
}

Out writeApp(const AppRef& app) {
  Out out = Out::object();
  out["bundleID"] = app.bundleID;
  out["name"] = app.name;
  return out;
}

AppRef readApp(const In& value) {
  recordjson::requireObject(value);
  return AppRef{requiredString(value, "bundleID"), requiredString(value, "name")};
}

// Writes all five flags, even those at their default, because `readParts` refuses an object that
// lacks one.
Out writeParts(const Workspace::Parts& parts) {
  Out out = Out::object();
  out["displays"] = parts.displays;
  out["windows"] = parts.windows;
  out["audio"] = parts.audio;
  out["focus"] = parts.focus;
  out["apps"] = parts.apps;
  return out;
}

// All five flags are required: the defaults stand only for a missing "parts".
Workspace::Parts readParts(const In& value) {
  recordjson::requireObject(value);
  Workspace::Parts parts;
  parts.displays = recordjson::readBool(required(value, "displays"));
  parts.windows = recordjson::readBool(required(value, "windows"));
  parts.audio = recordjson::readBool(required(value, "audio"));
  parts.focus = recordjson::readBool(required(value, "focus"));
  parts.apps = recordjson::readBool(required(value, "apps"));
  return parts;
}

template <class T, class Write>
Out writeList(const std::vector<T>& items, Write&& write) {
  // Starting from an array makes an empty list come out as [] and not as null, which
  // `requireArray` would have to accept on the way back.
  Out out = Out::array();
  for (const auto& item : items) out.push_back(write(item));
  return out;
}

}  // namespace

// `options` affects only the two dates here, so the reader must be given the same options to get
// the same times back. Optional records that are absent leave no key, while lists, parts and
// extras are written even when empty or at their defaults.
Out write(const Workspace& workspace, const recordjson::Options& options) {
  Out out = Out::object();
  out["id"] = workspace.id.text();
  out["name"] = workspace.name;
  out["createdAt"] = recordjson::writeDate(workspace.createdAt, options);
  out["updatedAt"] = recordjson::writeDate(workspace.updatedAt, options);
  out["displays"] = writeList(
      workspace.displays, [](const DisplayInfo& display) { return displayjson::write(display); });
  out["windows"] = writeList(workspace.windows, writeWindow);
  if (workspace.audioOutput) out["audioOutput"] = writeDevice(*workspace.audioOutput);
  if (workspace.audioInput) out["audioInput"] = writeDevice(*workspace.audioInput);
  recordjson::putOptional(out, "focusOn", workspace.focusOn);
  out["appsToOpen"] = writeList(workspace.appsToOpen, writeApp);
  out["parts"] = writeParts(workspace.parts);
  Out extras = Out::object();
  // The values are arbitrary bytes, which a JSON string cannot carry as they stand because it must
  // be valid Unicode, so they pass through `writeBytes` and return through `readBytes`.
  for (const auto& [key, bytes] : workspace.extras) extras[key] = recordjson::writeBytes(bytes);
  out["extras"] = std::move(extras);
  return out;
}

// Only "id" and "name" must be present. Everything is gathered in a local workspace, so a throw
// part way through leaves the caller with nothing half filled.
Workspace read(const In& value, const recordjson::Options& options, Date now) {
  recordjson::requireObject(value);
  Workspace workspace;
  std::string idText = requiredString(value, "id");
  auto id = uuid::Uuid::parse(idText);
  // Text that is present but is no UUID fails the whole workspace; no new id is made up in its
  // place.
  if (!id) {
    throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                  "Attempted to decode UUID from invalid UUID string.");
  }
  workspace.id = *id;
  workspace.name = requiredString(value, "name");
  const In* created = recordjson::optional(value, "createdAt");
  // This must come before "updatedAt", which falls back on the result. With only "createdAt" at
  // 100, both dates become 100; with neither key, both become `now`.
  workspace.createdAt = created ? recordjson::readDate(*created, options) : now;
  const In* updated = recordjson::optional(value, "updatedAt");
  workspace.updatedAt = updated ? recordjson::readDate(*updated, options) : workspace.createdAt;
  workspace.displays =
      workspacejson::readList<DisplayInfo>(value, "displays", displayjson::readDisplay);
  workspace.windows = workspacejson::readList<WindowSnapshot>(value, "windows", readWindow);
  if (const In* output = recordjson::optional(value, "audioOutput")) {
    workspace.audioOutput = readDevice(*output);
  }
  if (const In* input = recordjson::optional(value, "audioInput")) {
    workspace.audioInput = readDevice(*input);
  }
  if (const In* focus = recordjson::optional(value, "focusOn")) {
    workspace.focusOn = recordjson::readBool(*focus);
  }
  workspace.appsToOpen = workspacejson::readList<AppRef>(value, "appsToOpen", readApp);
  // Without the key, `parts` keeps the defaults it was constructed with: focus off and the other
  // four on.
  if (const In* parts = recordjson::optional(value, "parts")) workspace.parts = readParts(*parts);
  if (const In* extras = recordjson::optional(value, "extras")) {
    recordjson::requireObject(*extras);
    for (const auto& [key, bytes] : extras->items()) {
      workspace.extras[key] = recordjson::readBytes(bytes);
    }
  }
  return workspace;
}

}  // namespace workspacejson

std::optional<std::string> encodeWorkspace(const Workspace& workspace) {
  // A date that is not finite already fails while the tree is built.
  try {
    // Building the tree and turning it into text both sit inside the try, since either can raise
    // the error. Exceptions of other types still pass to the caller. The default options here
    // match those in `decodeWorkspace`, and the two must change together for dates to survive.
    return recordjson::encode(workspacejson::write(workspace, {}));
  } catch (const recordjson::EncodeError&) {
    return std::nullopt;
  }
}

std::optional<Workspace> decodeWorkspace(std::string_view text, Date now) {
  return recordjson::decode<Workspace>(text, {},
                                       [now](const recordjson::In& document) {
                                         return workspacejson::read(document, {}, now);
                                       })
      .value;
}

}  // namespace kelvo
