#include "AI/JSONValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "Platform/Utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvo {

namespace jsondetail {

// The containers of one parsed document, laid one after another in large blocks in the
// order the parser closes them, and freed with the document at once: a parsed document is
// read far more often than it is changed (it cannot be), and freeing a large one member by
// member cost about as much as reading it. Strings too long to sit inside their own object
// keep their memory; the pool lists them, so freeing visits those and nothing else.
class Pool {
 public:
  // A pool whose first block has room for about `bytes`; the pool lives at its start.
  static Pool* make(std::size_t bytes) {
    // A whole number of alignment units, as blocks filled from the end start there.
    const std::size_t size =
        (std::clamp(bytes, kSmallestBlock, kBlock) + kAlign - 1) & ~(kAlign - 1);
    char* block = static_cast<char*>(::operator new(size));
    auto* pool = new (block + sizeof(Chunk)) Pool(new (block) Chunk{nullptr});
    pool->cursor_ = block + sizeof(Chunk) + sizeof(Pool);
    pool->limit_ = block + size;
    pool->nextBlock_ = std::min(2 * size, kBlock);
    pool->downward_ = bytes <= kDownwardBelow;
    return pool;
  }
  static void free(Pool* pool) noexcept {
    for (std::string* s : pool->strings_) s->~basic_string();
    Chunk* chunk = pool->chunks_;
    pool->~Pool();
    while (chunk != nullptr) {
      Chunk* next = chunk->next;
      ::operator delete(chunk);
      chunk = next;
    }
  }

  // Room for `n` objects of type T. The parser closes the innermost containers first. A short
  // document fills its blocks from the end down, so that each container lies just before
  // those it holds and a reader going from the outside in (the writer, a lookup) moves forward
  // through memory. A long one fills them upward, so that a long list of records lies in
  // rising order, which matters more.
  template <typename T>
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= kAlign && sizeof(T) % kAlign == 0);
    const std::size_t bytes = n * sizeof(T);
    if (static_cast<std::size_t>(limit_ - cursor_) < bytes) return static_cast<T*>(grow(bytes));
    if (downward_) {
      limit_ -= bytes;
      return reinterpret_cast<T*>(limit_);
    }
    char* p = cursor_;
    cursor_ += bytes;
    return reinterpret_cast<T*>(p);
  }
  // A string in this pool's memory whose characters lie elsewhere, freed with the pool.
  void keep(std::string* s) { strings_.push_back(s); }

 private:
  // The head of each block; its size keeps what follows aligned.
  struct Chunk {
    Chunk* next;
  };
  static constexpr std::size_t kAlign = 8;  // of every value and member, and of a block's start + 8
  static constexpr std::size_t kSmallestBlock = 256;
  // The largest first block of a document filled from the end down.
  static constexpr std::size_t kDownwardBelow = 16 * 1024;
  // Below glibc's threshold for mapping a block on its own, so blocks come from the heap and
  // go back to it for the next document rather than being faulted in afresh each time.
  static constexpr std::size_t kBlock = 64 * 1024;
  static_assert(sizeof(Chunk) % kAlign == 0);

  explicit Pool(Chunk* first) noexcept : chunks_(first) {}
  ~Pool() = default;

  // Blocks double up to kBlock, so a short text that guessed its room too small costs
  // little more.
  void* grow(std::size_t bytes) {
    if (bytes > nextBlock_ / 4) {
      // A large container gets a block of its own; the current block keeps its room.
      char* block = static_cast<char*>(::operator new(sizeof(Chunk) + bytes));
      chunks_ = new (block) Chunk{chunks_};
      return block + sizeof(Chunk);
    }
    const std::size_t size = nextBlock_;
    nextBlock_ = std::min(2 * size, kBlock);
    char* block = static_cast<char*>(::operator new(size));
    chunks_ = new (block) Chunk{chunks_};
    cursor_ = block + sizeof(Chunk);
    limit_ = block + size;
    return downward_ ? (limit_ -= bytes) : std::exchange(cursor_, cursor_ + bytes);
  }

  Chunk* chunks_;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  std::size_t nextBlock_ = kBlock;
  bool downward_ = false;
  std::vector<std::string*> strings_;
};

}  // namespace jsondetail

using jsondetail::Pool;

struct JSONValue::Access {
  // Marks of a string.
  static constexpr std::uint8_t validUtf8 = 1;
  static constexpr std::uint8_t noEscapes = 2;  // no quote, backslash or control character
  // Mark of a member's value in a parsed object: its key needs no escape either.
  static constexpr std::uint8_t plainKey = 4;
  static_assert((plainKey & JSONValue::carriedMarks) == 0);
  static bool hasPlainKey(const JSONValue& v) noexcept { return (v.marks_ & plainKey) != 0; }
  static void markPlainKey(JSONValue& v) noexcept { v.marks_ |= plainKey; }

  // The string of `v` when its characters lie outside the string object (asked of where they
  // are, not of the length, so it holds whatever the library's inline capacity), or nullptr.
  static std::string* heapString(JSONValue& v) noexcept {
    return v.kind_ == Kind::string && !isInline(v.string_) ? &v.string_ : nullptr;
  }
  static bool isInline(const std::string& s) noexcept {
    const auto data = reinterpret_cast<std::uintptr_t>(s.data());
    const auto self = reinterpret_cast<std::uintptr_t>(&s);
    return data >= self && data < self + sizeof s;
  }
  // The parser's containers, whose elements its pool holds.
  static JSONValue lentArray(JSONValue* elements, std::size_t n) noexcept {
    Array a;
    static_cast<jsondetail::Run<JSONValue>&>(a) = jsondetail::Run<JSONValue>::lent(elements, n);
    return JSONValue(std::move(a));
  }
  static JSONValue lentObject(Object::value_type* members, std::size_t n) noexcept {
    Object o;
    o.members_ = jsondetail::Run<Object::value_type>::lent(members, n);
    return JSONValue(std::move(o));
  }
  // Makes `root`, the outermost container of a parsed text, the owner of its pool.
  static void adopt(JSONValue& root, Pool* pool) noexcept {
    if (root.kind_ == Kind::array) {
      root.array_.pool = pool;
    } else {
      root.object_.pool = pool;
    }
  }

