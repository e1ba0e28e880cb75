// Throughput of the JSON value next to two widely used C++ JSON libraries, on the same texts:
// a large mixed document (about 24 MB) and 100,000 request lines as an MCP client sends them.
// Each operation runs once per library, so the figures of one run compare as ratios.
//
// The peers run as they are meant to be used at their strictest settings that still match
// ours: RapidJSON parses with full precision and UTF-8 validation into a Document and writes
// with Writer<StringBuffer>; simdjson parses padded text with one reused DOM parser and
// writes with its minifier.
//
// A Parse figure covers reading the text and freeing what was read: our value is destroyed
// (its pool gives back its blocks and the strings too long to sit in a value), RapidJSON's
// Document is destroyed (its pool gives back its blocks without visiting the values),
// simdjson's parser keeps its memory for the next text. A ParseOnly figure leaves
// the freeing out of the timed part. A Write figure covers making the text and freeing it.
// Run with --benchmark_enable_random_interleaving=true and repetitions on a shared machine,
// so that ours and the peers meet the same load.
//
// The Parse figures of the large document depend on the allocator's state: when freeing a
// document leaves a free region at the top of the heap larger than glibc's trim threshold
// (which moves with the largest block given back so far), the memory goes back to the
// system and the next parse faults every page in again, which in a virtual machine can cost
// more than the parse itself. Whether that happens turns on what else the process allocated
// in between, so compare several interleaved runs, and `perf stat -e page-faults`.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AI/JSONValue.h"
#include "AI/MCPServer.h"

