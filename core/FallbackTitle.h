// A title for a screenshot made from its recognised text alone: the line that most looks
// like a heading (large, near the top, real words, not a row of menu or toolbar words),
// cut to a few words. Used when no language model names the capture, and when the title
// cleaner rejects what it was given.
//
// Pure functions, safe to call from any thread at the same time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// One line of recognised text with its place in the image, in units of the image height.
struct OCRLine {
  std::string text;
  double height = 0;
  double top = 0;  // 0 at the top edge, 1 at the bottom
  bool operator==(const OCRLine&) const = default;
};

struct FallbackTitle {
  // The lower-case words of application menus and toolbars.
  static bool isChromeWord(std::string_view lowerCasedWord);

  // The first `maxWords` words (a negative count reads as 0) of the best heading among
  // `lines`, joined with single blanks; nothing when no line qualifies.
  static std::optional<std::string> make(const std::vector<OCRLine>& lines, int maxWords);
};

}  // namespace kelvo
