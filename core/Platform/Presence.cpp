#include "Platform/Presence.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Platform/Files.h"

namespace kelvo::files {

Presence presence(const std::string& path) {
  const std::string at = path.empty() ? "." : path;
  struct ::stat st {};
  if (::lstat(at.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode) && ::stat(at.c_str(), &st) != 0) {
      return {Presence::State::hidden, at, true, errno};
    }
    return {Presence::State::there, {}, false, 0};
  }
  const int error = errno;
  // A file stands where a folder should: nothing can hide under it.
  if (error == ENOTDIR) return {};
  // The name was looked up in its folder only when that folder is there and could be searched;
  // what stopped the look above it is what hides the file.
  Presence folder = presence(parentPath(at));
  if (folder.state == Presence::State::hidden) return folder;
  if (error == ENOENT) return {};
  return {Presence::State::hidden, parentPath(at).empty() ? "." : parentPath(at), false, error};
}

std::string hiddenBecause(const std::string& subjectPath, const Presence& hidden) {
  const bool itself = hidden.at == (subjectPath.empty() ? "." : subjectPath);
  if (hidden.link && hidden.error == ENOENT) {
    return itself ? "is a link that leads nowhere" : "is behind a link that leads nowhere";
  }
  if (hidden.error == EACCES) {
    return itself && !hidden.link ? "can't be entered"
                                  : "is behind a folder that can't be searched";
  }
  return std::string("can't be reached (") + std::strerror(hidden.error) + ")";
}

}  // namespace kelvo::files
