// The Markdown reader and writers on model output.
//
// A streamed answer is read again at every update: AnswerMarkdown::blocks(_, streaming: true)
// of a 50,000-character answer should take at most 2 ms. The HTML writer must stay linear in
// the text: per-byte time flat from 100 KB to 1 MB for a typical answer, and also for one
// line of "[a" (every "[" opens a link that never closes) and one of "%" (a run of e-mail
// local-part characters, every one of which could start an address). Google Benchmark's complexity
// fit (oN) is printed after each family; compare the per-byte rate across the sizes.
#include <benchmark/benchmark.h>

#include <string>

#include "Answer/AnswerMarkdown.h"
#include "Polish/PolishMarkdown.h"

namespace {

// A typical answer: headings, paragraphs with emphasis, code spans, links and addresses,
// nested lists, a table and fenced code, repeated to the wanted length.
std::string answer(std::size_t length) {
  static const std::string section =
      "## Step %\n"
      "Open the **settings** panel and pick *Accounts*; run `kelvo sync --all` first. See "
      "[the guide](https://example.com/guide/setup?x=1) or https://example.com/faq (short), "
      "or write to help@example.com.\n"
      "\n"
      "- first item with **bold** text\n"
      "  - nested item with `code`\n"
      "- second item, a longer line of plain words that goes on for a while\n"
      "1. numbered\n"
      "2. numbered again\n"
      "\n"
      "| Name | Value |\n"
      "|---|---:|\n"
      "| alpha | 1 |\n"
      "| beta | 2 |\n"
      "\n"
      "```sh\n"
      "echo \"<done>\" && ls -la\n"
      "```\n"
      "> A quote line with *emphasis*.\n"
      "\n";
  std::string out;
  out.reserve(length + section.size());
  while (out.size() < length) out += section;
  out.resize(length);
  return out;
}

void BM_StreamedAnswerUpdate(benchmark::State& state) {
  // The answer is cut inside a bold run, so the closing markers are added at every update.
  std::string text = answer(static_cast<std::size_t>(state.range(0)) - 9) + "Now **bol";
  for (auto _ : state) {
    auto blocks = kelvo::AnswerMarkdown::blocks(text, true);
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StreamedAnswerUpdate)->Arg(50'000)->Unit(benchmark::kMillisecond);

std::string repeated(const std::string& piece, std::size_t length) {
  std::string out;
  out.reserve(length + piece.size());
  while (out.size() < length) out += piece;
  out.resize(length);
  return out;
}

template <int Shape>
void BM_HTML(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  // The two single lines end with what makes the token expression search them whole.
  const std::string text = Shape == 0   ? answer(length)
                           : Shape == 1 ? repeated("[a", length - 6) + " **x**"
                                        : repeated("%", length - 5) + "@x.io";
  for (auto _ : state) {
    auto html = kelvo::PolishMarkdown::html(text);
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
  state.SetLabel(Shape == 0 ? "answer" : Shape == 1 ? "one line of [a" : "one line of %");
}
BENCHMARK_TEMPLATE(BM_HTML, 0)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Arg(500'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_HTML, 1)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Arg(500'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_HTML, 2)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Arg(500'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
