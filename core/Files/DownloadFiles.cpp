/*
 * Sorts files by name alone and tells when a growing download has come to rest. The kind and
 * partial checks take the last extension, lower-case it and look it up in fixed sets; the secret
 * check adds tests on the rest of the name. One table holds the texts of the kinds and serves both
 * directions. `SettleTracker` is the one part with memory: it compares each observation with the
 * one before, so it needs one tracker per file and calls in time order.
 */
#include "Files/DownloadFiles.h"

#include "Platform/Files.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

struct KindTexts {
  DownloadKind kind;
  std::string_view raw;
  std::string_view title;
  std::string_view plural;
  std::string_view symbol;
};

// Each kind needs its own row, and `other` has to stay last, because `textsOf` falls back on the
// last row. `downloadKindFromString` reads the `raw` texts back exactly, so a changed one no
// longer matches texts written with the old one.
constexpr std::array<KindTexts, 10> kKindTexts = {{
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
}};

const KindTexts& textsOf(DownloadKind kind) {
  for (const auto& entry : kKindTexts) {
    if (entry.kind == kind) return entry;
  }
  return kKindTexts.back();
}

// The extension as the path rules give it, before lower-casing.
std::string rawExtension(std::string_view name) {
  return files::pathExtension(name);
}

// The name without its last extension and the dot before it.
std::string_view withoutExtension(std::string_view name, std::string_view extension) {
  // Only the length of `extension` is used, so it has to come from this very `name`. A lower-cased
  // copy would not do, since lower-casing can change the number of bytes.
  if (extension.empty()) return name;
  return name.substr(0, name.size() - extension.size() - 1);
}

}  // namespace

std::string_view toString(DownloadKind kind) {
  return textsOf(kind).raw;
}

std::optional<DownloadKind> downloadKindFromString(std::string_view raw) {
  for (const auto& entry : kKindTexts) {
    if (entry.raw == raw) return entry.kind;
  }
  return std::nullopt;
}

std::string_view title(DownloadKind kind) {
  return textsOf(kind).title;
}
std::string_view plural(DownloadKind kind) {
  return textsOf(kind).plural;
}
std::string_view symbol(DownloadKind kind) {
  return textsOf(kind).symbol;
}

// `ext` has to be lower-cased already, as `DownloadFiles::ext` returns it; "PDF" does not equal
// "pdf".
bool downloadKindWorthReading(std::string_view ext) {
  return ext == "pdf" || DownloadFiles::imageExtensions().contains(ext);
}

