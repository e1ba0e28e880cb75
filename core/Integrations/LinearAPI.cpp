/*
 * Builds the GraphQL request bodies for the issue tracker and reads its answers. A caller pairs
 * one of the query texts with variables through body(), and later gives the answer bytes to the
 * matching parser. The parsers share data(), which rejects broken envelopes and service errors
 * before a field is read. After that, a missing field the caller depends on throws or drops the
 * entry, and a less important one gets a default.
 */
#include "Integrations/LinearAPI.h"

#include "Endpoints.h"
#include "Integrations/JSONReading.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// Compared with words that are already lower-cased, so an entry with a capital letter would never
// match.
constexpr std::string_view kStopWords[] = {"the",  "a",    "an",  "is",    "are",  "in",
                                           "on",   "for",  "to",  "of",    "and",  "or",
                                           "with", "when", "not", "after", "from", "at"};

bool isStopWord(std::string_view word) {
  for (std::string_view stop : kStopWords) {
    if (stop == word) return true;
  }
  return false;
}

}  // namespace

JSONValue LinearTeam::toJSON() const {
  return JSONValue::object({{"id", id}, {"name", name}, {"key", key}});
}

// All three members are required, so an object without "key" is refused, whereas parseTeams
// accepts such a team and stores an empty key. An empty key written by toJSON reads back fine.
std::optional<LinearTeam> LinearTeam::fromJSON(const JSONValue& value) {
  const std::string* id = json::text(value, "id");
  const std::string* name = json::text(value, "name");
  const std::string* key = json::text(value, "key");
  if (id == nullptr || name == nullptr || key == nullptr) return std::nullopt;
  return LinearTeam{*id, *name, *key};
}

// The parsers look fields up by the names requested in these texts, so a field removed or renamed
// here must change in its parser too.
const std::string_view LinearAPI::viewerQuery = "query { viewer { id name email } }";
// Asks for one page of at most 100 teams and requests no cursor, so further teams do not show up.
const std::string_view LinearAPI::teamsQuery =
    "query { teams(first: 100) { nodes { id name key } } }";
const std::string_view LinearAPI::fileUploadMutation =
    "mutation($contentType: String!, $filename: String!, $size: Int!) {\n"
    "  fileUpload(contentType: $contentType, filename: $filename, size: $size) {\n"
    "    success uploadFile { uploadUrl assetUrl headers { key value } }\n"
    "  }\n"
    "}";
const std::string_view LinearAPI::issueCreateMutation =
    "mutation($input: IssueCreateInput!) {\n"
    "  issueCreate(input: $input) { success issue { id identifier url title } }\n"
    "}";
// The service is asked for six matches, so a larger `limit` in parseSearch brings no more.
const std::string_view LinearAPI::searchQuery =
    "query($term: String!) {\n"
    "  searchIssues(term: $term, first: 6) { nodes { id identifier title url state { name type } "
    "} }\n"
    "}";
const std::string_view LinearAPI::commentCreateMutation =
    "mutation($input: CommentCreateInput!) {\n"
    "  commentCreate(input: $input) { success comment { id url } }\n"
    "}";

std::string LinearAPI::endpoint() {
  return std::string(Endpoints::linear) + "/graphql";
}

JSONValue::Object LinearAPI::body(std::string_view query, const JSONValue::Object& variables) {
  JSONValue::Object out;
  out["query"] = std::string(query);
  if (!variables.empty()) out["variables"] = variables;
  return out;
}

JSONValue::Object LinearAPI::issueInput(std::string_view teamID, std::string_view title,
                                        std::string_view description,
                                        std::optional<std::int64_t> priority,
                                        const std::optional<std::string>& templateID) {
  JSONValue::Object input;
  input["teamId"] = std::string(teamID);
  input["title"] = std::string(title);
  input["description"] = std::string(description);
  // An unsuitable priority is dropped without an error: 7 creates the issue with no "priority"
  // member, while 0 is sent as a real value.
  if (priority && *priority >= 0 && *priority <= 4) input["priority"] = *priority;
  if (templateID && !templateID->empty()) input["templateId"] = *templateID;
  JSONValue::Object out;
  out["input"] = std::move(input);
  return out;
}

