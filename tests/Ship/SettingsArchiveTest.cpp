/*
 * Checks the export and import of settings as a JSON file. SettingsArchive::make takes a property
 * list of preferences and keeps the entries whose key may travel and whose value converts to a
 * SettingValue; encoded writes them out under a header. decode checks that header and reads the
 * values back, and importable filters the keys again before turning them into property list
 * values. Python writes some of the inputs and reads some of the output, so the formats are not
 * checked only against the code that produces them.
 */
#include "Ship/SettingsArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using ArchiveError = SettingsArchive::ArchiveError;

// The cast keeps the two's complement bits, so -1 is stored as 2^64-1. Integer's second field,
// left at its default here, is what tells it from the value below.
plist::Value integer(std::int64_t i) {
  return plist::Value{plist::Integer{static_cast<std::uint64_t>(i)}};
}

// The same 64 bits as integer(-1), but with the flag set they mean 2^64-1, which no signed 64-bit
// setting can hold.
const plist::Value bigUnsigned{plist::Integer{~std::uint64_t{0}, true}};

// version and values are pasted in as raw JSON, not as quoted text, so a caller can pass null, an
// array or a whole object. The rest of the header is valid, which leaves the argument under test
// as the only cause of a refusal. The fixed export time is 1738314900 seconds since 1970.
std::string file(const std::string& values, const std::string& format = "kelvo-settings",
                 const std::string& version = "1") {
  return R"({"format": ")" + format + R"(", "version": )" + version +
         R"(, "appVersion": "1.2", "exportedAt": "2025-01-31T09:15:00Z", "values": )" + values +
         "}";
}

TEST(SettingsArchive, WhichKeysTravel) {
  // Two kinds of rule show here. Prefixes such as NS, cached and last are matched with their
  // letter case, while words for secrets are found anywhere in the key and in any case, as in
  // db.password and PASSWORD.
  const char* const notPortable[] = {"NSWindow Frame main",
                                     "AppleLanguages",
                                     "com.apple.foo",
                                     "AKLastLocale",
                                     "WebKitDeveloperExtras",
                                     "MSAppCenterInstall",
                                     "state.windows",
                                     "cachedModels",
                                     "lastSeen",
                                     "onboarded",
                                     "githubToken",
                                     "ClientSecret",
                                     "db.password",
                                     "OpenAIApiKey",
                                     "my_api_key",
                                     "PASSWORD"};
  for (const char* key : notPortable) EXPECT_FALSE(SettingsArchive::isPortable(key)) << key;
  // Near misses of the rules above: another letter case (nsfoo, Cached), a prefix without its dot
  // (stateful), a hyphen in place of an underscore (api-key). The intents key may be exported,
  // although importable holds it back.
  const char* const portable[] = {"nsfoo",         "Cached",  "LastSeen",
                                  "stateful",      "api-key", "intents.runWithoutAsking",
                                  "memory.enabled"};
  for (const char* key : portable) EXPECT_TRUE(SettingsArchive::isPortable(key)) << key;
}

