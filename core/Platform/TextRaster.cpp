/*
 * Measures and draws single lines of text with FreeType, using fontconfig to turn a family name
 * into a font file. Measuring and drawing each open the face afresh and step through the text with
 * the same pen walk, so a measured width agrees with where the glyphs land. Only the fontconfig
 * configuration outlives a call, and a lock guards it.
 */
#include "Platform/TextRaster.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <mutex>

#include "Platform/Files.h"
#include "Platform/Text.h"

namespace kelvo::image {

namespace {

constexpr const char* kFallbackFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Owns both FreeType handles. The face goes first because FT_Done_FreeType also destroys the
// library's remaining faces. A half-finished open() needs no cleanup of its own, since null
// handles are skipped.
struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

bool open(Face& f, std::string_view family, double pixelSize) {
  // Written as a negation so that NaN is refused too.
  if (!(pixelSize > 0) || pixelSize > 4096) return false;
  const auto path = fontFile(family);
  if (!path) return false;
  if (FT_Init_FreeType(&f.library) != 0) return false;
  if (FT_New_Face(f.library, path->c_str(), 0, &f.face) != 0) return false;
  // At 72 dpi a point is one pixel, so the 26.6 size is pixels times 64: 12.5 becomes 800.
  return FT_Set_Char_Size(f.face, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64)), 72,
                          72) == 0;
}

// Calls `glyph` for each character with its pen position (26.6 fixed point) after kerning.
template <class Fn>
double walk(Face& f, std::string_view text, Fn glyph) {
  const bool kerning = FT_HAS_KERNING(f.face);
  FT_UInt previous = 0;
  FT_Pos pen = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const char32_t c = text::nextCodePoint(text, offset);
    const FT_UInt index = FT_Get_Char_Index(f.face, c);
    // Index 0 is the missing glyph, which takes no part in kerning.
    if (kerning && previous && index) {
      FT_Vector delta;
      if (FT_Get_Kerning(f.face, previous, index, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
    }
    if (FT_Load_Glyph(f.face, index, FT_LOAD_DEFAULT) != 0) continue;
    // The callback must run while the face's single glyph slot still holds this glyph; the next
    // load overwrites it.
    glyph(pen);
    pen += f.face->glyph->advance.x;
    previous = index;
  }
  return pen / 64.0;
}

}  // namespace

std::optional<std::string> fontFile(std::string_view family) {
  // fontconfig's configuration is process-wide; loading it once under a lock keeps the
  // first callers from racing.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // Initialised once under the lock; a failed load stays null, leaving only the fallback below.
  static FcConfig* config = FcInitLoadConfigAndFonts();
  std::optional<std::string> found;
  if (config != nullptr) {
    const std::string name(family);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    if (pattern != nullptr) {
      FcConfigSubstitute(config, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result;
      FcPattern* match = FcFontMatch(config, pattern, &result);
      if (match != nullptr) {
        FcChar8* file = nullptr;
        FcChar8* matchedFamily = nullptr;
        // Only an exact family counts: fontconfig always offers some font.
        if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            name == reinterpret_cast<const char*>(matchedFamily))
          found = reinterpret_cast<const char*>(file);
        // The strings belong to the match, so `found` has copied the path before this frees them.
        FcPatternDestroy(match);
      }
      FcPatternDestroy(pattern);
    }
  }
  if (!found && family == "DejaVu Sans" && files::exists(kFallbackFont)) found = kFallbackFont;
  return found;
}

std::optional<LineBounds> measureLine(std::string_view text, std::string_view family,
                                      double pixelSize) {
  Face f;
  if (!open(f, family, pixelSize)) return std::nullopt;
  LineBounds b;
  b.width = walk(f, text, [](FT_Pos) {});
  // Ascent and descent come from the font at this size, not from the text, so an empty line has
  // width 0 but full height. FreeType's descender is normally negative, hence the sign change.
  b.ascent = f.face->size->metrics.ascender / 64.0;
  b.descent = -f.face->size->metrics.descender / 64.0;
  return b;
}

bool drawLine(Raster& target, std::string_view text, std::string_view family, double pixelSize,
              Rgba color, double penX, double baselineY) {
  // Positions far outside any raster are refused, which also keeps the fixed-point
  // conversions below in range.
  if (!target.isValid() || !(std::fabs(penX) < 1e7) || !(std::fabs(baselineY) < 1e7)) return false;
  Face f;
  if (!open(f, family, pixelSize)) return false;
  const FT_Pos originX = static_cast<FT_Pos>(std::lround(penX * 64));
  const long baseline = std::lround(baselineY);
  walk(f, text, [&](FT_Pos pen) {
    if (FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_GlyphSlot g = f.face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    // A blank glyph such as a space may have no buffer; the pen still advances in walk().
    if (bm.pitch < 0 || bm.buffer == nullptr) return;
    const long left = (originX + pen) / 64 + g->bitmap_left;
    // Rows count downwards while bitmap_top counts up from the baseline: baseline 20 and top 9
    // start at row 11.
    const long top = baseline - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const long y = top + static_cast<long>(row);
      if (y < 0 || y >= target.height) continue;
      for (unsigned col = 0; col < bm.width; ++col) {
        const long x = left + static_cast<long>(col);
        if (x < 0 || x >= target.width) continue;
        // Glyph coverage scaled by the colour's alpha: 200 at alpha 128 gives 100.
        const unsigned coverage =
            bm.buffer[row * static_cast<unsigned>(bm.pitch) + col] * color.a / 255;
        if (coverage == 0) continue;
        Rgba p = target.at(static_cast<int>(x), static_cast<int>(y));
        auto mix = [&](std::uint8_t dst, std::uint8_t src) {
          // Adding 127 rounds to nearest instead of down.
          return static_cast<std::uint8_t>((src * coverage + dst * (255 - coverage) + 127) / 255);
        };
        p.r = mix(p.r, color.r);
        p.g = mix(p.g, color.g);
        p.b = mix(p.b, color.b);
        // Source-over alpha: coverage 128 over alpha 100 gives 128 + 49 = 177, and an opaque pixel
        // stays at 255.
        p.a = static_cast<std::uint8_t>(coverage + p.a * (255 - coverage) / 255);
        target.set(static_cast<int>(x), static_cast<int>(y), p);
      }
    }
  });
  return true;
}

}  // namespace kelvo::image
