/*
 * Tests the sentence encoder against recorded token ids and vectors, then checks that its output
 * stays identical to the byte and that bad weight files are refused. Tests that need embeddings
 * share one lazily loaded encoder, while the loading and parsing tests build their own from paths
 * or bytes. Byte equality is judged on hex dumps of a fixed set of texts, compared across repeated
 * runs, threads and child processes. For the child processes the program starts itself again, and
 * a namespace-scope initializer prints the dump and exits.
 */
#include "Memory/SentenceEncoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "Memory/MemoryChunker.h"
#include "Platform/Files.h"
#include "Platform/Process.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

std::string modelPath() {
  return std::string(KELVO_BINARY_DIR) + "/share/kelvo/" +
         std::string(SentenceEncoderEmbedder::fileName);
}

// One encoder for the whole suite: it is shared read-only, as in the programs.
SentenceEncoderEmbedder& encoder() {
  // A function-local static is initialised once, on the first call, and C++ makes a concurrent
  // first call wait for it.
  static SentenceEncoderEmbedder::Loaded loaded = SentenceEncoderEmbedder::load(modelPath());
  if (!loaded.encoder) {
    ADD_FAILURE() << loaded.reason;
    // There is no encoder to return a reference to, so the program stops here once the reason is
    // recorded.
    std::abort();
  }
  return *loaded.encoder;
}

const nlohmann::json& fixture() {
  // Parsed once, on first use. A missing or malformed fixture makes the parser throw, so the
  // calling test fails instead of looping over no cases.
  static const nlohmann::json json = [] {
    std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/tests/Memory/data/sentence-encoder.json");
    return nlohmann::json::parse(in);
  }();
  return json;
}

// Divides by both lengths, so the scale of either vector does not matter. The loop follows a: a
// shorter b throws from at(), while extra values in b would be ignored, so callers check the size
// of a first. A zero vector gives NaN, which fails a >= check.
double cosine(const std::vector<float>& a, const nlohmann::json& b) {
  double dot = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double y = b.at(i).get<double>();
    dot += a[i] * y;
    aa += double(a[i]) * a[i];
    bb += y * y;
  }
  return dot / std::sqrt(aa * bb);
}