namespace {

using kelvo::JSONValue;

constexpr unsigned kRapidFlags =
    rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;

// A fixed pseudo-random sequence (xorshift64*), so that every run and machine sees the same
// texts.
class Sequence {
 public:
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// Words of the texts: mostly ASCII, some accented, some CJK and emoji, a few that need escapes.
const char* const kWords[] = {"invoice",
                              "client",
                              "meeting",
                              "the",
                              "report",
                              "draft",
                              "caf\u00e9",
                              "na\u00efve",
                              "\u6771\u4eac",
                              "\u30c6\u30b9\u30c8",
                              "\U0001F600",
                              "r\u00e9sum\u00e9",
                              "quote\\\"d",
                              "tab\\there",
                              "line\\nbreak",
                              "\\u00e9t\\u00e9",
                              "path/to/file",
                              "https://example.com/a?b=c",
                              "42",
                              "Stra\u00dfe",
                              "\u041c\u043e\u0441\u043a\u0432\u0430",
                              "and",
                              "of",
                              "to",
                              "screenshot",
                              "window",
                              "terminal",
                              "build",
                              "failed",
                              "passed"};

void appendWords(std::string& out, Sequence& seq, int count) {
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += kWords[seq.below(static_cast<int>(std::size(kWords)))];
  }
}

void appendDouble(std::string& out, double d) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

// One record of a kind chosen by the sequence; keys in the order a program would write them,
// not sorted.
void appendRecord(std::string& out, Sequence& seq, int id) {
  switch (seq.below(4)) {
    case 0: {  // a screenshot with its recognised text
      out += "{\"id\":" + std::to_string(id) + ",\"path\":\"/home/user/Pictures/Screenshot " +
             std::to_string(id) + ".png\",\"title\":\"";
      appendWords(out, seq, 6);
      out += "\",\"ocr_text\":\"";
      appendWords(out, seq, 40 + seq.below(200));
      out += "\",\"created_at\":\"2025-03-04T08:09:10Z\",\"size\":" +
             std::to_string(seq.below(5'000'000)) + ",\"score\":";
      appendDouble(out, seq.unit());
      out += ",\"sensitive\":";
      out += seq.below(7) == 0 ? "true" : "false";
      out += ",\"client\":null,\"tags\":[\"work\",\"q3\",\"";
      appendWords(out, seq, 1);
      out += "\"],\"bbox\":[" + std::to_string(seq.below(3000)) + "," +
             std::to_string(seq.below(2000)) + ",2880,1800]}";
      break;
    }
    case 1: {  // an agent's log event with nested usage
      out += "{\"type\":\"assistant\",\"timestamp\":" +
             std::to_string(1'700'000'000'000LL + seq.below(1'000'000'000)) +
             ",\"session\":{\"id\":\"s-" + std::to_string(seq.next() % 100000) +
             "\",\"cwd\":\"/home/user/src/project\",\"model\":\"large-2\"},\"message\":{\"role\":"
             "\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"";
      appendWords(out, seq, 20 + seq.below(60));
      out += "\"}],\"usage\":{\"input_tokens\":" + std::to_string(seq.below(200000)) +
             ",\"output_tokens\":" + std::to_string(seq.below(8000)) +
             ",\"cache_read_input_tokens\":" + std::to_string(seq.below(100000)) + ",\"cost\":";
      appendDouble(out, seq.unit() / 100);
      out += "}},\"ok\":true}";
      break;
    }
    case 2: {  // a series of measurements
      out += "{\"metric\":\"cpu\",\"unit\":\"%\",\"values\":[";
      for (int i = 0; i < 48; ++i) {
        if (i > 0) out += ',';
        appendDouble(out, seq.unit() * 100);
      }
      out += "],\"counts\":[";
      for (int i = 0; i < 16; ++i) {
        if (i > 0) out += ',';
        out += std::to_string(static_cast<int>(seq.below(100000)) - 50000);
      }
      out += "]}";
      break;
    }
    default: {  // settings nested a few levels deep
      out += "{\"name\":\"";
      appendWords(out, seq, 2);
      out += "\",\"enabled\":true,\"rules\":[";
      for (int i = 0; i < 4; ++i) {
        if (i > 0) out += ',';
        out += "{\"when\":{\"app\":\"com.example.app" + std::to_string(i) +
               "\",\"hours\":[9,17]},\"then\":{\"layout\":{\"left\":0.5,\"right\":0.5,"
               "\"gap\":8},\"notify\":false,\"note\":null}}";
      }
      out += "]}";
      break;
    }
  }
}

const std::string& largeDocument() {
  static const std::string text = [] {
    Sequence seq;
    std::string out = "{\"version\":1,\"items\":[";
    for (int id = 0; out.size() < 24'000'000; ++id) {
      if (id > 0) out += ',';
      appendRecord(out, seq, id);
    }
    out += "]}";
    return out;
  }();
  return text;
}

// 100,000 request lines of an MCP session.
const std::vector<std::string>& requestLines() {
  static const std::vector<std::string> lines = [] {
    Sequence seq;
    std::vector<std::string> out;
    out.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
      std::string line = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + ",";
      switch (seq.below(4)) {
        case 0:
          line += "\"method\":\"ping\"}";
          break;
        case 1:
          line += "\"method\":\"tools/list\",\"params\":{}}";
          break;
        default:
          line +=
              "\"method\":\"tools/call\",\"params\":{\"name\":\"search_screenshots\","
              "\"arguments\":{\"query\":\"";
          appendWords(line, seq, 1 + seq.below(3));
          line += "\",\"from\":\"2025-01-01\",\"limit\":" + std::to_string(1 + seq.below(50)) +
                  "},\"_meta\":{\"progressToken\":" + std::to_string(i) + "}}}";
      }
      out.push_back(std::move(line));
    }
    return out;
  }();
  return lines;
}

std::int64_t totalBytes(const std::vector<std::string>& lines) {
  std::int64_t n = 0;
  for (const auto& l : lines) n += static_cast<std::int64_t>(l.size());
  return n;
}

void countBytes(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

// ---- the large document ----------------------------------------------------------------

void BM_Large_Parse_Kelvo(benchmark::State& state) {
  const std::string& text = largeDocument();
  for (auto _ : state) {
    auto value = JSONValue::parse(text);
    if (!value) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(value);
  }
  countBytes(state, static_cast<std::int64_t>(text.size()));
}

// Parsing alone: the value is freed outside the timed part, which shows how the parse figure
// splits between building the value and freeing it.
void BM_Large_ParseOnly_Kelvo(benchmark::State& state) {
  const std::string& text = largeDocument();
  for (auto _ : state) {
    auto value = JSONValue::parse(text);
    if (!value) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(value);
    state.PauseTiming();
    value.reset();
    state.ResumeTiming();
  }
  countBytes(state, static_cast<std::int64_t>(text.size()));
}

void BM_Large_Parse_RapidJSON(benchmark::State& state) {
  const std::string& text = largeDocument();
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse<kRapidFlags>(text.data(), text.size());
    if (document.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(document);
  }
  countBytes(state, static_cast<std::int64_t>(text.size()));
}

void BM_Large_ParseOnly_RapidJSON(benchmark::State& state) {
  const std::string& text = largeDocument();
  for (auto _ : state) {
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse<kRapidFlags>(text.data(), text.size());
    if (document->HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(*document);
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  countBytes(state, static_cast<std::int64_t>(text.size()));
}

void BM_Large_Parse_simdjson(benchmark::State& state) {
  const simdjson::padded_string text(largeDocument());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto element = parser.parse(text);
    if (element.error()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(element);
  }
  countBytes(state, static_cast<std::int64_t>(text.size()));
}

void BM_Large_Write_Kelvo(benchmark::State& state) {
  const JSONValue value = *JSONValue::parse(largeDocument());
  for (auto _ : state) benchmark::DoNotOptimize(value.encoded());
  countBytes(state, static_cast<std::int64_t>(largeDocument().size()));
}

void BM_Large_Write_RapidJSON(benchmark::State& state) {
  rapidjson::Document document;
  document.Parse<kRapidFlags>(largeDocument().data(), largeDocument().size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  countBytes(state, static_cast<std::int64_t>(largeDocument().size()));
}

void BM_Large_Write_simdjson(benchmark::State& state) {
  const simdjson::padded_string text(largeDocument());
  simdjson::dom::parser parser;
  simdjson::dom::element element = parser.parse(text).value();
  for (auto _ : state) benchmark::DoNotOptimize(simdjson::minify(element));
  countBytes(state, static_cast<std::int64_t>(text.size()));
}

void BM_Large_WritePretty_Kelvo(benchmark::State& state) {
  const JSONValue value = *JSONValue::parse(largeDocument());
  for (auto _ : state) benchmark::DoNotOptimize(value.prettyString());
  countBytes(state, static_cast<std::int64_t>(largeDocument().size()));
}

BENCHMARK(BM_Large_Parse_Kelvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_ParseOnly_Kelvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_Parse_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_ParseOnly_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_Parse_simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_Write_Kelvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_Write_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_Write_simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_WritePretty_Kelvo)->Unit(benchmark::kMillisecond);

// ---- numbers alone ------------------------------------------------------------------------

// 200,000 doubles that need all their digits, the hardest case of number writing.
const std::string& numberArray() {
  static const std::string text = [] {
    Sequence seq;
    std::string out = "[";
    for (int i = 0; i < 200'000; ++i) {
      if (i > 0) out += ',';
      appendDouble(out, seq.unit() * 100);
    }
    out += ']';
    return out;
  }();
  return text;
}

void BM_Numbers_Write_Kelvo(benchmark::State& state) {
  const JSONValue value = *JSONValue::parse(numberArray());
  for (auto _ : state) benchmark::DoNotOptimize(value.encoded());
  countBytes(state, static_cast<std::int64_t>(numberArray().size()));
}

void BM_Numbers_Write_RapidJSON(benchmark::State& state) {
  rapidjson::Document document;
  document.Parse<kRapidFlags>(numberArray().data(), numberArray().size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  countBytes(state, static_cast<std::int64_t>(numberArray().size()));
}

BENCHMARK(BM_Numbers_Write_Kelvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numbers_Write_RapidJSON)->Unit(benchmark::kMillisecond);

// ---- request lines -----------------------------------------------------------------------

void BM_Lines_Parse_Kelvo(benchmark::State& state) {
  const auto& lines = requestLines();
  for (auto _ : state) {
    for (const auto& line : lines) benchmark::DoNotOptimize(JSONValue::parse(line));
  }
  countBytes(state, totalBytes(lines));
}

void BM_Lines_Parse_RapidJSON(benchmark::State& state) {
  const auto& lines = requestLines();
  for (auto _ : state) {
    for (const auto& line : lines) {
      rapidjson::Document document;
      document.Parse<kRapidFlags>(line.data(), line.size());
      benchmark::DoNotOptimize(document);
    }
  }
  countBytes(state, totalBytes(lines));
}

void BM_Lines_Parse_simdjson(benchmark::State& state) {
  std::vector<simdjson::padded_string> lines;
  for (const auto& line : requestLines()) lines.emplace_back(line);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const auto& line : lines) benchmark::DoNotOptimize(parser.parse(line));
  }
  countBytes(state, totalBytes(requestLines()));
}

void BM_Lines_Write_Kelvo(benchmark::State& state) {
  std::vector<JSONValue> values;
  for (const auto& line : requestLines()) values.push_back(*JSONValue::parse(line));
  for (auto _ : state) {
    for (const auto& v : values) benchmark::DoNotOptimize(v.encoded());
  }
  countBytes(state, totalBytes(requestLines()));
}

void BM_Lines_Write_RapidJSON(benchmark::State& state) {
  std::vector<rapidjson::Document> documents(requestLines().size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    documents[i].Parse<kRapidFlags>(requestLines()[i].data(), requestLines()[i].size());
  }
  for (auto _ : state) {
    for (const auto& document : documents) {
      rapidjson::StringBuffer buffer;
      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
      document.Accept(writer);
      benchmark::DoNotOptimize(buffer.GetString());
    }
  }
  countBytes(state, totalBytes(requestLines()));
}

void BM_Lines_Write_simdjson(benchmark::State& state) {
  // A DOM element lives only as long as its parser's last parse, so each line has a parser.
  std::vector<simdjson::padded_string> texts;
  for (const auto& line : requestLines()) texts.emplace_back(line);
  std::vector<simdjson::dom::parser> parsers(texts.size());
  std::vector<simdjson::dom::element> elements;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    elements.push_back(parsers[i].parse(texts[i]).value());
  }
  for (auto _ : state) {
    for (const auto& element : elements) benchmark::DoNotOptimize(simdjson::minify(element));
  }
  countBytes(state, totalBytes(requestLines()));
}

BENCHMARK(BM_Lines_Parse_Kelvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_Parse_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_Parse_simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_Write_Kelvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_Write_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_Write_simdjson)->Unit(benchmark::kMillisecond);

// One MCP line in, one reply line out, through the whole protocol layer.
void BM_HandlePingLines(benchmark::State& state) {
  kelvo::MCPServer server("kelvo", "0.2.0", "", {});
  const std::string line = R"({"jsonrpc":"2.0","id":12345,"method":"ping"})";
  for (auto _ : state) benchmark::DoNotOptimize(server.handle(line));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_HandlePingLines);

}  // namespace
