// Redaction time of single long lines of several shapes, at 2k, 20k and 200k characters:
// the time per character should stay flat as the line grows. And lines dense with matches:
// redaction is linear in the matches of a line, so a 400k-character line of e-mail addresses,
// phone numbers or door codes takes about what the same text cut into 1,000-character lines
// takes (at most 1.5 times), and about 4 times a 100k line of the same kind (at most 4.5
// times). The working memory of a long line is reused from call to call, so a call should
// take few page faults ("faults", per call).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "Redactor.h"

namespace {

std::string line(int shape, std::size_t length) {
  static const std::string base64 =
      "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3ODk+/w==";
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; out.size() < length; ++i) {
    switch (shape) {
      case 0:
        out.push_back(static_cast<char>('a' + i % 26));
        break;
      case 1:
        out.push_back(static_cast<char>('0' + (i * 7) % 10));
        break;
      case 2:
        out.push_back(base64[i % base64.size()]);
        break;
      default:
        out.push_back("a.-"[i % 3]);
        break;
    }
  }
  return out;
}

void BM_Redact(benchmark::State& state) {
  const std::string text =
      line(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto result = kelvo::Redactor::redact(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  static const char* names[] = {"letters", "digits", "base64", "a.-"};
  state.SetLabel(names[state.range(0)]);
}

BENCHMARK(BM_Redact)
    ->ArgsProduct({{0, 1, 2, 3}, {2'000, 20'000, 200'000}})
    ->Unit(benchmark::kMillisecond);

// The same shapes with a "@" at the end, where the e-mail rule cannot be skipped.
void BM_RedactWithAt(benchmark::State& state) {
  const std::string text =
      line(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1))) + "@";
  for (auto _ : state) {
    auto result = kelvo::Redactor::redact(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_RedactWithAt)
    ->ArgsProduct({{0, 3}, {2'000, 20'000, 200'000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// For comparison only: the plain patterns with every shortcut off and no practical budget,
// which take time growing with the square of the line for letters.
void BM_RedactWithoutShortcuts(benchmark::State& state) {
  const std::string text = line(0, static_cast<std::size_t>(state.range(0)));
  const kelvo::Redactor::Options plain{.shortcuts = false, .timeLimit = INT32_MAX};
  for (auto _ : state) {
    auto result = kelvo::Redactor::redact(text, kelvo::Redactor::rules(), plain);
    benchmark::DoNotOptimize(result);
  }
}

BENCHMARK(BM_RedactWithoutShortcuts)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Text of one repeated piece, `length` characters long, in lines of about `lineLength`.
std::string repeated(std::string_view piece, std::size_t length, std::size_t lineLength) {
  std::string out;
  out.reserve(length + piece.size());
  std::size_t lineStart = 0;
  while (out.size() < length) {
    if (out.size() - lineStart >= lineLength) {
      out.back() = '\n';
      lineStart = out.size();
    }
    out += piece;
  }
  return out;
}

std::string dense(int shape, std::size_t length, std::size_t lineLength) {
  static const char* pieces[] = {"a@b.co ", "555-123-4567 ", "gate 1234 ", "lorem ipsum dolor "};
  return repeated(pieces[shape], length, lineLength);
}

void BM_RedactDense(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const int layout = static_cast<int>(state.range(1));
  const std::size_t length = layout == 2 ? 100'000 : 400'000;
  const std::size_t lineLength = layout == 1 ? 1'000 : length;
  const std::string text = dense(shape, length, lineLength);
  // Page faults of the calls: memory handed back to the system after each call and faulted
  // in again by the next one cost more than the matching itself on a long line.
  auto minorFaults = [] {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_minflt);
  };
  const double faultsBefore = minorFaults();
  for (auto _ : state) {
    auto result = kelvo::Redactor::redact(text);
    benchmark::DoNotOptimize(result);
  }
  state.counters["faults"] =
      benchmark::Counter(minorFaults() - faultsBefore, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  static const char* shapes[] = {"e-mails", "phones", "door codes", "plain words"};
  static const char* layouts[] = {"one 400k line", "400k in 1k lines", "one 100k line"};
  state.SetLabel(std::string(shapes[shape]) + ", " + layouts[layout]);
}

BENCHMARK(BM_RedactDense)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Args({3, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Values in the shapes people write them in, repeated over one long line of 100k or 1M
// characters, or 1M in lines of 1,000: typographic twins, cards grouped by ".", "/" and two
// blanks, URL-encoded phones, grouped door codes, quoted passphrases, a value below a blank
// line, the words of a sign-in form, and near misses of each. The time per character should
// stay flat from 100k to 1M.
const char* const kWrittenShapes[] = {
    "card 4111\u20091111\u20091111\u20091111 ",
    "call +1 415 555\u22120199 ",
    "jane\uFE6Bexample\u3002com ",
    "4111.1111.1111.1111 4532/0151/1283/0366 4111  1111  1111  1111 ",
    "1111.2222.3333.4444.5555.",
    "%2B1+353+393+0782&",
    "the wifi code is Tr0ub4dor ",
    "door code 48 29 13 ",
    "gate 4 8 2 9 1 3 7 7 5 5 6 6 ",
    "password: \"correct horse battery staple\" ",
    "password: \"never closed ",
    "password:\n\nhunter22\n",
    "Password:\nRemember me\n",
    "wifi is down again ",
    // Lines of en dashes, which the plain view reads as "-".
    "\u2013",
    // One keyword, then a megabyte of blank lines below it.
    "\n",
    // Digit-dense text: one keyword, then one endless run of single digits; runs of three
    // single digits, each after its keyword; the same runs alone.
    "1 2 ",
    "door code 1 1 1 ",
    "1 1 1 ",
};

// What stands before the repeated piece of a shape.
std::string_view headOf(int shape) {
  return shape == 15 ? "password:" : shape == 16 ? "door code " : "";
}

void BM_RedactWrittenShapes(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const auto length = static_cast<std::size_t>(state.range(1));
  const std::size_t lineLength = state.range(2) == 1 ? 1'000 : length;
  const std::string text =
      std::string(headOf(shape)) + repeated(kWrittenShapes[shape], length, lineLength);
  for (auto _ : state) {
    auto result = kelvo::Redactor::redact(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  std::string label = std::string(headOf(shape)) + kWrittenShapes[shape];
  for (char& c : label) c = c == '\n' ? '|' : c;
  state.SetLabel(label + (state.range(2) == 1 ? " (1k lines)" : ""));
}

BENCHMARK(BM_RedactWrittenShapes)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {100'000, 1'000'000}, {0}})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {1'000'000}, {1}})
    ->Args({14, 1'000'000, 1})
    ->Args({15, 1'000'000, 0})
    ->ArgsProduct({{16, 17, 18}, {1'000'000}, {0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Cards beside more digits, long numbers that hold none, lines joined by " ⏎ ", and safe cuts:
// one line of each repeated piece, at 100k and 1M characters; the time per character should
// stay flat.
const char* const kRunPieces[] = {
    "4532 0151 1283 0366 12/27 cvv 123 ",          // a card and its expiry
    "qty 2 4834 0799 8740 3241 ",                  // a quantity and a card
    "+44 20 7946 0958 4532 0151 1283 0366 ",       // a phone number and a card
    "4532 0151 1283 0367 12 ",                     // a run that holds no card
    "9990 2742 1752 1837 3577 19 ",                // a tracking number
    "1234 5678 ",                                  // one endless run of groups
    "Login password: \u23CE PwTitleQ7x9 \u23CE ",  // lines joined on one line
};

std::string runs(int shape, std::size_t length) {
  return repeated(kRunPieces[shape], length, length);
}

void BM_RedactRuns(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::string text = runs(shape, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto result = kelvo::Redactor::redact(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  static const char* names[] = {"card and expiry", "quantity and card", "phone and card", "no card",
                                "tracking number", "endless run",       "joined lines"};
  state.SetLabel(names[shape]);
}

BENCHMARK(BM_RedactRuns)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {100'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond);

// A cut in the middle of a long text of those pieces: counting the characters up to the cut is
// linear in the text, and the rules look at a window around the cut only.
void BM_SafePrefixRuns(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::string text = runs(shape, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvo::Redactor::safePrefix(text, text.size() / 2));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_SafePrefixRuns)
    ->ArgsProduct({{0, 2, 6}, {100'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
