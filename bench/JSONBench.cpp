// Throughput of the JSON value: parsing and writing a large document and many small lines.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AI/JSONValue.h"
#include "AI/MCPServer.h"

namespace {

using kelvo::JSONValue;

// About 5 MB: an array of records shaped like tool results (texts with non-ASCII and escapes,
// numbers of both forms, nested objects).
const std::string& largeDocument() {
  static const std::string text = [] {
    JSONValue::Array rows;
    for (int i = 0; i < 20000; ++i) {
      rows.push_back(JSONValue::object(
          {{"id", i},
           {"title", "Invoice n\u00b0" + std::to_string(i) + " \u2014 \"final\" copy"},
           {"path", "/home/user/Pictures/Screenshots/Screenshot " + std::to_string(i) + ".png"},
           {"taken_at", "2025-03-04T08:09:10Z"},
           {"score", i * 0.731},
           {"tags", JSONValue::array({"work", "client", "q3"})},
           {"text", std::string(120, 'x') + "\nline two\twith tab"},
           {"meta",
            JSONValue::object(
                {{"w", 2880}, {"h", 1800}, {"sensitive", i % 7 == 0}, {"app", nullptr}})}}));
    }
    return JSONValue(std::move(rows)).encoded();
  }();
  return text;
}

// 10,000 short request lines, as an MCP client sends them.
const std::vector<std::string>& smallLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 10000; ++i) {
      out.push_back(
          R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
          R"(,"method":"tools/call","params":{"name":"search_screenshots","arguments":{"query":"invoice )" +
          std::to_string(i) + R"(","limit":10}}})");
    }
    return out;
  }();
  return lines;
}

void BM_ParseLargeDocument(benchmark::State& state) {
  const std::string& text = largeDocument();
  for (auto _ : state) benchmark::DoNotOptimize(JSONValue::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseLargeDocument)->Unit(benchmark::kMillisecond);

void BM_WriteLargeDocument(benchmark::State& state) {
  const std::string& text = largeDocument();
  JSONValue value = *JSONValue::parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(value.encoded());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WriteLargeDocument)->Unit(benchmark::kMillisecond);

void BM_WritePrettyLargeDocument(benchmark::State& state) {
  JSONValue value = *JSONValue::parse(largeDocument());
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string out = value.prettyString();
    bytes += static_cast<int64_t>(out.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WritePrettyLargeDocument)->Unit(benchmark::kMillisecond);

void BM_ParseSmallLines(benchmark::State& state) {
  const auto& lines = smallLines();
  int64_t bytes = 0;
  for (const auto& l : lines) bytes += static_cast<int64_t>(l.size());
  for (auto _ : state) {
    for (const auto& l : lines) benchmark::DoNotOptimize(JSONValue::parse(l));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_ParseSmallLines)->Unit(benchmark::kMillisecond);

void BM_WriteSmallLines(benchmark::State& state) {
  std::vector<JSONValue> values;
  int64_t bytes = 0;
  for (const auto& l : smallLines()) {
    values.push_back(*JSONValue::parse(l));
    bytes += static_cast<int64_t>(l.size());
  }
  for (auto _ : state) {
    for (const auto& v : values) benchmark::DoNotOptimize(v.encoded());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_WriteSmallLines)->Unit(benchmark::kMillisecond);

// One MCP line in, one reply line out, through the whole protocol layer.
void BM_HandlePingLines(benchmark::State& state) {
  kelvo::MCPServer server("kelvo", "0.2.0", "", {});
  const std::string line = R"({"jsonrpc":"2.0","id":12345,"method":"ping"})";
  for (auto _ : state) benchmark::DoNotOptimize(server.handle(line));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HandlePingLines);

}  // namespace
