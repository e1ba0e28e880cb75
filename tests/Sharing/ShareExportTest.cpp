/*
 * Checks how local snippets, layouts and scripts become share items and then a document. Text is
 * cleaned while items and titles are built, and ShareExport::checked is the later step that
 * refuses content over the limits; its result must survive ShareCodec in both directions. Scripts
 * are read from disk, so their cases use real files, a link and a FIFO in a temporary directory.
 */
#include "Sharing/ShareExport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "Sharing/ScriptRisk.h"
#include "Sharing/ShareCodec.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

TEST(ShareExport, Clean) {
  struct Case {
    std::string text;
    bool multiline;
    std::string want;
  };
  // On a single line a tab, CR or LF turns into one space each, so CR LF gives two, while a
  // trailing break is dropped. Multiline text keeps its tabs, breaks and outer spaces but still
  // loses zero-width and direction-override characters.
  const Case cases[] = {
      {"two\twords", false, "two words"},
      {"line\n", false, "line"},
      {"a\r\nb", false, "a  b"},
      {"  keep\tall \n", true, "  keep\tall \n"},
      {"zero\u200Bwidth\u202Eflip", true, "zerowidthflip"},
      {"\x01\x02\x7F", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShareExport::clean(c.text, c.multiline), c.want) << c.text;
}

TEST(ShareExport, ItemsAndDocumentRoundTrip) {
  Snippet spaces{0, "Sig", std::string("   "), "Best,\nMe", 3, 0};
  EXPECT_EQ(ShareExport::shared(spaces).keyword, std::nullopt);

  std::vector<Snippet> many(250, Snippet{0, "n", std::string("kw"), "body", 0, 0});
  // The 250 snippets are cut to 200 without an error. Notes holding just a control character end
  // up as an empty string, which is different from absent notes.
  auto pack = std::get<SharedSnippetPack>(ShareExport::item("Pack\t1", many, "\x01").value);
  EXPECT_EQ(pack.name, "Pack 1");
  EXPECT_EQ(pack.snippets.size(), 200u);
  EXPECT_EQ(pack.notes, "");

  CustomLayout narrow;
  narrow.name = "Narrow";
  narrow.x = 0.5;
  narrow.width = 0.01;
  narrow.height = 0.5;
  auto layout = std::get<SharedLayout>(ShareExport::item(narrow).value);
  // The width of 0.01 is raised to 0.05. It is compared with a tolerance because 0.55 minus 0.5 is
  // not exactly 0.05 in floating point.
  EXPECT_NEAR(layout.width, 0.05, 1e-12);  // right minus left

  auto doc = ShareExport::document({ShareExport::item(spaces), ShareExport::item(narrow)},
                                   std::string("\x01\x02"), std::nullopt, 1'700'000'000);
  EXPECT_EQ(doc.title, "");
  EXPECT_EQ(doc.created, "2023-11-14T22:13:20Z");
  const ShareDocument checked = ShareExport::checked(doc);
  EXPECT_EQ(ShareCodec::decodeFile(ShareCodec::fileData(checked)), checked);

  SharedAction longTitle;
  longTitle.title = std::string(81, 'a');
  longTitle.instruction = "Do it";
  longTitle.icon = "sparkles";
  // Building the document must accept the 81-character title, since this call stands outside the
  // try block; the refusal has to come from checked.
  auto bad = ShareExport::document({ShareExport::item(longTitle)}, std::nullopt, std::nullopt, 0);
  try {
    ShareExport::checked(bad);
    FAIL() << "an 81-character title passed";
  } catch (const ShareError& e) {
    EXPECT_EQ(e.kind(), ShareError::Case::invalid);
  }
}

TEST(ShareExport, ScriptFiles) {
  test::TempDir dir;
  const std::string header = "#!/bin/bash\n# @kelvo.title Deploy\n";
  // The header takes 34 bytes, so 16350 filler bytes give exactly 16384, which is still accepted.
  // The next file is one byte longer and is refused.
  ASSERT_TRUE(files::writeFileAtomically(dir.file("fits.sh"),
                                         header + std::string(16384 - header.size(), '#')));
  ASSERT_TRUE(files::writeFileAtomically(dir.file("over.sh"),
                                         header + std::string(16385 - header.size(), '#')));
  // 0xE9 followed by a newline is not valid UTF-8, so the script is refused for its encoding and
  // not for its size.
  ASSERT_TRUE(files::writeFileAtomically(dir.file("latin1.sh"), header + "caf\xE9\n"));
  ASSERT_EQ(::mkfifo(dir.file("fifo.sh").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.file("fits.sh").c_str(), dir.file("link.sh").c_str()), 0);

  struct Case {
    std::string name;
    std::optional<ShareError::Case> error;
    std::string message;
  };
  const Case cases[] = {
      {"fits.sh", std::nullopt, ""},
      {"link.sh", std::nullopt, ""},
      {"over.sh", ShareError::Case::tooLarge, "This script is too large to import."},
      {"latin1.sh", ShareError::Case::notAnKelvoFile, "This isn't an Kelvo share file."},
      {"fifo.sh", ShareError::Case::notAnKelvoFile, "This isn't an Kelvo share file."},
      {"missing.sh", ShareError::Case::notAnKelvoFile, "This isn't an Kelvo share file."},
  };
  for (const auto& c : cases) {
    ScriptCommand command;
    command.path = dir.file(c.name);
    auto start = std::chrono::steady_clock::now();
    try {
      auto item = ShareExport::item(command);
      ASSERT_FALSE(c.error) << c.name;
      const auto& script = std::get<SharedScript>(item.value);
      // For link.sh the content comes from the target, but the exported name stays that of the
      // link.
      EXPECT_EQ(script.fileName, c.name);
      EXPECT_EQ(script.source.size(), 16384u);
    } catch (const ShareError& e) {
      ASSERT_TRUE(c.error) << c.name << ": " << e.what();
      EXPECT_EQ(e.kind(), *c.error) << c.name;
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
    // A FIFO without a writer must not hang the export.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }
}

}  // namespace
}  // namespace kelvo
