/*
 * Pins the rules that judge a download by its name, mostly as tables of names and expected
 * answers, along with the texts of each kind and the sizes of the extension sets. The name
 * functions get bare strings with no file on disk, so each row stands alone. SettleTracker is
 * different: it remembers what it saw last, so the calls on one tracker form a sequence and their
 * order matters.
 */
#include "Files/DownloadFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvo {
namespace {

// The table follows the order of allDownloadKinds and is compared position by position, so a kind
// added, removed or moved there needs the same change here.
TEST(DownloadFilesTest, KindsKeepTheirTextsAndOrder) {
  struct Case {
    DownloadKind kind;
    const char* raw;
    const char* title;
    const char* plural;
    const char* symbol;
  };
  const Case cases[] = {
      {DownloadKind::invoice, "invoice", "Invoice", "Invoices", "doc.text.fill"},
      {DownloadKind::receipt, "receipt", "Receipt", "Receipts", "receipt.fill"},
      {DownloadKind::image, "image", "Image", "Images", "photo.fill"},
      {DownloadKind::installer, "installer", "Installer", "Installers", "shippingbox.fill"},
      {DownloadKind::archive, "archive", "Archive", "Archives", "archivebox.fill"},
      {DownloadKind::document, "document", "Document", "Documents", "doc.richtext.fill"},
      {DownloadKind::code, "code", "Code", "Code", "chevron.left.forwardslash.chevron.right"},
      {DownloadKind::video, "video", "Video", "Videos", "film.fill"},
      {DownloadKind::audio, "audio", "Audio", "Audio", "waveform"},
      {DownloadKind::other, "other", "Other", "Everything else", "doc.fill"},
  };
  // A size mismatch ends the test here, because the loop indexes allDownloadKinds by the table's
  // positions and would run past its end if it were the shorter one.
  ASSERT_EQ(allDownloadKinds.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(allDownloadKinds[i], c.kind) << c.raw;
    EXPECT_EQ(toString(c.kind), c.raw);
    EXPECT_EQ(title(c.kind), c.title);
    EXPECT_EQ(plural(c.kind), c.plural);
    EXPECT_EQ(symbol(c.kind), c.symbol);
    // Reads the raw text back, so that toString and downloadKindFromString stay inverses of each
    // other.
    EXPECT_EQ(downloadKindFromString(c.raw), c.kind);
  }
  // Parsing is exact. A capital letter or a trailing blank gives no kind at all, not
  // DownloadKind::other.
  EXPECT_EQ(downloadKindFromString("Invoice"), std::nullopt);
  EXPECT_EQ(downloadKindFromString(""), std::nullopt);
  EXPECT_EQ(downloadKindFromString("invoice "), std::nullopt);
}

// Sizes alone are compared, so adding or dropping an extension means changing its count here too.
TEST(DownloadFilesTest, SetsHoldTheirMembers) {
  EXPECT_EQ(DownloadFiles::imageExtensions().size(), 14u);
  EXPECT_EQ(DownloadFiles::installerExtensions().size(), 4u);
  EXPECT_EQ(DownloadFiles::archiveExtensions().size(), 11u);
  EXPECT_EQ(DownloadFiles::documentExtensions().size(), 19u);
  EXPECT_EQ(DownloadFiles::codeExtensions().size(), 33u);
  EXPECT_EQ(DownloadFiles::videoExtensions().size(), 7u);
  EXPECT_EQ(DownloadFiles::audioExtensions().size(), 9u);
  EXPECT_EQ(DownloadFiles::partialExtensions().size(), 12u);
  EXPECT_EQ(DownloadFiles::secretExtensions().size(), 23u);
}

// The extension comes back in lower case, without its dot, and is only the last part:
// "backup.tar.gz" gives "gz". A dot at the front starts no extension and one at the end leaves it
// empty; an empty extension means the kind is other.
TEST(DownloadFilesTest, ExtensionAndBaseKind) {
  struct Case {
    const char* name;
    const char* ext;
    DownloadKind kind;
  };
  const Case cases[] = {
      {"Photo.JPG", "jpg", DownloadKind::image},
      {"slides.key", "key", DownloadKind::document},
      {"main.ts", "ts", DownloadKind::code},
      {"backup.tar.gz", "gz", DownloadKind::archive},
      {"README", "", DownloadKind::other},
      {".env", "", DownloadKind::other},
      {".DS_Store", "", DownloadKind::other},
      {"Setup.DMG", "dmg", DownloadKind::installer},
      {"clip.WebM", "webm", DownloadKind::video},
      {"song.flac", "flac", DownloadKind::audio},
      {"report.pdf", "pdf", DownloadKind::document},
      {"data.json", "json", DownloadKind::code},
      {"trailing.", "", DownloadKind::other},
      {"", "", DownloadKind::other},
      // Not UTF-8: read through its repaired form, the extension still found.
      {"caf\xE9.PNG", "png", DownloadKind::image},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadFiles::ext(c.name), c.ext) << c.name;
    EXPECT_EQ(DownloadFiles::baseKind(c.name), c.kind) << c.name;
  }
}

