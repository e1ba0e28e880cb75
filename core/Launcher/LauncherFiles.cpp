/*
 * Forwards a launcher store's reads, tickets and writes to one files::OrderedFile, adding the size
 * limit and the default folder.
 */
#include "Launcher/LauncherFiles.h"

#include <utility>

#include "Platform/Clock.h"
#include "Platform/Files.h"

namespace kelvo::LauncherFiles {

std::string defaultDirectory() {
  return files::join(files::applicationSupportDirectory(), "Kelvo");
}

File::File(std::string path) : file_(std::move(path)) {}

std::optional<std::string> File::read() {
  return read(file_);
}

std::optional<std::string> File::read(files::OrderedFile& file) {
  // Accepts whatever bytes were loaded; judging them is left to the caller, which marks the file
  // when they do not decode.
  return file.load(kMaxFileBytes,
                   [](std::string_view bytes) { return std::optional<std::string>(bytes); });
}

void File::markUndecodable() {
  file_.markUnreadable();
}

std::uint64_t File::ticket() {
  return file_.ticket();
}

bool File::write(std::uint64_t ticket, std::string_view bytes, double now) {
  return file_.write(ticket, bytes, now);
}

}  // namespace kelvo::LauncherFiles
