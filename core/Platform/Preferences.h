// Preferences: one value of an application's preference domain, read afresh at every call.
//
// A domain is the property list "<domain>.plist" in the preferences folder: the folder named
// by KELVO_PREFERENCES_DIR when set, else $XDG_CONFIG_HOME (when absolute), else ~/.config.
// XML and binary property lists are read with libplist. Before a file reaches the parser it
// is checked: a regular file of at most `maxFileBytes`, containers nested at most `maxDepth`
// deep, and for binary lists no reference cycles and at most `maxExpandedObjects` objects
// once shared references are unfolded (the parser copies each reference).
//
// Safe from any thread; nothing is cached, so a change to the file shows at the next read.
// `readFile` and `parse` give nothing for every failure (no file, unreadable, too large, too
// deep, not a dictionary, no such key). `read`, the reading of a domain, tells a domain file that
// is there but was not read from one that holds no value: a switch kept there may be off.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/PropertyList.h"

namespace kelvo::preferences {

// A stored value that is neither a boolean, a number nor a text (array, dictionary, data,
// date): callers only learn that something else is there.
struct OtherValue {
  bool operator==(const OtherValue&) const = default;
};

using Value = std::variant<bool, std::int64_t, double, std::string, OtherValue>;

inline constexpr std::uint64_t maxFileBytes = 8 * 1024 * 1024;
inline constexpr int maxDepth = 512;
inline constexpr std::uint64_t maxExpandedObjects = 1'000'000;

// The folder that holds the domains' property lists.
std::string directory();

// What a read of one key of a domain found.
struct Reading {
  // The value; nothing for no file, an empty domain name, or no such key.
  std::optional<Value> value;
  // Why the domain file that is there was not read, as a phrase naming the file without a
  // final period ("app.kelvo.Kelvo.plist belongs to another user"): a file or folder another
  // user has or can change (`files::notTheUsers`), a link another user could have made, a name
  // that may hide a file (`files::presence`: a link of the user's that leads nowhere, a folder
  // that cannot be searched), a file that cannot be opened or read, one that is not a regular
  // file, too large, or not whole (cut off, empty, too deep, not a property list, no dictionary
  // at its top). `value` is then empty. Only a name that is not there, in a folder the user can
  // search or in a preferences folder not made yet, is no file.
  std::optional<std::string> unreadable;
  bool operator==(const Reading&) const = default;
};

// The value under `key` in `domain`. A domain that is empty, holds "/" or starts with "."
// names no file and gives nothing.
Reading read(const std::string& domain, const std::string& key);

// The value under `key` of the top-level dictionary of the property list at `path`.
std::optional<Value> readFile(const std::string& path, const std::string& key);

// The same for the bytes of a property list already in memory (checked as above first).
std::optional<Value> parse(std::string_view bytes, const std::string& key);

// Whether the property list bytes pass the nesting and size checks above (XML by its element
// nesting, binary by walking its object table). Bytes in neither form pass: the parser
// refuses them by itself.
bool isSafeToParse(std::string_view bytes);

// A preference domain that can be written, as far as stored bytes go. `bytes` gives the bytes
// of a data value; `setBytes` stores bytes as a data value, keeping every other key.
// Implementations are safe from any thread.
class Store {
 public:
  virtual ~Store() = default;
  // Nothing when the key is missing or holds something other than bytes.
  virtual std::optional<std::string> bytes(const std::string& key) const = 0;
  // False when nothing was stored.
  virtual bool setBytes(const std::string& key, std::string_view bytes) = 0;
};

// A store in memory, for tests: it holds property-list values of every kind, so that a key
// holding text or a number can be set up beside the bytes.
class MemoryStore : public Store {
 public:
  std::optional<std::string> bytes(const std::string& key) const override;
  bool setBytes(const std::string& key, std::string_view bytes) override;

  void set(const std::string& key, plist::Value value);
  std::optional<plist::Value> value(const std::string& key) const;
  std::map<std::string, plist::Value> values() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, plist::Value> values_;
};

// The domain's property list "<domain>.plist" in `folder` (by default `directory()`), written
// by this process alone while a store on it lives (`files::OrderedFile`): opening a store on a
// domain another process writes throws `files::FileInUseError`; readers (`read`, `readFile`)
// take no lock. Every read parses the file afresh, after the checks above. A write re-reads
// the file, sets the one key and writes the whole list back atomically (mode 0600, the folder
// made 0700 when missing) in the form it was found in, binary when new. Every `FileStore` of
// the process on one domain file shares one lock, so none writes over another's keys. A file
// that is read whole but not as a dictionary is moved aside to "<name>.corrupt-<UTC time>" and
// a fresh list is written; one that cannot be opened or read (or is another user's) stays,
// and writes fail until a read gets it whole. A list that would grow past `maxFileBytes` is
// not written, nor one whose other keys would not be written back as they were read
// (`plist::withData`): the write fails and the file stays as it is. A link at the path that no
// other user could have made or redirected (`files::followTrustedLinks`) is followed: its target is
// read and replaced, and the link stays; any other link, or one to a FIFO or a folder, reads
// nothing, and writes fail. A domain that names no file (see `read`) reads nothing and writes
// nothing.
class FileStore : public Store {
 public:
  explicit FileStore(std::string domain);
  FileStore(std::string domain, std::string folder);
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  std::optional<std::string> bytes(const std::string& key) const override;
  bool setBytes(const std::string& key, std::string_view bytes) override;

  // The file's path; empty when the domain names no file.
  const std::string& path() const { return path_; }

 private:
  struct Domain;
  std::string path_;
  std::shared_ptr<Domain> domain_;  // shared by the process's stores on the same file
};

}  // namespace kelvo::preferences
