/*
 * Reads release JSON into plain records and picks the asset that can be installed. A single
 * release and a list go through the same reader, which throws on a fault in a key it insists on;
 * the list reader catches that per element, the single one reports it as text. Choosing the
 * archive is a separate, later step that looks at asset names first and at the address second.
 */
#include "Ship/GitHubRelease.h"

#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

namespace {

using recordjson::In;

// Throws the same exception type that readAsset and decodeReleaseList catch, so a wrong type found
// here costs one asset or one list element there.
[[noreturn]] void fail(const std::string& message) {
  throw recordjson::DecodeError(recordjson::ErrorKind::typeMismatch, message);
}

// The member `key`, or nothing when it is missing or null.
const In* member(const In& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Missing and null both mean no value, but a value of another type throws.
std::optional<std::string> optionalText(const In& object, const char* key) {
  const In* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(std::string("Expected a string for \"") + key + "\".");
  return value->get<std::string>();
}

bool flag(const In& object, const char* key) {
  const In* value = member(object, key);
  if (!value) return false;
  if (!value->is_boolean()) fail(std::string("Expected a boolean for \"") + key + "\".");
  return value->get<bool>();
}

// Never throws on a bad address: a non-string, empty or unparsable value gives nothing, and the
// caller decides what that costs. The text is returned as written, not rebuilt from its parsed
// parts.
std::optional<std::string> webAddress(const In& value) {
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  if (text.empty() || !url::parse(text)) return std::nullopt;
  return text;
}

// One element of "assets"; nothing when it does not read, which drops it from the list.
std::optional<GitHubRelease::Asset> readAsset(const In& element) {
  // An asset missing its name, size or address, or with a content type that is not a string, is
  // dropped here without failing the release.
  try {
    if (!element.is_object()) return std::nullopt;
    GitHubRelease::Asset asset;
    asset.name = recordjson::readString(recordjson::required(element, "name"));
    asset.size = recordjson::readInt64(recordjson::required(element, "size"));
    auto link = webAddress(recordjson::required(element, "browser_download_url"));
    if (!link) return std::nullopt;
    asset.browserDownloadURL = std::move(*link);
    asset.contentType = optionalText(element, "content_type");
    return asset;
  } catch (const recordjson::DecodeError&) {
    return std::nullopt;
  }
}

// Strictness differs by key. A missing tag, a non-string name or body, a non-boolean flag or an
// `assets` value that is not an array fails the release; an unusable page address or date just
// leaves its field empty.
GitHubRelease readRelease(const In& document) {
  const In& object = recordjson::requireObject(document);
  GitHubRelease release;
  release.tagName = recordjson::readString(recordjson::required(object, "tag_name"));
  release.name = optionalText(object, "name");
  release.body = optionalText(object, "body");
  if (const In* link = member(object, "html_url")) release.htmlURL = webAddress(*link);
  release.draft = flag(object, "draft");
  release.prerelease = flag(object, "prerelease");
  if (const In* date = member(object, "published_at"); date && date->is_string()) {
    // Internet date-times with and without fractional seconds; no designator, no date.
    release.publishedAt = calendar::parseISO8601(date->get<std::string>());
  }
  if (const In* assets = member(object, "assets")) {
    for (const In& element : recordjson::requireArray(*assets)) {
      if (auto asset = readAsset(element)) release.assets.push_back(std::move(*asset));
    }
  }
  return release;
}

}  // namespace

std::optional<SemanticVersion> GitHubRelease::version() const {
  return SemanticVersion::parse(tagName);
}

namespace {

constexpr const char* kNoArchive = "The release has no installable archive.";
constexpr const char* kNotHttps = "The release's archive is not offered over https.";

// The asset that is the archive by its name: "Kelvo.zip" in any case, else the only ".zip".
const GitHubRelease::Asset* namedArchive(const std::vector<GitHubRelease::Asset>& assets) {
  // The exact name is looked for across the whole list first, so it wins even when other archives
  // come before it.
  for (const auto& asset : assets) {
    if (text::equalsIgnoringCase(asset.name, "Kelvo.zip")) return &asset;
  }
  const GitHubRelease::Asset* only = nullptr;
  for (const auto& asset : assets) {
    if (!text::lowercased(asset.name).ends_with(".zip")) continue;
    // A second ".zip" makes the choice ambiguous, so none is chosen: "a.zip" and "b.ZIP" give
    // null, while adding "kelvo.zip" gives that one.
    if (only) return nullptr;
    only = &asset;
  }
  return only;
}

// The archive is code the assistant downloads and runs: from anywhere but an https host, anyone
// on the way could hand over another.
bool isHttps(std::string_view address) {
  // The scheme is compared without regard to case, and an address lacking a scheme or a host is
  // refused.
  auto parsed = url::parse(address);
  return parsed && parsed->scheme && text::equalsIgnoringCase(*parsed->scheme, "https") &&
         parsed->host && !parsed->host->empty();
}

}  // namespace

// The name decides before the address is checked, so a "Kelvo.zip" offered over http gives nothing
// even if another archive is offered over https.
std::optional<GitHubRelease::Asset> GitHubRelease::appArchive() const {
  const Asset* archive = namedArchive(assets);
  if (!archive || !isHttps(archive->browserDownloadURL)) return std::nullopt;
  return *archive;
}

// Repeats appArchive's two checks in the same order; a change to one must be made in both, or a
// refusal could come without a reason.
std::optional<std::string> GitHubRelease::archiveRefusal() const {
  const Asset* archive = namedArchive(assets);
  if (!archive) return kNoArchive;
  if (!isHttps(archive->browserDownloadURL)) return kNotHttps;
  return std::nullopt;
}

// Exactly one side is filled: the release with an empty error, or no release with the decoder's
// message.
DecodedRelease GitHubRelease::decode(std::string_view bytes) {
  auto decoded = recordjson::decode<GitHubRelease>(bytes, {}, readRelease);
  if (decoded.value) return DecodedRelease{std::move(decoded.value), ""};
  return DecodedRelease{std::nullopt,
                        decoded.error ? decoded.error->what() : "Unreadable release."};
}

std::optional<std::vector<FailableRelease>> decodeReleaseList(std::string_view bytes) {
  auto decoded =
      recordjson::decode<std::vector<FailableRelease>>(bytes, {}, [](const In& document) {
        std::vector<FailableRelease> releases;
        // The array check is outside the try, so a document that is not an array fails as a whole.
        // A bad element leaves an empty entry in its place: three elements with an unreadable
        // second give three entries, the second without a release.
        for (const In& element : recordjson::requireArray(document)) {
          try {
            releases.push_back(FailableRelease{readRelease(element)});
          } catch (const recordjson::DecodeError&) {
            releases.push_back(FailableRelease{});
          } catch (const nlohmann::json::exception&) {
            releases.push_back(FailableRelease{});
          }
        }
        return releases;
      });
  return std::move(decoded.value);
}

}  // namespace kelvo