// Dumps the raw bytes of each float in memory order, so that two results match only when they
// agree bit for bit; 1.0f on a little-endian machine becomes 0000803f. A missing vector becomes
// "-", which no dump of a vector can equal.
std::string hex(const std::optional<std::vector<float>>& v) {
  if (!v) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (float f : *v) {
    unsigned char bytes[4];
    std::memcpy(bytes, &f, 4);
    for (unsigned char b : bytes) {
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

const char* const kTextsSentenceEncoder[] = {
    "How much did the plumber charge me?",
    "my new eyeglasses",
    "İstanbul ılık ŞİŞLİ Straße",
    "日本語のテキストです。",
    "emoji 😀 party 🎉",
    "   ",
};

std::string allVectors() {
  std::string out;
  for (const char* text : kTextsSentenceEncoder) out += hex(encoder().embed(text)) + "\n";
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are on file before the
// caller loads the path.
void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(SentenceEncoder, SplitsTextIntoTheSamePiecesAsTheModelsOwnTokenizer) {
  for (const auto& c : fixture().at("cases")) {
    const std::string text = c.at("text");
    EXPECT_EQ(encoder().tokenize(text), c.at("ids").get<std::vector<std::int32_t>>())
        << "text: " << text;
  }
}

TEST(SentenceEncoder, GivesTheReferenceModelsVectors) {
  for (const auto& c : fixture().at("cases")) {
    if (c.at("vector").is_null()) continue;  // the reference cannot embed an empty text
    const std::string text = c.at("text");
    const std::vector<float> v = encoder().encode(text);
    // Must stop the test on a wrong size, because cosine() would compare a shorter vector over its
    // own length only.
    ASSERT_EQ(v.size(), 512u);
    EXPECT_GE(cosine(v, c.at("vector")), 0.9999) << "text: " << text;
  }
}

TEST(SentenceEncoder, EmbedsTheFirstThousandCharactersTrimmedAndLowerCased) {
  EXPECT_EQ(encoder().modelID(), "use-lite-en-r1-d512");
  for (const auto& c : fixture().at("cases")) {
    const std::string text = c.at("text");
    const std::optional<std::vector<float>> v = encoder().embed(text);
    // embed() may trim, cut or lower-case the text before encoding it, so a case can carry a
    // separate "embed" vector; without one the plain vector applies. Null in the chosen field
    // means that no vector is expected.
    const nlohmann::json& expected = c.contains("embed") ? c.at("embed") : c.at("vector");
    if (expected.is_null()) {
      EXPECT_FALSE(v) << "text: " << text;
      continue;
    }
    ASSERT_TRUE(v) << "text: " << text;
    EXPECT_GE(cosine(*v, expected), 0.9999) << "text: " << text;
    // The dot product of a vector with itself is its squared length, so this pins embed() to unit
    // length. The paraphrase test relies on that when it uses a bare dot product as the
    // similarity.
    EXPECT_NEAR(MemoryVector::dot(*v, *v), 1.0, 1e-5);
  }
}

TEST(SentenceEncoder, ParaphrasesAreCloserThanUnrelatedTexts) {
  auto sim = [](const char* a, const char* b) {
    return MemoryVector::dot(*encoder().embed(a), *encoder().embed(b));
  };
  EXPECT_GT(
      sim("How much did the plumber charge me?", "Invoice from Rivera Pipe & Drain: total $212.50"),
      sim("How much did the plumber charge me?", "Flight to Lisbon departs at 07:45"));
}

TEST(SentenceEncoder, SameBytesOnEveryRunAndThread) {
  // Computed before the threads start, so the shared encoder is already loaded and the threads
  // test concurrent embedding, not loading.
  const std::string expected = allVectors();
  EXPECT_EQ(allVectors(), expected);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed. With std::vector<bool> the
  // flags could share a byte and the writes would race.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The other captures
    // are references, which stay valid because the threads are joined before the test returns.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        if (allVectors() != expected) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The locale test below runs this test program again under other locale variables, with
// KELVO_ENCODER_CHILD set: it then prints the vectors and leaves before any test runs.
[[maybe_unused]] const bool kChildPrinted = [] {
  // In an ordinary run the variable is not set and the initializer ends here, leaving the tests to
  // run as usual.
  if (std::getenv("KELVO_ENCODER_CHILD") == nullptr) return false;
  std::fputs(("vectors\n" + allVectors()).c_str(), stdout);
  // _Exit does not flush stdio buffers, so without this the parent could receive truncated or
  // empty output.
  std::fflush(stdout);
  std::_Exit(0);
}();

TEST(SentenceEncoder, SameBytesWhateverTheLocale) {
  const std::string expected = "vectors\n" + allVectors();
  const std::optional<std::string> self = process::executablePath();
  ASSERT_TRUE(self);
  for (const char* locale : {"tr_TR.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8"}) {
    test::RunOptions options;
    // LC_ALL takes precedence over LANG and the separate LC_ variables, so a setting inherited
    // from the caller's shell cannot mask the locale under test.
    options.environment = {{"LC_ALL", locale}, {"LANG", locale}, {"KELVO_ENCODER_CHILD", "1"}};
    const auto child = test::run({*self}, options);
    ASSERT_EQ(child.status, 0) << child.err;
    // The marker line lets the comparison skip anything printed before the vectors, and taking
    // expected.size() characters from there ignores anything after them.
    const std::size_t at = child.out.find("vectors\n");
    ASSERT_NE(at, std::string::npos) << child.out;
    EXPECT_EQ(child.out.substr(at, expected.size()), expected) << locale;
  }
}

TEST(SentenceEncoder, MissingOrDamagedWeightFileIsReportedNotUsed) {
  test::TempDir dir;
  const std::string good = readFile(modelPath());
  // Guarantees that the fixed offsets used below fall inside the file.
  ASSERT_GT(good.size(), 1u << 20);
  // Works on a copy, so each case has exactly one damaged byte. XOR with a nonzero mask changes
  // the byte whatever its value was.
  auto flipped = [&](std::size_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // Each row must be stopped by a different check or at a different place. "not ours" swaps the
  // first four bytes and keeps the length, so it cannot pass as a cut file. The vocabulary offset
  // is 64 + 30 * 72 + 20 = 2244: past the 64-byte header and thirty 72-byte directory entries,
  // then 20 bytes further.
  const Case cases[] = {
      {"empty", "", "cannot be read"},
      {"header only", good.substr(0, 64), "cut short"},
      {"truncated", good.substr(0, good.size() / 2), "cut short"},
      {"not ours", "PK\x03\x04" + good.substr(4), "not a sentence encoder weight file"},
      {"other version", flipped(8), "another format version"},
      {"damaged tensor", flipped(good.size() - 100), "checksum"},
      {"damaged vocabulary", flipped(64 + 30 * 72 + 20), "checksum"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    writeFile(path, c.bytes);
    const SentenceEncoderEmbedder::Loaded loaded = SentenceEncoderEmbedder::load(path);
    EXPECT_FALSE(loaded.encoder) << c.name;
    EXPECT_NE(loaded.reason.find(c.reason), std::string::npos) << c.name << ": " << loaded.reason;
    // The reason has to stay on a single line.
    EXPECT_EQ(loaded.reason.find('\n'), std::string::npos) << c.name;
  }
  // The first argument is a directory to look in, the second the path of a program to search
  // beside. Each of the two calls gives only one of them, and the reason differs accordingly.
  const auto missing = SentenceEncoderEmbedder::loadFrom(dir.file("nowhere"), std::nullopt);
  EXPECT_FALSE(missing.encoder);
  EXPECT_NE(missing.reason.find("missing"), std::string::npos) << missing.reason;
  const auto noProgram = SentenceEncoderEmbedder::loadFrom(std::nullopt, dir.file("bin/kelvo-mcp"));
  EXPECT_FALSE(noProgram.encoder);
  EXPECT_NE(noProgram.reason.find("missing beside the program"), std::string::npos);
}

TEST(SentenceEncoder, FoundBesideTheProgramOrWhereTheVariablePoints) {
  // The order is part of the contract: the program's own folder, then one level up, then two. The
  // ".." parts are expected as written, not resolved.
  EXPECT_EQ(SentenceEncoderEmbedder::candidateDirectories("/opt/k/libexec/kelvo/kelvo-mcp-serve"),
            (std::vector<std::string>{"/opt/k/libexec/kelvo/share/kelvo",
                                      "/opt/k/libexec/kelvo/../share/kelvo",
                                      "/opt/k/libexec/kelvo/../../share/kelvo"}));
  // The test program sits in the build tree's tests/ folder; the file one level up.
  const auto beside = SentenceEncoderEmbedder::loadFrom(std::nullopt, process::executablePath());
  EXPECT_TRUE(beside.encoder) << beside.reason;
  const auto pointed = SentenceEncoderEmbedder::loadFrom(
      std::string(KELVO_BINARY_DIR) + "/share/kelvo", std::nullopt);
  EXPECT_TRUE(pointed.encoder) << pointed.reason;
}

TEST(SentenceEncoder, FoundInTheInstalledLayout) {
  test::TempDir prefix;
  for (const char* folder : {"/bin", "/libexec", "/libexec/kelvo", "/share", "/share/kelvo"}) {
    ASSERT_TRUE(files::makeDirectories(prefix.path() + folder));
  }
  // A link avoids copying the large weight file, and it means that loading has to follow symbolic
  // links.
  ASSERT_EQ(
      ::symlink(
          modelPath().c_str(),
          (prefix.file("share/kelvo/") + std::string(SentenceEncoderEmbedder::fileName)).c_str()),
      0);
  // The programs are never created, since only their paths matter. bin/ finds the file one level
  // up through ../share/kelvo, libexec/kelvo/ two levels up through ../../share/kelvo.
  for (const char* program : {"bin/kelvo-mcp", "libexec/kelvo/kelvo-mcp-serve"}) {
    const auto loaded = SentenceEncoderEmbedder::loadFrom(std::nullopt, prefix.file(program));
    EXPECT_TRUE(loaded.encoder) << program << ": " << loaded.reason;
  }
}

// The reader behind the checksum: a cut or garbled structure is refused, never read past.
TEST(SentenceEncoder, ReaderRefusesCutAndGarbledStructures) {
  const std::string good = readFile(modelPath());
  // The intact file has to parse first, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(std::holds_alternative<SentenceEncoderWeights>(sentence_encoder_file::parse(good)));
  // Writes the new length into the 8-byte size field at offset 16, so that a cut file agrees with
  // its own header and has to be refused for its contents.
  auto withSize = [](std::string bytes) {
    const std::uint64_t size = bytes.size();
    std::memcpy(bytes.data() + 16, &size, 8);
    return bytes;
  };
  // Cuts inside the header, the directory, the vocabulary and the tensors.
  for (std::size_t cut : {std::size_t{63}, std::size_t{64}, std::size_t{64 + 72 * 3 + 5},
                          std::size_t{64 + 72 * 30 + 1000}, good.size() - 4}) {
    // The third cut, 64 + 72 * 3 + 5 = 285, ends five bytes into the fourth directory entry. The
    // 63-byte cut lacks a whole header and keeps its old size field.
    std::string bytes = good.substr(0, cut);
    if (bytes.size() >= 64) bytes = withSize(std::move(bytes));
    EXPECT_TRUE(std::holds_alternative<std::string>(sentence_encoder_file::parse(bytes, false)))
        << cut;
  }
  // Every byte of the directory and the start of the vocabulary garbled in turn.
  std::string bytes = good;
  // Starts in the last eight bytes of the header and ends 400 bytes into the vocabulary, at offset
  // 2623.
  for (std::size_t at = 56; at < 64 + 72 * 30 + 400; ++at) {
    const char saved = bytes[at];
    bytes[at] = static_cast<char>(saved ^ 0xA5);
    (void)sentence_encoder_file::parse(bytes, false);  // must neither crash nor read outside
    // Restoring the byte keeps one fault at a time and saves copying the whole file on each round.
    bytes[at] = saved;
  }
}

}  // namespace
}  // namespace kelvo
