// JSONValue: the one in-memory form of an arbitrary JSON document.
//
// It is what the MCP server reads every line into and builds every reply from, what tool
// arguments, schemas and results are, and what bridge requests and replies carry. It is a
// plain value: copies are independent, and a value may be read from many threads at once
// (nothing in it changes behind the caller's back).
//
// Six cases: null, bool, number (always a double; there is no integer case), string,
// array and object. An object keeps no member order; keys are unique, compared byte for
// byte, and written in ascending byte order. Equality is structural, numbers compare as
// doubles (1 == 1.0, 0 == -0, NaN equals nothing).
//
// Parsing never throws: it gives std::nullopt for anything that is not exactly one JSON
// document (RFC 8259), for nesting deeper than `maxDepth`, and for numbers beyond the range
// of a double. Inside strings, invalid UTF-8 and lone surrogate escapes become U+FFFD, so
// every parsed text is valid UTF-8. Writing never throws: a value that holds a NaN or an
// infinity anywhere is written as "null" as a whole.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo {

namespace jsondetail {

// The memory of one parsed document (see JSONValue.cpp): its containers, and a list of the
// strings in them that hold memory of their own.
class Pool;

// Elements in one buffer, like a vector. A run either owns its buffer (containers built in
// code, and every copy) or is lent by a parsed document's pool, where its elements stay until
// the document is freed, all at once and without a visit of each. Values hand out only const
// access to their containers, so a lent run is only ever read; should one be changed anyway,
// it first becomes an owned copy.
template <typename T>
class Run {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  Run() noexcept = default;
  Run(std::initializer_list<T> elements) { appendCopies(elements.begin(), elements.size()); }
  template <std::input_iterator It>
  Run(It first, It last) {
    if constexpr (std::forward_iterator<It>)
      reserve(static_cast<size_type>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }
  Run(size_type n, const T& value) {
    reserve(n);
    for (size_type i = 0; i < n; ++i) emplace_back(value);
  }
  Run(const Run& other) { appendCopies(other.data_, other.size_); }
  Run(Run&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  Run& operator=(const Run& other) {
    if (this != &other) {
      Run copy(other);
      swap(copy);
    }
    return *this;
  }
  Run& operator=(Run&& other) noexcept {
    if (this != &other) {
      Run gone(std::move(*this));
      swap(other);
    }
    return *this;
  }
  Run& operator=(std::initializer_list<T> elements) { return *this = Run(elements); }
  ~Run() { destroy(); }

  // A run over `n` elements that a pool holds.
  static Run lent(T* data, size_type n) noexcept {
    Run r;
    r.data_ = data;
    r.size_ = n;
    return r;
  }

  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  const_iterator cbegin() const noexcept { return data_; }
  const_iterator cend() const noexcept { return data_ + size_; }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_type capacity() const noexcept { return isLent() ? size_ : capacity_; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](size_type i) noexcept { return data_[i]; }
  const T& operator[](size_type i) const noexcept { return data_[i]; }
  T& at(size_type i) { return data_[checked(i)]; }
  const T& at(size_type i) const { return data_[checked(i)]; }
  T& front() noexcept { return data_[0]; }
  const T& front() const noexcept { return data_[0]; }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }

  void reserve(size_type n) {
    if (isLent()) {
      own(std::max(n, size_));
    } else if (n > capacity_) {
      own(n);
    }
  }
  void shrink_to_fit() {
    if (size_ == 0) {
      *this = Run();
    } else if (size_ < capacity_) {
      own(size_);
    }
  }
  void clear() noexcept {
    if (isLent()) {
      *this = Run();
      return;
    }
    for (size_type i = 0; i < size_; ++i) data_[i].~T();
    size_ = 0;
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ < capacity_) return *new (data_ + size_++) T(std::forward<Args>(args)...);
    // Made before the old elements move, in case the arguments refer to one of them.
    T value(std::forward<Args>(args)...);
    own(growth());
    return *new (data_ + size_++) T(std::move(value));
  }
  void pop_back() noexcept {
    if (isLent()) own(size_);
    data_[--size_].~T();
  }
  void resize(size_type n) {
    if (n < size_) {
      erase(begin() + n, end());
      return;
    }
    reserve(n);
    while (size_ < n) emplace_back();
  }
  template <typename... Args>
  iterator emplace(const_iterator position, Args&&... args) {
    const size_type at = static_cast<size_type>(position - data_);
    T value(std::forward<Args>(args)...);
    if (isLent() || size_ == capacity_) own(growth());
    if (at == size_) {
      new (data_ + size_) T(std::move(value));
    } else {
      new (data_ + size_) T(std::move(data_[size_ - 1]));
      std::move_backward(data_ + at, data_ + size_ - 1, data_ + size_);
      data_[at] = std::move(value);
    }
    ++size_;
    return data_ + at;
  }
  iterator insert(const_iterator position, const T& value) { return emplace(position, value); }
  iterator insert(const_iterator position, T&& value) {
    return emplace(position, std::move(value));
  }
  iterator erase(const_iterator position) { return erase(position, position + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const size_type from = static_cast<size_type>(first - data_);
    const size_type to = static_cast<size_type>(last - data_);
    if (from == to) return data_ + from;
    if (isLent()) own(size_);
    std::move(data_ + to, data_ + size_, data_ + from);
    for (size_type i = size_ - (to - from); i < size_; ++i) data_[i].~T();
    size_ -= to - from;
    return data_ + from;
  }
  void swap(Run& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  friend bool operator==(const Run& a, const Run& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  bool isLent() const noexcept { return capacity_ == 0 && size_ != 0; }
  size_type checked(size_type i) const {
    if (i >= size_) throw std::out_of_range("JSON container index out of range");
    return i;
  }
  size_type growth() const noexcept { return size_ == 0 ? 4 : size_ * 2; }
  void allocate(size_type n) {
    if (n > static_cast<size_type>(PTRDIFF_MAX) / sizeof(T))
      throw std::length_error("JSON container too large");
    data_ = static_cast<T*>(::operator new(n * sizeof(T)));
    capacity_ = n;
  }
  // An owned buffer of room `n` (at least size()) with the elements in it: moved from an
  // owned buffer, copied from a lent one, which stays as it is.
  void own(size_type n) {
    Run grown;
    grown.allocate(n);
    if (isLent()) {
      for (; grown.size_ < size_; ++grown.size_)
        new (grown.data_ + grown.size_) T(data_[grown.size_]);
    } else {
      for (; grown.size_ < size_; ++grown.size_) {
        new (grown.data_ + grown.size_) T(std::move(data_[grown.size_]));
      }
    }
    swap(grown);  // `grown` now frees the old buffer, if it was owned
  }
  void appendCopies(const T* from, size_type n) {
    if (n == 0) return;
    allocate(n);
    for (; size_ < n; ++size_) new (data_ + size_) T(from[size_]);
  }
  void destroy() noexcept {
    if (capacity_ == 0) return;  // empty, or lent
    for (size_type i = 0; i < size_; ++i) data_[i].~T();
    ::operator delete(data_);
  }

  T* data_ = nullptr;
  size_type size_ = 0;
  size_type capacity_ = 0;  // 0 with elements: lent
};

}  // namespace jsondetail

class JSONValue {
 public:
  class Array : public jsondetail::Run<JSONValue> {
   public:
    using Run::Run;
    Array() noexcept = default;
  };

  // The members of an object: unique keys in ascending byte order (std::string compares as
  // unsigned bytes), which is also the order in which objects are written. They sit in one
  // sorted array, so an object costs one allocation and is read in memory order. It has the
  // map operations that code building an object step by step needs; as with any array, an
  // insertion moves the members after it (cheap at the sizes objects have, and free when keys
  // come in ascending order) and invalidates references to members; a key must not be changed
  // through an iterator. There is deliberately no list constructor, whose duplicate-key rule
  // would differ from the parser's: the literal form is JSONValue::object({...}).
  class Object {
   public:
    using key_type = std::string;
    using mapped_type = JSONValue;
    using value_type = std::pair<std::string, JSONValue>;
    using size_type = std::size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;
    Object() = default;

    // An object of `pairs` given in any order; of two pairs with the same key the later one
    // wins, as in a parsed text.
    static Object fromPairs(std::vector<value_type> pairs);

    iterator begin() noexcept { return members_.begin(); }
    iterator end() noexcept { return members_.end(); }
    const_iterator begin() const noexcept { return members_.begin(); }
    const_iterator end() const noexcept { return members_.end(); }
    const_iterator cbegin() const noexcept { return members_.cbegin(); }
    const_iterator cend() const noexcept { return members_.cend(); }
    size_type size() const noexcept { return members_.size(); }
    bool empty() const noexcept { return members_.empty(); }
    void clear() noexcept { members_.clear(); }
    void reserve(size_type n) { members_.reserve(n); }

    iterator find(std::string_view key) noexcept {
      auto it = lowerBound(key);
      return it != members_.end() && it->first == key ? it : members_.end();
    }
    const_iterator find(std::string_view key) const noexcept {
      return const_cast<Object*>(this)->find(key);
    }
    bool contains(std::string_view key) const noexcept { return find(key) != end(); }
    size_type count(std::string_view key) const noexcept { return contains(key) ? 1 : 0; }
    // std::out_of_range when the key is missing, as for a map.
    const JSONValue& at(std::string_view key) const;
    JSONValue& at(std::string_view key) {
      return const_cast<JSONValue&>(static_cast<const Object*>(this)->at(key));
    }

    // The member under `key`, inserted as null when missing.
    JSONValue& operator[](std::string_view key) { return try_emplace(key).first->second; }

    // Inserts when `key` is missing; otherwise leaves the member as it is.
    template <typename... Args>
    std::pair<iterator, bool> try_emplace(std::string_view key, Args&&... args) {
      auto it = lowerBound(key);
      if (it != members_.end() && it->first == key) return {it, false};
      it = members_.emplace(it, std::piecewise_construct, std::forward_as_tuple(key),
                            std::forward_as_tuple(std::forward<Args>(args)...));
      return {it, true};
    }
    template <typename V>
    std::pair<iterator, bool> emplace(std::string_view key, V&& value) {
      return try_emplace(key, std::forward<V>(value));
    }
    std::pair<iterator, bool> insert(value_type member) {
      return try_emplace(member.first, std::move(member.second));
    }
    // Inserts, or replaces the member under `key`.
    template <typename V>
    std::pair<iterator, bool> insert_or_assign(std::string_view key, V&& value) {
      auto [it, inserted] = try_emplace(key, std::forward<V>(value));
      if (!inserted) it->second = JSONValue(std::forward<V>(value));
      return {it, inserted};
    }

    size_type erase(std::string_view key) {
      auto it = find(key);
      if (it == members_.end()) return 0;
      members_.erase(it);
      return 1;
    }
    iterator erase(const_iterator it) { return members_.erase(it); }

    bool operator==(const Object& other) const { return members_ == other.members_; }

   private:
    iterator lowerBound(std::string_view key) noexcept {
      // Appending in ascending order is the common case: check the end first.
      if (members_.empty() || std::string_view(members_.back().first) < key) {
        return members_.end();
      }
      return std::lower_bound(
          members_.begin(), members_.end(), key,
          [](const value_type& member, std::string_view k) { return member.first < k; });
    }

    friend class JSONValue;  // the parser lends an object its members

    jsondetail::Run<value_type> members_;
  };

  enum class Kind { null, boolean, number, string, array, object };

  // Deepest nesting of arrays and objects a parsed text may have.
  static constexpr int maxDepth = 512;

  JSONValue() noexcept : bits_(0), kind_(Kind::null) {}
  JSONValue(std::nullptr_t) noexcept : JSONValue() {}
  JSONValue(bool b) noexcept : bits_(b ? 1 : 0), kind_(Kind::boolean) {}
  JSONValue(double d) noexcept : number_(d), kind_(Kind::number) {}
  JSONValue(float f) noexcept : JSONValue(static_cast<double>(f)) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) JSONValue(T i)
  noexcept : JSONValue(static_cast<double>(i)) {}
  JSONValue(std::string s) noexcept : string_(std::move(s)), kind_(Kind::string) {}
  JSONValue(std::string_view s) : string_(s), kind_(Kind::string) {}
  JSONValue(const char* s) : string_(s), kind_(Kind::string) {}
  // Any other pointer would otherwise turn into a bool: `JSONValue v = object["key"]` (a
  // `const JSONValue*`) must not compile to `true`.
  JSONValue(const void*) = delete;
  JSONValue(Array a) noexcept : array_{std::move(a), nullptr}, kind_(Kind::array) {}
  JSONValue(Object o) noexcept : object_{std::move(o), nullptr}, kind_(Kind::object) {}

  JSONValue(const JSONValue& other) : kind_(other.kind_), marks_(other.marks_ & carriedMarks) {
    if (kind_ <= Kind::number) {
      bits_ = other.bits_;
    } else {
      copyFrom(other);
    }
  }
  JSONValue(JSONValue&& other) noexcept : kind_(other.kind_), marks_(other.marks_ & carriedMarks) {
    if (kind_ <= Kind::number) {
      bits_ = other.bits_;
    } else {
      moveFrom(std::move(other));
    }
  }
  JSONValue& operator=(const JSONValue& other) {
    if (this != &other) *this = JSONValue(other);
    return *this;
  }
  JSONValue& operator=(JSONValue&& other) noexcept {
    if (this == &other) return *this;
    if (kind_ > Kind::number) release();
    kind_ = other.kind_;
    marks_ = other.marks_ & carriedMarks;
    if (kind_ <= Kind::number) {
      bits_ = other.bits_;
    } else {
      moveFrom(std::move(other));
    }
    return *this;
  }
  ~JSONValue() {
    if (kind_ > Kind::number) release();
  }

  // Literal lists: JSONValue::array({1, "two", nullptr}) and
  // JSONValue::object({{"a", 1}, {"b", JSONValue::array({})}}). In an object list, the last
  // pair with a given key wins.
  static JSONValue array(std::initializer_list<JSONValue> elements);
  static JSONValue object(std::initializer_list<std::pair<std::string_view, JSONValue>> members);

  Kind kind() const noexcept { return kind_; }
  bool isNull() const noexcept { return kind() == Kind::null; }
  bool isBool() const noexcept { return kind() == Kind::boolean; }
  bool isNumber() const noexcept { return kind() == Kind::number; }
  bool isString() const noexcept { return kind() == Kind::string; }
  bool isArray() const noexcept { return kind() == Kind::array; }
  bool isObject() const noexcept { return kind() == Kind::object; }

  // Typed accessors: nothing (nullptr or std::nullopt) when the value is of another case.
  // The pointers stay valid as long as this value lives unchanged.
  const std::string* stringValue() const noexcept {
    return kind_ == Kind::string ? &string_ : nullptr;
  }
  const Array* arrayValue() const noexcept {
    return kind_ == Kind::array ? &array_.elements : nullptr;
  }
  const Object* objectValue() const noexcept {
    return kind_ == Kind::object ? &object_.members : nullptr;
  }
  std::optional<double> doubleValue() const noexcept {
    if (kind_ == Kind::number) return number_;
    return std::nullopt;
  }
  std::optional<bool> boolValue() const noexcept {
    if (kind_ == Kind::boolean) return bits_ != 0;
    return std::nullopt;
  }
  // The whole part (toward zero) of a finite number whose magnitude is at most 2^53;
  // nothing for larger magnitudes, infinities, NaN and other cases.
  std::optional<std::int64_t> intValue() const noexcept;

  // The member under `key` of an object; nullptr when the key is missing or this value is
  // not an object (looking a key up in an array, a string or null is not an error).
  const JSONValue* operator[](std::string_view key) const noexcept;

  // Exactly one JSON document, optionally surrounded by white space.
  static std::optional<JSONValue> parse(std::string_view text);

  // Why a text is not JSON: a short English reason ("Unexpected end of text") and the byte
  // offset where reading stopped.
  struct ParseError {
    std::string reason;
    std::size_t offset = 0;
    // "Unexpected end of text around byte 12".
    std::string description() const;
    bool operator==(const ParseError&) const = default;
  };
  // As parse; on failure `error` says why, on success it is reset.
  static std::optional<JSONValue> parse(std::string_view text, ParseError& error);

  // Compact UTF-8: no white space, keys ascending, "/" unescaped, whole numbers below 9e15
  // in magnitude as plain integers, other numbers as the shortest text that reads back as
  // the same double. "null" when the value holds a non-finite number anywhere.
  std::string encoded() const;
  std::string jsonString() const { return encoded(); }
  struct PrettyOptions {
    // " : " between a key and its value instead of ": " (the share file's form).
    bool spaceBeforeColon = false;
  };
  // One member or element per line, two blanks of indentation per level, no final line
  // feed; same rules.
  std::string prettyString(PrettyOptions options) const;
  std::string prettyString() const { return prettyString(PrettyOptions{}); }

  bool operator==(const JSONValue& other) const;

  // The parser's and the writer's way in; defined, and usable, only in JSONValue.cpp.
  struct Access;

 private:
  // The cases that own memory: string, array and object.
  void release() noexcept;
  void copyFrom(const JSONValue& other);
  void moveFrom(JSONValue&& other) noexcept;

  // A container, and the pool of the parsed document when this value is its root.
  struct HeldArray {
    Array elements;
    jsondetail::Pool* pool;
  };
  struct HeldObject {
    Object members;
    jsondetail::Pool* pool;
  };

  // A tagged union rather than std::variant: the trivial cases are copied, moved and
  // destroyed in line, without a dispatch per value, which is most of the cost of building
  // and freeing a large document.
  // Null and bool keep their state in `bits_`, a number its double, so the eight bytes of
  // any trivial case are all set and may be copied as they are.
  union {
    std::uint64_t bits_;
    double number_;
    std::string string_;
    HeldArray array_;
    HeldObject object_;
  };
  Kind kind_;
  // What the parser learnt for free (see Access). Of a string: that it is valid UTF-8, and
  // that writing it needs no escape; a value cannot change its string in place (it has only
  // const accessors), so a copy or move carries these. Of a member of a parsed object: that
  // its key needs no escape; a member of a parsed object is never replaced, and a copy or
  // move, which may become a member elsewhere, drops this one.
  static constexpr std::uint8_t carriedMarks = 3;
  std::uint8_t marks_ = 0;
};

// The text of the member under `key`; nullptr when `object` is nullptr or not an object, the key
// is missing or its value is not a string. It takes what `operator[]` gives, so that lookups
// chain: stringMember(line["response"], "request_id").
const std::string* stringMember(const JSONValue* object, std::string_view key) noexcept;
inline const std::string* stringMember(const JSONValue& object, std::string_view key) noexcept {
  return stringMember(&object, key);
}

}  // namespace kelvo