  // A string read by the parser, always valid UTF-8.
  static JSONValue parsedString(std::string&& s, bool noEscape) noexcept {
    JSONValue v(std::move(s));
    v.marks_ = noEscape ? validUtf8 | noEscapes : validUtf8;
    return v;
  }
  static std::uint8_t textMarks(const JSONValue& v) noexcept { return v.marks_; }
  static const std::string& string(const JSONValue& v) noexcept { return v.string_; }
  static const Array& array(const JSONValue& v) noexcept { return v.array_.elements; }
  static const Object& object(const JSONValue& v) noexcept { return v.object_.members; }
  static double number(const JSONValue& v) noexcept { return v.number_; }
  static bool boolean(const JSONValue& v) noexcept { return v.bits_ != 0; }
};

namespace {

using Access = JSONValue::Access;

constexpr double twoTo53 = 9007199254740992.0;
constexpr double integerWriteLimit = 9e15;

using Byte = unsigned char;

// ---- scanning text -----------------------------------------------------------------------

// Bytes that end a run of plain string content: the quotation mark, the backslash and the
// control characters, which JSON does not allow unescaped.
constexpr struct SpecialTable {
  bool special[256] = {};
  constexpr SpecialTable() {
    for (int c = 0; c < 0x20; ++c) special[c] = true;
    special['"'] = special['\\'] = true;
  }
} kSpecial;

// The first byte in [p, end) that is special (see above), or `end`. Sets `sawHigh` when a
// byte of 0x80 or more was passed over, so the caller knows whether the run needs a UTF-8
// check; most runs are plain ASCII and are copied without one.
inline const Byte* findSpecial(const Byte* p, const Byte* end, bool& sawHigh) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, lastControl), x);  // x <= 0x1F
    __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)), control);
    unsigned specialMask = static_cast<unsigned>(_mm_movemask_epi8(special));
    unsigned highMask = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (specialMask != 0) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(specialMask));
      if ((highMask & ((1u << at) - 1)) != 0) sawHigh = true;
      return p + at;
    }
    if (highMask != 0) sawHigh = true;
    p += 16;
  }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The rest (most keys and short texts) eight bytes at a time, a short word padded with a
  // plain letter. Each test flags a byte by its high bit; a borrow can only flag bytes after
  // a true one, so the lowest flag is exact.
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  while (p < end) {
    std::size_t n = std::min<std::size_t>(8, static_cast<std::size_t>(end - p));
    std::uint64_t x = ones * 'a';
    std::memcpy(&x, p, n);
    std::uint64_t quote = x ^ (ones * '"');
    std::uint64_t backslash = x ^ (ones * '\\');
    std::uint64_t special =
        (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((x - ones * 0x20) & ~x)) &
        highs;
    std::uint64_t high = x & highs;
    if (special != 0) {
      unsigned at = static_cast<unsigned>(__builtin_ctzll(special)) / 8;
      if ((high & ((std::uint64_t{1} << (at * 8)) - 1)) != 0) sawHigh = true;
      return p + at;
    }
    if (high != 0) sawHigh = true;
    p += n;
  }
  return end;
#else
  for (; p < end; ++p) {
    if (kSpecial.special[*p]) return p;
    if (*p >= 0x80) sawHigh = true;
  }
  return end;
#endif
}

inline std::string_view view(const Byte* p, const Byte* end) {
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

// ---- parser ------------------------------------------------------------------------------

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

class Parser {
 public:
  explicit Parser(std::string_view text)
      : text_(text),
        p_(reinterpret_cast<const Byte*>(text.data())),
        end_(p_ + text.size()),
        frames_(scratch().frames),
        values_(scratch().values),
        members_(scratch().members) {}
  ~Parser() {
    // Left when the text was refused: the containers on the stacks lie in it, but freeing
    // them touches nothing.
    if (pool_ != nullptr) Pool::free(pool_);
    // Keep the stacks' room for the next text on this thread, unless a large text grew them.
    constexpr std::size_t keep = 4096;
    Scratch& s = scratch();
    s.frames.clear();
    s.values.clear();
    s.members.clear();
    if (s.values.capacity() > keep) std::vector<JSONValue>().swap(s.values);
    if (s.members.capacity() > keep) std::vector<JSONValue::Object::value_type>().swap(s.members);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  std::optional<JSONValue> run();

  // Why the last run refused the text, and the byte offset where it stopped; empty after a
  // success.
  const char* error() const { return error_; }
  std::size_t errorOffset() const { return errorOffset_; }

 private:
  std::nullopt_t fail(const char* reason) {
    error_ = reason;
    errorOffset_ =
        static_cast<std::size_t>(std::min(p_, end_) - reinterpret_cast<const Byte*>(text_.data()));
    return std::nullopt;
  }
  // One open array or object. Elements of open arrays wait on `values_`, members of open
  // objects on `members_`, from `start` on, so that each is made once at its full size.
  struct Frame {
    bool isObject;
    std::size_t start;
  };

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }
  // `plain` tells whether the text read needs no escape when written.
  bool parseString(std::string& out, bool& plain);
  bool parseEscapedString(std::string& out, bool& plain);
  bool parseNumber(double& out);
  bool parseHex4(std::uint32_t& out);
  // Reads `"key" :` into the innermost frame.
  bool parseKey();
  // Hands a finished value to the innermost open container, or makes it the result.
  void emit(JSONValue&& value);
  // Closes the innermost container and hands it on.
  void close();

  // The stacks of one thread, reused from text to text so that a short line costs no
  // allocation beyond its own values. Parsing calls out to nothing, so one parse at a time
  // runs on a thread.
  struct Scratch {
    std::vector<Frame> frames;
    std::vector<JSONValue> values;
    // In an open object, the member being read is the last one, its value still null.
    std::vector<JSONValue::Object::value_type> members;
  };
  static Scratch& scratch() {
    thread_local Scratch s;
    return s;
  }

  Pool& pool() {
    // A value takes 40 bytes and a member 72, against one to a few dozen bytes of text.
    if (pool_ == nullptr) pool_ = Pool::make(text_.size() * 6);
    return *pool_;
  }

  std::string_view text_;
  const Byte* p_;
  const Byte* end_;
  Pool* pool_ = nullptr;
  std::vector<Frame>& frames_;
  std::vector<JSONValue>& values_;
  std::vector<JSONValue::Object::value_type>& members_;
  std::optional<JSONValue> root_;
  const char* error_ = nullptr;
  std::size_t errorOffset_ = 0;
  const char* keyError_ = "";
};

bool Parser::parseHex4(std::uint32_t& out) {
  if (end_ - p_ < 4) return false;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    Byte c = p_[i];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v |= c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v |= c - 'A' + 10;
    } else {
      return false;
    }
  }
  p_ += 4;
  out = v;
  return true;
}

