// A generated corpus of Claude Code project logs, for the side-by-side check against the
// usage counter people run today and for the scan benchmarks.
//
// Deterministic for a seed. Besides plain responses it writes the two shapes that counters
// disagree on: a response streamed over several lines that share message id and request
// id while the output count grows, and a response whose lines carry no request id, written
// twice (as a resumed session replays it). The generator keeps the totals that a counter
// keeping the largest output per response and counting a request-less response once
// should find ("here"), and those of a counter keeping the first line per message and
// request id and counting every request-less line ("firstLine").
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kelvo::test {

struct TokenTally {
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cacheRead = 0;
  std::int64_t cacheWrite = 0;  // 5-minute and 1-hour writes together
  bool operator==(const TokenTally&) const = default;
  void add(std::int64_t i, std::int64_t o, std::int64_t r, std::int64_t w) {
    input += i;
    output += o;
    cacheRead += r;
    cacheWrite += w;
  }
};

struct ClaudeCorpus {
  // Keyed by "yyyy-mm-dd model" (UTC days).
  std::map<std::string, TokenTally> here;
  std::map<std::string, TokenTally> firstLine;
  std::uint64_t bytes = 0;
  std::vector<std::string> files;
};

struct ClaudeCorpusOptions {
  std::int64_t firstDay = 1'748'476'800;  // UTC midnight of the first day
  int days = 7;
  std::uint64_t bytes = 4 << 20;  // about this much in all
  std::uint64_t fileBytes = 1 << 20;
  std::uint32_t seed = 1;
  int paddingBytes = 1500;  // average text per response, as real logs carry
};

namespace corpusDetail {

inline std::uint32_t next(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

inline std::string isoTime(std::int64_t seconds) {
  std::int64_t days = seconds / 86'400;
  std::int64_t rest = seconds % 86'400;
  // Civil date from days since 1970 (proleptic Gregorian).
  std::int64_t z = days + 719'468;
  std::int64_t era = z / 146'097;
  std::int64_t doe = z - era * 146'097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.000Z",
                static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return text;
}

inline std::string line(const std::string& time, const std::string& id, const std::string& request,
                        const std::string& model, std::int64_t input, std::int64_t output,
                        std::int64_t read, std::int64_t write5m, std::int64_t write1h,
                        const std::string& padding) {
  std::string out =
      R"({"parentUuid":"p","isSidechain":false,"userType":"external","cwd":"/work/app","sessionId":"s","version":"2.0.0","type":"assistant","timestamp":")" +
      time + R"(",)";
  if (!request.empty()) out += R"("requestId":")" + request + R"(",)";
  out += R"("message":{"id":")" + id + R"(","type":"message","role":"assistant","model":")" +
         model + R"(","content":[{"type":"text","text":")" + padding +
         R"("}],"usage":{"input_tokens":)" + std::to_string(input) +
         R"(,"cache_creation_input_tokens":)" + std::to_string(write5m + write1h) +
         R"(,"cache_read_input_tokens":)" + std::to_string(read) +
         R"(,"cache_creation":{"ephemeral_5m_input_tokens":)" + std::to_string(write5m) +
         R"(,"ephemeral_1h_input_tokens":)" + std::to_string(write1h) + R"(},"output_tokens":)" +
         std::to_string(output) +
         R"(,"service_tier":"standard"}}})"
         "\n";
  return out;
}

}  // namespace corpusDetail

// Writes the corpus into `projectsDir` (made if missing), one folder per project.
inline ClaudeCorpus writeClaudeCorpus(const std::string& projectsDir,
                                      const ClaudeCorpusOptions& options = {}) {
  using namespace corpusDetail;
  static const char* const models[] = {"claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805",
                                       "claude-haiku-4-5-20251001"};
  ClaudeCorpus corpus;
  std::uint32_t state = options.seed * 2'654'435'761u + 1;
  std::uint64_t serial = 0;
  std::ofstream out;
  std::uint64_t inFile = options.fileBytes;
  std::string padding;
  while (corpus.bytes < options.bytes) {
    if (inFile >= options.fileBytes) {
      out.close();
      const std::string folder =
          projectsDir + "/-work-project-" + std::to_string(corpus.files.size() % 7);
      std::filesystem::create_directories(folder);
      corpus.files.push_back(folder + "/session-" + std::to_string(corpus.files.size()) + ".jsonl");
      out.open(corpus.files.back(), std::ios::binary | std::ios::trunc);
      inFile = 0;
    }
    ++serial;
    const std::string model = models[next(state) % 3];
    const std::int64_t day = options.firstDay + 86'400 * (next(state) % options.days);
    const std::int64_t at = day + next(state) % 86'000;
    const std::string key = isoTime(day).substr(0, 10) + " " + model;
    const std::int64_t input = 1 + next(state) % 5000;
    const std::int64_t read = next(state) % 50'000;
    const std::int64_t write5m = next(state) % 3000;
    const std::int64_t write1h = next(state) % 4 == 0 ? next(state) % 2000 : 0;
    padding.assign(options.paddingBytes / 2 + next(state) % (options.paddingBytes + 1),
                   'a' + serial % 26);
    const std::string id = "msg_" + std::to_string(options.seed) + "_" + std::to_string(serial);
    const std::string request = "req_" + std::to_string(serial);
    std::string text;
    switch (next(state) % 4) {
      case 0: {  // streamed: the output grows over up to three lines
        const int parts = 2 + static_cast<int>(next(state) % 2);
        std::int64_t output = 1;
        std::int64_t first = 0;
        for (int p = 0; p < parts; ++p) {
          output += next(state) % 900;
          if (p == 0) first = output;
          text += line(isoTime(at + p), id, request, model, input, output, read, write5m, write1h,
                       padding);
        }
        corpus.here[key].add(input, output, read, write5m + write1h);
        corpus.firstLine[key].add(input, first, read, write5m + write1h);
        break;
      }
      case 1: {  // no request id, written twice
        const std::int64_t output = 1 + next(state) % 900;
        const std::string once =
            line(isoTime(at), id, "", model, input, output, read, write5m, write1h, padding);
        text = once + once;
        corpus.here[key].add(input, output, read, write5m + write1h);
        corpus.firstLine[key].add(2 * input, 2 * output, 2 * read, 2 * (write5m + write1h));
        break;
      }
      default: {
        const std::int64_t output = 1 + next(state) % 900;
        text =
            line(isoTime(at), id, request, model, input, output, read, write5m, write1h, padding);
        corpus.here[key].add(input, output, read, write5m + write1h);
        corpus.firstLine[key].add(input, output, read, write5m + write1h);
        break;
      }
    }
    // A user turn between responses, which no counter reads.
    text += R"({"type":"user","timestamp":")" + isoTime(at) +
            R"(","message":{"role":"user","content":"please go on"}})"
            "\n";
    out << text;
    corpus.bytes += text.size();
    inFile += text.size();
  }
  return corpus;
}

}  // namespace kelvo::test
