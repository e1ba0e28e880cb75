/*
 * Checks what a file preview shows and offers: the kind judged from a path, the actions for that
 * kind, movement through a list of files, the origin of a download, and short facts such as size
 * or length. The inputs are plain values, and no file is opened. Missing or meaningless input
 * mostly has to give an empty optional instead of a made-up text. Extreme 64-bit indexes and very
 * large doubles are included because plain arithmetic on them would overflow.
 */
#include "Finder/QuickLookPeek.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

constexpr auto kPeekMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kPeekMin = std::numeric_limits<std::int64_t>::min();

TEST(PeekKind, NamesAndLabels) {
  const std::tuple<PeekKind, std::string, std::string> cases[] = {
      {PeekKind::image, "image", "Image"},    {PeekKind::pdf, "pdf", "PDF"},
      {PeekKind::video, "video", "Video"},    {PeekKind::audio, "audio", "Audio"},
      {PeekKind::text, "text", "Text"},       {PeekKind::folder, "folder", "Folder"},
      {PeekKind::other, "other", "Document"},
  };
  // The table must follow the order of allCases, which is read in step with it.
  std::size_t i = 0;
  for (const auto& [kind, raw, shown] : cases) {
    EXPECT_EQ(PeekKinds::allCases[i++], kind);
    EXPECT_EQ(toString(kind), raw);
    EXPECT_EQ(peekKindFromString(raw), kind);
    EXPECT_EQ(label(kind), shown);
  }
  EXPECT_EQ(peekKindFromString("Image"), std::nullopt);
  // "document" is only the label of other in lower case; parsing accepts raw names, not labels.
  EXPECT_EQ(peekKindFromString("document"), std::nullopt);
  // For these sets only the sizes are fixed here, so adding or dropping an entry means changing
  // its number too.
  EXPECT_EQ(PeekKinds::imageExtensions().size(), 10U);
  EXPECT_EQ(PeekKinds::videoExtensions().size(), 6U);
  EXPECT_EQ(PeekKinds::audioExtensions().size(), 8U);
  EXPECT_EQ(PeekKinds::proseExtensions().size(), 5U);
  EXPECT_EQ(PeekKinds::packageExtensions().size(), 10U);
  EXPECT_EQ(PeekKinds::codeExtensions().size(), 51U);
  EXPECT_EQ(PeekKinds::wellKnownTextNames().size(), 9U);
}

TEST(PeekKind, JudgesByExtensionThenName) {
  // The directory flag comes before the extension, so a folder called Notes.txt is still a folder;
  // Keynote.key and Tool.app are directories that count as single documents and give other.
  // Extensions match in any case, but whole names must match exactly: Makefile is text, makefile
  // is not. A trailing slash is ignored, so "photo.jpg/" is still an image.
  const std::tuple<std::string, bool, PeekKind> cases[] = {
      {"Photo.JPG", false, PeekKind::image},
      {"/a/Report.PDF", false, PeekKind::pdf},
      {"/Users/me/Projects", true, PeekKind::folder},
      {"/Users/me/Notes.txt", true, PeekKind::folder},
      {"/Users/me/Notes.txt/", true, PeekKind::folder},
      {"Keynote.key", true, PeekKind::other},
      {"Tool.app/", true, PeekKind::other},
      {"Makefile", false, PeekKind::text},
      {"/src/Makefile/", false, PeekKind::text},
      {"makefile", false, PeekKind::other},
      {"archive.zip", false, PeekKind::other},
      {"data.csv", false, PeekKind::text},
      {"clip.MKV", false, PeekKind::video},
      {"song.flac", false, PeekKind::audio},
      {"notes.markdown", false, PeekKind::text},
      {".gitignore", false, PeekKind::text},
      {"photo.jpg/", false, PeekKind::image},
      {"odd.\xff", false, PeekKind::other},
      {"", false, PeekKind::other},
  };
  for (const auto& [path, directory, kind] : cases) {
    EXPECT_EQ(PeekKinds::of(path, directory), kind) << path;
  }
}

