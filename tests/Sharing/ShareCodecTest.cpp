/*
 * Checks both ways of sharing a document: as an indented JSON file, and as a link whose payload is
 * compact JSON, compressed with raw DEFLATE and written in URL-safe Base64. Documents go out and
 * back through each form, and Python repeats the same steps as an independent peer. Damaged,
 * oversized and deeply nested input must end in the right ShareError, with little memory used. The
 * helpers at the top build links from arbitrary bytes, so bad JSON can get past the packing and
 * reach the decoder.
 */
#include "Sharing/ShareCodec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Base64.h"
#include "Platform/Compression.h"
#include "Sharing/ShareJSON.h"
#include "Sharing/ShareSamples.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// Returns nullopt when decoding succeeds, which then fails the comparison with an expected error.
// An exception of another type is not caught and fails the test by itself.
std::optional<ShareError> errorOf(const std::function<void()>& decode) {
  try {
    decode();
  } catch (const ShareError& e) {
    return e;
  }
  return std::nullopt;
}

// Holds a line feed, a non-ASCII dash, a fraction and an absent field, so a round trip covers more
// than plain text.
const ShareDocument kDocument{
    1,
    "Team set-up",
    "Ana",
    std::nullopt,
    {ShareItem{SharedSnippet{"Thanks", "thx", "Thanks for the note!\n\u2014 Ana"}},
     ShareItem{SharedLayout{"Left half", 0, 0, 0.5, 1, "h"}}}};

