// Text functions of the form-fill assistant and menu search, and the vocabulary of field
// meanings that labels, identifiers and document keys are compared through.
//
// Labels say the same thing in many ways ("E-mail", "email_address", "Your e-mail:"): they
// are turned into lower-cased words (`words`), and the words are looked up in a fixed table
// of 26 field meanings (`FieldConcept`). `plainText` turns an HTML document into the plain
// lines the extractor reads.
//
// Everything is pure and callable from any thread; the meaning table is built once, on first
// use, and then only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

namespace AssistText {

// The lower-cased words of a label, key or identifier: "addressLine2" gives address, line, 2;
// "2ndAddress" gives 2nd, address; punctuation and white space separate words.
std::vector<std::string> words(std::string_view text);

// Lower-cased, with runs of white space (line breaks included) folded to one space and
// trimmed, for comparing answers: "  Jane\n DOE " gives "jane doe".
std::string loose(std::string_view text);

// A label without the white space, "*", ":", "：" and "•" at its ends.
std::string cleanLabel(std::string_view text);

// An identifier as a readable name: "billing_zipCode" gives "Billing zip code".
std::string humanize(std::string_view text);

// The visible text of an HTML document as trimmed, non-empty lines joined by "\n", at most
// `maxLength` user-perceived characters. Scripts, styles and similar elements go with their
// content; line and block ends become line breaks, cell ends tabs; seven entities are decoded.
// Runs in time linear in the part of the document it reads (4 × maxLength characters).
std::string plainText(std::string_view html, std::size_t maxLength);

// The seven entities plainText decodes ("&nbsp;" as a plain space, "&lt;", "&gt;", "&quot;",
// "&#39;", "&apos;", "&amp;"), in that order, each replaced wherever it occurs in any letter
// case; the result of one replacement is not decoded again ("&amp;lt;" gives "&lt;").
std::string decodeEntities(std::string_view text);

// `text` split at every line break (line feed, carriage return, vertical tab, form feed,
// U+0085, U+2028, U+2029), a carriage return and line feed counting as one break.
std::vector<std::string_view> lines(std::string_view text);

// The decimal integer that `run` is as a whole, or nothing: ASCII digits only, within the
// 64-bit range. With `allowSign`, one leading "+" or "-" is accepted ("+3" reads as 3).
std::optional<std::int64_t> integer(std::string_view run, bool allowSign);

}  // namespace AssistText

// The meaning of a form field or document key.
enum class FieldConcept {
  email,
  phone,
  fullName,
  firstName,
  lastName,
  company,
  jobTitle,
  address1,
  address2,
  city,
  state,
  zip,
  country,
  website,
  birthDate,
  date,
  checkIn,
  checkOut,
  guests,
  confirmation,
  amount,
  invoice,
  subject,
  notes,
  property,
  taxID,
};

namespace FieldConcepts {

// Every meaning in declaration order.
const std::vector<FieldConcept>& allCases();
// The case name ("email", "taxID").
std::string_view rawValue(FieldConcept meaning);
std::optional<FieldConcept> fromRawValue(std::string_view raw);
// The phrases that name the meaning, in table order.
const std::vector<std::string>& phrases(FieldConcept meaning);

// The meaning a text names: `of(words)` of the text's words.
std::optional<FieldConcept> of(std::string_view text);
// The meaning of the longest phrase found as a run of consecutive words (on equal length the
// earlier meaning of the table); nothing for no words or more than eight.
std::optional<FieldConcept> of(const std::vector<std::string>& words);
// The meaning of which some phrase has exactly the words of the text.
std::optional<FieldConcept> exact(std::string_view text);

}  // namespace FieldConcepts

}  // namespace kelvo