// At the opening quote. Most strings have no escape and end in the first run: they are
// checked and copied at once.
bool Parser::parseString(std::string& out, bool& plain) {
  const Byte* start = p_ + 1;
  bool sawHigh = false;
  const Byte* stop = findSpecial(start, end_, sawHigh);
  if (stop < end_ && *stop == '"' &&
      (!sawHigh ||
       utf8::validPrefixLength(view(start, stop)) == static_cast<std::size_t>(stop - start))) {
    out.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start));
    p_ = stop + 1;
    plain = true;
    return true;
  }
  p_ = start;
  out.clear();
  plain = true;
  return parseEscapedString(out, plain);
}

// Inside a string, past the opening quote: runs of plain text (ill-formed UTF-8 replaced by
// U+FFFD) between escapes, up to the closing quote.
bool Parser::parseEscapedString(std::string& out, bool& plain) {
  for (;;) {
    bool sawHigh = false;
    const Byte* stop = findSpecial(p_, end_, sawHigh);
    if (sawHigh) {
      utf8::appendRepaired(out, view(p_, stop));
    } else {
      out.append(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(stop - p_));
    }
    p_ = stop;
    if (p_ >= end_) return false;
    Byte c = *p_++;
    if (c == '"') return true;
    if (c < 0x20) return false;
    // A backslash. All escapes but these three give a byte that is escaped again when written.
    if (p_ >= end_) return false;
    c = *p_++;
    if (c != '/' && c != 'u') plain = false;
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        std::uint32_t cp;
        if (!parseHex4(cp)) return false;
        if (cp < 0x20 || cp == '"' || cp == '\\') plain = false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate counts only when a low one follows at once; otherwise it is
          // replaced and whatever follows is read on its own.
          if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            const Byte* save = p_;
            p_ += 2;
            std::uint32_t low;
            if (!parseHex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              utf8::append(out,
                           static_cast<char32_t>(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00)));
              break;
            }
            p_ = save;
          }
          out.append(utf8::replacementBytes);
        } else {
          utf8::append(out, static_cast<char32_t>(cp));  // a lone low surrogate gives U+FFFD
        }
        break;
      }
      default:
        return false;
    }
  }
}

