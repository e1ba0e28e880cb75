// The chat service's Web API: method addresses, form-encoded arguments, the body that
// completes an upload, the app manifest, and the readers of the answers, which turn the
// service's error codes into IntegrationError. No connection, no token. Static and pure; safe
// from any thread. Parsers throw json::ReadError or IntegrationError.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AI/JSONValue.h"
#include "Integrations/IntegrationError.h"

namespace kelvo {

struct SlackChannel {
  std::string id;
  std::string name;
  bool isPrivate = false;
  bool operator==(const SlackChannel&) const = default;
  JSONValue toJSON() const;
  static std::optional<SlackChannel> fromJSON(const JSONValue& value);
};

struct SlackUploadTicket {
  std::string uploadURL;
  std::string fileID;
  bool operator==(const SlackUploadTicket&) const = default;
};

struct SlackAuth {
  std::string team;
  std::string user;
  bool operator==(const SlackAuth&) const = default;
};

struct SlackChannelPage {
  std::vector<SlackChannel> channels;
  std::optional<std::string> nextCursor;
  bool operator==(const SlackChannelPage&) const = default;
};

namespace SlackAPI {

extern const std::string_view appManifest;

// The Web API base, "/" and the method; nothing for a name that is not a plain method name
// (letters, digits, "." and "_"), so no caller text can change the address's path or query.
std::optional<std::string> url(std::string_view method);
// Sorted by key; keys as they are, values percent-encoded except letters, marks, digits and
// "-._~"; a value that is not valid UTF-8 is sent empty.
std::string form(const std::map<std::string, std::string>& fields);
// The whole answer when "ok" is true; otherwise the error its code maps to.
JSONValue check(std::string_view bytes);
SlackAuth parseAuth(std::string_view bytes);
SlackChannelPage parseChannels(std::string_view bytes);
SlackUploadTicket parseUploadTicket(std::string_view bytes);
JSONValue::Object completeUploadBody(std::string_view fileID, std::string_view title,
                                     std::string_view channelID, std::string_view comment);
std::optional<std::string> parsePermalink(std::string_view bytes);

}  // namespace SlackAPI
}  // namespace kelvo
