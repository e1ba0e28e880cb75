// Reading a whole text into one of the trigger or input values through the record JSON layer,
// with the failure kept as its sentence. Only .cpp files include this header.
#pragma once

#include <string>
#include <string_view>

#include "Platform/RecordJson.h"
#include "Triggers/TriggerVocabulary.h"

namespace kelvo::triggerjson {

template <class T>
TriggerDecoded<T> decode(std::string_view text) {
  auto decoded = recordjson::decode<T>(text, {}, [](const recordjson::In& in) {
    T value;
    from_json(in, value);
    return value;
  });
  TriggerDecoded<T> result;
  result.value = std::move(decoded.value);
  if (decoded.error) result.error = std::string(decoded.error->what());
  return result;
}

template <class T>
std::string encode(const T& value) {
  recordjson::Out out;
  to_json(out, value);
  return recordjson::encode(out);
}

}  // namespace kelvo::triggerjson