// RFC 8259 number grammar; a value beyond the range of a double is refused, one too small to
// be told from zero becomes zero. Both roads give the correctly rounded double.
bool Parser::parseNumber(double& out) {
  const Byte* start = p_;
  bool negative = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
  }
  if (p_ >= end_) return false;
  // Up to 19 significant digits fit in the mantissa; `scale` is the power of ten it is
  // multiplied by.
  std::uint64_t mantissa = 0;
  int significant = 0;
  std::int64_t scale = 0;
  bool exact = true;
  auto digit = [&](unsigned d, bool fraction) {
    if (mantissa == 0 && d == 0) {
      if (fraction) --scale;
      return;
    }
    if (significant < 19) {
      mantissa = mantissa * 10 + d;
      ++significant;
      if (fraction) --scale;
    } else {
      exact = false;
    }
  };
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ >= '1' && *p_ <= '9') {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') digit(*p_++ - '0', false);
  } else {
    return false;
  }
  bool simple = true;
  if (p_ < end_ && *p_ == '.') {
    simple = false;
    ++p_;
    const Byte* fracStart = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') digit(*p_++ - '0', true);
    if (p_ == fracStart) return false;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    simple = false;
    ++p_;
    bool expNegative = false;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) expNegative = *p_++ == '-';
    const Byte* expStart = p_;
    std::int64_t exponent = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
      ++p_;
    }
    if (p_ == expStart) return false;
    scale += expNegative ? -exponent : exponent;
  }
  if (simple && exact && significant <= 15) {
    out = negative ? -static_cast<double>(mantissa) : static_cast<double>(mantissa);
    return true;
  }
  // A mantissa and a power of ten that are both exact as doubles: one rounding, the right one.
  if (exact && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    double m = static_cast<double>(mantissa);
    double v = scale < 0 ? m / kExactPowersOfTen[-scale] : m * kExactPowersOfTen[scale];
    out = negative ? -v : v;
    return true;
  }
  const char* first = reinterpret_cast<const char*>(start);
  const char* last = reinterpret_cast<const char*>(p_);
  auto [ptr, ec] = std::from_chars(first, last, out);
  if (ec == std::errc() && ptr == last) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: tell an overflow (refused) from an underflow (zero) by the decimal
  // exponent of the first significant digit.
  std::int64_t exponent = 0;
  const char* q = first + (negative ? 1 : 0);
  std::int64_t position = 0;  // digits before the decimal point seen so far
  bool seenPoint = false, found = false;
  std::int64_t leading = 0;
  for (; q < last && *q != 'e' && *q != 'E'; ++q) {
    if (*q == '.') {
      seenPoint = true;
      continue;
    }
    if (!found && *q != '0') {
      found = true;
      leading = seenPoint ? -(position + 1) : 0;
    }
    if (!seenPoint && found) ++leading;
    if (seenPoint) ++position;
  }
  if (q < last) {
    ++q;
    bool expNegative = false;
    if (*q == '+' || *q == '-') expNegative = *q++ == '-';
    for (; q < last; ++q) {
      if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  if (leading + exponent <= 0) {
    out = negative ? -0.0 : 0.0;
    return true;
  }
  return false;
}

bool Parser::parseKey() {
  skipSpace();
  keyError_ = "Expected a string key";
  if (p_ >= end_ || *p_ != '"') return false;
  members_.emplace_back();
  bool plain;
  keyError_ = "Invalid string";
  if (!parseString(members_.back().first, plain)) return false;
  // Kept on the value's place until the value comes (see emit).
  if (plain) Access::markPlainKey(members_.back().second);
  skipSpace();
  keyError_ = "Expected ':'";
  if (p_ >= end_ || *p_ != ':') return false;
  ++p_;
  skipSpace();
  return true;
}

void Parser::emit(JSONValue&& value) {
  if (frames_.empty()) {
    root_.emplace(std::move(value));
    return;
  }
  if (frames_.back().isObject) {
    JSONValue& slot = members_.back().second;
    const bool plainKey = Access::hasPlainKey(slot);
    slot = std::move(value);
    if (plainKey) Access::markPlainKey(slot);
  } else {
    values_.push_back(std::move(value));
  }
}

// Keys in byte order, as std::string orders them, without a library call: most keys differ
// within their first bytes.
inline int compareKeys(const std::string& a, const std::string& b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  const auto* x = reinterpret_cast<const Byte*>(a.data());
  const auto* y = reinterpret_cast<const Byte*>(b.data());
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void Parser::close() {
  const Frame top = frames_.back();
  frames_.pop_back();
  if (top.isObject) {
    using Member = JSONValue::Object::value_type;
    Member* read = members_.data() + top.start;
    const std::size_t n = members_.size() - top.start;
    // The members in key order, of equal keys the last one read (what Object::fromPairs
    // does), each moved once into a vector of its exact size: the order is found on indices.
    std::uint32_t fewIndices[32];
    std::vector<std::uint32_t> manyIndices;
    std::uint32_t* order = fewIndices;
    std::size_t kept = n;
    bool ascending = true;
    for (std::size_t i = 1; i < n && ascending; ++i) {
      ascending = compareKeys(read[i - 1].first, read[i].first) < 0;
    }
    if (!ascending) {
      if (n > std::size(fewIndices)) {
        manyIndices.resize(n);
        order = manyIndices.data();
      }
      for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
      auto less = [read](std::uint32_t a, std::uint32_t b) {
        return compareKeys(read[a].first, read[b].first) < 0;
      };
      if (n <= std::size(fewIndices)) {
        for (std::size_t i = 1; i < n; ++i) {
          const std::uint32_t moving = order[i];
          std::size_t j = i;
          for (; j > 0 && less(moving, order[j - 1]); --j) order[j] = order[j - 1];
          order[j] = moving;
        }
      } else {
        std::stable_sort(order, order + n, less);
      }
      // Of each run of equal keys, only the last stays.
      std::size_t out = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 < n && read[order[i + 1]].first == read[order[i]].first) continue;
        order[out++] = order[i];
      }
      kept = out;
    }
    Member* placed = kept == 0 ? nullptr : pool().allocate<Member>(kept);
    for (std::size_t i = 0; i < kept; ++i) {
      Member& from = read[ascending ? i : order[i]];
      const bool plainKey = Access::hasPlainKey(from.second);
      Member* m = new (placed + i) Member(std::move(from));
      if (plainKey) Access::markPlainKey(m->second);
      if (!Access::isInline(m->first)) pool_->keep(&m->first);
      if (std::string* s = Access::heapString(m->second)) pool_->keep(s);
    }
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(top.start), members_.end());
    emit(Access::lentObject(placed, kept));
  } else {
    JSONValue* read = values_.data() + top.start;
    const std::size_t n = values_.size() - top.start;
    JSONValue* placed = n == 0 ? nullptr : pool().allocate<JSONValue>(n);
    for (std::size_t i = 0; i < n; ++i) {
      JSONValue* e = new (placed + i) JSONValue(std::move(read[i]));
      if (std::string* s = Access::heapString(*e)) pool_->keep(s);
    }
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(top.start), values_.end());
    emit(Access::lentArray(placed, n));
  }
}

