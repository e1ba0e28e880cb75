// The issue tracker's GraphQL API: the documents the desktop program sends, the variables and
// bodies it sends them with, and the readers of the answers. Nothing here opens a connection
// or keeps a token. Static and pure; safe from any thread.
//
// Every parser takes the raw answer bytes and throws json::ReadError (not JSON, or a bare
// scalar) or IntegrationError (the service's own error message as `api`, or `badResponse`).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/JSONValue.h"
#include "Integrations/IntegrationError.h"

namespace kelvo {

struct LinearTeam {
  std::string id;
  std::string name;
  std::string key;
  bool operator==(const LinearTeam&) const = default;
  JSONValue toJSON() const;
  static std::optional<LinearTeam> fromJSON(const JSONValue& value);
};

struct LinearIssue {
  std::string id;
  std::string identifier;
  std::string url;
  std::string title;
  bool operator==(const LinearIssue&) const = default;
};

struct LinearMatch {
  std::string id;
  std::string identifier;
  std::string title;
  std::string url;
  std::string state;
  bool closed = false;
  bool operator==(const LinearMatch&) const = default;
};

struct LinearUpload {
  std::string uploadURL;
  std::string assetURL;
  std::map<std::string, std::string> headers;
  bool operator==(const LinearUpload&) const = default;
};

namespace LinearAPI {

extern const std::string_view viewerQuery;
extern const std::string_view teamsQuery;
extern const std::string_view fileUploadMutation;
extern const std::string_view issueCreateMutation;
extern const std::string_view searchQuery;
extern const std::string_view commentCreateMutation;

// The issue tracker's base followed by "/graphql".
std::string endpoint();

// {"query", "variables"}, without "variables" when they are empty.
JSONValue::Object body(std::string_view query, const JSONValue::Object& variables = {});
// "priority" only within 0...4, "templateId" only when given and not empty.
JSONValue::Object issueInput(std::string_view teamID, std::string_view title,
                             std::string_view description, std::optional<std::int64_t> priority,
                             const std::optional<std::string>& templateID);
JSONValue::Object commentInput(std::string_view issueID, std::string_view body);
// The first six words of two or more characters that are not stop words, lower-cased.
std::string searchTerm(std::string_view text);

// The answer envelope: the "data" object.
JSONValue data(std::string_view bytes);
std::string parseViewer(std::string_view bytes);
std::vector<LinearTeam> parseTeams(std::string_view bytes);
LinearUpload parseUpload(std::string_view bytes);
LinearIssue parseIssue(std::string_view bytes);
// Open issues first, then closed ones, each in answer order; at most `limit`.
std::vector<LinearMatch> parseSearch(std::string_view bytes, std::size_t limit);
std::optional<std::string> parseComment(std::string_view bytes);

}  // namespace LinearAPI
}  // namespace kelvo
