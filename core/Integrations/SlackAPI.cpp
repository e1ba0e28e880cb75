/*
 * Prepares requests for the chat service and reads its answers. The parsers begin with check(),
 * which passes on an answer marked "ok" and turns an error code into an IntegrationError with a
 * readable sentence. What they read afterwards is therefore from a successful call, and absent
 * fields become defaults, skipped entries or badResponse. An upload takes its file id from
 * parseUploadTicket, and completeUploadBody places that id in the closing request.
 */
#include "Integrations/SlackAPI.h"

#include "Endpoints.h"
#include "Integrations/JSONReading.h"
#include "Platform/Text.h"

namespace kelvo {

JSONValue SlackChannel::toJSON() const {
  return JSONValue::object({{"id", id}, {"name", name}, {"isPrivate", isPrivate}});
}

// Reads the form toJSON writes, with "isPrivate" required. The service's own answers spell it
// "is_private" and go through parseChannels instead.
std::optional<SlackChannel> SlackChannel::fromJSON(const JSONValue& value) {
  const std::string* id = json::text(value, "id");
  const std::string* name = json::text(value, "name");
  std::optional<bool> isPrivate = json::boolean(value, "isPrivate");
  if (id == nullptr || name == nullptr || !isPrivate) return std::nullopt;
  return SlackChannel{*id, *name, *isPrivate};
}

// The missing_scope sentence in check() sends users back to this manifest, so a scope needed by a
// new call has to be added here. Only the bot list holds "channels:join".
const std::string_view SlackAPI::appManifest =
    "{\n"
    "  \"display_information\": { \"name\": \"Kelvo\", \"description\": \"Send screenshots and "
    "notes from your Mac\" },\n"
    "  \"features\": { \"bot_user\": { \"display_name\": \"Kelvo\", \"always_online\": false } "
    "},\n"
    "  \"oauth_config\": {\n"
    "    \"scopes\": {\n"
    "      \"user\": [\"chat:write\", \"files:write\", \"channels:read\", \"groups:read\"],\n"
    "      \"bot\": [\"chat:write\", \"files:write\", \"channels:read\", \"groups:read\", "
    "\"channels:join\"]\n"
    "    }\n"
    "  },\n"
    "  \"settings\": { \"org_deploy_enabled\": false, \"socket_mode_enabled\": false, "
    "\"token_rotation_enabled\": false }\n"
    "}";

// "chat.postMessage" passes; "a/b" and "a?b" give nothing.
std::optional<std::string> SlackAPI::url(std::string_view method) {
  if (method.empty()) return std::nullopt;
  for (char c : method) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_';
    if (!plain) return std::nullopt;
  }
  return std::string(Endpoints::slack) + "/" + std::string(method);
}

std::string SlackAPI::form(const std::map<std::string, std::string>& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out += '&';
    out += key;
    out += '=';
    // The key and "=" are already written, so the field stays in the form with an empty value.
    if (!text::isValidUTF8(value)) continue;
    std::size_t offset = 0;
    while (offset < value.size()) {
      std::size_t start = offset;
      char32_t c = text::nextCodePoint(value, offset);
      // A space is not allowed through and becomes %20, not "+": "hi, you" turns into
      // "hi%2C%20you".
      bool allowed = c == '-' || c == '.' || c == '_' || c == '~' || text::isLetterMarkOrNumber(c);
      if (allowed) {
        out.append(value, start, offset - start);
        continue;
      }
      // Encodes each byte of the character's UTF-8 form, so "…" becomes %E2%80%A6.
      for (std::size_t i = start; i < offset; ++i) {
        auto byte = static_cast<unsigned char>(value[i]);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xf];
      }
    }
  }
  return out;
}

JSONValue SlackAPI::check(std::string_view bytes) {
  JSONValue root = json::read(bytes);
  if (!root.isObject()) throw IntegrationError::badResponse("not JSON");
  // A missing or non-boolean "ok" is treated as a failure too.
  if (json::boolean(root, "ok") == true) return root;
  const std::string* error = json::text(root, "error");
  std::string code = error != nullptr ? *error : "unknown_error";
  // These codes arrive in the answer's body. Reporting them as status 401 makes IntegrationError
  // show its sentence about the rejected token.
  if (code == "invalid_auth" || code == "not_authed" || code == "token_revoked") {
    throw IntegrationError::http(401, code);
  }
  if (code == "not_in_channel") {
    throw IntegrationError::api(
        "Kelvo isn't in that channel. Invite it, or use your User OAuth Token.");
  }
  if (code == "missing_scope") {
    throw IntegrationError::api(
        "The Slack token is missing a permission. Recreate the app from the manifest in "
        "Settings.");
  }
  throw IntegrationError::api("Slack: " + code);
}

SlackAuth SlackAPI::parseAuth(std::string_view bytes) {
  JSONValue root = check(bytes);
  const std::string* team = json::text(root, "team");
  const std::string* user = json::text(root, "user");
  return {team != nullptr ? *team : "Slack", user != nullptr ? *user : ""};
}

SlackChannelPage SlackAPI::parseChannels(std::string_view bytes) {
  JSONValue root = check(bytes);
  SlackChannelPage page;
  if (auto channels = json::objects(root, "channels")) {
    for (const JSONValue* channel : *channels) {
      const std::string* id = json::text(*channel, "id");
      const std::string* name = json::text(*channel, "name");
      if (id == nullptr || name == nullptr) continue;
      // An absent "is_archived" counts as not archived, so the channel is kept.
      if (json::boolean(*channel, "is_archived") == true) continue;
      page.channels.push_back({*id, *name, json::boolean(*channel, "is_private").value_or(false)});
    }
  }
  const JSONValue* metadata = root["response_metadata"];
  if (metadata != nullptr && metadata->isObject()) {
    const std::string* cursor = json::text(*metadata, "next_cursor");
    // An empty cursor is stored as no cursor, so a caller paging through the channels can stop as
    // soon as nextCursor is unset.
    if (cursor != nullptr && !cursor->empty()) page.nextCursor = *cursor;
  }
  return page;
}

SlackUploadTicket SlackAPI::parseUploadTicket(std::string_view bytes) {
  JSONValue root = check(bytes);
  const std::string* uploadURL = json::text(root, "upload_url");
  const std::string* fileID = json::text(root, "file_id");
  // Both values are needed: the address to send the file to and the id to complete the upload
  // with.
  if (uploadURL == nullptr || fileID == nullptr) {
    throw IntegrationError::badResponse("no upload_url");
  }
  return {*uploadURL, *fileID};
}

JSONValue::Object SlackAPI::completeUploadBody(std::string_view fileID, std::string_view title,
                                               std::string_view channelID,
                                               std::string_view comment) {
  JSONValue::Object out;
  out["files"] = JSONValue::array({JSONValue::object({{"id", fileID}, {"title", title}})});
  out["channel_id"] = std::string(channelID);
  // An empty comment is left out, not sent as empty text.
  if (!comment.empty()) out["initial_comment"] = std::string(comment);
  return out;
}

// Looks for a link on the answer itself, then on the first file only. An empty result means the
// call succeeded without giving a link; a failed call throws in check().
std::optional<std::string> SlackAPI::parsePermalink(std::string_view bytes) {
  JSONValue root = check(bytes);
  if (const std::string* permalink = json::text(root, "permalink")) return *permalink;
  auto files = json::objects(root, "files");
  if (!files || files->empty()) return std::nullopt;
  if (const std::string* permalink = json::text(*files->front(), "permalink")) return *permalink;
  return std::nullopt;
}

}  // namespace kelvo
