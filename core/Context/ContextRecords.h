// The JSON trees of the context values, for the code of this folder that stores them inside
// larger records (the context log, the suggestion policy). Pure functions; any thread.
// The readers throw recordjson::DecodeError; the writers recordjson::EncodeError.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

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

// The case whose name is `text` in `names`, a table of names in the enumeration's order;
// nothing for any other text (names are matched exactly).
template <class Enum, std::size_t N>
std::optional<Enum> caseNamed(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// Runs `reader` over a parsed text, turning every failure into a ContextDecoded error.
template <class T, class Reader>
ContextDecoded<T> decode(std::string_view json, Reader&& reader) {
  auto decoded = recordjson::decode<T>(json, {}, std::forward<Reader>(reader));
  if (decoded.value) return {std::move(decoded.value), std::nullopt};
  return {std::nullopt, ContextJsonError{decoded.error->what()}};
}

}  // namespace kelvo::contextrecords
