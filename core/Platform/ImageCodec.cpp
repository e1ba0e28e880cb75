/*
 * Turns PNG, JPEG and HEIC bytes into RGBA rasters and back, through libpng, libjpeg and libheif.
 * `decode` picks a reader from the leading bytes, and that reader checks the header's size against
 * the pixel cap before it sizes the raster. For PNG writing and for JPEG both ways, the library
 * calls sit in helpers that regain control by `setjmp`, while their callers own the strings and
 * vectors, so a jump skips no destructor. The HEIC code checks returned error codes instead and
 * releases library objects through small owner types. `initialiseHeif` has to run before a libheif
 * context is made.
 */
#include "Platform/ImageCodec.h"

#include <png.h>
// libjpeg's header needs <cstdio> first.
#include <jpeglib.h>
#include <libheif/heif.h>
#include <cstdio>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace kelvo::image {

// Each length test guards the reads after it. For HEIC only the major brand at bytes 8 to 11 is
// compared; the compatible brands further on are not consulted.
std::optional<FileFormat> sniff(std::string_view b) {
  if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return FileFormat::png;
  // `char` may be signed, in which case the byte 0xFF would read as -1 and never equal 0xFF
  // without the cast.
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
      static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF)
    return FileFormat::jpeg;
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") {
    const std::string_view brand = b.substr(8, 4);
    for (std::string_view heic : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
      if (brand == heic) return FileFormat::heic;
  }
  return std::nullopt;
}

// ---- PNG ---------------------------------------------------------------------------------