// The mutation declares a single $input variable, so both fields are nested under "input", as in
// issueInput.
JSONValue::Object LinearAPI::commentInput(std::string_view issueID, std::string_view body) {
  JSONValue::Object out;
  out["input"] = JSONValue::object({{"issueId", issueID}, {"body", body}});
  return out;
}

std::string LinearAPI::searchTerm(std::string_view input) {
  std::string lowered = text::lowercased(input);
  std::vector<std::string> words;
  std::string word;
  std::size_t characters = 0;
  auto flush = [&] {
    // `characters` counts grapheme clusters, not bytes, so a lone "é" is one character and is
    // dropped though it takes two bytes or more. The limit applies to kept words; stop words do
    // not use it up.
    if (characters >= 2 && !isStopWord(word) && words.size() < 6) words.push_back(word);
    word.clear();
    characters = 0;
  };
  for (std::string_view cluster : text::graphemes(lowered)) {
    // The first code point decides for the whole cluster, so a combining accent stays with its
    // letter. An apostrophe separates: "don't" gives "don" and a "t" that is too short.
    char32_t c = text::firstCodePoint(cluster);
    if (text::isLetter(c) || text::isNumber(c)) {
      word.append(cluster);
      ++characters;
    } else {
      flush();
    }
  }
  // Text that ends in a letter or number has no separator after its last word, which would be lost
  // without this call.
  flush();
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

JSONValue LinearAPI::data(std::string_view bytes) {
  JSONValue root = json::read(bytes);
  if (!root.isObject()) throw IntegrationError::badResponse("not JSON");
  // Errors are checked before "data" because a GraphQL answer can carry both; partial data is then
  // given up. Only the first error's message is reported. An empty "errors" list, or one that is
  // not a list of objects, does not count as an error.
  if (auto errors = json::objects(root, "errors"); errors && !errors->empty()) {
    const std::string* message = json::text(*errors->front(), "message");
    throw IntegrationError::api(message != nullptr ? *message : "Linear error");
  }
  const JSONValue* data = root["data"];
  if (data == nullptr || !data->isObject()) throw IntegrationError::badResponse("no data");
  return *data;
}

// Prefers the name, then the email, then a fixed label, so an answer with a valid envelope always
// yields some text. A name that is present but empty is returned as it is.
std::string LinearAPI::parseViewer(std::string_view bytes) {
  JSONValue d = data(bytes);
  const JSONValue* viewer = d["viewer"];
  if (viewer == nullptr || !viewer->isObject()) return "Linear user";
  if (const std::string* name = json::text(*viewer, "name")) return *name;
  if (const std::string* email = json::text(*viewer, "email")) return *email;
  return "Linear user";
}

std::vector<LinearTeam> LinearAPI::parseTeams(std::string_view bytes) {
  JSONValue d = data(bytes);
  std::vector<LinearTeam> out;
  const JSONValue* teams = d["teams"];
  // An answer without a usable list gives no teams instead of throwing; a caller sees the same
  // result as for an account with none.
  if (teams == nullptr || !teams->isObject()) return out;
  auto nodes = json::objects(*teams, "nodes");
  if (!nodes) return out;
  for (const JSONValue* node : *nodes) {
    const std::string* id = json::text(*node, "id");
    const std::string* name = json::text(*node, "name");
    // A node without an id or name is skipped and the rest are kept.
    if (id == nullptr || name == nullptr) continue;
    const std::string* key = json::text(*node, "key");
    out.push_back({*id, *name, key != nullptr ? *key : ""});
  }
  return out;
}

LinearUpload LinearAPI::parseUpload(std::string_view bytes) {
  JSONValue d = data(bytes);
  // Prepared once because each check below reports the same failure, whichever part of the answer
  // is missing.
  const IntegrationError failed = IntegrationError::badResponse("fileUpload failed");
  const JSONValue* upload = d["fileUpload"];
  // Comparing the optional with true makes an absent or non-boolean "success" a failure as well.
  if (upload == nullptr || !upload->isObject() || json::boolean(*upload, "success") != true) {
    throw failed;
  }
  const JSONValue* file = (*upload)["uploadFile"];
  if (file == nullptr || !file->isObject()) throw failed;
  const std::string* uploadURL = json::text(*file, "uploadUrl");
  const std::string* assetURL = json::text(*file, "assetUrl");
  if (uploadURL == nullptr || assetURL == nullptr) throw failed;
  LinearUpload out{*uploadURL, *assetURL, {}};
  // Headers are optional, and an incomplete pair is skipped. If a key occurs twice, the last value
  // wins.
  if (auto headers = json::objects(*file, "headers")) {
    for (const JSONValue* header : *headers) {
      const std::string* key = json::text(*header, "key");
      const std::string* value = json::text(*header, "value");
      if (key != nullptr && value != nullptr) out.headers[*key] = *value;
    }
  }
  return out;
}

LinearIssue LinearAPI::parseIssue(std::string_view bytes) {
  JSONValue d = data(bytes);
  const IntegrationError failed = IntegrationError::badResponse("issueCreate failed");
  const JSONValue* created = d["issueCreate"];
  if (created == nullptr || !created->isObject() || json::boolean(*created, "success") != true) {
    throw failed;
  }
  const JSONValue* issue = (*created)["issue"];
  if (issue == nullptr || !issue->isObject()) throw failed;
  const std::string* id = json::text(*issue, "id");
  const std::string* identifier = json::text(*issue, "identifier");
  const std::string* url = json::text(*issue, "url");
  if (id == nullptr || identifier == nullptr || url == nullptr) throw failed;
  // The issue already exists at this point, so a missing title becomes empty text instead of an
  // error.
  const std::string* title = json::text(*issue, "title");
  return {*id, *identifier, *url, title != nullptr ? *title : ""};
}

// Sorts matches into two lists while reading, which keeps the answer order within each. A missing
// or malformed list gives an empty result; only the envelope checks throw.
std::vector<LinearMatch> LinearAPI::parseSearch(std::string_view bytes, std::size_t limit) {
  JSONValue d = data(bytes);
  std::vector<LinearMatch> open;
  std::vector<LinearMatch> closed;
  const JSONValue* search = d["searchIssues"];
  if (search != nullptr && search->isObject()) {
    if (auto nodes = json::objects(*search, "nodes")) {
      for (const JSONValue* node : *nodes) {
        const std::string* id = json::text(*node, "id");
        const std::string* identifier = json::text(*node, "identifier");
        const std::string* url = json::text(*node, "url");
        if (id == nullptr || identifier == nullptr || url == nullptr) continue;
        const std::string* title = json::text(*node, "title");
        // Starts as open, so a match whose state or state type is missing is listed among the open
        // ones.
        LinearMatch match{*id, *identifier, title != nullptr ? *title : "", *url, "", false};
        const JSONValue* state = (*node)["state"];
        if (state != nullptr && state->isObject()) {
          if (const std::string* name = json::text(*state, "name")) match.state = *name;
          const std::string* type = json::text(*state, "type");
          match.closed = type != nullptr && (*type == "completed" || *type == "canceled");
        }
        (match.closed ? closed : open).push_back(std::move(match));
      }
    }
  }
  // Closed matches are appended before the cut, so they are the first to go: four open and two
  // closed with a limit of 5 leave four open and one closed.
  for (auto& match : closed) open.push_back(std::move(match));
  if (open.size() > limit) open.resize(limit);
  return open;
}

// Throws when the comment was not created. An empty result means it was created but the answer
// held no link, so it must not be taken as a reason to post again.
std::optional<std::string> LinearAPI::parseComment(std::string_view bytes) {
  JSONValue d = data(bytes);
  const JSONValue* created = d["commentCreate"];
  if (created == nullptr || !created->isObject() || json::boolean(*created, "success") != true) {
    throw IntegrationError::badResponse("commentCreate failed");
  }
  const JSONValue* comment = (*created)["comment"];
  if (comment == nullptr || !comment->isObject()) return std::nullopt;
  if (const std::string* url = json::text(*comment, "url")) return *url;
  return std::nullopt;
}

}  // namespace kelvo