std::optional<JSONValue> Parser::run() {
  skipSpace();
  for (;;) {
    // One value, or the start of a container.
    if (p_ >= end_) return fail("Unexpected end of text");
    switch (*p_) {
      case '{':
      case '[': {
        if (frames_.size() >= static_cast<std::size_t>(JSONValue::maxDepth))
          return fail("Nested too deeply");
        bool isObject = *p_ == '{';
        ++p_;
        frames_.push_back(Frame{isObject, isObject ? members_.size() : values_.size()});
        skipSpace();
        if (p_ >= end_) return fail("Unexpected end of text");
        if (*p_ == (isObject ? '}' : ']')) {
          ++p_;
          close();
          break;
        }
        if (isObject && !parseKey()) return fail(keyError_);
        continue;  // read the first element
      }
      case '"': {
        std::string s;
        bool plain;
        if (!parseString(s, plain)) return fail("Invalid string");
        emit(Access::parsedString(std::move(s), plain));
        break;
      }
      case 't':
        if (!literal("true", 4)) return fail("Invalid value");
        emit(JSONValue(true));
        break;
      case 'f':
        if (!literal("false", 5)) return fail("Invalid value");
        emit(JSONValue(false));
        break;
      case 'n':
        if (!literal("null", 4)) return fail("Invalid value");
        emit(JSONValue(nullptr));
        break;
      default: {
        const Byte* start = p_;
        double d;
        if (!parseNumber(d)) return fail(start == p_ ? "Invalid value" : "Invalid number");
        emit(JSONValue(d));
        break;
      }
    }

    // After a value: the next element, or the end of as many containers as close here.
    for (;;) {
      skipSpace();
      if (frames_.empty()) {
        if (p_ != end_) return fail("Garbage after the value");
        if (pool_ != nullptr) Access::adopt(*root_, std::exchange(pool_, nullptr));
        return std::move(root_);
      }
      if (p_ >= end_) return fail("Unexpected end of text");
      bool isObject = frames_.back().isObject;
      if (*p_ == ',') {
        ++p_;
        if (isObject && !parseKey()) return fail(keyError_);
        skipSpace();
        break;  // read the next element
      }
      if (*p_ != (isObject ? '}' : ']'))
        return fail(isObject ? "Expected ',' or '}'" : "Expected ',' or ']'");
      ++p_;
      close();
    }
  }
}

// ---- writer ------------------------------------------------------------------------------

#if defined(__SIZEOF_INT128__)
using U128 = unsigned __int128;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `value` (below 10^8) as exactly eight digits.
inline void writeEightDigits(char* out, std::uint32_t value) {
  const std::uint32_t high = value / 10000;
  const std::uint32_t low = value % 10000;
  std::memcpy(out, kDigitPairs + 2 * (high / 100), 2);
  std::memcpy(out + 2, kDigitPairs + 2 * (high % 100), 2);
  std::memcpy(out + 4, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(out + 6, kDigitPairs + 2 * (low % 100), 2);
}

constexpr struct PowersOfTen128 {
  U128 value[22] = {};
  constexpr PowersOfTen128() {
    value[0] = 1;
    for (int i = 1; i < 22; ++i) value[i] = value[i - 1] * 10;
  }
} kPowersOfTen128;

// The text std::to_chars(first, last, d) gives (the shortest digits that read back as `d`,
// of those the nearest to it, a tie going to the even one; fixed or scientific notation,
// whichever is shorter, fixed on a tie), for 2^-16 <= |d| < 2^53, where exact arithmetic on
// 128-bit integers is enough; nullptr for other values. Most numbers that are not whole fall
// in that range, and the general algorithm costs several times more.
char* writeShortest(double d, char* out) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int e2 = biased - 1023;  // |d| is in [2^e2, 2^(e2+1))
  if (biased == 0 || e2 < -16 || e2 > 52) return nullptr;
  const std::uint64_t m = fraction | (std::uint64_t{1} << 52);
  // |d| = 4m / 2^shift; its neighbours are 2 (below a power of two: 1) units of 4m away, and
  // the numbers that read back as d lie between the midpoints.
  const int shift = 54 - e2;  // 2 ... 70
  // Scaled by 10^k, |d| has 17 digits or 18 before the point: the digits that matter are all
  // whole.
  const int k = 16 - ((e2 * 78913) >> 18);  // 16 - floor(e2 * log10(2)), 1 ... 21
  const U128 scale = kPowersOfTen128.value[k];
  const U128 mask = (U128{1} << shift) - 1;
  const U128 x = static_cast<U128>(4 * m) * scale;
  const U128 upper = static_cast<U128>(4 * m + 2) * scale;
  const U128 lower = static_cast<U128>(4 * m - (fraction == 0 && biased > 1 ? 1 : 2)) * scale;
  // Reading rounds to even, so an even mantissa owns the midpoints.
  const bool inclusive = (m & 1) == 0;
  const auto whole = static_cast<std::uint64_t>(x >> shift);
  const U128 rest = x & mask;
  const auto upperWhole = static_cast<std::uint64_t>(upper >> shift);
  const auto lowerWhole = static_cast<std::uint64_t>(lower >> shift);
  const bool upperExact = (upper & mask) == 0;
  const bool lowerExact = (lower & mask) == 0;
  // The whole numbers that read back as d: [low, high].
  const std::uint64_t low = inclusive && lowerExact ? lowerWhole : lowerWhole + 1;
  const std::uint64_t high = !inclusive && upperExact ? upperWhole - 1 : upperWhole;
  // The largest power of ten 10^t with a multiple in [low, high] gives the fewest digits.
  int t = 0;
  std::uint64_t unit = 1;
  std::uint64_t below = whole;  // d's whole part in units of 10^t
  for (std::uint64_t h = high, l = low - 1; h / 10 > l / 10; h /= 10, l /= 10) {
    ++t;
    unit *= 10;
    below /= 10;
  }
  // Of the multiples of 10^t on either side of d, the nearest one that is in range.
  const std::uint64_t remainder = whole - below * unit;
  int side;  // of d against the midpoint between the two multiples
  if (t == 0) {
    const U128 twice = rest << 1;
    const U128 denominator = U128{1} << shift;
    side = twice < denominator ? -1 : twice == denominator ? 0 : 1;
  } else {
    side = 2 * remainder < unit ? -1 : 2 * remainder > unit ? 1 : rest == 0 ? 0 : 1;
  }
  bool up = side > 0 || (side == 0 && (below & 1) != 0);
  if (up ? (below + 1) * unit > high : below * unit < low) up = !up;
  std::uint64_t digits = up ? below + 1 : below;
  while (digits % 10 == 0) {
    digits /= 10;
    ++t;
  }

  // At most 18 digits: three blocks of 2, 8 and 8, whose pairs of digits are independent.
  char block[18];
  const auto top = static_cast<std::uint32_t>(digits / 10000000000000000ULL);
  const auto rest16 = digits % 10000000000000000ULL;
  std::memcpy(block, kDigitPairs + 2 * top, 2);
  writeEightDigits(block + 2, static_cast<std::uint32_t>(rest16 / 100000000));
  writeEightDigits(block + 10, static_cast<std::uint32_t>(rest16 % 100000000));
  int n = 18;
  while (block[18 - n] == '0') --n;
  const char* text = block + 18 - n;
  const int exponent = n - 1 + t - k;  // of the first digit
  const int scientificLength =
      n + (n > 1 ? 1 : 0) + 2 + (exponent <= -100 || exponent >= 100 ? 3 : 2);
  const int fixedLength =
      exponent < 0 ? n + 1 - exponent : (n <= exponent + 1 ? exponent + 1 : n + 1);
  if (d < 0) *out++ = '-';
  if (fixedLength <= scientificLength) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = -1; i > exponent; --i) *out++ = '0';
      std::memcpy(out, text, static_cast<std::size_t>(n));
      return out + n;
    }
    if (n <= exponent + 1) {
      std::memcpy(out, text, static_cast<std::size_t>(n));
      out += n;
      for (int i = n; i <= exponent; ++i) *out++ = '0';
      return out;
    }
    std::memcpy(out, text, static_cast<std::size_t>(exponent + 1));
    out += exponent + 1;
    *out++ = '.';
    std::memcpy(out, text + exponent + 1, static_cast<std::size_t>(n - exponent - 1));
    return out + (n - exponent - 1);
  }
  *out++ = text[0];
  if (n > 1) {
    *out++ = '.';
    std::memcpy(out, text + 1, static_cast<std::size_t>(n - 1));
    out += n - 1;
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}
#else
char* writeShortest(double, char*) {
  return nullptr;
}
#endif

