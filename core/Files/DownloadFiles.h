// The vocabulary of download tidying: `DownloadKind`, the ten kinds a download can be filed
// as; `DownloadFiles`, the fixed extension sets and the rules over file names (extension,
// base kind, unfinished, hidden and secret names); and `SettleTracker`, which tells when a
// file has stopped changing.
//
// Nothing here touches the file system: every rule works on a file name (a last path
// component as the desktop program read it from the folder) or on facts passed in. A name
// that is not valid UTF-8 is read through its repaired form (each ill-formed byte run as
// U+FFFD). The fixed sets are built once, thread-safely, and may be read from any thread; a
// tracker is a plain value whose owner serialises its calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Platform/Calendar.h"

namespace kelvo {

enum class DownloadKind {
  invoice,
  receipt,
  image,
  installer,
  archive,
  document,
  code,
  video,
  audio,
  other
};

inline constexpr std::array<DownloadKind, 10> allDownloadKinds = {
    DownloadKind::invoice, DownloadKind::receipt,  DownloadKind::image, DownloadKind::installer,
    DownloadKind::archive, DownloadKind::document, DownloadKind::code,  DownloadKind::video,
    DownloadKind::audio,   DownloadKind::other};

// The stored name, "invoice" ... "other".
std::string_view toString(DownloadKind kind);
// The kind of an exact stored name; nothing for any other text ("Invoice" is none).
std::optional<DownloadKind> downloadKindFromString(std::string_view raw);
// "Invoice"; used inside generated file names too.
std::string_view title(DownloadKind kind);
// The heading of a group of that kind: "Invoices", "Code", "Everything else".
std::string_view plural(DownloadKind kind);
// The name of the symbol image shown beside the kind.
std::string_view symbol(DownloadKind kind);

// Whether the text of a file with this extension is worth extracting to classify it: "pdf"
// and the image extensions. Compared exactly, so pass the lower-cased extension.
bool downloadKindWorthReading(std::string_view ext);

namespace DownloadFiles {

using ExtensionSet = std::unordered_set<std::string_view>;

// Lower case, without the dot.
const ExtensionSet& imageExtensions();
const ExtensionSet& installerExtensions();
const ExtensionSet& archiveExtensions();
const ExtensionSet& documentExtensions();
const ExtensionSet& codeExtensions();
const ExtensionSet& videoExtensions();
const ExtensionSet& audioExtensions();
// What browsers and download tools name a file while they are still writing it.
const ExtensionSet& partialExtensions();
// Keys, certificates and password stores.
const ExtensionSet& secretExtensions();

// The extension in lower case, "" when there is none (".env" and ".DS_Store" have none).
std::string ext(std::string_view name);
// The kind the extension alone suggests; never invoice or receipt, which need the content.
DownloadKind baseKind(std::string_view name);
// An unfinished download: "Report.PDF.CRDOWNLOAD".
bool isPartial(std::string_view name);
// The name the finished file will have ("report.pdf.crdownload" gives "report.pdf"); nothing
// for a name that is not partial or would become empty. Only one extension is removed.
std::optional<std::string> finishedName(std::string_view name);
// A hidden or bookkeeping file that tidying leaves alone: a leading "." or "~$", the folder
// icon file "Icon\r", or the empty name. Case-sensitive.
bool isHidden(std::string_view name);
// A name that looks like a key, a certificate, a password store or a credentials file.
bool isSecret(std::string_view name);

}  // namespace DownloadFiles

// Says when a file has stopped changing: `required` observations in a row with the same size
// and modification date, the date at least `quiet` seconds in the past, and the file not
// empty. One tracker per file being waited on.
class SettleTracker {
 public:
  SettleTracker(std::int64_t required, double quiet) : required_(required), quiet_(quiet) {}

  std::int64_t required() const { return required_; }
  double quiet() const { return quiet_; }

  // Records one look at the file and says whether it counts as settled now. A modification
  // date in the future keeps it unsettled; any change of size or date starts the count again.
  bool observe(std::int64_t size, Date modified, Date now);

  bool operator==(const SettleTracker&) const = default;

 private:
  struct Observation {
    std::int64_t size = 0;
    Date modified = 0;
    bool operator==(const Observation&) const = default;
  };
  std::int64_t required_ = 0;
  double quiet_ = 0;
  std::optional<Observation> last_;
  std::int64_t steady_ = 0;
};

}  // namespace kelvo
