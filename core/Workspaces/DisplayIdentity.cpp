/*
 * Turns a display's reported properties into the strings that label its mode and recognise it
 * later, and converts displays and modes to and from JSON. Encoding runs through the `write`
 * overloads, with a display embedding its mode; decoding runs through `readDisplay`, which calls
 * `readMode` when a mode is present. Each writer and its reader must agree on key names, since a
 * required key that is missing makes the whole decode fail.
 */
#include "Workspaces/DisplayIdentity.h"

#include <cmath>

#include "Platform/Text.h"
#include "Workspaces/DisplayIdentityJson.h"

namespace kelvo {

std::string DisplayModeSpec::label() const {
  return std::to_string(width) + " \u00D7 " + std::to_string(height);
}

std::optional<std::string> DisplayModeSpec::refreshLabel() const {
  // Written as a negated comparison so that NaN is turned away together with 0 and negative rates.
  if (!(refresh > 0)) return std::nullopt;
  // 59.94 becomes "60 Hz". The range check below has to look at the rounded value, because that is
  // what gets converted.
  double rounded = geometry::roundHalfAwayFromZero(refresh);
  // 2^63 is the first double beyond Int64; converting it or an infinity would be undefined.
  if (!std::isfinite(rounded) || rounded >= 9223372036854775808.0) return std::nullopt;
  return std::to_string(static_cast<std::int64_t>(rounded)) + " Hz";
}

// Without a serial the lower-cased name stands in, so two units of one model with the same name
// and no serial share a key. Vendor 10, model 7 and the name "Desk LCD" give "10-7-desk lcd",
// while serial 42 would give "10-7-42".
std::string DisplayInfo::key() const {
  if (isBuiltin) return "builtin";
  std::string prefix = modelKey() + "-";
  if (serial != 0) return prefix + std::to_string(serial);
  return prefix + text::lowercased(name);
}

std::string DisplayInfo::modelKey() const {
  if (isBuiltin) return "builtin";
  return std::to_string(vendor) + "-" + std::to_string(model);
}

namespace displayjson {

using recordjson::In;
using recordjson::Out;

Out write(const DisplayModeSpec& mode) {
  Out out = Out::object();
  out["width"] = mode.width;
  out["height"] = mode.height;
  out["pixelWidth"] = mode.pixelWidth;
  out["pixelHeight"] = mode.pixelHeight;
  out["refresh"] = mode.refresh;
  return out;
}

Out write(const DisplayInfo& display) {
  Out out = Out::object();
  out["id"] = display.id;
  out["name"] = display.name;
  out["vendor"] = display.vendor;
  out["model"] = display.model;
  out["serial"] = display.serial;
  out["isBuiltin"] = display.isBuiltin;
  out["isMain"] = display.isMain;
  out["frame"] = recordjson::writeRect(display.frame);
  out["visibleFrame"] = recordjson::writeRect(display.visibleFrame);
  // A display without a mode gets no "mode" key at all, which `readDisplay` accepts by asking for
  // that key as optional.
  if (display.mode) out["mode"] = write(*display.mode);
  return out;
}

DisplayModeSpec readMode(const In& value) {
  recordjson::requireObject(value);
  DisplayModeSpec mode;
  mode.width = recordjson::readInt64(recordjson::required(value, "width"));
  mode.height = recordjson::readInt64(recordjson::required(value, "height"));
  mode.pixelWidth = recordjson::readInt64(recordjson::required(value, "pixelWidth"));
  mode.pixelHeight = recordjson::readInt64(recordjson::required(value, "pixelHeight"));
  mode.refresh = recordjson::readDouble(recordjson::required(value, "refresh"));
  return mode;
}

DisplayInfo readDisplay(const In& value) {
  using recordjson::readInteger;
  using recordjson::required;
  recordjson::requireObject(value);
  DisplayInfo display;
  // The target type sets the accepted range: a number that does not fit 32 unsigned bits fails the
  // decode instead of wrapping into another display's identity.
  display.id = readInteger<std::uint32_t>(required(value, "id"));
  display.name = recordjson::requiredString(value, "name");
  display.vendor = readInteger<std::uint32_t>(required(value, "vendor"));
  display.model = readInteger<std::uint32_t>(required(value, "model"));
  display.serial = readInteger<std::uint32_t>(required(value, "serial"));
  display.isBuiltin = recordjson::readBool(required(value, "isBuiltin"));
  display.isMain = recordjson::readBool(required(value, "isMain"));
  display.frame = recordjson::readRect(required(value, "frame"));
  display.visibleFrame = recordjson::readRect(required(value, "visibleFrame"));
  if (const In* mode = recordjson::optional(value, "mode")) display.mode = readMode(*mode);
  return display;
}

}  // namespace displayjson

std::optional<std::string> encodeDisplayInfo(const DisplayInfo& display) {
  return recordjson::tryEncode(displayjson::write(display));
}

std::optional<DisplayInfo> decodeDisplayInfo(std::string_view text) {
  // The readers report bad input by throwing; the caller of this function sees only an empty
  // optional, without the reason.
  return recordjson::decode<DisplayInfo>(text, {}, displayjson::readDisplay).value;
}

}  // namespace kelvo