// Writes into fixed-size chunks and makes the result once, at its exact size. Growing one
// buffer instead would copy and zero it again at every step and touch fresh pages each time;
// the first chunk of each thread is kept, so a short text costs one allocation.
class Writer {
 public:
  // `spacedColon` writes " : " between a key and its value when pretty.
  explicit Writer(bool pretty, bool spacedColon = false)
      : pretty_(pretty), spacedColon_(spacedColon) {
    thread_local std::unique_ptr<char[]> threadChunk;
    if (!threadChunk) threadChunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
    begin_ = cursor_ = threadChunk.get();
    limit_ = begin_ + kChunkSize;
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // False when a non-finite number was met.
  bool write(const JSONValue& v, int level);
  // An element or member: numbers and strings, most of them, without the call and dispatch
  // of write().
  bool writeInner(const JSONValue& v, int level) {
    if (v.kind() == JSONValue::Kind::number) return writeNumber(Access::number(v));
    if (v.kind() == JSONValue::Kind::string && (Access::textMarks(v) & Access::noEscapes)) {
      writePlainString(Access::string(v));
      return true;
    }
    return write(v, level);
  }
  std::string take();

 private:
  static constexpr std::size_t kChunkSize = 64 * 1024;
  // Largest piece written with `room` and a bare cursor.
  static constexpr std::size_t kMaxPiece = 64;

  void room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - cursor_) < n) nextChunk();
  }
  void nextChunk() {
    filled_.emplace_back(begin_, static_cast<std::size_t>(cursor_ - begin_));
    extra_.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
    begin_ = cursor_ = extra_.back().get();
    limit_ = begin_ + kChunkSize;
  }
  void put(char c) {
    room(1);
    *cursor_++ = c;
  }
  // Any length, across chunks. Most pieces are keys and short words: those up to 16 bytes
  // are moved as two overlapping words, without a call.
  void copy(const void* bytes, std::size_t n) {
    const char* from = static_cast<const char*>(bytes);
    if (n <= 16 && static_cast<std::size_t>(limit_ - cursor_) >= 16) {
      if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(cursor_, &head, 8);
        std::memcpy(cursor_ + n - 8, &tail, 8);
      } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(cursor_, &head, 4);
        std::memcpy(cursor_ + n - 4, &tail, 4);
      } else {
        for (std::size_t i = 0; i < n; ++i) cursor_[i] = from[i];
      }
      cursor_ += n;
      return;
    }
    for (;;) {
      std::size_t free = static_cast<std::size_t>(limit_ - cursor_);
      if (n <= free) {
        std::memcpy(cursor_, from, n);
        cursor_ += n;
        return;
      }
      std::memcpy(cursor_, from, free);
      cursor_ += free;
      from += free;
      n -= free;
      nextChunk();
    }
  }
  void newline(int level) {
    put('\n');
    for (std::size_t n = static_cast<std::size_t>(level) * 2; n > 0;) {
      room(1);
      std::size_t k = std::min(n, static_cast<std::size_t>(limit_ - cursor_));
      std::memset(cursor_, ' ', k);
      cursor_ += k;
      n -= k;
    }
  }
  // `validUtf8` when the text is known to be valid UTF-8, which spares the check.
  void writeString(std::string_view s, bool validUtf8 = false);
  // A string known to need no escape and to be valid UTF-8: copied as it is.
  void writePlainString(const std::string& s) {
    std::size_t n = s.size();
    if (static_cast<std::size_t>(limit_ - cursor_) >= n + 2) {
      *cursor_++ = '"';
      std::memcpy(cursor_, s.data(), n);
      cursor_ += n;
      *cursor_++ = '"';
      return;
    }
    put('"');
    copy(s.data(), n);
    put('"');
  }
  // A key: most are short plain ASCII, written with one check of room and no call.
  void writeKey(std::string_view key) {
    const auto* p = reinterpret_cast<const Byte*>(key.data());
    const auto* end = p + key.size();
    bool sawHigh = false;
    if (key.size() <= 16 && static_cast<std::size_t>(limit_ - cursor_) >= 16 + 2 &&
        findSpecial(p, end, sawHigh) == end && !sawHigh) {
      *cursor_++ = '"';
      copy(p, key.size());
      *cursor_++ = '"';
      return;
    }
    writeString(key);
  }
  bool writeNumber(double d);

  bool pretty_;
  bool spacedColon_;
  char* begin_;
  char* cursor_;
  char* limit_;
  std::vector<std::pair<const char*, std::size_t>> filled_;
  std::vector<std::unique_ptr<char[]>> extra_;
};

