// Feeds arbitrary bytes to the lenient list and map readers, over a record type and a plain
// one: they never fail, and what they keep plus what they drop is every element present.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "LossyDecoding.h"

namespace {

struct Entry {
  std::string name;
  int key = 0;
};

void from_json(const nlohmann::json& json, Entry& entry) {
  json.at("name").get_to(entry.name);
  json.at("key").get_to(entry.key);
}

template <class T>
void check(std::string_view text) {
  using namespace kelvo;
  if (auto list = LossyDecoding::array<T>(text)) {
    if (list->dropped < 0) std::abort();
    auto all = LossyDecoding::array<nlohmann::json>(text);
    if (!all || all->dropped != 0 ||
        static_cast<std::int64_t>(list->values.size()) + list->dropped !=
            static_cast<std::int64_t>(all->values.size())) {
      std::abort();
    }
  }
  if (auto map = LossyDecoding::dictionary<T>(text)) {
    auto all = LossyDecoding::dictionary<nlohmann::json>(text);
    if (!all || static_cast<std::int64_t>(map->values.size()) + map->dropped !=
                    static_cast<std::int64_t>(all->values.size())) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check<Entry>(text);
  check<std::string>(text);
  return 0;
}
