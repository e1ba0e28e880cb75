// Speed goals of the form-fill assistant and menu search, in a Release build:
// - plainText of 400 KB of adversarial HTML (10,000 each of unclosed "<script", "<!--",
//   "<br ", "<a" and a bare "<"): within 50 ms;
// - extract of a 1 MB document: within 100 ms;
// - plan for 200 fields and 500 pairs: within 50 ms;
// - rank of a three-term request over 5,000 menu entries: within 10 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Assist/AssistText.h"
#include "Assist/FieldMatcher.h"
#include "Assist/KeyValueExtractor.h"
#include "Assist/MenuSearch.h"

namespace {

using namespace kelvo;

// No fragment contains a ">", so every opener stays unclosed to the end of the page. A reader that
// searched the rest of the text again for each opener would take quadratic time here.
std::string adversarialHtml() {
  std::string html;
  for (int i = 0; i < 10'000; ++i) {
    // Each round adds 34 or 35 bytes, so the 10,000 rounds give about 349 KB and the padding below
    // supplies the rest.
    html += "<script a <!-- b <br c <a d < e " + std::to_string(i % 97) + " ";
  }
  // Plain words up to 400 KB, so the page is as long as a large real one.
  while (html.size() < 400'000) html += "text ";
  return html;
}

void BM_PlainTextAdversarial(benchmark::State& state) {
  const std::string html = adversarialHtml();
  for (auto _ : state) {
    benchmark::DoNotOptimize(AssistText::plainText(html, html.size()));
  }
  state.counters["bytes"] = static_cast<double>(html.size());
}
BENCHMARK(BM_PlainTextAdversarial)->Unit(benchmark::kMillisecond);

// Repeats one block that mixes the ways a label and its value can be laid out: colon and tab, a
// run of spaces, value on the next line, two pairs on one line, and a bar. The time 10:30, the
// address, the phone number and the plain prose hold text that is not a simple labelled pair.
// Whole blocks are appended, so the result runs slightly past 1 MB, and the counter reports the
// real size.
std::string megabyteDocument() {
  const std::string block =
      "Booking confirmed\nGuest name:\tMary Ann Smith\nConfirmation code   HMX4QZ2\n"
      "Check-in:\nFri, 12 May 2026\nCity: Lyon Country: France\nNote: meet at 10:30 near gate "
      "B\nTotal  |  EUR 612.40\nQuestions? Write to host@harbourview.example or call (555) "
      "123-4567, see www.harbourview.example/stay\nSome plain prose that goes on for a while "
      "without any label in it at all, as letters do.\n\n";
  std::string text;
  while (text.size() < 1'000'000) text += block;
  return text;
}

void BM_ExtractMegabyte(benchmark::State& state) {
  const std::string text = megabyteDocument();
  for (auto _ : state) benchmark::DoNotOptimize(KeyValueExtractor::extract(text));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ExtractMegabyte)->Unit(benchmark::kMillisecond);

// Fields and pairs draw on the same 18 labels but walk them in different orders, so the plan has
// to deal with exact labels, near ones and unrelated ones together.
void BM_Plan200Fields500Pairs(benchmark::State& state) {
  const std::vector<std::string> labels = {
      "First name",        "Last name",        "Email address", "Phone",
      "Company",           "Job title",        "Street",        "City",
      "Postal code",       "Country",          "Check-in date", "Guests",
      "Booking reference", "Favourite colour", "Notes",         "Invoice number",
      "Website",           "Amount due"};
  std::vector<FormField> fields;
  for (int i = 0; i < 200; ++i) {
    FormField f;
    f.id = i;
    f.kind = i % 17 == 0 ? FormField::Kind::checkbox : FormField::Kind::text;
    // The first 18 fields carry the bare label, and later ones add their number to stay distinct:
    // field 21 becomes "Phone 21".
    f.label = labels[i % labels.size()] +
              (i < static_cast<int>(labels.size()) ? "" : " " + std::to_string(i));
    f.placeholder = "e.g. value " + std::to_string(i);
    f.identifier = "field_" + std::to_string(i);
    fields.push_back(std::move(f));
  }
  std::vector<ExtractedPair> pairs;
  for (int i = 0; i < 500; ++i) {
    // Steps of 7 visit all 18 labels before repeating, since 7 and 18 share no factor. From 18 on,
    // a pair equals the field of the same number only when that number is a multiple of 3: pair 21
    // takes label 147 % 18 = 3, "Phone 21", while pair 19 is "City 19" against the field "Last
    // name 19". Those multiples of 3 are also the pairs marked inferred below.
    pairs.push_back({labels[(i * 7) % labels.size()] + " " + std::to_string(i),
                     "value " + std::to_string(i) + (i % 5 == 0 ? "@example.com" : ""),
                     i % 3 == 0 ? ExtractedPair::Origin::inferred : ExtractedPair::Origin::labeled,
                     std::nullopt});
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(FieldMatcher::plan(fields, pairs, {}, FillItem::Source::claude, ""));
  }
}
BENCHMARK(BM_Plan200Fields500Pairs)->Unit(benchmark::kMillisecond);

// Builds the entries once, before the loop, so that only the ranking is timed.
void BM_Rank5000Entries(benchmark::State& state) {
  const std::vector<std::string> titles = {"Export as PDF\u2026",
                                           "Save As\u2026",
                                           "Print\u2026",
                                           "Zoom In",
                                           "Zoom Out",
                                           "Show Font Panel",
                                           "Preferences\u2026",
                                           "Duplicate",
                                           "Rename\u2026",
                                           "Share",
                                           "Insert Table",
                                           "Spelling and Grammar",
                                           "Sort Ascending",
                                           "Filter Rows",
                                           "Close Window"};
  const std::vector<std::string> menus = {"File", "Edit", "View", "Format", "Insert", "Window"};
  std::vector<UIEntry> entries;
  for (int i = 0; i < 5000; ++i) {
    entries.push_back(
        {i % 4 == 0 ? UIEntry::Kind::control : UIEntry::Kind::menuItem,
         titles[i % titles.size()] + " " + std::to_string(i),  // every title distinct
         {menus[i % menus.size()], menus[(i / 7) % menus.size()]},
         i % 3 == 0 ? std::optional<std::string>("Changes how the document looks") : std::nullopt,
         std::nullopt,
         i % 9 != 0,
         i,
         std::nullopt});
  }
  for (auto _ : state) {
    // "export" and "pdf" both occur in one title, carried by 334 of the entries, while "settings"
    // occurs in no title, menu name or description. No entry therefore contains all three words
    // literally.
    benchmark::DoNotOptimize(MenuSearch::rank("export pdf settings", entries, 10));
  }
}
BENCHMARK(BM_Rank5000Entries)->Unit(benchmark::kMillisecond);

}  // namespace