std::string Writer::take() {
  std::size_t size = static_cast<std::size_t>(cursor_ - begin_);
  for (const auto& [data, used] : filled_) size += used;
  std::string out;
  out.reserve(size);
  for (const auto& [data, used] : filled_) out.append(data, used);
  out.append(begin_, static_cast<std::size_t>(cursor_ - begin_));
  return out;
}

void Writer::writeString(std::string_view s, bool validUtf8) {
  static const char hex[] = "0123456789abcdef";
  const Byte* p = reinterpret_cast<const Byte*>(s.data());
  const Byte* end = p + s.size();
  put('"');
  for (;;) {
    bool sawHigh = false;
    const Byte* stop = findSpecial(p, end, sawHigh);
    if (!sawHigh || validUtf8) {
      copy(p, static_cast<std::size_t>(stop - p));
    } else {
      // Text built in code may hold stray bytes; the output stays valid UTF-8.
      while (p < stop) {
        std::size_t valid = utf8::validPrefixLength(view(p, stop));
        copy(p, valid);
        p += valid;
        if (p >= stop) break;
        char32_t ignored;
        p += -utf8::decode(p, stop, ignored);
        copy(utf8::replacementBytes.data(), utf8::replacementBytes.size());
      }
    }
    p = stop;
    if (p >= end) break;
    Byte c = *p++;
    room(6);
    switch (c) {
      case '"':
        std::memcpy(cursor_, "\\\"", 2);
        cursor_ += 2;
        break;
      case '\\':
        std::memcpy(cursor_, "\\\\", 2);
        cursor_ += 2;
        break;
      case '\n':
        std::memcpy(cursor_, "\\n", 2);
        cursor_ += 2;
        break;
      case '\r':
        std::memcpy(cursor_, "\\r", 2);
        cursor_ += 2;
        break;
      case '\t':
        std::memcpy(cursor_, "\\t", 2);
        cursor_ += 2;
        break;
      case '\b':
        std::memcpy(cursor_, "\\b", 2);
        cursor_ += 2;
        break;
      case '\f':
        std::memcpy(cursor_, "\\f", 2);
        cursor_ += 2;
        break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        std::memcpy(cursor_, escape, 6);
        cursor_ += 6;
      }
    }
  }
  put('"');
}

bool Writer::writeNumber(double d) {
  if (!std::isfinite(d)) return false;
  static_assert(kMaxPiece >= 32, "room for any number");
  room(32);
  if (std::fabs(d) < integerWriteLimit && static_cast<double>(static_cast<std::int64_t>(d)) == d) {
    cursor_ = std::to_chars(cursor_, limit_, static_cast<std::int64_t>(d)).ptr;
  } else if (char* end = writeShortest(d, cursor_)) {
    cursor_ = end;
  } else {
    cursor_ = std::to_chars(cursor_, limit_, d).ptr;
  }
  return true;
}

bool Writer::write(const JSONValue& v, int level) {
  switch (v.kind()) {
    case JSONValue::Kind::null:
      copy("null", 4);
      return true;
    case JSONValue::Kind::boolean:
      if (Access::boolean(v)) {
        copy("true", 4);
      } else {
        copy("false", 5);
      }
      return true;
    case JSONValue::Kind::number:
      return writeNumber(Access::number(v));
    case JSONValue::Kind::string:
      if (std::uint8_t marks = Access::textMarks(v); marks & Access::noEscapes) {
        writePlainString(Access::string(v));
      } else {
        writeString(Access::string(v), marks & Access::validUtf8);
      }
      return true;
    case JSONValue::Kind::array: {
      const auto& a = Access::array(v);
      put('[');
      bool first = true;
      for (const auto& e : a) {
        if (!first) put(',');
        first = false;
        if (pretty_) newline(level + 1);
        if (!writeInner(e, level + 1)) return false;
      }
      if (pretty_ && !a.empty()) newline(level);
      put(']');
      return true;
    }
    case JSONValue::Kind::object: {
      const auto& o = Access::object(v);
      put('{');
      bool first = true;
      for (const auto& [key, member] : o) {
        if (!first) put(',');
        first = false;
        if (pretty_) newline(level + 1);
        if (Access::hasPlainKey(member)) {
          writePlainString(key);
        } else {
          writeKey(key);
        }
        if (pretty_ && spacedColon_) {
          copy(" : ", 3);
        } else if (pretty_) {
          copy(": ", 2);
        } else {
          put(':');
        }
        if (!writeInner(member, level + 1)) return false;
      }
      if (pretty_ && !o.empty()) newline(level);
      put('}');
      return true;
    }
  }
  return false;
}