// Expects an extension already in lower case, the form DownloadFiles::ext returns; "PDF" as
// written in a file name is refused.
TEST(DownloadFilesTest, WorthReadingComparesExactly) {
  EXPECT_TRUE(downloadKindWorthReading("pdf"));
  EXPECT_TRUE(downloadKindWorthReading("heic"));
  EXPECT_TRUE(downloadKindWorthReading("png"));
  EXPECT_FALSE(downloadKindWorthReading("PDF"));
  EXPECT_FALSE(downloadKindWorthReading("docx"));
  EXPECT_FALSE(downloadKindWorthReading(""));
}

// The finished name is what stands before the last dot, in its original case, and exists only for
// a partial name. One extension is removed per call: "a.b.download.tmp" becomes "a.b.download",
// not "a.b".
TEST(DownloadFilesTest, PartialNamesAndTheirFinishedNames) {
  struct Case {
    const char* name;
    bool partial;
    std::optional<std::string> finished;
  };
  const Case cases[] = {
      {"movie.mkv.part", true, "movie.mkv"},
      {"movie.mkv", false, std::nullopt},
      {"report.pdf.crdownload", true, "report.pdf"},
      {"Report.PDF.CRDOWNLOAD", true, "Report.PDF"},
      {"a.b.download.tmp", true, "a.b.download"},
      {"setup.!ut", true, "setup"},
      {".part", false, std::nullopt},  // a hidden name, no extension
      {"..part", true, "."},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadFiles::isPartial(c.name), c.partial) << c.name;
    EXPECT_EQ(DownloadFiles::finishedName(c.name), c.finished) << c.name;
  }
}

// Position and case count: "~$" hides a name only at its front, and "Icon" only with its capital
// and the trailing carriage return.
TEST(DownloadFilesTest, HiddenNames) {
  for (const char* name : {"", ".DS_Store", "~$Budget.xlsx", "Icon\r", ".hidden.pdf"}) {
    EXPECT_TRUE(DownloadFiles::isHidden(name)) << name;
  }
  for (const char* name : {"Icon", "icon\r", "Budget~$.xlsx", "report.pdf", "~Budget"}) {
    EXPECT_FALSE(DownloadFiles::isHidden(name)) << name;
  }
}

// Names match by extension, by whole name or by a phrase inside them, without regard to case.
TEST(DownloadFilesTest, SecretNames) {
  for (const char* name :
       {"backup.KDBX", "id_ed25519", "id_rsa", "id_rsa.pub", "credentials.json", ".env",
        "staging.env", "production.ENV", "Private Key.txt", "My Passwords 2024.csv",
        "bank recovery codes.txt", "cert.pem", "store.keychain-db", "vpn.ovpn"}) {
    EXPECT_TRUE(DownloadFiles::isSecret(name)) << name;
  }
  // Near misses: "id_rsa" followed by more of a word is no key name, and "env" counts as the last
  // extension, not in the middle as in "envelope.env.pdf".
  for (const char* name : {"environment.txt", "report.pdf", "id_rsa_notes.txt", "envelope.env.pdf",
                           "credentials-guide.pdf", ""}) {
    EXPECT_FALSE(DownloadFiles::isSecret(name)) << name;
  }
}

// The constructor takes the number of equal sightings needed in a row and the least quiet time in
// seconds; observe takes size, modification date and the current time. The first sighting already
// counts as one.
TEST(DownloadFilesTest, SettleTrackerNeedsRepeatsQuietAndContent) {
  SettleTracker tracker(2, 5);
  EXPECT_FALSE(tracker.observe(100, 1000, 1003));
  EXPECT_FALSE(tracker.observe(100, 1000, 1003));  // two alike, but only 3 s quiet
  // The date is 1000 and now is 1006, so 6 quiet seconds meet the limit of 5, and the sightings
  // were already enough.
  EXPECT_TRUE(tracker.observe(100, 1000, 1006));
  EXPECT_TRUE(tracker.observe(100, 1000, 1007));   // stays settled while nothing changes
  EXPECT_FALSE(tracker.observe(101, 1000, 1100));  // a change starts the count again
  EXPECT_TRUE(tracker.observe(101, 1000, 1100));
  EXPECT_FALSE(tracker.observe(101, 1001, 1100));  // so does a new date alone

  // A size of 0 does not settle, however often it repeats, even with no quiet time asked for and
  // 1000 seconds since the change.
  SettleTracker empty(2, 0);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(empty.observe(0, 1000, 2000));

  // One sighting is enough here, so only the time decides: 1999 - 2000 is -1, below the limit of
  // 0, while 2000 - 2000 just meets it.
  SettleTracker future(1, 0);
  EXPECT_FALSE(future.observe(10, 2000, 1999));  // a date ahead of now never settles
  EXPECT_TRUE(future.observe(10, 2000, 2000));

  SettleTracker three(3, 0);
  EXPECT_FALSE(three.observe(5, 0, 10));
  EXPECT_FALSE(three.observe(5, 0, 10));
  EXPECT_TRUE(three.observe(5, 0, 10));
}

// Equality covers what a tracker has seen as well as its two settings: one observation sets equal
// trackers apart, and the same observation on the other makes them equal again.
TEST(DownloadFilesTest, TrackersCompareByAllTheirState) {
  SettleTracker a(2, 5);
  SettleTracker b(2, 5);
  EXPECT_EQ(a, b);
  a.observe(1, 2, 3);
  EXPECT_NE(a, b);
  b.observe(1, 2, 3);
  EXPECT_EQ(a, b);
  EXPECT_NE(SettleTracker(2, 5), SettleTracker(3, 5));
}

}  // namespace
}  // namespace kelvo
