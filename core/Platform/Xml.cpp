#include "Platform/Xml.h"

// Debian's expat is built with DTD support, whose entity-amplification settings the header
// declares only under this name.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>

namespace kelvo::xml {

std::optional<std::string_view> Attributes::value(std::string_view name) const {
  for (const char* const* p = pairs_; *p != nullptr; p += 2) {
    if (name == *p) return std::string_view(p[1]);
  }
  return std::nullopt;
}

std::size_t Attributes::size() const {
  std::size_t n = 0;
  while (pairs_[2 * n] != nullptr) ++n;
  return n;
}

namespace {

// The document is handed to expat in pieces of this size, so that its own buffer stays small
// however long the feed is (given the whole text at once, it copies all of it).
constexpr std::size_t kChunk = 64 * 1024;

struct Reading {
  XML_Parser parser = nullptr;
  Handler* handler = nullptr;
  int depth = 0;
  int maxDepth = xml::maxDepth;
  bool cdataText = false;
  int cdata = 0;
  bool tooDeep = false;
  bool entity = false;
  // expat is C: an exception must not unwind through it, so it is carried across.
  std::exception_ptr failure;

  void stop() { XML_StopParser(parser, XML_FALSE); }
};

template <class F>
void guarded(Reading& r, F&& f) {
  if (r.failure) return;
  try {
    f();
  } catch (...) {
    r.failure = std::current_exception();
    r.stop();
  }
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& r = *static_cast<Reading*>(data);
  if (++r.depth > r.maxDepth) {
    r.tooDeep = true;
    r.stop();
    return;
  }
  guarded(r, [&] { r.handler->startElement(name, Attributes(attributes)); });
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
  auto& r = *static_cast<Reading*>(data);
  // After a stop expat may still end the empty element whose start was refused.
  if (r.tooDeep) return;
  --r.depth;
  guarded(r, [&] { r.handler->endElement(name); });
}

void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
  auto& r = *static_cast<Reading*>(data);
  // expat hands CDATA content to the character handler too; it is left out by design unless
  // the reader asked for it.
  if ((r.cdata > 0 && !r.cdataText) || length <= 0 || r.tooDeep) return;
  guarded(r,
          [&] { r.handler->characters(std::string_view(text, static_cast<std::size_t>(length))); });
}

void XMLCALL onCdataStart(void* data) {
  ++static_cast<Reading*>(data)->cdata;
}
void XMLCALL onCdataEnd(void* data) {
  --static_cast<Reading*>(data)->cdata;
}

void refuseEntity(Reading& r) {
  r.entity = true;
  r.stop();
}

void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
  refuseEntity(*static_cast<Reading*>(data));
}

void XMLCALL onSkippedEntity(void* data, const XML_Char*, int) {
  refuseEntity(*static_cast<Reading*>(data));
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

Outcome parse(std::string_view bytes, Handler& handler) {
  return parse(bytes, handler, Options{});
}

Outcome parse(std::string_view bytes, Handler& handler, const Options& options) {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(
      XML_ParserCreate(options.utf8 ? "UTF-8" : nullptr));
  if (!parser) throw std::bad_alloc();
  Reading r;
  r.parser = parser.get();
  r.handler = &handler;
  r.maxDepth = options.maxDepth;
  r.cdataText = options.cdataText;
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, onStart, onEnd);
  XML_SetCharacterDataHandler(r.parser, onCharacters);
  XML_SetCdataSectionHandler(r.parser, onCdataStart, onCdataEnd);
  if (options.refuseEntities) {
    XML_SetEntityDeclHandler(r.parser, onEntityDeclaration);
    XML_SetSkippedEntityHandler(r.parser, onSkippedEntity);
  }
  // No external-entity handler is set, so a reference to one is skipped, and parameter
  // entities (the route to an external DTD) are never parsed.
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // expat refuses entity expansion beyond 100 times the input only once 8 MiB have come
  // out. A feed has no use for entities of its own: past 1 MiB of output, expansion may at
  // most double the input, or a feed of a few MB could hand its reader gigabytes of text.
  XML_SetBillionLaughsAttackProtectionActivationThreshold(r.parser, 1u << 20);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(r.parser, 2.0f);

  std::size_t offset = 0;
  bool ok = true;
  do {
    const std::size_t n = std::min(kChunk, bytes.size() - offset);
    const bool last = offset + n == bytes.size();
    ok = XML_Parse(r.parser, bytes.data() + offset, static_cast<int>(n),
                   last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
    offset += n;
  } while (ok && offset < bytes.size());

  if (r.failure) std::rethrow_exception(r.failure);
  if (r.tooDeep) return Outcome::tooDeep;
  if (r.entity) return Outcome::entity;
  return ok ? Outcome::complete : Outcome::malformed;
}

}  // namespace kelvo::xml
