// The records the assistant's release service answers with (the JSON shape of GitHub's
// release objects), how leniently each key is read, and which file of a release is the
// installable archive. The desktop program fetches the documents; these only read bytes.
//
// A download address is read with any scheme, but only an https address makes an asset the
// installable archive. It carries no signature: the desktop program must verify a download
// before it installs anything.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"
#include "Ship/SemanticVersion.h"

namespace kelvo {

struct DecodedRelease;

struct GitHubRelease {
  struct Asset {
    std::string name;
    std::string browserDownloadURL;
    std::int64_t size = 0;
    std::optional<std::string> contentType;
    bool operator==(const Asset&) const = default;
  };

  std::string tagName;
  std::optional<std::string> name;
  std::optional<std::string> body;
  std::optional<std::string> htmlURL;
  bool draft = false;
  bool prerelease = false;
  std::optional<Date> publishedAt;
  std::vector<Asset> assets;

  // The tag read as a version; none for a tag such as "release-7".
  std::optional<SemanticVersion> version() const;
  // The asset named "Kelvo.zip" in any case, else the only ".zip" asset, provided it is
  // downloaded over https (it is code the assistant runs); none otherwise.
  std::optional<Asset> appArchive() const;
  // Why `appArchive` gives none, as a sentence for the user; nothing when it gives one.
  std::optional<std::string> archiveRefusal() const;

  // One release object, or why the document does not read as one.
  static DecodedRelease decode(std::string_view bytes);

  bool operator==(const GitHubRelease&) const = default;
};

struct DecodedRelease {
  std::optional<GitHubRelease> release;
  std::string error;  // the decoder's message when there is no release
};

// One element of a list read leniently: absent when the element does not read.
struct FailableRelease {
  std::optional<GitHubRelease> release;
  bool operator==(const FailableRelease&) const = default;
};

// A JSON array of release objects, each element read on its own; nothing when the document is
// not an array.
std::optional<std::vector<FailableRelease>> decodeReleaseList(std::string_view bytes);

}  // namespace kelvo
