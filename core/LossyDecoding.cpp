#include "LossyDecoding.h"

#include "Platform/RecordJson.h"

namespace kelvo::LossyDecoding::detail {

std::optional<nlohmann::json> parse(std::string_view bytes, bool object) {
  try {
    nlohmann::json document = recordjson::parse(bytes);
    if (object ? !document.is_object() : !document.is_array()) return std::nullopt;
    return document;
  } catch (const recordjson::DecodeError&) {
    return std::nullopt;
  }
}

void keepUnreadable(preferences::Store& store, const std::string& key, std::string_view bytes) {
  // A copy that cannot be stored leaves nothing else to do: the read itself stands.
  (void)store.setBytes(key + std::string(unreadableSuffix), bytes);
}

}  // namespace kelvo::LossyDecoding::detail
