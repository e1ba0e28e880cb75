#include "Polish/PolishGuideStore.h"

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

std::string modeOf(const std::string& path) {
  const test::RunResult r = test::run({"stat", "-c", "%a", path});
  return r.out.substr(0, r.out.find('\n'));
}

void write(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(files::writeFileAtomically(path, bytes, 0600));
}

// Gives the file a fixed modification time, so that a rewrite of the same size looks unchanged.
void setTime(const std::string& path, long seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

PolishGuideStore::ImportError::Kind importError(PolishGuideStore& store, const std::string& from) {
  try {
    store.importFile(from);
  } catch (const PolishGuideStore::ImportError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error importing " << from;
  return PolishGuideStore::ImportError::Kind::unreadable;
}

TEST(PolishGuideStore, NoFile) {
  const test::TempDir dir;
  PolishGuideStore store(dir.file("guide.md"), std::string(PolishGuide::writingTemplate));
  EXPECT_FALSE(store.exists());
  EXPECT_FALSE(store.load());
  EXPECT_FALSE(store.current());
  EXPECT_EQ(store.loads(), 0);
}

TEST(PolishGuideStore, EnsureExistsWritesTheTemplatePrivately) {
  const test::TempDir dir;
  const std::string folder = dir.file("missing/deeper");
  const std::string path = folder + "/voice.md";
  PolishGuideStore store(path, std::string(PolishGuide::voiceTemplate));
  EXPECT_TRUE(store.ensureExists());
  EXPECT_EQ(modeOf(dir.file("missing")), "700");
  EXPECT_EQ(modeOf(folder), "700");
  EXPECT_EQ(modeOf(path), "600");
  EXPECT_EQ(files::readFile(path, 1 << 20), std::string(PolishGuide::voiceTemplate));
  const std::optional<PolishGuide> guide = store.load();
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->text(), "# Voice guide");
  EXPECT_FALSE(store.current());

  // An existing file is left alone, however empty.
  write(path, "");
  EXPECT_TRUE(store.ensureExists());
  EXPECT_EQ(files::readFile(path, 1 << 20), "");
}

TEST(PolishGuideStore, ParsesOncePerChange) {
  const test::TempDir dir;
  const std::string path = dir.file("guide.md");
  PolishGuideStore store(path, "");
  write(path, "Be brief.");
  setTime(path, 1000);
  const std::optional<PolishGuide> first = store.load();
  const std::optional<PolishGuide> second = store.current();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(first->modified(), 1000);
  EXPECT_EQ(store.loads(), 1);

  // Same size and time: not noticed.
  write(path, "Be short.");
  setTime(path, 1000);
  EXPECT_EQ(store.load()->text(), "Be brief.");
  EXPECT_EQ(store.loads(), 1);

  // Another size: parsed again.
  write(path, "Be shorter.");
  setTime(path, 1000);
  EXPECT_EQ(store.load()->text(), "Be shorter.");
  EXPECT_EQ(store.loads(), 2);

  // An import is always noticed, even with the same size and time.
  const std::string other = dir.file("other.md");
  write(other, "Be shortest");
  store.importFile(other);
  setTime(path, 1000);
  EXPECT_EQ(store.load()->text(), "Be shortest");
  EXPECT_EQ(store.loads(), 3);

  // Gone: nothing, and the cache is dropped.
  ASSERT_TRUE(files::removeFile(path));
  EXPECT_FALSE(store.load());
  write(path, "Be shortest");
  setTime(path, 1000);
  EXPECT_TRUE(store.load());
  EXPECT_EQ(store.loads(), 4);
}

TEST(PolishGuideStore, LoadRepairsInvalidUTF8AndSkipsWhatIsNotAFile) {
  const test::TempDir dir;
  const std::string path = dir.file("guide.md");
  PolishGuideStore store(path, "");
  write(path, "caf\xE9 ok");
  const std::optional<PolishGuide> guide = store.load();
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->text(), "caf\xEF\xBF\xBD ok");

  // A FIFO at the path reads as nothing and does not block.
  const std::string fifo = dir.file("fifo.md");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PolishGuideStore fifoStore(fifo, "");
  EXPECT_TRUE(fifoStore.exists());
  EXPECT_FALSE(fifoStore.load());
  EXPECT_TRUE(fifoStore.ensureExists());

  // Beyond the size cap: nothing.
  const std::string big = dir.file("big.md");
  write(big, std::string(PolishGuideStore::maxFileBytes + 1, 'x'));
  EXPECT_FALSE(PolishGuideStore(big, "").load());
}

TEST(PolishGuideStore, ImportsReplaceTheGuideOrKeepTheOldOne) {
  const test::TempDir dir;
  const std::string path = dir.file("guides/guide.md");
  PolishGuideStore store(path, "");
  using Kind = PolishGuideStore::ImportError::Kind;

  const std::string good = dir.file("GUIDE.MD");
  write(good, "  <!-- note -->\nBe warm.\n");
  store.importFile(good);
  EXPECT_EQ(files::readFile(path, 1 << 20), "  <!-- note -->\nBe warm.\n");
  EXPECT_EQ(modeOf(dir.file("guides")), "700");
  EXPECT_EQ(modeOf(path), "600");
  EXPECT_EQ(store.current()->text(), "Be warm.");

  struct Case {
    std::string name;
    std::string bytes;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"guide.rtf", "{\\rtf1 Be cold.}", Kind::unsupported},
      {"guide", "Be cold.", Kind::unsupported},
      {"blank.txt", "\n \n\t\n", Kind::empty},
      {"latin1.markdown", "Be c\xF6ld.", Kind::unreadable},
  };
  for (const Case& c : cases) {
    const std::string from = dir.file(c.name);
    write(from, c.bytes);
    EXPECT_EQ(importError(store, from), c.kind) << c.name;
    EXPECT_EQ(files::readFile(path, 1 << 20), "  <!-- note -->\nBe warm.\n") << c.name;
  }
  EXPECT_EQ(importError(store, dir.file("missing.text")), Kind::unreadable);
  const std::string folder = dir.file("folder.md");
  ASSERT_TRUE(files::makeDirectories(folder));
  EXPECT_EQ(importError(store, folder), Kind::unreadable);
  EXPECT_EQ(store.current()->text(), "Be warm.");
}

}  // namespace
}  // namespace kelvo
