#include "SystemJournal.h"

#include <algorithm>
#include <cmath>

#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/RecordJson.h"

namespace kelvo {
namespace {

struct KindFacts {
  std::string_view raw;
  std::string_view title;
  bool clearedByRestart;
  bool endsWithProcess;
};

const KindFacts& facts(SystemChangeKind kind) {
  static constexpr std::array<KindFacts, 4> table = {{
      {"keyMapping", "Key remap", true, false},
      {"pointerAcceleration", "Pointer acceleration", true, false},
      {"symbolicHotKey", "macOS shortcut", false, false},
      {"powerAssertion", "Keep awake", true, true},
  }};
  return table[static_cast<std::size_t>(kind)];
}

const recordjson::Options fileOptions{recordjson::DateForm::iso8601,
                                      recordjson::Layout::prettySorted,
                                      SystemJournalFile::maxFileBytes};

}  // namespace

std::string_view toString(SystemChangeKind kind) {
  return facts(kind).raw;
}

std::optional<SystemChangeKind> systemChangeKindFromString(std::string_view raw) {
  for (SystemChangeKind kind : allSystemChangeKinds) {
    if (facts(kind).raw == raw) return kind;
  }
  return std::nullopt;
}

std::string_view title(SystemChangeKind kind) {
  return facts(kind).title;
}

bool clearedByRestart(SystemChangeKind kind) {
  return facts(kind).clearedByRestart;
}

bool endsWithProcess(SystemChangeKind kind) {
  return facts(kind).endsWithProcess;
}

std::string SystemChange::id() const {
  return std::string(toString(kind)) + ":" + target;
}

// ---- SystemJournal --------------------------------------------------------------------------

void SystemJournal::record(const SystemChange& change) {
  const std::string id = change.id();
  for (SystemChange& entry : entries) {
    if (entry.id() != id) continue;
    std::optional<std::string> original = std::move(entry.original);
    entry = change;
    entry.original = std::move(original);
    return;
  }
  entries.push_back(change);
}

void SystemJournal::resolve(SystemChangeKind kind, std::string_view target) {
  std::erase_if(entries, [&](const SystemChange& entry) {
    return entry.kind == kind && entry.target == target;
  });
}

void SystemJournal::resolveAll(SystemChangeKind kind) {
  std::erase_if(entries, [&](const SystemChange& entry) { return entry.kind == kind; });
}

std::vector<SystemChange> SystemJournal::entriesOf(SystemChangeKind kind) const {
  std::vector<SystemChange> out;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(out),
               [&](const SystemChange& entry) { return entry.kind == kind; });
  return out;
}

std::vector<SystemJournal::Step> SystemJournal::recoveryPlan(std::string_view currentBoot) const {
  std::vector<Step> plan;
  plan.reserve(entries.size());
  for (const SystemChange& entry : entries) {
    if (endsWithProcess(entry.kind)) {
      plan.push_back(Forget{entry, "ended with the previous run"});
    } else if (clearedByRestart(entry.kind) && entry.boot != currentBoot) {
      plan.push_back(Forget{entry, "cleared by the restart"});
    } else {
      plan.push_back(Restore{entry});
    }
  }
  return plan;
}

// ---- SystemJournalFile ----------------------------------------------------------------------

SystemJournalFile::SystemJournalFile(std::string path, Clock now)
    : path_(std::move(path)), now_(now ? std::move(now) : Clock(systemNow)), file_(path_, now_) {}

std::optional<std::string> SystemJournalFile::encode(const SystemJournal& journal) {
  try {
    recordjson::Out head = recordjson::Out::object();
    return recordjson::encodeWithList(
        head, "entries", journal.entries.size(),
        [&](std::size_t i) {
          const SystemChange& change = journal.entries[i];
          // Whole seconds, in the form the reader takes for every year it takes (0...9999);
          // an instant outside them is refused, as the file would not read back at all.
          if (!std::isfinite(change.at)) throw recordjson::EncodeError();
          std::string at = calendar::iso8601UTCMilliseconds(std::floor(change.at));
          if (at.size() != 24) throw recordjson::EncodeError();
          at.erase(19, 4);  // ".000"
          recordjson::Out object = recordjson::Out::object();
          object["kind"] = std::string(toString(change.kind));
          object["target"] = change.target;
          recordjson::putOptional(object, "original", change.original);
          recordjson::putOptional(object, "applied", change.applied);
          object["boot"] = change.boot;
          object["at"] = std::move(at);
          return object;
        },
        fileOptions);
  } catch (const recordjson::EncodeError&) {
    return std::nullopt;
  }
}

std::optional<SystemJournal> SystemJournalFile::decode(std::string_view text) {
  return recordjson::decode<SystemJournal>(
             text, fileOptions,
             [](const recordjson::In& document) {
               SystemJournal journal;
               const recordjson::In& entries =
                   recordjson::requireArray(recordjson::required(document, "entries"));
               journal.entries.reserve(entries.size());
               for (const recordjson::In& element : entries) {
                 SystemChange change;
                 change.kind = recordjson::readEnum<SystemChangeKind>(
                     recordjson::required(element, "kind"), systemChangeKindFromString);
                 change.target = recordjson::requiredString(element, "target");
                 change.original = recordjson::optionalString(element, "original");
                 change.applied = recordjson::optionalString(element, "applied");
                 change.boot = recordjson::requiredString(element, "boot");
                 auto at = calendar::parseISO8601UTC(recordjson::requiredString(element, "at"));
                 if (!at) {
                   throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                                 "Expected date string to be ISO8601-formatted.");
                 }
                 change.at = *at;
                 journal.entries.push_back(std::move(change));
               }
               return journal;
             })
      .value;
}

SystemJournal SystemJournalFile::load() {
  return file_.load(maxFileBytes, decode).value_or(SystemJournal{});
}

bool SystemJournalFile::save(const SystemJournal& journal) {
  std::optional<std::string> text;
  if (!journal.isEmpty()) {
    text = encode(journal);
    // A file past the read cap would load as the empty journal, and the next save would move
    // it aside: such a journal is refused before anything on disk changes.
    if (!text || text->size() > maxFileBytes) return false;
  }
  // What could not be read is kept, never overwritten or removed (it may hold the only record
  // of settings to put back): looking at it first marks it to be moved aside. Looked at every
  // save, as the file may have been damaged since the last; the look never stands for the
  // load the caller's journal came from, so a journal built on a failed load is never written.
  if (!file_.recheck(maxFileBytes, decode)) return false;
  const std::uint64_t ticket = file_.ticket();
  return !(text ? file_.writeReporting(ticket, *text) : file_.remove(ticket));
}

}  // namespace kelvo
