#include "LossyDecoding.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {

struct Shortcut {
  std::string name;
  int key = 0;
  bool operator==(const Shortcut&) const = default;
};

void from_json(const nlohmann::json& json, Shortcut& shortcut) {
  json.at("name").get_to(shortcut.name);
  json.at("key").get_to(shortcut.key);
}

namespace {

using LossyDecoding::array;
using LossyDecoding::dictionary;
using LossyDecoding::lossyArray;
using LossyDecoding::lossyDictionary;

const std::string threeWithOneBad =
    R"([{"name": "a", "key": 1}, {"name": "b"}, {"name": "c", "key": 3}])";

TEST(LossyDecoding, Lists) {
  struct Case {
    std::string bytes;
    std::optional<std::vector<Shortcut>> values;
    std::int64_t dropped = 0;
  };
  const Case cases[] = {
      {"[]", std::vector<Shortcut>{}, 0},
      {threeWithOneBad, std::vector<Shortcut>{{"a", 1}, {"c", 3}}, 1},
      {R"([null, "x", {"name": "d", "key": 4}, {"name": 5, "key": 1}, 7])",
       std::vector<Shortcut>{{"d", 4}}, 4},
      {R"({"a": {"name": "a", "key": 1}})", std::nullopt},
      {"not json", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
      {"[" + std::string(600, '[') + std::string(601, ']'), std::nullopt},  // past the depth cap
  };
  for (const Case& c : cases) {
    auto result = array<Shortcut>(c.bytes);
    ASSERT_EQ(result.has_value(), c.values.has_value()) << c.bytes;
    if (!result) continue;
    EXPECT_EQ(result->values, *c.values) << c.bytes;
    EXPECT_EQ(result->dropped, c.dropped) << c.bytes;
  }
}

TEST(LossyDecoding, Maps) {
  auto result = dictionary<Shortcut>(R"({"one": {"name": "a", "key": 1}, "two": null})");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->values, (std::map<std::string, Shortcut>{{"one", {"a", 1}}}));
  EXPECT_EQ(result->dropped, 1);
  EXPECT_FALSE(dictionary<Shortcut>("[]"));
  EXPECT_FALSE(dictionary<Shortcut>("{"));
  auto empty = dictionary<int>("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->values.empty());
}

TEST(LossyDecoding, PreferencesKeepTheUnreadableBytes) {
  preferences::MemoryStore store;
  const plist::Value text{std::string(threeWithOneBad)};  // text, not bytes
  store.set("text", text);
  store.setBytes("full", R"([{"name": "a", "key": 1}])");
  store.setBytes("damaged", threeWithOneBad);
  store.setBytes("object", R"({"a": 1})");
  store.setBytes("map", R"({"x": {"name": "x", "key": 9}, "y": 1})");
  const auto before = store.values();

  EXPECT_EQ(lossyArray<Shortcut>(store, "missing"), std::nullopt);
  EXPECT_EQ(lossyArray<Shortcut>(store, "text"), std::nullopt);
  EXPECT_EQ(lossyArray<Shortcut>(store, "full"), (std::vector<Shortcut>{{"a", 1}}));
  EXPECT_EQ(store.values(), before);  // nothing written

  EXPECT_EQ(lossyArray<Shortcut>(store, "damaged"), (std::vector<Shortcut>{{"a", 1}, {"c", 3}}));
  EXPECT_EQ(lossyArray<Shortcut>(store, "object"), std::nullopt);
  EXPECT_EQ(lossyDictionary<Shortcut>(store, "map"),
            (std::map<std::string, Shortcut>{{"x", {"x", 9}}}));
  auto after = store.values();
  EXPECT_EQ(after.size(), before.size() + 3);
  EXPECT_EQ(store.bytes("damaged.unreadable"), threeWithOneBad);
  EXPECT_EQ(store.bytes("object.unreadable"), R"({"a": 1})");
  EXPECT_EQ(store.bytes("map.unreadable"), R"({"x": {"name": "x", "key": 9}, "y": 1})");
  for (const auto& [key, value] : before) EXPECT_EQ(after.at(key), value) << key;

  // A later damaged read replaces the copy.
  store.setBytes("damaged", "[1]");
  EXPECT_EQ(lossyArray<Shortcut>(store, "damaged"), std::vector<Shortcut>{});
  EXPECT_EQ(store.bytes("damaged.unreadable"), "[1]");
}

TEST(LossyDecoding, PreferencesFileReadBackByPython) {
  // An XML and a binary domain written by python's plistlib, and a domain that does not exist
  // yet: the copy lands beside the key as bytes, every other key stays as it was, and the file
  // keeps its form (binary when new). One python run writes, one reads back.
  test::TempDir dir;
  const char* writer = R"(
import plistlib, sys
for name, fmt in [("xml", plistlib.FMT_XML), ("binary", plistlib.FMT_BINARY)]:
    with open(sys.argv[1] + "/app." + name + ".plist", "wb") as f:
        plistlib.dump({"list": sys.argv[2].encode(), "text": sys.argv[2], "count": -1,
                       "when": __import__("datetime").datetime(2025, 1, 31, 9, 15)}, f, fmt=fmt)
)";
  ASSERT_EQ(test::run({"python3", "-c", writer, dir.path(), threeWithOneBad}).status, 0);
  for (const char* domain : {"app.xml", "app.binary"}) {
    preferences::FileStore store(domain, dir.path());
    EXPECT_EQ(lossyArray<Shortcut>(store, "list"), (std::vector<Shortcut>{{"a", 1}, {"c", 3}}));
    EXPECT_EQ(lossyArray<Shortcut>(store, "text"), std::nullopt);  // text is not bytes
    EXPECT_EQ(lossyArray<Shortcut>(store, "none"), std::nullopt);
  }
  preferences::FileStore fresh("app.new", dir.file("sub"));
  ASSERT_TRUE(fresh.setBytes("list", "{}"));
  EXPECT_EQ(lossyArray<Shortcut>(fresh, "list"), std::nullopt);

  const char* reader = R"(
import os, plistlib, stat, sys
for name in ["app.xml", "app.binary", "sub/app.new"]:
    path = sys.argv[1] + "/" + name + ".plist"
    raw = open(path, "rb").read()
    d = plistlib.loads(raw)
    print(name, "binary" if raw.startswith(b"bplist00") else "xml",
          oct(stat.S_IMODE(os.stat(path).st_mode)), sorted(d),
          d["list.unreadable"] == d["list"], type(d["list"]).__name__,
          type(d.get("text")).__name__, d.get("count"), d.get("when"))
    if name != "sub/app.new":
        assert d["list"] == sys.argv[2].encode() and d["text"] == sys.argv[2]
)";
  const test::RunResult read = test::run({"python3", "-c", reader, dir.path(), threeWithOneBad});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out,
            "app.xml xml 0o600 ['count', 'list', 'list.unreadable', 'text', 'when'] True bytes str "
            "-1 2025-01-31 09:15:00\n"
            "app.binary binary 0o600 ['count', 'list', 'list.unreadable', 'text', 'when'] True "
            "bytes str -1 2025-01-31 09:15:00\n"
            "sub/app.new binary 0o600 ['list', 'list.unreadable'] True bytes NoneType None None\n");
  EXPECT_EQ(files::stat(dir.file("sub"))->mode, 0700u);
}

}  // namespace
}  // namespace kelvo