namespace DownloadFiles {

// Built on the first call and then shared, like the other sets below. Entries are written in lower
// case without a dot, to agree with what `ext` returns.
const ExtensionSet& imageExtensions() {
  static const ExtensionSet set = {"png",  "jpg", "jpeg", "heic", "heif", "gif", "webp",
                                   "tiff", "tif", "bmp",  "svg",  "avif", "raw", "dng"};
  return set;
}

const ExtensionSet& installerExtensions() {
  static const ExtensionSet set = {"dmg", "pkg", "mpkg", "iso"};
  return set;
}

const ExtensionSet& archiveExtensions() {
  static const ExtensionSet set = {"zip", "rar", "7z",  "tar",  "gz",  "tgz",
                                   "bz2", "xz",  "zst", "sitx", "cpgz"};
  return set;
}

const ExtensionSet& documentExtensions() {
  static const ExtensionSet set = {"pdf",  "doc", "docx", "pages",   "rtf", "txt", "md",
                                   "odt",  "xls", "xlsx", "numbers", "csv", "tsv", "ppt",
                                   "pptx", "key", "epub", "ics",     "vcf"};
  return set;
}

const ExtensionSet& codeExtensions() {
  static const ExtensionSet set = {
      "swift", "js",  "mjs",  "ts",  "tsx",  "jsx", "py",   "rb",  "go",    "rs",    "java",
      "kt",    "c",   "h",    "cpp", "hpp",  "m",   "cs",   "php", "sh",    "zsh",   "json",
      "yaml",  "yml", "toml", "xml", "html", "css", "scss", "sql", "ipynb", "patch", "diff"};
  return set;
}

const ExtensionSet& videoExtensions() {
  static const ExtensionSet set = {"mov", "mp4", "m4v", "avi", "mkv", "webm", "wmv"};
  return set;
}

const ExtensionSet& audioExtensions() {
  static const ExtensionSet set = {"mp3",  "m4a", "wav",  "aiff", "aif",
                                   "flac", "ogg", "opus", "aac"};
  return set;
}

const ExtensionSet& partialExtensions() {
  static const ExtensionSet set = {"crdownload", "download", "part",     "partial",
                                   "opdownload", "tmp",      "temp",     "!ut",
                                   "aria2",      "dtapart",  "filepart", "crswap"};
  return set;
}

const ExtensionSet& secretExtensions() {
  static const ExtensionSet set = {
      "kdbx",     "kdb",         "1pux", "1pif", "opvault", "agilekeychain",
      "keychain", "keychain-db", "pem",  "p12",  "pfx",     "p8",
      "ppk",      "asc",         "gpg",  "pgp",  "ovpn",    "mobileprovision",
      "cer",      "crt",         "der",  "jks",  "keystore"};
  return set;
}

std::string ext(std::string_view name) {
  return text::lowercased(rawExtension(name));
}

// No extension stands in two of these sets, so the order of the tests does not affect the result.
// One added to a second set would take the kind tested first.
DownloadKind baseKind(std::string_view name) {
  const std::string e = ext(name);
  if (imageExtensions().contains(e)) return DownloadKind::image;
  if (installerExtensions().contains(e)) return DownloadKind::installer;
  if (archiveExtensions().contains(e)) return DownloadKind::archive;
  if (videoExtensions().contains(e)) return DownloadKind::video;
  if (audioExtensions().contains(e)) return DownloadKind::audio;
  if (codeExtensions().contains(e)) return DownloadKind::code;
  if (documentExtensions().contains(e)) return DownloadKind::document;
  return DownloadKind::other;
}

bool isPartial(std::string_view name) {
  return partialExtensions().contains(ext(name));
}

std::optional<std::string> finishedName(std::string_view name) {
  if (!isPartial(name)) return std::nullopt;
  // "report.pdf.crdownload" becomes "report.pdf". One extension is removed, not several, and a
  // name with nothing in front of it has no finished form.
  std::string_view finished = withoutExtension(name, rawExtension(name));
  if (finished.empty()) return std::nullopt;
  return std::string(finished);
}

bool isHidden(std::string_view name) {
  // Besides dot files: "~$" starts the owner files that office programs write beside an open
  // document, and "Icon\r" is the macOS file for a folder's custom icon. An empty name counts as
  // hidden.
  return name.starts_with('.') || name.starts_with("~$") || name == "Icon\r" || name.empty();
}

bool isSecret(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kBaseNames = {
      "id_rsa", "id_ed25519", "id_ecdsa", "id_dsa", ".env", "credentials"};
  static constexpr std::array<std::string_view, 15> kWords = {
      "password",     "passwd",       "bitwarden",   "1password",      "lastpass",
      "keepass",      "dashlane",     "keychain",    "recovery-codes", "recovery codes",
      "backup-codes", "backup codes", "seed phrase", "private key",    "private-key"};
  const std::string lower = text::lowercased(name);
  const std::string extension = rawExtension(lower);
  if (secretExtensions().contains(extension)) return true;
  const std::string_view base = withoutExtension(lower, extension);
  // The base name has to match in full: "credentials.json" and "id_rsa.pub" are secret by this
  // list, "credentials2.json" is not.
  for (std::string_view secret : kBaseNames) {
    if (base == secret) return true;
  }
  if (lower.ends_with(".env")) return true;
  for (std::string_view word : kWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace DownloadFiles

bool SettleTracker::observe(std::int64_t size, Date modified, Date now) {
  // Counts equal observations in a row, the present one included, so a first or changed one starts
  // at 1. With `required_` at 3, two repeats are needed after it. Saturating addition keeps the
  // count from overflowing.
  if (last_ && last_->size == size && last_->modified == modified) {
    steady_ = numeric::addSaturating<std::int64_t>(steady_, 1);
  } else {
    steady_ = 1;
  }
  last_ = Observation{size, modified};
  // An empty file is never settled, however long it stays the same. `last_` is already updated, so
  // observations that return false still count.
  if (size < 1 || steady_ < required_) return false;
  return now - modified >= quiet_;
}

}  // namespace kelvo
