// The JSON trees of the context values, for the code of this folder that stores them inside
// larger records (the context log, the suggestion policy). Pure functions; any thread.
// The readers throw recordjson::DecodeError; the writers recordjson::EncodeError.
#pragma once

#include "Context/ContextModel.h"
#include "Platform/RecordJson.h"

namespace kelvo::contextrecords {

recordjson::Out write(const ContextEvent& event);
recordjson::Out write(const LearnedFact& fact);
recordjson::Out write(const ContextMode& mode);
recordjson::Out write(const ContextPlace& place);
recordjson::Out write(const ContextProject& project);

ContextEvent readEvent(const recordjson::In& value);
LearnedFact readFact(const recordjson::In& value);
ContextMode readMode(const recordjson::In& value);
ContextPlace readPlace(const recordjson::In& value);
ContextProject readProject(const recordjson::In& value);

// Runs `reader` over a parsed text, turning every failure into a ContextDecoded error.
template <class T, class Reader>
ContextDecoded<T> decode(std::string_view json, Reader&& reader) {
  auto decoded = recordjson::decode<T>(json, {}, std::forward<Reader>(reader));
  if (decoded.value) return {std::move(decoded.value), std::nullopt};
  return {std::nullopt, ContextJsonError{decoded.error->what()}};
}

}  // namespace kelvo::contextrecords