TEST(SettingsArchive, ReadsPropertyListValues) {
  EXPECT_EQ(SettingValue::fromPlist(plist::Value{true}), SettingValue::boolValue(true));
  EXPECT_EQ(SettingValue::fromPlist(integer(1)), SettingValue::intValue(1));  // never a boolean
  EXPECT_EQ(SettingValue::fromPlist(integer(-1)), SettingValue::intValue(-1));
  EXPECT_EQ(SettingValue::fromPlist(plist::Value{2.5}), SettingValue::doubleValue(2.5));
  EXPECT_EQ(SettingValue::fromPlist(bigUnsigned), std::nullopt);
  // One element that does not convert makes the whole container fail, in arrays and dictionaries
  // alike, so a setting is never exported with parts missing.
  EXPECT_EQ(SettingValue::fromPlist(plist::Value{plist::Array{integer(1), bigUnsigned}}),
            std::nullopt);
  EXPECT_EQ(SettingValue::fromPlist(plist::Value{plist::Dictionary{{"a", bigUnsigned}}}),
            std::nullopt);
  EXPECT_EQ(SettingValue::fromPlist(plist::Value{plist::Array{}}), SettingValue::array({}));

  // Of the five entries only flag and empty reach the archive: list fails by its value,
  // AppleLanguages and apiToken by their keys. The empty array is a value in its own right and
  // must not be taken for a failure.
  const plist::Dictionary preferences = {
      {"flag", plist::Value{true}},
      {"list", plist::Value{plist::Array{integer(1), bigUnsigned}}},  // left out as a whole
      {"empty", plist::Value{plist::Array{}}},
      {"AppleLanguages", plist::Value{std::string("en")}},
      {"apiToken", plist::Value{std::string("x")}},
  };
  const SettingsArchive archive = SettingsArchive::make(preferences, "1.2", 1738314900.0);
  EXPECT_EQ(archive.format, "kelvo-settings");
  EXPECT_EQ(archive.version, 1);
  EXPECT_EQ(archive.appVersion, "1.2");
  EXPECT_EQ(archive.values,
            (std::map<std::string, SettingValue>{{"flag", SettingValue::boolValue(true)},
                                                 {"empty", SettingValue::array({})}}));
  // Takes the way back to property list values and converts them once more; at() throws if
  // importable returns a key the archive does not hold.
  for (const auto& [key, value] : SettingsArchive::make(preferences, "1", 0).importable()) {
    EXPECT_EQ(SettingValue::fromPlist(value), archive.values.at(key));
  }
}

TEST(SettingsArchive, IntegersFromPythonPlistFiles) {
  // -1 and 2^64-1 carry the same bits in libplist; only -1 is a setting, in both forms.
  test::TempDir dir;
  const char* script = R"(
import plistlib, sys
for fmt, name in [(plistlib.FMT_XML, "xml"), (plistlib.FMT_BINARY, "binary")]:
    with open(sys.argv[1] + "/" + name + ".plist", "wb") as f:
        plistlib.dump({"negative": -1, "huge": 2**64 - 1, "top": 2**63 - 1}, f, fmt=fmt)
)";
  // With -c, sys.argv[0] is "-c" itself, so the directory arrives as sys.argv[1].
  const test::RunResult result = test::run({"python3", "-c", script, dir.path()});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* name : {"xml.plist", "binary.plist"}) {
    auto bytes = files::readFile(dir.file(name), 1 << 20);
    ASSERT_TRUE(bytes) << name;
    auto root = plist::parse(*bytes);
    ASSERT_TRUE(root && root->dictionary()) << name;
    EXPECT_EQ(SettingValue::fromPlist(*root->find("negative")), SettingValue::intValue(-1)) << name;
    EXPECT_EQ(SettingValue::fromPlist(*root->find("huge")), std::nullopt) << name;
    // 2^63-1 is the largest value that still reads as an integer, which fixes the upper edge of
    // the accepted range.
    EXPECT_EQ(SettingValue::fromPlist(*root->find("top")),
              SettingValue::intValue(std::numeric_limits<std::int64_t>::max()))
        << name;
    const SettingsArchive archive = SettingsArchive::make(*root->dictionary(), "1", 0);
    // negative and top remain; huge is left out without failing the export of the other two.
    EXPECT_EQ(archive.values.size(), 2u) << name;
    EXPECT_FALSE(archive.values.contains("huge")) << name;
  }
}