// The link of arbitrary bytes as a payload, made as the codec makes its own.
std::string linkOf(std::string_view json) {
  std::string payload = base64::encode(compression::deflateRaw(json));
  std::erase(payload, '=');
  for (char& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return std::string(ShareCodec::linkPrefix) + payload;
}

// The compact form is the one whose size counts against maxJSONBytes.
std::string compact(const ShareDocument& d) {
  return ShareJSON::object(d).encoded();
}

TEST(ShareCodec, FilesAndLinksRoundTrip) {
  test::ShareSamples samples(44);
  std::vector<ShareDocument> documents = {kDocument};
  for (int i = 0; i < 20; ++i) documents.push_back(samples.document());
  for (const ShareDocument& d : documents) {
    // A random document may be larger than the decoders accept, and such a one cannot make the
    // round trip.
    if (compact(d).size() > ShareLimits::maxJSONBytes) continue;
    const std::string file = ShareCodec::fileData(d);
    // Indentation makes the file longer than the compact JSON, so a document can fit in a link and
    // still be over the file limit.
    if (file.size() <= ShareLimits::maxFileBytes) {
      EXPECT_EQ(ShareCodec::decodeFile(file), d);
    }
    const std::string payload = ShareCodec::linkPayload(d);
    // Without "+", "/" and "=" the payload can stand in a query string without being escaped.
    EXPECT_EQ(payload.find_first_of("+/="), std::string::npos);
    const ShareLinkResult link = ShareCodec::makeLink(d, ShareLimits::maxLinkPayloadChars);
    ASSERT_TRUE(link.url()) << payload.size();
    EXPECT_EQ(*link.url(), std::string(ShareCodec::linkPrefix) + payload);
    EXPECT_EQ(ShareCodec::decodeLink(*link.url()), d);
  }
  // The file form: " : ", two-space indentation, no final line feed.
  EXPECT_EQ(
      ShareCodec::fileData(ShareDocument{
          1, std::nullopt, std::nullopt, std::nullopt, {ShareItem{SharedScript{"a/b", "x"}}}}),
      "{\n  \"format\" : \"kelvo-share\",\n  \"items\" : [\n    {\n      \"fileName\" : "
      "\"a/b\",\n      \"source\" : \"x\",\n      \"type\" : \"script-command\"\n    }\n  ],\n"
      "  \"version\" : 1\n}");
}

TEST(ShareCodec, MakeLinkLimitIsInclusive) {
  // Here the limit is set against the whole link, prefix included. One character less is refused,
  // and the result then reports the length the link would have had.
  const std::size_t length =
      ShareCodec::linkPrefix.size() + ShareCodec::linkPayload(kDocument).size();
  EXPECT_TRUE(ShareCodec::makeLink(kDocument, length).url());
  EXPECT_EQ(ShareCodec::makeLink(kDocument, length - 1),
            ShareLinkResult{ShareLinkResult::TooLarge{length}});
  EXPECT_EQ(ShareCodec::makeLink(kDocument, length - 1).url(), std::nullopt);
}

TEST(ShareCodec, DecodeLinkAcceptsItsVariants) {
  const std::string payload = ShareCodec::linkPayload(kDocument);
  // White space around the link, the case of scheme and host, a slash after the host, other query
  // items and a fragment make no difference. When "d" occurs twice, the first one is used.
  const std::vector<std::string> links = {
      " \n\t kelvo://import?d=" + payload + " \r\n",   "KELVO://IMPORT?d=" + payload,
      "kelvo://import?x=1&d=" + payload + "&y",        "kelvo://import?d=" + payload + "&d=other",
      "Kelvo://Import/?e=&d=" + payload + "#fragment",
  };
  for (const std::string& link : links) EXPECT_EQ(ShareCodec::decodeLink(link), kDocument) << link;
}

TEST(ShareCodec, BadLinks) {
  const std::string payload = ShareCodec::linkPayload(kDocument);
  const std::string packed = compression::deflateRaw(compact(kDocument));
  // Unlike linkOf, this does not compress, so a damaged DEFLATE stream can be put into a link as
  // it is.
  auto linkOfBytes = [](const std::string& bytes) {
    std::string p = base64::encode(bytes);
    std::erase(p, '=');
    for (char& c : p) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return "kelvo://import?d=" + p;
  };
  // Each of these gives the same badLink error, whether the address, the Base64 or the compressed
  // data is at fault. The name "d" is case-sensitive, unlike the scheme and host. A payload of one
  // character carries 6 bits, which is less than a byte.
  const std::vector<std::string> links = {
      "",
      "not a link",
      "kelvo://import",
      "kelvo://import?",
      "kelvo://import?d",
      "kelvo://import?d=",
      "kelvo://import?D=" + payload,
      "kelvo://import?d&d=" + payload,  // the first "d" decides
      "other://import?d=" + payload,
      "https://import?d=" + payload,
      "kelvo://export?d=" + payload,
      "kelvo:import?d=" + payload,
      "kelvo://import?d=" + payload.substr(0, 10) + "+" + payload.substr(10),
      "kelvo://import?d=" + payload + "=",
      "kelvo://import?d=" + payload + "%3D",
      "kelvo://import?d=" + payload + "%",
      "kelvo://import?d=" + payload.substr(0, 10) + " " + payload.substr(10),
      "kelvo://import?d=" + payload.substr(0, 10) + "/" + payload.substr(10),
      "kelvo://import?d=A",                              // no whole byte
      linkOfBytes(packed.substr(0, packed.size() / 2)),  // truncated DEFLATE
      linkOfBytes("\xFF\xFF\xFF\xFF garbage"),           // corrupt DEFLATE
      linkOfBytes(std::string("\x03\x00", 2)),           // a clean stream with no output
  };
  for (const std::string& link : links) {
    EXPECT_EQ(errorOf([&] { ShareCodec::decodeLink(link); }), ShareError::badLink()) << link;
  }
}

TEST(ShareCodec, SizeLimits) {
  // A link of 65,536 characters is read (and here is no valid payload); one more is too large.
  std::string longest = "kelvo://import?d=";
  // Fills up to 65,536 characters with the prefix included. At that length the payload is judged
  // and found bad; above it the size is reported instead.
  longest.resize(65536, 'A');
  EXPECT_EQ(errorOf([&] { ShareCodec::decodeLink(longest); }), ShareError::badLink());
  EXPECT_EQ(errorOf([&] { ShareCodec::decodeLink("  " + longest + "A\n"); }),
            ShareError::tooLarge("This link"));

  // JSON of exactly 524,288 bytes reaches the validator; one byte more does not.
  std::string atCap = compact(kDocument);
  // Spaces after the opening brace change the size but not the document, so it still decodes to
  // kDocument.
  atCap.insert(1, 524288 - atCap.size(), ' ');
  EXPECT_EQ(ShareCodec::decodeLink(linkOf(atCap)), kDocument);
  EXPECT_EQ(ShareCodec::decodeFile(atCap), kDocument);
  // The extra space makes 524,289 bytes of JSON. The link stays short because spaces compress
  // well, so it is the inflated size that is refused.
  EXPECT_EQ(errorOf([&] { ShareCodec::decodeLink(linkOf(" " + atCap)); }),
            ShareError::tooLarge("This link"));
  EXPECT_EQ(errorOf([&] { ShareCodec::decodeFile(" " + atCap); }),
            ShareError::tooLarge("This file"));

  // 100,000 nested "[": the parser's depth cap, through both doors.
  const std::string deep(100000, '[');
  // 100,000 bytes are under the size limits, so this input reaches the parser and has to be
  // refused there.
  EXPECT_EQ(errorOf([&] { ShareCodec::decodeFile(deep); }), ShareError::notAnKelvoFile());
  EXPECT_EQ(errorOf([&] { ShareCodec::decodeLink(linkOf(deep)); }), ShareError::notAnKelvoFile());
  // 512 KB of "[" packs into a link of well under 64 KB.
  const std::string deepest(524288, '[');
  // Makes sure that the limit on the link's length is not what stops the next case.
  ASSERT_LT(linkOf(deepest).size(), 65536u);
  EXPECT_EQ(errorOf([&] { ShareCodec::decodeLink(linkOf(deepest)); }),
            ShareError::notAnKelvoFile());

  // The validator's own errors pass through unchanged.
  EXPECT_EQ(errorOf([&] {
              // A version too large for a 64-bit integer is reported as the largest one,
              // 9223372036854775807. The case after this is just one above that value.
              ShareCodec::decodeLink(linkOf(R"({"format":"kelvo-share","version":1e300})"));
            }),
            ShareError::newerVersion(9223372036854775807));
  EXPECT_EQ(
      errorOf([&] {
        ShareCodec::decodeLink(linkOf(R"({"format":"kelvo-share","version":9223372036854775808})"));
      }),
      ShareError::newerVersion(9223372036854775807));
  EXPECT_EQ(errorOf([&] {
              // The byte C0 cannot occur in UTF-8, so the text is refused before its fields
              // matter.
              ShareCodec::decodeLink(linkOf("{\"format\":\"kelvo-share\",\"title\":\"\xC0\"}"));
            }),
            ShareError::notAnKelvoFile());
}

// The resident-set peak since the last reset, in kB.
long peakKilobytes() {
  // The label "VmHWM:" is six characters long; stol skips the blanks after it and stops at the
  // unit. The result is -1 if there is no such line.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(ShareCodec, ABombLinkStaysSmall) {
  // 10 MB of JSON-ish text packs into a link of about 14,000 characters.
  const std::string bomb = linkOf(std::string(10 * 1024 * 1024, ' '));
  ASSERT_GT(bomb.size(), 12000u);
  ASSERT_LT(bomb.size(), 16000u);
  // Only this process's peak from here on counts ("5" resets it to the current size).
  {
    // The inner block closes the stream, which writes the "5" out before the peak is read.
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = peakKilobytes();
  // A result of -1 means that the peak could not be read, and the comparison below would then say
  // nothing.
  ASSERT_GT(before, 0);
  EXPECT_EQ(errorOf([&] { ShareCodec::decodeLink(bomb); }), ShareError::tooLarge("This link"));
  // The full output would take 10,240 kB. A rise of less than 2,048 kB means that inflating stops
  // early instead of finishing and then checking the size.
  EXPECT_LT(peakKilobytes() - before, 2048) << "peak rose from " << before << " kB";
}

TEST(ShareCodec, FileDataEnforcesNoSize) {
  const ShareDocument largest = test::maximalShareDocument();
  ASSERT_LE(compact(largest).size(), ShareLimits::maxJSONBytes);
  // The limit of 1,048,576 characters leaves makeLink room for this document, so url() has a value
  // to dereference.
  EXPECT_EQ(ShareCodec::decodeLink(*ShareCodec::makeLink(largest, 1 << 20).url()), largest);
  const std::string file = ShareCodec::fileData(largest);
  // The same document is over the file limit once it is indented. fileData still writes it, and it
  // is decodeFile that refuses it.
  ASSERT_GT(file.size(), ShareLimits::maxFileBytes);
  EXPECT_EQ(errorOf([&] { ShareCodec::decodeFile(file); }), ShareError::tooLarge("This file"));
}

TEST(ShareCodec, LooksLikeLink) {
  struct Case {
    const char* text;
    bool looks;
  };
  const Case cases[] = {
      {"kelvo://import?d=x", true},      {"  \n KELVO://IMPORT", true}, {"Kelvo://Importer", true},
      {"\u212AELVO://import", true},  // the Kelvin sign lower-cases to "k"
      {"see kelvo://import?d=x", false}, {"kelvo://export", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ShareCodec::looksLikeLink(c.text), c.looks) << c.text;
}

TEST(ShareCodec, SuggestedFileNames) {
  const ShareItem snippet{SharedSnippet{"Hi", std::nullopt, "Hello"}};
  struct Case {
    std::optional<std::string> title;
    std::vector<ShareItem> items;
    std::string name;
  };
  // Letters of other scripts, digits and combining marks are kept, and characters such as "/", ":"
  // and an emoji become "-". Punctuation at both ends is trimmed, and a title with nothing left
  // falls back to "Kelvo item". The cut at 60 characters comes after the trimming: 59 "x" plus "
  // y" makes 61, and the space at the end stays. Two items without a title are named by their
  // count.
  const Case cases[] = {
      {"Team / Client: set-up", {snippet}, "Team - Client- set-up.kelvo"},
      {"!!!...///", {snippet}, "Kelvo item.kelvo"},
      {std::nullopt, {snippet, snippet}, "2 items.kelvo"},
      {"  ._Caf\u00E9 e\u0301 \u65E5\u672C v1.2_.  ",
       {snippet},
       "Caf\u00E9 e\u0301 \u65E5\u672C v1-2.kelvo"},
      {"Party \U0001F389 time", {snippet}, "Party - time.kelvo"},
      {std::string(61, 'x') + "yz", {snippet}, std::string(60, 'x') + ".kelvo"},
      {std::string(59, 'x') + " y", {snippet}, std::string(59, 'x') + " .kelvo"},
      {std::nullopt, {ShareItem{SharedSnippet{"..", std::nullopt, "b"}}}, "Kelvo item.kelvo"},
  };
  for (const Case& c : cases) {
    const ShareDocument d{1, c.title, std::nullopt, std::nullopt, c.items};
    EXPECT_EQ(ShareCodec::suggestedFileName(d), c.name);
  }
}

TEST(ShareCodec, Base64URL) {
  // Empty text is valid and gives an empty string, not nullopt.
  EXPECT_EQ(ShareCodec::fromBase64URL(""), std::string());
  // The values 62, 63 and 60 give the bits 111110 111111 111100. The first sixteen are the bytes
  // FB FF, and the two left over are zero.
  EXPECT_EQ(ShareCodec::fromBase64URL("-_8"), std::string("\xFB\xFF", 2));
  EXPECT_EQ(ShareCodec::fromBase64URL("aGk"), "hi");
  // Padding, the two characters of the standard alphabet, a space, a lone character and non-ASCII
  // bytes are each refused, not skipped.
  for (const char* bad : {"aGk=", "a+8", "a/8", "aG k", "a", "\xC3\xA9"}) {
    EXPECT_EQ(ShareCodec::fromBase64URL(bad), std::nullopt) << bad;
  }
}

// python3 as the peer: its JSON reads and writes our files byte for byte, its zlib and Base64
// make links we read, and it inflates our payloads to its own compact JSON. One run for all.
TEST(ShareCodec, PythonAgrees) {
  test::ShareSamples samples(2026);
  std::vector<ShareDocument> documents = {kDocument};
  SharedWorkspace w;
  w.name = "Desk \u2014 \u65E5\u672C";
  // Negative origins are included, and the fractions in the window below are exact in binary, so
  // both JSON writers print them alike.
  w.displays = {{"Built-in", true, true, 1512, 982, 0, 0},
                {"Studio", false, false, 2560, 1440, -2560, -1}};
  w.windows = {{"com.example.mail", "Mail", 1, 0.25, -0.125, 0.5, 1.5}};
  w.apps = {{"com.example.notes", "Notes"}};
  w.focusOn = false;
  documents.push_back({1, "Desk", std::nullopt, "2026-12-15T07:00:00Z", {ShareItem{w}}});
  // Collects text on which JSON writers may differ: quotes, backslashes, slashes, tabs, a carriage
  // return, U+2028 and an emoji joined from several code points.
  documents.push_back(
      {1,
       std::nullopt,
       "\U0001F468\u200D\U0001F469\u200D\U0001F467 family",
       std::nullopt,
       {ShareItem{SharedAction{"Fix",
                               "Fix \"this\" \\ now\n\tplease\u2028",
                               ActionOutputFormat::code,
                               {AIInputKind::text, AIInputKind::image},
                               "doc.text",
                               "\u2318/",
                               {"a", "b"}}},
        ShareItem{SharedScript{
            "run.sh",
            "#!/bin/sh\n# @raycast.schemaVersion 1\n# @raycast.title Run\r\necho /tmp\n"}},
        ShareItem{SharedSnippetPack{"Pack", "Notes\n", {SharedSnippet{"n", "k", "b"}}}}}});
  for (int i = 0; i < 5; ++i) {
    ShareDocument d = samples.document(6);
    // Geometry of simple fractions, which both sides print alike.
    for (ShareItem& item : d.items) {
      if (auto* l = std::get_if<SharedLayout>(&item.value))
        *l = {l->name, 0.25, 0.5, 0.5, 0.25, l->key};
      if (auto* ws = std::get_if<SharedWorkspace>(&item.value)) {
        for (ShapeWindow& win : ws->windows) win.x = win.y = win.width = win.height = 0.5;
      }
    }
    documents.push_back(d);
  }

  test::TempDir dir;
  // Each document gets three files, named by its index: the indented file, the link payload and
  // the compact JSON. The streams are temporaries that close at the end of their statement, so the
  // files are complete before Python starts.
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string n = std::to_string(i);
    std::ofstream(dir.file(n + ".kelvo"), std::ios::binary) << ShareCodec::fileData(documents[i]);
    std::ofstream(dir.file(n + ".payload"), std::ios::binary)
        << ShareCodec::linkPayload(documents[i]);
    std::ofstream(dir.file(n + ".json"), std::ios::binary) << compact(documents[i]);
  }
  // sort_keys also checks that our keys are written in sorted order. The window size -15 selects
  // raw DEFLATE without a zlib header. The padding is restored from the length: a payload of 10
  // characters gets -10 % 4 = 2 "=" signs.
  const char* script = R"(
import base64, json, sys, zlib
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    p = f"{folder}/{i}"
    ours = open(p + ".kelvo", "rb").read()
    again = json.dumps(json.loads(ours), indent=2, sort_keys=True, separators=(",", " : "),
                       ensure_ascii=False).encode()
    print("file", i, "same" if again == ours else "differs")
    payload = open(p + ".payload").read()
    raw = zlib.decompress(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)), -15)
    want = json.dumps(json.loads(raw), sort_keys=True, separators=(",", ":"),
                      ensure_ascii=False).encode()
    print("payload", i, "same" if raw == want else "differs")
    c = zlib.compressobj(wbits=-15)
    packed = c.compress(open(p + ".json", "rb").read()) + c.flush()
    link = base64.urlsafe_b64encode(packed).decode().rstrip("=")
    open(p + ".link", "w").write("kelvo://import?d=" + link)
)";
  const test::RunResult result =
      test::run({"python3", "-c", script, dir.path(), std::to_string(documents.size())});
  ASSERT_EQ(result.status, 0) << result.err;
  // The output names the document and the check, so a mismatch shows which of the two comparisons
  // differs and for which index.
  std::string expected;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    expected += "file " + std::to_string(i) + " same\npayload " + std::to_string(i) + " same\n";
  }
  EXPECT_EQ(result.out, expected);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // Python's compressor may pack the same JSON into other bytes than ours, so these links are
    // compared by the document they decode to.
    std::ifstream in(dir.file(std::to_string(i) + ".link"));
    std::stringstream link;
    link << in.rdbuf();
    EXPECT_EQ(ShareCodec::decodeLink(link.str()), documents[i]) << i;
  }
}

// A file that cannot be opened gives an empty string, which the seed test below checks for.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The fuzz seeds named after a kind are valid documents, so the fuzzers start from documents
// that pass and mutate them from there.
TEST(ShareCodec, FuzzSeedsOfEachKindDecode) {
  const std::string corpus = std::string(KELVO_SOURCE_DIR) + "/fuzz/corpus/";
  for (const char* name : {"snippet", "action", "pack", "layout", "workspace", "script", "all"}) {
    const std::string file = readFile(corpus + "ShareFileFuzz/" + name + ".kelvo");
    const std::string link = readFile(corpus + "ShareLinkFuzz/" + name + ".link");
    ASSERT_FALSE(file.empty()) << name;
    // An invalid seed throws here and fails the test. The file and the link of the same name must
    // hold the same document.
    const ShareDocument document = ShareCodec::decodeFile(file);
    EXPECT_EQ(ShareCodec::decodeLink(link), document) << name;
  }
}

}  // namespace
}  // namespace kelvo
