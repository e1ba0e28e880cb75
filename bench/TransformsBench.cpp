// Every text transform on 400,000-character texts, the most the gate admits: prose, CSV, JSON,
// 10,000 tracking links, and the shapes on which a backtracking pattern or a padded table
// would blow up. The goal is under 200 ms for each transform on each text.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "Transforms/TextTransform.h"
#include "Transforms/TransformEngine.h"

namespace {

using kelvo::TextTransform;

// Loops that append whole rows stop a margin short of this, so the last row and any closing
// brackets still fit.
constexpr std::size_t kLength = 400000;

// Adds whole copies only, so the result can end short of length but never passes it. The piece
// must not be empty, or the loop would never end.
std::string repeat(std::string_view piece, std::size_t length = kLength) {
  std::string out;
  out.reserve(length + piece.size());
  while (out.size() + piece.size() <= length) out += piece;
  return out;
}

std::string prose() {
  return repeat(
      "The quick brown fox jumps over the lazy dog. It's 3.5 km away; **bold** and _it_ "
      "see [the site](https://example.com/a?utm_source=x&id=1) now.\n"
      "item10 and item2   trailing  \n\n");
}

std::string csv() {
  std::string out = "name,qty,price,note\n";
  // Row 0 reads item0,0,"1,20","a; ""b""", so a parser meets a comma inside quotes and doubled
  // quotes. A row stays under the 40 characters held back.
  for (int i = 0; out.size() < kLength - 40; ++i)
    out += "item" + std::to_string(i) + "," + std::to_string(i % 97) + ",\"1,2" +
           std::to_string(i % 10) + "\",\"a; \"\"b\"\"\"\n";
  return out;
}

std::string json() {
  std::string out = "[";
  for (int i = 0; out.size() < kLength - 80; ++i)
    out += std::string(i ? "," : "") + "{\"id\": " + std::to_string(i) + ", \"name\": \"n\\u00e9 " +
           std::to_string(i) + "\", \"tags\": [1, 2, {}]}";
  return out + "]";
}

std::string links() {
  std::string out;
  // The remainder by 10 leaves ten distinct lines, each occurring 1,000 times, 350,000 characters
  // in all.
  for (int i = 0; i < 10000; ++i)
    out += "https://e.com/p" + std::to_string(i % 10) +
           "?utm_source=a&id=" + std::to_string(i % 10) + "\n";
  return out;
}

std::string tableBlowUp() {
  // 130,000 commas make 130,001 empty header cells above some 135,000 short rows. Padding each row
  // to the header's width would take over 17 billion cells.
  std::string out(130000, ',');
  out += "\n";
  for (int i = 0; i < 11; ++i) out += "a,b\n";
  while (out.size() < kLength - 2) out += "x\n";
  return out;
}

std::string wideCell() {
  // One cell of 200,000 characters above about 50,000 short rows: padding the column to its widest
  // cell would write some 10 billion characters.
  std::string out = "a,b\n" + std::string(200000, 'w') + ",1\n";
  while (out.size() < kLength - 4) out += "x,2\n";
  return out;
}

std::string longKey() {
  // The long cell sits in the header here, so output that repeats the column name for each row
  // would grow to some 10 billion characters.
  std::string out = std::string(200000, 'k') + ",b\n";
  while (out.size() < kLength - 4) out += "x,2\n";
  return out;
}

std::string deepJson() {
  // The 500 here, in the comma test and in the closing brackets must agree: the first number is
  // added at size 500 and so gets no comma.
  std::string out(500, '[');
  while (out.size() < kLength - 600) out += out.size() > 500 ? ",1" : "1";
  return out + std::string(500, ']');
}

std::string repeatedKeys() {
  // Both lines start with one character and grow by two, so they end at 199,999 characters with
  // 100,000 cells each, every key the same.
  std::string header;
  while (header.size() < kLength / 2 - 2) header += header.empty() ? "k" : ",k";
  std::string row;
  while (row.size() < header.size()) row += row.empty() ? "1" : ",1";
  return header + "\n" + row;
}

struct Input {
  std::string name;
  std::string text;
};

const std::vector<Input>& inputs() {
  // Built once, on the first call, and constant afterwards, so references to its texts stay valid
  // for the whole run.
  static const std::vector<Input> all = [] {
    std::vector<Input> v;
    // BM_GateAndStats picks the first four entries by position, so their order matters.
    v.push_back({"prose", prose()});
    v.push_back({"csv", csv()});
    v.push_back({"json", json()});
    v.push_back({"links", links()});
    v.push_back({"spacesThenLetter", std::string(kLength - 1, ' ') + "a"});
    v.push_back({"boldOpeners", repeat("**a ")});
    v.push_back({"brackets", std::string(kLength, '[')});
    v.push_back({"imageOpeners", repeat("![")});
    v.push_back({"strikeOpeners", repeat("~~a ")});
    v.push_back({"tableBlowUp", tableBlowUp()});
    v.push_back({"wideCell", wideCell()});
    v.push_back({"longKey", longKey()});
    v.push_back({"repeatedKeys", repeatedKeys()});
    v.push_back({"deepJson", deepJson()});
    // Base64 turns three bytes into four characters, so 300,000 bytes give about 400,000.
    v.push_back({"base64", kelvo::TransformEngine::base64Encode(prose().substr(0, 300000))});
    // Cut shorter because a percent escape turns one byte into three characters.
    v.push_back({"escaped", kelvo::TransformEngine::urlEncode(prose().substr(0, 140000))});
    return v;
  }();
  return all;
}

// Which inputs each transform runs on: prose for all, and the shapes that concern it.
std::vector<std::string> inputsFor(TextTransform t) {
  using T = TextTransform;
  switch (t) {
    case T::jsonPretty:
    case T::jsonMinify:
      return {"prose", "json", "deepJson"};
    case T::markdownTable:
    case T::csvToJSON:
      return {"prose", "csv", "tableBlowUp", "wideCell", "longKey", "repeatedKeys"};
    case T::plainText:
      // Openers that are never closed make a backtracking pattern search onward again from each
      // one.
      return {"prose",    "spacesThenLetter", "boldOpeners",
              "brackets", "imageOpeners",     "strikeOpeners"};
    case T::dedupeLines:
      return {"prose", "spacesThenLetter"};
    case T::urlClean:
      return {"prose", "links"};
    case T::base64Decode:
      return {"prose", "base64"};
    case T::urlDecode:
      return {"prose", "escaped"};
    case T::codeBlock:
      return {"prose", "json"};
    default:
      return {"prose"};
  }
}

// Names given in inputsFor must match an entry exactly: an unknown one yields the empty text, and
// the benchmark then times that without an error.
const std::string& inputNamed(const std::string& name) {
  for (const Input& i : inputs())
    if (i.name == name) return i.text;
  static const std::string none;
  return none;
}

// The initializer runs before main, so the benchmarks are registered by the time the library runs
// them. It handles names only and builds no texts.
const bool registered = [] {
  for (TextTransform t : kelvo::textTransform::allCases()) {
    for (const std::string& name : inputsFor(t)) {
      const std::string label = "BM_Transform/" + std::string(kelvo::toString(t)) + "/" + name;
      // Captured by value, since the body runs after these loops have ended.
      benchmark::RegisterBenchmark(label.c_str(), [t, name](benchmark::State& state) {
        // Looked up outside the timed loop, which also keeps the first building of the texts out
        // of the measurement.
        const std::string& text = inputNamed(name);
        for (auto _ : state) {
          auto outcome = kelvo::TransformEngine::apply(t, text, "en_US");
          benchmark::DoNotOptimize(outcome);
        }
      })->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

// The gate and the statistics on the same texts.
void BM_GateAndStats(benchmark::State& state) {
  const std::string& text = inputs()[static_cast<std::size_t>(state.range(0))].text;
  for (auto _ : state) {
    auto verdict = kelvo::TransformGate::check(text, kelvo::ClipKind::text);
    kelvo::TextStats stats(text);
    benchmark::DoNotOptimize(verdict);
    benchmark::DoNotOptimize(stats);
  }
  state.SetLabel(inputs()[static_cast<std::size_t>(state.range(0))].name);
}
BENCHMARK(BM_GateAndStats)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