TEST(SettingsArchive, FileReadByPython) {
  SettingsArchive archive;
  archive.appVersion = "2.3.1";
  archive.exportedAt = 1738314900.75;  // written without the fraction
  // The values cover each kind a setting can have. JSON has no type for bytes or dates, so these
  // are written as objects with the single key data (base64) or date. The nested entries are
  // listed with b before a and z before y, so sorted output cannot come from this order.
  archive.values = {
      {"zeta", SettingValue::boolValue(false)},
      {"count", SettingValue::intValue(-7)},
      {"ratio", SettingValue::doubleValue(2.5)},
      {"whole", SettingValue::doubleValue(2.0)},
      {"name", SettingValue::string("caf\u00e9 \"quoted\"")},
      {"bytes", SettingValue::data(std::string("\x01\x02\x03", 3))},
      {"when", SettingValue::date(1738314900.25)},
      {"list", SettingValue::array({SettingValue::intValue(1), SettingValue::string("b")})},
      {"nested",
       SettingValue::dict({{"b", SettingValue::intValue(2)},
                           {"a", SettingValue::dict({{"z", SettingValue::intValue(1)},
                                                     {"y", SettingValue::intValue(0)}})}})},
  };
  auto bytes = archive.encoded();
  ASSERT_TRUE(bytes);
  // object_pairs_hook receives the pairs of each object in the order they were written, so the
  // assertion checks sorted keys at every depth. The patterns require exportedAt without a
  // fraction and a date value with exactly three decimals. A failed assertion ends Python with a
  // nonzero status, which the check on the status reports together with its error text.
  const char* script = R"(
import base64, datetime, json, re, sys
text = sys.stdin.read()
def sorted_pairs(pairs):
    keys = [k for k, _ in pairs]
    assert keys == sorted(keys), keys
    return dict(pairs)
doc = json.loads(text, object_pairs_hook=sorted_pairs)
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", doc["exportedAt"]), doc["exportedAt"]
v = doc["values"]
assert re.fullmatch(r".*\.\d{3}Z", v["when"]["date"])
out = {
  "format": doc["format"], "version": doc["version"], "appVersion": doc["appVersion"],
  "exportedAt": datetime.datetime.fromisoformat(doc["exportedAt"]).timestamp(),
  "when": datetime.datetime.fromisoformat(v["when"]["date"]).timestamp(),
  "bytes": list(base64.b64decode(v["bytes"]["data"], validate=True)),
  "whole": [type(v["whole"]).__name__, v["whole"]],
  "ratio": v["ratio"], "zeta": v["zeta"], "count": v["count"], "name": v["name"],
  "list": v["list"], "nested": v["nested"],
}
print(json.dumps(out, sort_keys=True))
)";
  test::RunOptions options;
  options.input = *bytes;
  const test::RunResult result = test::run({"python3", "-c", script}, options);
  ASSERT_EQ(result.status, 0) << result.err << *bytes;
  EXPECT_EQ(
      result.out,
      R"({"appVersion": "2.3.1", "bytes": [1, 2, 3], "count": -7, "exportedAt": 1738314900.0, )"
      R"("format": "kelvo-settings", "list": [1, "b"], "name": "caf\u00e9 \"quoted\"", )"
      R"("nested": {"a": {"y": 0, "z": 1}, "b": 2}, "ratio": 2.5, "version": 1, )"
      R"("when": 1738314900.25, "whole": ["int", 2], "zeta": false})"
      "\n");

  // Read back: the same archive but for the fraction of `exportedAt` and 2.0 now an integer.
  auto decoded = SettingsArchive::decode(*bytes);
  ASSERT_TRUE(decoded.archive) << decoded.jsonError.value_or("");
  SettingsArchive expected = archive;
  expected.exportedAt = 1738314900.0;
  expected.values["whole"] = SettingValue::intValue(2);
  EXPECT_EQ(*decoded.archive, expected);
}