namespace {

std::optional<Raster> decodePNG(std::string_view bytes, std::uint64_t maxPixels) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    png_image_free(&png);
    return std::nullopt;
  }
  if (!fitsCap(png.width, png.height, maxPixels)) {
    png_image_free(&png);
    return std::nullopt;
  }
  Raster r;
  r.width = static_cast<int>(png.width);
  r.height = static_cast<int>(png.height);
  // Must be read before the next line replaces `format`, which until then describes the file and
  // afterwards the requested output.
  r.hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = PNG_FORMAT_RGBA;
  r.rgba.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows, as `Raster` requires. No background is needed
  // because the output keeps its alpha. On success libpng has already released its own state, so
  // only the failure paths free it.
  if (!png_image_finish_read(&png, nullptr, r.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  return r;
}

struct PngWriter {
  std::string out;
};

void pngWrite(png_structp png, png_bytep data, png_size_t size) {
  static_cast<PngWriter*>(png_get_io_ptr(png))->out.append(reinterpret_cast<char*>(data), size);
}
// An empty function instead of null, because libpng replaces a null flush with a default that
// treats the I/O pointer as a FILE.
void pngFlush(png_structp) {}

// Runs the libpng calls; a libpng error jumps back here and gives false. Only plain values
// live in this frame, so the jump skips no destructor.
bool writePNG(const Raster& image, const ImageProperties& properties, PngWriter& writer,
              const std::vector<png_bytep>& rows, std::vector<png_text>& texts) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Both pointers are set before `setjmp` and not changed after it, so they still hold their
  // values when a libpng error jumps back here.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &writer, pngWrite, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               image.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // An unusable resolution only leaves the pHYs chunk out; the encoding goes on. PNG counts pixels
  // per metre, so 300 dpi becomes 300 / 0.0254 = 11,811.
  if (properties.dpi && *properties.dpi > 0 && std::isfinite(*properties.dpi)) {
    const double ppm = std::round(*properties.dpi / 0.0254);
    if (ppm <= 0xFFFFFFFF) {
      png_set_pHYs(png, info, static_cast<png_uint_32>(ppm), static_cast<png_uint_32>(ppm),
                   PNG_RESOLUTION_METER);
    }
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  if (properties.exif && !properties.exif->empty() && properties.exif->size() < 0x7FFFFFFF) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(properties.exif->size()),
                   reinterpret_cast<png_bytep>(const_cast<char*>(properties.exif->data())));
  }
  // Writes the chunks set on `info` so far, so size, resolution, text and Exif must come before
  // it, and row transformations such as the filler after it.
  png_write_info(png, info);
  if (!image.hasAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drop the fourth byte
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Owns everything `writePNG` points into: the rows alias the raster's pixels, which libpng only
// reads, and the text entries alias `keys` and `values`. A text item whose keyword has an
// unsuitable length is dropped without failing the image.
std::optional<std::string> encodePNG(const Raster& image, const ImageProperties& properties) {
  if (!image.isValid()) return std::nullopt;
  std::vector<png_bytep> rows(image.height);
  for (int y = 0; y < image.height; ++y)
    rows[y] =
        const_cast<png_bytep>(image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4);
  std::vector<std::string> keys, values;
  for (const auto& [k, v] : properties.textItems) {
    // PNG keywords are 1 to 79 Latin-1 characters.
    if (k.empty() || k.size() > 79) continue;
    keys.push_back(k);
    values.push_back(v);
  }
  // Pointers are taken only now that `keys` and `values` are complete: a growing vector moves its
  // strings, and a short string keeps its characters inside the object, so earlier pointers could
  // dangle.
  std::vector<png_text> texts(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::memset(&texts[i], 0, sizeof texts[i]);
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = keys[i].data();
    texts[i].text = values[i].data();
    texts[i].text_length = values[i].size();
  }
  PngWriter writer;
  if (!writePNG(image, properties, writer, rows, texts)) return std::nullopt;
  // A member is not moved implicitly on return; without `std::move` the whole file would be
  // copied.
  return std::move(writer.out);
}

// ---- JPEG --------------------------------------------------------------------------------

namespace {

// `manager` must stay the first member: libjpeg keeps a pointer to it, and `jpegErrorExit` casts
// that pointer back to `JpegError` to reach `jump`.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that this handler never return; its default one ends the process.
void jpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
// Swallows warnings and trace messages, so damage that libjpeg merely warns about does not fail a
// decode.
void jpegSilence(j_common_ptr, int) {}

// Fills `out` (already sized by the caller from the header) or gives false. Plain values
// only in this frame, for the same reason as writePNG.
bool readJPEG(std::string_view bytes, std::uint64_t maxPixels, Raster& out) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegSilence;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !fitsCap(info.image_width, info.image_height, maxPixels) ||
      info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Has to stand between reading the header, which chooses a default, and starting the
  // decompression. This libjpeg-turbo format fills the fourth byte with 255, so the pixels are
  // opaque. CMYK and YCCK were refused above because libjpeg does not convert them to RGB.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.hasAlpha = false;
  // The raster is sized here, but it belongs to `decode`, which drops it if a later error jumps
  // out with the rows half filled.
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgba.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool writeJPEG(const Raster& image, int quality, int dpi, unsigned char** buffer,
               unsigned long* size) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegSilence;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBX;
  // Derives its settings from `in_color_space`, so that must be set first, and it resets the
  // density, so the resolution must be set after it. With RGBX input the fourth byte is ignored.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (dpi > 0) {
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;  // dots per inch
    info.X_density = static_cast<UINT16>(dpi);
    info.Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        image.rgba.data() + static_cast<std::size_t>(info.next_scanline) * image.width * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Flushes the last bytes and stores the final address and length in `*buffer` and `*size`, which
  // are not meaningful before this.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::optional<std::string> encodeJPEG(const Raster& image, double quality,
                                      std::optional<double> dpi) {
  // libjpeg accepts no side above 65,500 pixels.
  if (!image.isValid() || image.width > 65500 || image.height > 65500) return std::nullopt;
  const double q = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 1.0;
  int density = 0;
  // JFIF density is a 16-bit whole number: 72.5 is stored as 73, and larger values stop at 65,535.
  // Below 1 the density stays 0 and `writeJPEG` leaves the library's default.
  if (dpi && std::isfinite(*dpi) && *dpi >= 1)
    density = static_cast<int>(std::min(std::round(*dpi), 65535.0));
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Maps 0.8 to 80, and 0 to 1, the lowest quality on libjpeg's scale. A quality that is not
  // finite has become 1.0 above, hence 100.
  const bool ok = writeJPEG(image, std::max(1, static_cast<int>(std::lround(q * 100))), density,
                            &buffer, &size);
  std::optional<std::string> out;
  if (ok && buffer != nullptr) out.emplace(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// ---- HEIC --------------------------------------------------------------------------------

// libheif registers its codecs on first initialisation; doing that once, before any
// context exists, keeps threads that start at the same moment from racing in it.
void initialiseHeif() {
  // The language runs a local static's initialiser once and makes other threads wait for it to
  // finish.
  static const bool once = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)once;
}

namespace {

// These four owners let any early return release what was acquired. Locals are destroyed in
// reverse order, so the context, declared first, is freed last. They must not be copied, or the
// same pointer would be released twice.
struct HeifContext {
  heif_context* ctx = heif_context_alloc();
  ~HeifContext() { heif_context_free(ctx); }
};
struct HeifHandle {
  heif_image_handle* handle = nullptr;
  ~HeifHandle() { heif_image_handle_release(handle); }
};
struct HeifImage {
  heif_image* image = nullptr;
  ~HeifImage() { heif_image_release(image); }
};
struct HeifEncoder {
  heif_encoder* encoder = nullptr;
  ~HeifEncoder() { heif_encoder_release(encoder); }
};

std::optional<Raster> decodeHEIC(std::string_view bytes, std::uint64_t maxPixels) {
  initialiseHeif();
  HeifContext c;
  if (c.ctx == nullptr) return std::nullopt;
  // libheif refuses larger sides itself; the pixel count is checked below before decoding.
  heif_context_set_maximum_image_size_limit(c.ctx, 65536);
  // The context keeps reading from `bytes` instead of a copy, so the caller's buffer must stay
  // alive until this function returns.
  if (heif_context_read_from_memory_without_copy(c.ctx, bytes.data(), bytes.size(), nullptr).code !=
      heif_error_Ok)
    return std::nullopt;
  HeifHandle h;
  if (heif_context_get_primary_image_handle(c.ctx, &h.handle).code != heif_error_Ok)
    return std::nullopt;
  const int w = heif_image_handle_get_width(h.handle);
  const int ht = heif_image_handle_get_height(h.handle);
  // Checks the size after rotation and cropping as well as the stored one. A 20,000 × 20,000
  // picture cropped to 100 × 100 shows few pixels but still has 400,000,000 to decode, and the
  // default cap refuses it.
  if (!fitsCap(w, ht, maxPixels) ||
      !fitsCap(heif_image_handle_get_ispe_width(h.handle),
               heif_image_handle_get_ispe_height(h.handle), maxPixels))
    return std::nullopt;
  HeifImage img;
  if (heif_decode_image(h.handle, &img.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                        nullptr)
          .code != heif_error_Ok)
    return std::nullopt;
  int stride = 0;
  const uint8_t* plane =
      heif_image_get_plane_readonly(img.image, heif_channel_interleaved, &stride);
  const int pw = heif_image_get_width(img.image, heif_channel_interleaved);
  const int ph = heif_image_get_height(img.image, heif_channel_interleaved);
  // The decoded plane's own size drives the copy, so it is checked again. `fitsCap` comes before
  // the stride test because it limits `pw` to 2^27 under the default cap, which keeps `pw * 4`
  // within an int.
  if (plane == nullptr || !fitsCap(pw, ph, maxPixels) || stride < pw * 4) return std::nullopt;
  Raster r;
  r.width = pw;
  r.height = ph;
  r.hasAlpha = heif_image_handle_has_alpha_channel(h.handle) != 0;
  r.rgba.resize(static_cast<std::size_t>(pw) * ph * 4);
  // Copies row by row since `stride` may include padding, which `Raster` does not allow.
  for (int y = 0; y < ph; ++y)
    std::memcpy(r.rgba.data() + static_cast<std::size_t>(y) * pw * 4,
                plane + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(pw) * 4);
  return r;
}

// Called by `heif_context_write` with pieces of the file; `userdata` is the output string passed
// there.
heif_error heifWrite(heif_context*, const void* data, size_t size, void* userdata) {
  static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

std::optional<std::string> encodeHEIC(const Raster& image, double quality,
                                      std::optional<double> dpi) {
  if (!image.isValid()) return std::nullopt;
  initialiseHeif();
  HeifContext c;
  if (c.ctx == nullptr) return std::nullopt;
  HeifEncoder e;
  if (heif_context_get_encoder_for_format(c.ctx, heif_compression_HEVC, &e.encoder).code !=
      heif_error_Ok)
    return std::nullopt;
  const double q = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 1.0;
  heif_encoder_set_lossy_quality(e.encoder, static_cast<int>(std::lround(q * 100)));
  // Must agree with the chroma chosen below, as it is the distance between pixels in the plane.
  // For RGB, source bytes 4 to 6 land at 3 to 5 and the alpha byte is dropped.
  const int channels = image.hasAlpha ? 4 : 3;
  HeifImage img;
  if (heif_image_create(image.width, image.height, heif_colorspace_RGB,
                        image.hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                        &img.image)
          .code != heif_error_Ok)
    return std::nullopt;
  if (heif_image_add_plane(img.image, heif_channel_interleaved, image.width, image.height, 8)
          .code != heif_error_Ok)
    return std::nullopt;
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(img.image, heif_channel_interleaved, &stride);
  if (plane == nullptr) return std::nullopt;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* src = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
    uint8_t* dst = plane + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < image.width; ++x)
      std::memcpy(dst + x * channels, src + x * 4, static_cast<std::size_t>(channels));
  }
  HeifHandle h;
  if (heif_context_encode_image(c.ctx, img.image, e.encoder, nullptr, &h.handle).code !=
      heif_error_Ok)
    return std::nullopt;
  // Exif attaches to the handle that encoding produced, so it is added after the encoding and
  // before the file is written. A failure here gives up the whole result.
  if (dpi && std::isfinite(*dpi) && *dpi > 0) {
    const std::string exif = resolutionExif(*dpi);
    if (heif_context_add_exif_metadata(c.ctx, h.handle, exif.data(), static_cast<int>(exif.size()))
            .code != heif_error_Ok)
      return std::nullopt;
  }
  std::string out;
  heif_writer writer{1, heifWrite};
  if (heif_context_write(c.ctx, &writer, &out).code != heif_error_Ok) return std::nullopt;
  return out;
}

bool canEncode(FileFormat format) {
  if (format == FileFormat::heic) {
    initialiseHeif();
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
  }
  return true;
}

std::string resolutionExif(double dpi) {
  // Little-endian TIFF: header, IFD0 with three entries, then the two RATIONAL values.
  std::string b;
  // Shifts fix the byte order whatever the machine: 0x011A is written as 1A 01.
  auto u16 = [&](unsigned v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The resolution as a fraction with a denominator of 100, so 72.5 dpi survives.
  const double clamped = std::isfinite(dpi) ? std::clamp(dpi, 0.0, 4.0e7) : 0.0;
  // 72.5 becomes 7250 over 100. The upper clamp gives 4,000,000,000 at most, which still fits in
  // 32 bits.
  const auto numerator = static_cast<std::uint32_t>(std::lround(clamped * 100));
  b += "II";
  u16(42);
  u32(8);  // IFD0 right after the header
  u16(3);  // entries
  // Header 8, entry count 2, three entries of 12 and the next-IFD link of 4 make 50, so the two
  // fractions start at 50 and 58 and the block is 66 bytes long. Adding an entry moves both
  // offsets.
  const std::uint32_t valuesAt = 8 + 2 + 3 * 12 + 4;
  // An entry is tag, type, count and a four-byte value field. A RATIONAL takes eight bytes, so
  // that field holds its offset instead.
  u16(0x011A);
  u16(5);
  u32(1);
  u32(valuesAt);  // XResolution, RATIONAL
  u16(0x011B);
  u16(5);
  u32(1);
  u32(valuesAt + 8);  // YResolution, RATIONAL
  u16(0x0128);
  u16(3);
  u32(1);
  // A SHORT fits in the value field itself, so the unit is stored there and padded with two zero
  // bytes.
  u16(2);
  u16(0);  // ResolutionUnit, SHORT, inch
  u32(0);  // no next IFD
  u32(numerator);
  u32(100);
  u32(numerator);
  u32(100);
  return b;
}

std::optional<Raster> decode(std::string_view bytes, std::uint64_t maxPixels) {
  const auto format = sniff(bytes);
  if (!format) return std::nullopt;
  switch (*format) {
    case FileFormat::png:
      return decodePNG(bytes, maxPixels);
    case FileFormat::jpeg: {
      Raster r;
      if (!readJPEG(bytes, maxPixels, r)) return std::nullopt;
      return r;
    }
    case FileFormat::heic:
      return decodeHEIC(bytes, maxPixels);
  }
  return std::nullopt;
}

}  // namespace kelvo::image
