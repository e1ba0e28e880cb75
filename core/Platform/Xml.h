// An event-driven XML reader (expat) for documents from outside, such as update feeds.
//
// It hands the start and end of every element and the character data between them to a
// handler, in document order. Namespace processing is off, so names arrive as written, prefix
// included ("sparkle:version"). Text inside CDATA sections is not handed on. Nothing outside
// the bytes is ever read: no external entity and no external DTD is loaded, parameter
// entities are never parsed, and expat bounds how far internal entities may amplify the
// input (a "billion laughs" document is refused). Elements nested deeper than `maxDepth` stop
// the reading. The caller caps the size of the input before handing it over.
//
// On the first error the reading stops; every event before it has been delivered, so the
// handler keeps what was complete. Text arrives as UTF-8 whatever the document's encoding.
//
// Pure function of its arguments; any number of readings may run at once on different
// threads, each with its own handler.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvo::xml {

inline constexpr int maxDepth = 512;

// The attributes of one start tag, as written; valid only during the call that receives them.
class Attributes {
 public:
  explicit Attributes(const char* const* pairs) : pairs_(pairs) {}
  // The value of the attribute named exactly `name`, or nothing.
  std::optional<std::string_view> value(std::string_view name) const;
  std::size_t size() const;
  std::string_view name(std::size_t i) const { return pairs_[2 * i]; }
  std::string_view valueAt(std::size_t i) const { return pairs_[2 * i + 1]; }

 private:
  const char* const* pairs_;  // name, value, name, value, ..., null
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual void startElement(std::string_view name, const Attributes& attributes) = 0;
  virtual void endElement(std::string_view name) = 0;
  // A piece of character data; one run of text may arrive in several pieces.
  virtual void characters(std::string_view text) = 0;
};

enum class Outcome {
  complete,   // the whole document was read
  malformed,  // not well-formed XML, cut short, or refused (entity amplification)
  tooDeep,    // an element nested deeper than maxDepth
  entity,     // with `Options::refuseEntities`: an entity declared, or one skipped unread
};

// What a reader other than a feed's needs: its own nesting cap, and the text of CDATA
// sections handed on as character data (as a property list's strings carry it).
// A reader may also refuse every entity the document declares (or refers to without a
// declaration it can read, such as one of an external DTD), rather than read the document
// without their text; and it may name the encoding of bytes it has already made UTF-8, which
// then holds whatever the document declares.
struct Options {
  int maxDepth = xml::maxDepth;
  bool cdataText = false;
  bool refuseEntities = false;
  bool utf8 = false;
};

// Reads `bytes` and calls `handler` for each event until the end or the first error.
Outcome parse(std::string_view bytes, Handler& handler);
Outcome parse(std::string_view bytes, Handler& handler, const Options& options);

}  // namespace kelvo::xml
