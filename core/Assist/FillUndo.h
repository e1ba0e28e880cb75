// The undo record of a form fill: per field, what it held before and what the fill wrote. One
// undo puts the old values back, but only into fields that still hold what the fill wrote, so
// that nothing the user typed afterwards is lost.
//
// A plain value owned by the desktop program; its owner serialises its changes.
#pragma once

#include "Assist/FormModel.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kelvo {

// The value of a field: the text of a text-like field, or the state of a checkbox.
struct FieldValue {
  std::variant<std::string, bool> value;

  static FieldValue text(std::string s) { return {std::move(s)}; }
  static FieldValue boolean(bool b) { return {b}; }
  bool isText() const { return std::holds_alternative<std::string>(value); }

  // What a fill intends to write for `item`: a checkbox's value read by FieldMatcher::truthy
  // (undecided counts as unticked), any other kind's value unchanged.
  static FieldValue wanted(const FillItem& item);

  bool operator==(const FieldValue&) const = default;
};

struct FillSnapshot {
  struct Entry {
    std::int64_t fieldID = 0;
    FieldValue before;
    FieldValue after;
    bool operator==(const Entry&) const = default;
  };

  struct RestorePlan {
    std::vector<std::pair<std::int64_t, FieldValue>> restore;
    std::vector<std::int64_t> skipped;
    bool operator==(const RestorePlan&) const = default;
  };

  explicit FillSnapshot(double takenAt) : takenAt_(takenAt) {}

  const std::vector<Entry>& entries() const { return entries_; }
  double takenAt() const { return takenAt_; }  // seconds since 1970
  bool isEmpty() const { return entries_.empty(); }

  // Remembers one written field. An unchanged value records nothing; a field written again
  // keeps its first `before` and takes the new `after`.
  void record(std::int64_t fieldID, const FieldValue& before, const FieldValue& after);
  void forget(std::int64_t fieldID);

  // What to write back, given each field's present value: fields that still hold what the fill
  // wrote (texts compared without their outer white space) are restored, the others skipped.
  RestorePlan restorePlan(const std::map<std::int64_t, FieldValue>& current) const;

  bool operator==(const FillSnapshot&) const = default;

 private:
  std::vector<Entry> entries_;
  double takenAt_ = 0;
};

}  // namespace kelvo