TEST(PeekKind, TellsCodeFromProse) {
  // The answer leans towards code: "notes" and LICENSE have no extension and count as code, while
  // README is prose with or without .txt. As above, a trailing slash does not hide the name.
  const std::pair<std::string, bool> cases[] = {
      {"main.swift", true},  {"notes.md", false},  {"Dockerfile", true}, {"README", false},
      {"README.txt", false}, {"notes", true},      {".gitignore", true}, {"LICENSE", true},
      {"a/README/", false},  {"Main.SWIFT", true}, {"x.rtf", false},
  };
  for (const auto& [path, code] : cases) EXPECT_EQ(PeekKinds::isCode(path), code) << path;
}

TEST(PeekAction, TitlesAndWhatEachKindOffers) {
  using A = PeekAction;
  const std::pair<A, std::string> titles[] = {
      {A::copyText, "Copy Text"},
      {A::copyImage, "Copy Image"},
      {A::blurShare, "Blur & Share"},
      {A::sendLinear, "Send to Linear"},
      {A::sendSlack, "Send to Slack"},
      {A::convert, "Convert"},
      {A::makeSnippet, "Make Snippet"},
      {A::renameClaude, "Rename with Claude"},
      {A::openTerminal, "Open in Terminal"},
      {A::openEditor, "Open in Editor"},
  };
  std::size_t i = 0;
  for (const auto& [action, shown] : titles) {
    EXPECT_EQ(PeekActions::allCases[i++], action);
    EXPECT_EQ(title(action), shown);
    // The raw names are not spelled out here; the check is only that parsing undoes toString.
    EXPECT_EQ(peekActionFromString(toString(action)), action);
  }
  EXPECT_EQ(peekActionFromString("Move"), std::nullopt);
  EXPECT_EQ(peekActionFromString("copytext"), std::nullopt);
  // The lists are compared in order, so moving an action within a kind fails too. Audio and other
  // offer nothing, so callers must cope with an empty list.
  const std::pair<PeekKind, std::vector<A>> offered[] = {
      {PeekKind::image,
       {A::copyText, A::copyImage, A::blurShare, A::sendLinear, A::sendSlack, A::convert,
        A::renameClaude}},
      {PeekKind::pdf, {A::copyText, A::sendLinear, A::sendSlack}},
      {PeekKind::video, {A::convert}},
      {PeekKind::audio, {}},
      {PeekKind::text, {A::copyText, A::makeSnippet, A::sendLinear, A::sendSlack, A::openEditor}},
      {PeekKind::folder, {A::openTerminal, A::openEditor}},
      {PeekKind::other, {}},
  };
  for (const auto& [kind, actions] : offered) {
    EXPECT_EQ(PeekActions::available(kind), actions) << toString(kind);
  }
}

TEST(PeekNavigator, StepsWithoutWrapping) {
  // The columns are index, delta, count and result. The sum is clamped to 0 and count - 1: 4 + 3
  // is 7, which becomes 4 with 5 files. A count of zero or less gives 0, so a result of 0 does not
  // prove that there is a file to show.
  const std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t> cases[] = {
      {0, -1, 5, 0},
      {4, 3, 5, 4},
      {2, 1, 0, 0},
      {2, 1, 5, 3},
      {2, -1, -3, 0},
      // Extreme values saturate rather than overflow.
      {kPeekMax, kPeekMax, 5, 4},
      {kPeekMin, kPeekMin, 5, 0},
      {kPeekMax - 1, 1, kPeekMax, kPeekMax - 1},
  };
  for (const auto& [index, delta, count, expected] : cases) {
    EXPECT_EQ(PeekNavigator::step(index, delta, count), expected) << index << " by " << delta;
  }
}