TEST(SettingsArchive, ReadingValues) {
  struct Case {
    const char* json;
    std::optional<SettingValue> expected;
  };
  using V = SettingValue;
  // Whole numbers become integers when they fit, so 2.0 reads as 2, while 2^63 is one too large
  // and becomes a double. An object is bytes or a date only if data or date is its sole key and
  // the text has the exact form: padded base64 without spaces, or a time with milliseconds and Z.
  // Anything else stays a dictionary: AQI lacks its padding, and +00:00 is not Z. A null at any
  // depth fails the whole value.
  const Case cases[] = {
      {"true", V::boolValue(true)},
      {"1", V::intValue(1)},
      {"2.0", V::intValue(2)},
      {"2.5", V::doubleValue(2.5)},
      {"9223372036854775808", V::doubleValue(9223372036854775808.0)},
      {"-9223372036854775808", V::intValue(std::numeric_limits<std::int64_t>::min())},
      {R"("AQID")", V::string("AQID")},
      {"[]", V::array({})},
      {R"({"data": "AQID"})", V::data(std::string("\x01\x02\x03", 3))},
      {R"({"data": ""})", V::data("")},
      {R"({"data": "not base64!"})", V::dict({{"data", V::string("not base64!")}})},
      {R"({"data": "AQI"})", V::dict({{"data", V::string("AQI")}})},
      {R"({"data": "AQ ID"})", V::dict({{"data", V::string("AQ ID")}})},
      {R"({"data": 5})", V::dict({{"data", V::intValue(5)}})},
      {R"({"data": "AQID", "x": 1})",
       V::dict({{"data", V::string("AQID")}, {"x", V::intValue(1)}})},
      {R"({"date": "2025-01-31T09:15:00.250Z"})", V::date(1738314900.25)},
      {R"({"date": "2025-01-31T09:15:00Z"})",
       V::dict({{"date", V::string("2025-01-31T09:15:00Z")}})},
      {R"({"date": "2025-01-31T09:15:00.250+00:00"})",
       V::dict({{"date", V::string("2025-01-31T09:15:00.250+00:00")}})},
      {"null", std::nullopt},
      {"[1, null]", std::nullopt},
      {R"({"a": {"b": null}})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SettingValue::fromJson(c.json), c.expected) << c.json;
  // Writes each expected value and reads it again, which must give the same kind back. A
  // dictionary such as {"data": "AQI"} survives because the reader declines it as bytes a second
  // time.
  for (const Case& c : cases) {
    if (!c.expected) continue;
    auto json = c.expected->toJson();
    ASSERT_TRUE(json) << c.json;
    EXPECT_EQ(SettingValue::fromJson(*json), c.expected) << *json;
  }
}

// An object of many keys travels whole, in both a single value and the archive's values.
TEST(SettingsArchive, WideObjectsRoundTrip) {
  SettingValue::Dictionary wide;
  SettingsArchive archive;
  archive.appVersion = "1.0";
  archive.exportedAt = 1738314900;
  // Counts down so that the keys go in from high to low, and a writer that kept the order of
  // insertion would fail the order check below. Odd numbers give integers and even ones text.
  for (int i = 20'000; i > 0; --i) {
    const std::string key = "key" + std::to_string(i);
    wide.emplace(key, i % 2 ? SettingValue::intValue(i) : SettingValue::string(key));
    archive.values.emplace(key, SettingValue::dict({{"n", SettingValue::intValue(i)}}));
  }
  const SettingValue value = SettingValue::dict(wide);
  auto json = value.toJson();
  ASSERT_TRUE(json);
  // The order is by text, not by number: key10000 comes before key9999 because 1 sorts before 9.
  // The closing quotes in the search texts keep longer keys from matching.
  EXPECT_LT(json->find("\"key10000\""), json->find("\"key9999\""));  // keys sorted
  EXPECT_EQ(SettingValue::fromJson(*json), value);
  auto bytes = archive.encoded();
  ASSERT_TRUE(bytes);
  auto decoded = SettingsArchive::decode(*bytes);
  ASSERT_TRUE(decoded.archive);
  EXPECT_EQ(*decoded.archive, archive);
}

TEST(SettingsArchive, RefusedFiles) {
  auto decode = SettingsArchive::decode;
  // The format is judged before the version: a foreign file with version 7 is reported as not
  // being a settings file, not as too new. The name must match in letter case too.
  EXPECT_EQ(decode(file("{}", "other", "7")).archiveError, ArchiveError::notKelvoSettings());
  EXPECT_EQ(decode(file("{}", "kelvo-settings", "2")).archiveError, ArchiveError::newerVersion(2));
  EXPECT_EQ(decode(file("{}", "Kelvo-settings", "1")).archiveError,
            ArchiveError::notKelvoSettings());
  // Only versions above the current 1 are refused as newer; a lower one is read and kept as it
  // stands, not raised to 1.
  auto zero = decode(file(R"({"a": 1})", "kelvo-settings", "0"));
  ASSERT_TRUE(zero.archive);
  EXPECT_EQ(zero.archive->version, 0);
  EXPECT_EQ(zero.archive->exportedAt, 1738314900.0);

  // These carry the right format name, or are no JSON at all, and fail as unreadable. Three rows
  // each lack one header key: appVersion, exportedAt or version. The two date rows show that
  // exportedAt takes neither a fraction nor an offset, while a date among the values must have its
  // milliseconds. A version of 1.5 is not an integer.
  const std::string broken[] = {
      file(R"({"a": null})"),
      file(R"({"a": [1, {"b": null}]})"),
      file("null"),
      file("[]"),
      R"({"format": "kelvo-settings", "version": 1, "exportedAt": "2025-01-31T09:15:00Z", "values": {}})",
      R"({"format": "kelvo-settings", "version": 1, "appVersion": "1", "values": {}})",
      R"({"format": "kelvo-settings", "appVersion": "1", "exportedAt": "2025-01-31T09:15:00Z", "values": {}})",
      R"({"format": "kelvo-settings", "version": 1, "appVersion": "1", "exportedAt": "2025-01-31T09:15:00.250Z", "values": {}})",
      R"({"format": "kelvo-settings", "version": 1, "appVersion": "1", "exportedAt": "2025-01-31T10:15:00+01:00", "values": {}})",
      R"({"format": "kelvo-settings", "version": 1.5, "appVersion": "1", "exportedAt": "2025-01-31T09:15:00Z", "values": {}})",
      "not json",
      "",
  };
  for (const std::string& text : broken) {
    auto result = decode(text);
    // Of the three result fields only jsonError may be set; archiveError is kept for well-formed
    // files of the wrong format or a newer version.
    EXPECT_FALSE(result.archive) << text;
    EXPECT_FALSE(result.archiveError) << text;
    EXPECT_TRUE(result.jsonError) << text;
  }
  EXPECT_EQ(decode(file(R"({"a": null})")).jsonError, "Not a setting value");
}

TEST(SettingsArchive, ImportableLeavesOutKeysThatMustNotTravel) {
  // A settings file from someone else must not switch on running system intents without
  // asking; the user turns that on here or not at all.
  auto decoded = SettingsArchive::decode(file(
      R"({"lastSeen": 5, "intents.runWithoutAsking": true, "githubToken": "t", "theme": "dark"})"));
  ASSERT_TRUE(decoded.archive);
  EXPECT_EQ(decoded.archive->values.size(), 4u);  // decoded as they are
  // lastSeen and githubToken fall to the same key rules as on export. The intents key passes those
  // rules, so importable must drop it by a rule of its own.
  const plist::Dictionary expected = {{"theme", plist::Value{std::string("dark")}}};
  EXPECT_EQ(decoded.archive->importable(), expected);
  // Export is unchanged: the user's own switch is written to the file.
  const SettingsArchive made =
      SettingsArchive::make({{"intents.runWithoutAsking", plist::Value{true}}}, "1", 0);
  EXPECT_TRUE(made.values.contains("intents.runWithoutAsking"));
}

TEST(SettingsArchive, NumbersThatAreNotFiniteAreNotWritten) {
  // JSON has no notation for NaN or infinity, so the whole encoding gives nothing; no file is
  // written with the value missing or replaced.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    SettingsArchive archive;
    // The bad number sits inside an array, so the refusal has to pass up from a nested element to
    // the archive.
    archive.values = {{"a", SettingValue::array({SettingValue::doubleValue(bad)})}};
    EXPECT_EQ(archive.encoded(), std::nullopt);
    archive.values = {{"a", SettingValue::date(bad)}};
    EXPECT_EQ(archive.encoded(), std::nullopt);
    // With the values emptied, exportedAt is the only thing left that can make the encoding fail.
    archive.values.clear();
    archive.exportedAt = bad;
    EXPECT_EQ(archive.encoded(), std::nullopt);
    EXPECT_EQ(SettingValue::doubleValue(bad).toJson(), std::nullopt);
  }
}

}  // namespace
}  // namespace kelvo
