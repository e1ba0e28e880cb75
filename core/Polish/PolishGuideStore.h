// The owner of one guide file (writing, voice or formatting guide): a Markdown file the user
// edits in any editor or replaces by importing another file. The desktop program makes one
// store per guide and asks it for the guide on every run; since the file can change at any
// time behind the store's back, every request checks the file's modification time and size and
// parses the file again only when one of them changed.
//
// Any thread may call a store. Its lock guards only the cache and the parse counter and is
// never held during file input or output; two callers that miss the cache together both parse.
#pragma once

#include "Polish/PolishGuide.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace kelvo {

class PolishGuideStore {
 public:
  // Why importFile() refused; the desktop program words it for the user.
  class ImportError : public std::exception {
   public:
    enum class Kind { unsupported, unreadable, empty };
    explicit ImportError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;
    bool operator==(const ImportError& other) const { return kind_ == other.kind_; }

   private:
    Kind kind_;
  };

  // Extensions (lower-case) a guide can be imported from.
  static const std::set<std::string>& importableExtensions();
  // The largest guide file read, in bytes: far above what the word cap lets through, and a
  // bound on what one read can cost.
  static constexpr std::uint64_t maxFileBytes = 8u << 20;

  // A store of the file at `path`, writing `templateText` into a missing one; touches no file.
  PolishGuideStore(std::string path, std::string templateText);
  PolishGuideStore(const PolishGuideStore&) = delete;
  PolishGuideStore& operator=(const PolishGuideStore&) = delete;

  const std::string& path() const { return path_; }
  const std::string& templateText() const { return template_; }
  // How many times the file was read and parsed.
  std::int64_t loads() const;

  // Whether anything exists at the path.
  bool exists() const;
  // The guide as the file holds it now, usable or not; none when there is no regular file to
  // read (missing, unreadable, larger than maxFileBytes, a FIFO or a folder). Invalid UTF-8
  // reads as U+FFFD.
  std::optional<PolishGuide> load();
  // load(), but none when the guide is not usable.
  std::optional<PolishGuide> current();
  // Writes the template into a missing file (its folder made 0700, the file 0600 from the
  // first byte); leaves anything already at the path alone. True when the file exists after.
  bool ensureExists();
  // Replaces the guide file with the text of the file at `from` (".md", ".markdown", ".txt" or
  // ".text", valid UTF-8, not blank). Throws ImportError; the guide file is untouched unless
  // the final write succeeds.
  void importFile(const std::string& from);

 private:
  struct Cached {
    std::int64_t modifiedNs = 0;
    std::int64_t size = 0;
    PolishGuide guide;
  };

  bool write(std::string_view text);
  void clearCache();
  std::string folder() const;

  const std::string path_;
  const std::string template_;
  mutable std::mutex lock_;
  std::optional<Cached> cached_;
  std::int64_t loads_ = 0;
};

}  // namespace kelvo