TEST(PeekNavigator, WindowsAroundTheIndex) {
  // The range includes its start but not its end. Half the size, rounded down, goes before the
  // index: 50 - 3 gives 47 to 54. Near an end the window shifts instead of shrinking, so index 99
  // of 100 gives 93 to 100. A size below 1, or one above the count, takes in all files, and a
  // negative count gives an empty range.
  const std::tuple<std::int64_t, std::int64_t, std::int64_t, IndexRange> cases[] = {
      {0, 100, 7, {0, 7}},
      {50, 100, 7, {47, 54}},
      {99, 100, 7, {93, 100}},
      {2, 5, 7, {0, 5}},
      {2, 5, 0, {0, 5}},
      {2, 5, -1, {0, 5}},
      {0, -4, 3, {0, 0}},
      {3, 10, 4, {1, 5}},
      {kPeekMin, 100, 7, {0, 7}},
      {kPeekMax, 100, 7, {93, 100}},
      {kPeekMax, kPeekMax, kPeekMax - 1, {1, kPeekMax}},
      {kPeekMin, kPeekMax, kPeekMax - 1, {0, kPeekMax - 1}},
  };
  for (const auto& [index, count, size, expected] : cases) {
    EXPECT_EQ(PeekNavigator::window(index, count, size), expected)
        << index << " " << count << " " << size;
  }
}

