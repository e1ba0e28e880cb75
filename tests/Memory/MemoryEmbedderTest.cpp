#include "Memory/MemoryEmbedder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "Memory/MemoryChunker.h"
#include "Platform/Text.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

const char* const kTexts[] = {
    "Invoice 4411 from Acme, total due 1,200 EUR by 30 June",
    "what did claude answer about rate limits",
    "東京の会議は明日です",
    "회의는 내일입니다",
    "Réunion à 14h30 — café au lait",
    "x",
    "404",
    "a b",
};

double norm(const std::vector<float>& v) {
  double s = 0;
  for (float x : v) s += static_cast<double>(x) * x;
  return std::sqrt(s);
}

std::string hex(const std::vector<float>& v) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : MemoryVector::encode(v)) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

TEST(HashingEmbedder, UnitVectorsOfOneDimension) {
  for (std::size_t dimension : {std::size_t{64}, HashingEmbedder::defaultDimension}) {
    HashingEmbedder embedder(dimension);
    for (const char* text : kTexts) {
      auto v = embedder.embed(text);
      ASSERT_TRUE(v) << text;
      EXPECT_EQ(v->size(), dimension) << text;
      EXPECT_NEAR(norm(*v), 1.0, 1e-6) << text;
    }
  }
}

TEST(HashingEmbedder, NothingForBlankOrWordlessText) {
  HashingEmbedder embedder;
  for (const char* text : {"", "   ", "\n\t \u2028", "the of and", "?!…", "\U0001F600"}) {
    EXPECT_EQ(embedder.embed(text), std::nullopt) << text;
  }
}

TEST(HashingEmbedder, OnlyTheFirstThousandCharactersCount) {
  std::string text;
  for (int i = 0; text.size() < 5000; ++i) text += "word" + std::to_string(i) + " é ";
  HashingEmbedder embedder;
  const auto head = std::string(text::graphemePrefix(text, 1000));
  EXPECT_EQ(embedder.embed(text), embedder.embed(head));
  EXPECT_NE(embedder.embed(text), embedder.embed(std::string(text::graphemePrefix(text, 900))));
}

TEST(HashingEmbedder, ModelNameFollowsRevisionAndDimension) {
  EXPECT_EQ(HashingEmbedder().modelID(), "kelvo-hash-r1-d384");
  EXPECT_EQ(HashingEmbedder(128).modelID(), "kelvo-hash-r1-d128");
  EXPECT_EQ(HashingEmbedder(1).modelID(), "kelvo-hash-r1-d16");  // clamped, and named so
}

TEST(HashingEmbedder, RelatedTextsAreCloserThanUnrelatedOnes) {
  HashingEmbedder embedder;
  auto sim = [&](const char* a, const char* b) {
    return MemoryVector::dot(*embedder.embed(a), *embedder.embed(b));
  };
  EXPECT_GT(sim("invoices from acme", "Acme invoice"), sim("invoices from acme", "weather rain"));
  EXPECT_GT(sim("deploying the server", "server deployment failed"),
            sim("deploying the server", "grocery list"));
  EXPECT_GT(sim("東京の会議", "東京で会議"), sim("東京の会議", "昼ご飯"));
  EXPECT_NEAR(sim("same text", "same text"), 1.0, 1e-6);
}

TEST(HashingEmbedder, SameBytesInAnotherProcessWhateverItsLocale) {
  std::string input;
  for (const char* text : kTexts) input += std::string(text) + "\n";
  input += "   \n";
  test::RunOptions options;
  options.input = input;
  options.environment = {{"LC_ALL", "tr_TR.UTF-8"}, {"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "ja"}};
  const auto child = test::run({std::string(KELVO_TOOLS_DIR) + "/kelvo-embed"}, options);
  ASSERT_EQ(child.status, 0) << child.err;

  HashingEmbedder embedder;
  std::string expected = embedder.modelID() + "\n";
  for (const char* text : kTexts) expected += hex(*embedder.embed(text)) + "\n";
  expected += "-\n";
  EXPECT_EQ(child.out, expected);
}

TEST(HashingEmbedder, ConcurrentCallsGiveTheSameVectors) {
  HashingEmbedder embedder;
  std::vector<std::optional<std::vector<float>>> expected;
  for (const char* text : kTexts) expected.push_back(embedder.embed(text));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < std::size(kTexts); ++i) {
          if (embedder.embed(kTexts[(i + t) % std::size(kTexts)]) !=
              expected[(i + t) % std::size(kTexts)]) {
            ++mismatches[t];
          }
        }
        (void)embedder.embed("   ");  // the blank fast path, beside the locked calls
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

// Stands in for the sentence encoder: another model name, another dimension.
class FakeEncoder final : public MemoryEmbedder {
 public:
  const std::string& modelID() const override { return id_; }
  std::optional<std::vector<float>> embed(std::string_view) override {
    return std::vector<float>{1, 0, 0, 0};
  }

 private:
  std::string id_ = "fake-encoder-d4";
};

TEST(MemoryEmbedderMake, TakesTheEncoderWhenItLoadsElseHashesAndSaysWhyOnce) {
  struct Case {
    const char* name;
    EncoderLoader loader;
    const char* model;
    std::vector<std::string> lines;  // after two calls
  };
  const std::string prefix = "kelvo: memory searches by hashed words, not by meaning: ";
  const std::vector<Case> cases = {
      {"loaded",
       [] {
         return EncoderLoad{std::make_shared<FakeEncoder>(), ""};
       },
       "fake-encoder-d4",
       {}},
      {"missing file",
       [] {
         return EncoderLoad{nullptr, "no weight file in /x"};
       },
       "kelvo-hash-r1-d384",
       {prefix + "no weight file in /x"}},
      {"damaged file",
       []() -> EncoderLoad { throw std::runtime_error("the weight file is cut short"); },
       "kelvo-hash-r1-d384",
       {prefix + "the sentence encoder could not be loaded (the weight file is cut short)"}},
      {"no encoder built in", [] { return EncoderLoad{}; }, "kelvo-hash-r1-d384", {}},
      {"no loader", EncoderLoader{}, "kelvo-hash-r1-d384", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    EncoderFailureReport report([&](const std::string& line) { lines.push_back(line); });
    for (auto language : {std::optional<std::string>(), std::optional<std::string>("ja")}) {
      auto embedder = MemoryEmbedder::make(language, c.loader, report);
      ASSERT_NE(embedder, nullptr);
      EXPECT_EQ(embedder->modelID(), c.model);
      EXPECT_TRUE(embedder->embed("Invoice 4411"));
    }
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace kelvo
