/*
 * Keeps the filing history in memory and carries it to and from one JSON file. The journal's
 * methods change only its two lists, and nothing reaches the disk until a caller passes the
 * journal to `save`. Saving runs each record through `recordObject`, and loading reverses that
 * through `readRecord`, so the two must agree on keys and value forms. A decoding failure in one
 * record gives up the whole document, not just that record.
 */
#include "Files/FilingJournal.h"

#include <algorithm>

#include "Naming.h"
#include "Platform/Files.h"
#include "Platform/RecordJson.h"

namespace kelvo {
namespace {

using recordjson::In;
using recordjson::Out;
using recordjson::required;

// Shared by writing and reading, so dates keep one form in both directions.
const recordjson::Options journalOptions{.dates = recordjson::DateForm::iso8601,
                                         .layout = recordjson::Layout::compact,
                                         .maxBytes = FilingJournalFile::maxBytes};

// The `createdFolders` key is left out when the list is absent, while an empty list is written as
// an empty array, so the two stay distinct after reading back.
Out recordObject(const FilingRecord& record) {
  Out out = Out::object();
  out["id"] = record.id.text();
  out["kind"] = std::string(toString(record.kind));
  out["originalPath"] = record.originalPath;
  out["filedPath"] = record.filedPath;
  out["inode"] = record.inode;
  out["at"] = recordjson::writeDate(record.at, journalOptions);
  out["undone"] = record.undone;
  recordjson::putOptional(out, "client", record.client);
  if (record.createdFolders) {
    Out folders = Out::array();
    for (const std::string& folder : *record.createdFolders) folders.push_back(folder);
    out["createdFolders"] = std::move(folders);
  }
  return out;
}

// Throws on a bad field instead of returning a partial record.
FilingRecord readRecord(const In& value) {
  recordjson::requireObject(value);
  FilingRecord record;
  auto id = uuid::Uuid::parse(recordjson::requiredString(value, "id"));
  if (!id) {
    throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                  "Attempted to decode UUID from invalid UUID string.");
  }
  record.id = *id;
  record.kind = recordjson::readEnum<DownloadKind>(required(value, "kind"), downloadKindFromString);
  record.originalPath = recordjson::requiredString(value, "originalPath");
  record.filedPath = recordjson::requiredString(value, "filedPath");
  record.inode = recordjson::readUInt64(required(value, "inode"));
  record.at = recordjson::readDate(required(value, "at"), journalOptions);
  record.undone = recordjson::readBool(required(value, "undone"));
  record.client = recordjson::optionalString(value, "client");
  // One item that is not a string fails the record, and with it the document.
  if (const In* folders = recordjson::optional(value, "createdFolders")) {
    std::vector<std::string> paths;
    for (const In& folder : recordjson::requireArray(*folders)) {
      paths.push_back(recordjson::readString(folder));
    }
    record.createdFolders = std::move(paths);
  }
  return record;
}

}  // namespace

bool FilingJournal::isHandled(std::uint64_t inode) const {
  return inode != 0 && std::find(handled.begin(), handled.end(), inode) != handled.end();
}

void FilingJournal::markHandled(std::uint64_t inode) {
  if (inode == 0 || isHandled(inode)) return;
  handled.push_back(inode);
  // Counts the excess instead of assuming one, because `decode` does not trim: 2500 stored numbers
  // plus a new one make 2501, and the oldest 501 go.
  if (handled.size() > handledLimit) {
    handled.erase(handled.begin(),
                  handled.begin() + static_cast<std::ptrdiff_t>(handled.size() - handledLimit));
  }
}

void FilingJournal::add(FilingRecord record) {
  // Copied out first, as the record is moved into the list before its inode is marked.
  const std::uint64_t inode = record.inode;
  records.insert(records.begin(), std::move(record));
  if (records.size() > recordLimit) records.resize(recordLimit);
  // A record pushed out of the list leaves its inode here, so its download still counts as
  // handled.
  markHandled(inode);
}

void FilingJournal::markUndone(const uuid::Uuid& id) {
  for (FilingRecord& record : records) {
    if (record.id == id) {
      record.undone = true;
      return;
    }
  }
}

std::vector<FilingRecord> FilingJournal::filed(Date since) const {
  std::vector<FilingRecord> out;
  // Looks at every record, since the list is in order of adding and nothing sorts it by `at`.
  for (const FilingRecord& record : records) {
    if (!record.undone && record.at >= since) out.push_back(record);
  }
  return out;
}

std::string FilingJournal::undoTarget(const FilingRecord& record,
                                      const std::function<bool(const std::string&)>& exists) {
  const std::string& original = record.originalPath;
  if (!exists(original)) return original;
  std::string base = files::lastPathComponent(original);
  const std::string extension = files::pathExtension(original);
  // Cuts from the last dot, so a taken "report.pdf" becomes base "report" with extension "pdf",
  // and "report-2.pdf" is tried first. Without a dot in the name `erase` would throw, hence the
  // check.
  if (!extension.empty()) base.erase(base.rfind('.'));
  return CollisionResolver::availableURL(files::parentPath(original), base, extension, std::nullopt,
                                         exists);
}

std::optional<std::string> FilingJournal::encoded() const {
  try {
    Out out = Out::object();
    Out list = Out::array();
    for (const FilingRecord& record : records) list.push_back(recordObject(record));
    out["records"] = std::move(list);
    Out inodes = Out::array();
    for (std::uint64_t inode : handled) inodes.push_back(inode);
    out["handled"] = std::move(inodes);
    return recordjson::encode(out, journalOptions);
  } catch (const recordjson::EncodeError&) {
    return std::nullopt;
  }
}

// Both lists keep their stored order, which the newest-first and oldest-first rules rely on.
std::optional<FilingJournal> FilingJournal::decode(std::string_view json) {
  return recordjson::decode<FilingJournal>(
             json, journalOptions,
             [](const In& document) {
               recordjson::requireObject(document);
               FilingJournal journal;
               for (const In& item : recordjson::requireArray(required(document, "records"))) {
                 journal.records.push_back(readRecord(item));
               }
               for (const In& item : recordjson::requireArray(required(document, "handled"))) {
                 journal.handled.push_back(recordjson::readUInt64(item));
               }
               return journal;
             })
      .value;
}

// `file_` is built from `url_`, so `url_` must stay declared before it in the class.
FilingJournalFile::FilingJournalFile(std::string url, files::OrderedFile::Clock now)
    : url_(std::move(url)), file_(url_, std::move(now)) {}

FilingJournal FilingJournalFile::load() {
  // Set whatever the outcome, so a later `save` does not read the file again.
  checked_ = true;
  auto journal =
      file_.load(maxBytes, [](std::string_view bytes) { return FilingJournal::decode(bytes); });
  return journal ? std::move(*journal) : FilingJournal();
}

bool FilingJournalFile::save(const FilingJournal& journal) {
  // A caller that saves without loading first must not destroy an unreadable journal either.
  if (!checked_) load();
  const std::optional<std::string> bytes = journal.encoded();
  // Tested before writing, so a journal too large to load never replaces the stored one; exactly
  // `maxBytes` still passes.
  if (!bytes || bytes->size() > maxBytes) return false;
  return file_.write(file_.ticket(), *bytes);
}

}  // namespace kelvo