TEST(WhereFrom, DescribesWebMailAndOtherOrigins) {
  using V = std::vector<std::string>;
  const std::pair<V, std::optional<WhereFrom>> cases[] = {
      {{"https://cdn.example.net/file.zip", "https://WWW.Example.COM/downloads"},
       WhereFrom{"example.com", "https://WWW.Example.COM/downloads"}},
      {{"  https://files.example.org/a.pdf\n"},
       WhereFrom{"files.example.org", "https://files.example.org/a.pdf"}},
      {{"ftp://ftp.example.org/pub/a.tar"}, WhereFrom{"ftp://ftp.example.org/pub/a.tar", {}}},
      {{"not a url", "HTTP://Host.Example/x"}, WhereFrom{"host.example", "HTTP://Host.Example/x"}},
      {{"http://[::1]:8080/a"}, WhereFrom{"::1", "http://[::1]:8080/a"}},
      {{"https:/no-host"}, WhereFrom{"https:/no-host", {}}},
      {{"https://WWW./x"}, WhereFrom{"www.", "https://WWW./x"}},
      // A host shows in its percent-encoded form, so a look-alike letter stays visible.
      {{"https://\u0430pple.com/file.dmg"},
       WhereFrom{"%d0%b0pple.com", "https://\u0430pple.com/file.dmg"}},
      {{"https://www.B\u00FCcher.de/x"},
       WhereFrom{"b%c3%bccher.de", "https://www.B\u00FCcher.de/x"}},
      {{"https://ex%41mple.com/"}, WhereFrom{"ex%41mple.com", "https://ex%41mple.com/"}},
      {{"\"Jane Doe\" <jane@example.com>", "message:%3Cid@example.com%3E"},
       WhereFrom{"Mail from Jane Doe", "message:%3Cid@example.com%3E"}},
      {{"<jane@example.com>"}, WhereFrom{"Mail from jane@example.com", {}}},
      {{"message:%3Cid@x%3E", "Bob <bob@example.com>"},
       WhereFrom{"Mail from Bob", "message:%3Cid@x%3E"}},
      {{std::string(50, 'x')}, WhereFrom{std::string(39, 'x') + "\u2026", {}}},
      {{std::string(40, 'y')}, WhereFrom{std::string(40, 'y'), {}}},
      {{std::string(41, 'y')}, WhereFrom{std::string(39, 'y') + "\u2026", {}}},
      // Characters, not bytes: 41 accented letters cut after 39 of them.
      {{[] {
         // Each turn adds one visible character made of two code points and three bytes. Counting
         // code points would see 82 and cut much sooner.
         std::string s;
         for (int i = 0; i < 41; ++i) s += "e\u0301";
         return s;
       }()},
       WhereFrom{[] {
                   // Thirty-nine characters and the ellipsis make 40, the longest text allowed.
                   // That is why 40 letters above stay whole and 41 are cut.
                   std::string s;
                   for (int i = 0; i < 39; ++i) s += "e\u0301";
                   return s + "\u2026";
                 }(),
                 {}}},
      {{"bad \xff byte"}, WhereFrom{"bad \uFFFD byte", {}}},
      {{"", "  \n\t"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [values, expected] : cases) {
    // The label must test for an empty list first, since values[0] on an empty vector is
    // undefined.
    EXPECT_EQ(WhereFrom::describe(values), expected) << (values.empty() ? "" : values[0]);
  }
}

TEST(PeekFacts, WritesEachFact) {
  EXPECT_EQ(PeekFacts::size(0), "0 bytes");
  EXPECT_EQ(PeekFacts::size(1'234'567), "1.2 MB");
  EXPECT_EQ(PeekFacts::dimensions(1920, 1080), "1920 \u00D7 1080");
  EXPECT_EQ(PeekFacts::dimensions(0, 600), std::nullopt);
  EXPECT_EQ(PeekFacts::dimensions(600, -1), std::nullopt);
  // No pages gives nothing, but no items gives "0 items" below, because an empty folder is still
  // worth stating.
  EXPECT_EQ(PeekFacts::pages(0), std::nullopt);
  EXPECT_EQ(PeekFacts::pages(1), "1 page");
  EXPECT_EQ(PeekFacts::pages(12), "12 pages");
  EXPECT_EQ(PeekFacts::items(1), "1 item");
  EXPECT_EQ(PeekFacts::items(0), "0 items");
  EXPECT_EQ(PeekFacts::items(12), "12 items");
  // Indexes count from 0 and are shown from 1, so index 2 of 12 reads "3 of 12". A single file
  // needs no position and gives nothing.
  EXPECT_EQ(PeekFacts::position(0, 1), std::nullopt);
  EXPECT_EQ(PeekFacts::position(0, 2), "1 of 2");
  EXPECT_EQ(PeekFacts::position(2, 12), "3 of 12");
  EXPECT_EQ(PeekFacts::position(kPeekMax - 1, kPeekMax),
            "9223372036854775807 of 9223372036854775807");
}

TEST(PeekFacts, WritesDurations) {
  // Seconds are rounded before they are split, so 59.5 carries into "1:00" and 3599.5 into
  // "1:00:00". Zero gives nothing, but 0.4 is a real length and gives "0:00". Hours have no upper
  // cap and do not turn into days: 360,000 seconds are 100 hours.
  const std::pair<double, std::optional<std::string>> cases[] = {
      {0, std::nullopt},
      {-3, std::nullopt},
      {0.4, "0:00"},
      {59.5, "1:00"},
      {245, "4:05"},
      {3599, "59:59"},
      {3599.5, "1:00:00"},
      {3600, "1:00:00"},
      {3723, "1:02:03"},
      {360'000, "100:00:00"},
      {std::nan(""), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& [seconds, expected] : cases) {
    EXPECT_EQ(PeekFacts::duration(seconds), expected) << seconds;
  }
}

// A finite length beyond what 64-bit seconds hold gives nothing, never an undefined conversion
// of a double to an integer.
TEST(PeekFacts, DurationBeyond64BitSecondsGivesNothing) {
  EXPECT_EQ(PeekFacts::duration(1e19), std::nullopt);
  EXPECT_EQ(PeekFacts::duration(std::numeric_limits<double>::max()), std::nullopt);
  // Still below the 64-bit limit of about 9.22e18. 2555555555555555 full hours leave 2000 seconds,
  // which is 33:20.
  EXPECT_EQ(PeekFacts::duration(9.2e18), "2555555555555555:33:20");
}

// An index at the top of the range must not overflow when it is written from 1.
TEST(PeekFacts, PositionOutsideTheFilesGivesNothing) {
  EXPECT_EQ(PeekFacts::position(kPeekMax, kPeekMax), std::nullopt);
  // With 12 files the last index is 11, so 12 is already outside.
  EXPECT_EQ(PeekFacts::position(12, 12), std::nullopt);
  EXPECT_EQ(PeekFacts::position(-1, 12), std::nullopt);
}

}  // namespace
}  // namespace kelvo