std::string writeValue(const JSONValue& v, bool pretty, bool spacedColon = false) {
  Writer w(pretty, spacedColon);
  if (!w.write(v, 0)) return "null";
  return w.take();
}

}  // namespace

JSONValue JSONValue::array(std::initializer_list<JSONValue> elements) {
  return JSONValue(Array(elements));
}

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string_view, JSONValue>> members) {
  std::vector<Object::value_type> pairs;
  pairs.reserve(members.size());
  for (const auto& [key, value] : members) pairs.emplace_back(std::string(key), value);
  return JSONValue(Object::fromPairs(std::move(pairs)));
}

JSONValue::Object JSONValue::Object::fromPairs(std::vector<value_type> pairs) {
  auto less = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  Object o;
  // Texts written by a program usually list keys in ascending order already.
  auto take = [&o](std::vector<value_type>& from) {
    o.members_ = jsondetail::Run<value_type>(std::make_move_iterator(from.begin()),
                                             std::make_move_iterator(from.end()));
  };
  if (std::adjacent_find(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return !(a.first < b.first);
      }) == pairs.end()) {
    take(pairs);
    return o;
  }
  if (pairs.size() <= 32) {
    // Insertion sort: stable, without the buffer std::stable_sort takes.
    for (std::size_t i = 1; i < pairs.size(); ++i) {
      std::size_t j = i;
      if (!less(pairs[j], pairs[j - 1])) continue;
      value_type moving = std::move(pairs[j]);
      do {
        pairs[j] = std::move(pairs[j - 1]);
        --j;
      } while (j > 0 && less(moving, pairs[j - 1]));
      pairs[j] = std::move(moving);
    }
  } else {
    std::stable_sort(pairs.begin(), pairs.end(), less);
  }
  // Of each run of equal keys, keep the last.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i + 1 < pairs.size() && pairs[i + 1].first == pairs[i].first) continue;
    if (kept != i) pairs[kept] = std::move(pairs[i]);
    ++kept;
  }
  pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(kept), pairs.end());
  take(pairs);
  return o;
}

const JSONValue& JSONValue::Object::at(std::string_view key) const {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("JSON object has no such key");
  return it->second;
}

std::optional<std::int64_t> JSONValue::intValue() const noexcept {
  if (kind_ != Kind::number || !std::isfinite(number_) || std::fabs(number_) > twoTo53) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(std::trunc(number_));
}

void JSONValue::release() noexcept {
  switch (kind_) {
    case Kind::string:
      string_.~basic_string();
      break;
    case Kind::array: {
      Pool* pool = array_.pool;
      array_.~HeldArray();
      if (pool != nullptr) Pool::free(pool);
      break;
    }
    case Kind::object: {
      Pool* pool = object_.pool;
      object_.~HeldObject();
      if (pool != nullptr) Pool::free(pool);
      break;
    }
    default:
      break;
  }
}

// A copy owns all its memory, whatever the original lies in.
void JSONValue::copyFrom(const JSONValue& other) {
  switch (other.kind_) {
    case Kind::string:
      new (&string_) std::string(other.string_);
      break;
    case Kind::array:
      new (&array_) HeldArray{other.array_.elements, nullptr};
      break;
    case Kind::object:
      new (&object_) HeldObject{other.object_.members, nullptr};
      break;
    default:
      bits_ = other.bits_;
      break;
  }
}

// Leaves `other` null rather than an emptied string or container, so that freeing it (as a
// container does with the elements it has moved elsewhere) costs nothing. A document's root
// hands on its pool.
void JSONValue::moveFrom(JSONValue&& other) noexcept {
  switch (other.kind_) {
    case Kind::string:
      new (&string_) std::string(std::move(other.string_));
      break;
    case Kind::array:
      new (&array_)
          HeldArray{std::move(other.array_.elements), std::exchange(other.array_.pool, nullptr)};
      break;
    case Kind::object:
      new (&object_)
          HeldObject{std::move(other.object_.members), std::exchange(other.object_.pool, nullptr)};
      break;
    default:
      bits_ = other.bits_;
      return;
  }
  other.release();
  other.kind_ = Kind::null;
  other.marks_ = 0;
  other.bits_ = 0;
}

bool JSONValue::operator==(const JSONValue& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return (bits_ != 0) == (other.bits_ != 0);
    case Kind::number:
      return number_ == other.number_;
    case Kind::string:
      return string_ == other.string_;
    case Kind::array:
      return array_.elements == other.array_.elements;
    case Kind::object:
      return object_.members == other.object_.members;
  }
  return false;
}

const JSONValue* JSONValue::operator[](std::string_view key) const noexcept {
  const Object* o = objectValue();
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

const std::string* stringMember(const JSONValue* object, std::string_view key) noexcept {
  const JSONValue* member = object == nullptr ? nullptr : (*object)[key];
  return member == nullptr ? nullptr : member->stringValue();
}

std::optional<JSONValue> JSONValue::parse(std::string_view text) {
  return Parser(text).run();
}

std::optional<JSONValue> JSONValue::parse(std::string_view text, ParseError& error) {
  Parser parser(text);
  std::optional<JSONValue> value = parser.run();
  if (value) {
    error = ParseError{};
  } else {
    error.reason = parser.error() != nullptr ? parser.error() : "Invalid JSON";
    error.offset = parser.errorOffset();
  }
  return value;
}

std::string JSONValue::ParseError::description() const {
  return reason + " around byte " + std::to_string(offset);
}

std::string JSONValue::encoded() const {
  return writeValue(*this, false);
}

std::string JSONValue::prettyString(PrettyOptions options) const {
  return writeValue(*this, true, options.spaceBeforeColon);
}

}  // namespace kelvo
