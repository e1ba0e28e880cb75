/*
 * Asks a Claude model to name and describe a screenshot and turns the answer into a
 * `ScreenshotMetadata`. `metadata` checks the key and the address, builds the message with `body`,
 * sends it and hands an answer with status 200 to `parse`. Failures leave as exceptions:
 * `MetadataError`, `MetadataJSONError` or `http::Error`. `LocalMetadata::make` fills the same type
 * from OCR lines without asking the provider. The field names occur in `systemPrompt`, `schema`,
 * `toJSON` and `fromJSON`, and must change in all of them together.
 */
#include "MetadataProvider.h"

#include "ClaudeActions.h"
#include "Endpoints.h"
#include "Platform/Base64.h"
#include "Platform/Text.h"
#include "Redactor.h"

namespace kelvo {
namespace {

constexpr std::size_t kMaxOCRCharacters = 4000;
// The two error limits count grapheme clusters, not bytes, so a cut does not split an accented
// letter or a joined emoji.
constexpr std::size_t kBodyCharactersInError = 300;
constexpr std::size_t kTextCharactersInError = 200;

std::string prefixCharacters(std::string_view text, std::size_t count) {
  return std::string(text::graphemePrefix(text, count));
}

// Builds the text that accompanies the image. An absent app name, window title or URL drops its
// line, while an empty candidate list or OCR text is written as "(none)", so the model sees that
// there was nothing. The title, the URL and the OCR text pass through the redactor; the app name
// and the candidates are added as given.
std::string contextText(const MetadataRequest& request, const calendar::TimeZone& timeZone) {
  std::string text = "Captured: " + calendar::iso8601(request.capturedAt, timeZone) + "\n";
  if (request.appName) text += "Frontmost app: " + *request.appName + "\n";
  if (request.windowTitle)
    text += "Window title: " + Redactor::redact(*request.windowTitle).text + "\n";
  if (request.url) text += "URL: " + Redactor::redact(*request.url).text + "\n";
  text += "Client candidates: ";
  if (request.clientCandidates.empty()) {
    text += "(none)";
  } else {
    for (std::size_t i = 0; i < request.clientCandidates.size(); ++i) {
      if (i > 0) text += "; ";
      // Written unaltered, because the prompt asks the model to copy one of these names exactly.
      text += request.clientCandidates[i];
    }
  }
  text += "\n\nOCR text:\n";
  // Redact first, then cut, so that no secret is split past the detector and no placeholder
  // is cut in two.
  std::string ocr = Redactor::redact(request.ocrText).text;
  if (ocr.empty()) {
    text += "(none)";
  } else if (text::graphemeCount(ocr) > kMaxOCRCharacters) {
    // The test above measures the redacted text: 4000 characters go out whole, 4001 are cut and
    // marked, which tells the model that the text went on.
    text += Redactor::redactedPrefix(request.ocrText, kMaxOCRCharacters);
    text += "\n[\u2026truncated]";
  } else {
    text += ocr;
  }
  return text;
}

}  // namespace

MetadataRequest::MetadataRequest(std::optional<std::string> imageJPEG, std::string ocrText,
                                 std::optional<std::string> appName,
                                 std::optional<std::string> windowTitle,
                                 std::optional<std::string> url, Date capturedAt,
                                 std::vector<std::string> clientCandidates)
    : imageJPEG(std::move(imageJPEG)),
      ocrText(std::move(ocrText)),
      appName(std::move(appName)),
      windowTitle(std::move(windowTitle)),
      url(std::move(url)),
      capturedAt(capturedAt),
      clientCandidates(std::move(clientCandidates)) {}

// Uses the key names of the model's answer, so `fromJSON` can read the result back.
JSONValue ScreenshotMetadata::toJSON() const {
  JSONValue::Array tagValues(tags.begin(), tags.end());
  return JSONValue::object({{"title", title},
                            {"app_or_site", appOrSite},
                            {"client", client},
                            {"tags", std::move(tagValues)},
                            {"summary", summary},
                            {"contains_sensitive", containsSensitive}});
}

// Strict about shape: each of the six members must be present with its type, or there is no
// result. Further members are ignored. The content is not judged, so neither the number of tags
// nor whether the client was among the candidates is checked here.
std::optional<ScreenshotMetadata> ScreenshotMetadata::fromJSON(const JSONValue& value) {
  if (!value.isObject()) return std::nullopt;
  const std::string* title = stringMember(value, "title");
  const std::string* appOrSite = stringMember(value, "app_or_site");
  const std::string* client = stringMember(value, "client");
  const std::string* summary = stringMember(value, "summary");
  const JSONValue* tags = value["tags"];
  const JSONValue* sensitive = value["contains_sensitive"];
  // The dereferences below rely on this test, and within it each null check has to come before the
  // type check on the same pointer.
  if (title == nullptr || appOrSite == nullptr || client == nullptr || summary == nullptr ||
      tags == nullptr || !tags->isArray() || sensitive == nullptr || !sensitive->isBool()) {
    return std::nullopt;
  }
  ScreenshotMetadata out;
  for (const JSONValue& tag : *tags->arrayValue()) {
    // One tag of another type rejects the whole value; it is not dropped silently.
    if (!tag.isString()) return std::nullopt;
    out.tags.push_back(*tag.stringValue());
  }
  out.title = *title;
  out.appOrSite = *appOrSite;
  out.client = *client;
  out.summary = *summary;
  out.containsSensitive = *sensitive->boolValue();
  return out;
}

// Keeps the whole body; `description` does the shortening. The other kinds store status 0, which
// has no meaning for them.
MetadataError MetadataError::http(int status, std::string body) {
  return MetadataError(Kind::http, status, std::move(body));
}
MetadataError MetadataError::badResponse(std::string detail) {
  return MetadataError(Kind::badResponse, 0, std::move(detail));
}
MetadataError MetadataError::noAPIKey() {
  return MetadataError(Kind::noAPIKey, 0, {});
}
MetadataError MetadataError::refusal() {
  return MetadataError(Kind::refusal, 0, {});
}

// The detailed text, with up to 300 characters of the response body: status 500 with the body
// "down" gives "HTTP 500: down". `what` has a fixed sentence per kind and quotes nothing from the
// answer.
std::string MetadataError::description() const {
  switch (kind_) {
    case Kind::http:
      return "HTTP " + std::to_string(status_) + ": " +
             prefixCharacters(text_, kBodyCharactersInError);
    case Kind::badResponse:
      return "Bad response: " + text_;
    case Kind::noAPIKey:
      return "No API key";
    case Kind::refusal:
      return "Model declined the request";
  }
  return {};
}

// Tells whether the same request may succeed later: server errors, 429 (too many requests) and 408
// (request timeout). So 503 is transient, while 401 and 404 are not, nor is a refusal or an
// unreadable answer.
bool MetadataError::isTransient() const {
  return kind_ == Kind::http && (status_ >= 500 || status_ == 429 || status_ == 408);
}

// Returns string literals only, so nothing is allocated that could throw, and the pointer outlives
// the exception.
const char* MetadataError::what() const noexcept {
  switch (kind_) {
    case Kind::http:
      return "The model service answered with an error status.";
    case Kind::badResponse:
      return "The model service's answer could not be read.";
    case Kind::noAPIKey:
      return "No API key is set for the model service.";
    case Kind::refusal:
      return "The model declined the request.";
  }
  return "The model service's answer could not be read.";
}

// Delegates with the default address and the shared client; the fallback for an empty model name
// is applied by the other constructor.
AnthropicMetadataProvider::AnthropicMetadataProvider(std::string apiKey, std::string model,
                                                     double timeout, calendar::TimeZone timeZone)
    : AnthropicMetadataProvider(std::move(apiKey), std::move(model), timeout, std::move(timeZone),
                                std::string(defaultBaseURL), http::sharedClient()) {}

// An empty model name becomes the default and a null client the shared one. An empty key is
// accepted here and reported by `metadata`. Inside the initialisers' parentheses the names mean
// the parameters, which hide the members; in the constructor's body they would be the moved-from
// parameters, not the stored values.
AnthropicMetadataProvider::AnthropicMetadataProvider(std::string apiKey, std::string model,
                                                     double timeout, calendar::TimeZone timeZone,
                                                     std::string baseURL,
                                                     std::shared_ptr<http::Client> client)
    : apiKey(std::move(apiKey)),
      model(model.empty() ? std::string(defaultModel) : std::move(model)),
      timeout(timeout),
      timeZone(std::move(timeZone)),
      baseURL(std::move(baseURL)),
      client(client ? std::move(client) : http::sharedClient()) {}

// Built on the first call and shared afterwards. The ranges it states, such as 2 to 6 tags, are
// requests to the model that neither `schema` nor `fromJSON` enforces. Its last sentence belongs
// with `contextText`: a value replaced by a placeholder there should still count for
// contains_sensitive.
const std::string& AnthropicMetadataProvider::systemPrompt() {
  static const std::string prompt =
      "You name screenshots for a busy operator who manages many client accounts across SaaS "
      "dashboards. Given a screenshot (possibly with sensitive regions blurred), its OCR text "
      "and capture context, describe it so it can be found later by search.\n"
      "- title: 2 to 6 lowercase words saying what the screenshot shows (the specific screen, "
      "error, record or message). Do not include the app name or a date. Prefer concrete nouns "
      "from the screen: \"reservation sync error\", \"stripe payout schedule\".\n"
      "- app_or_site: the product or website shown, short and lowercase (\"guesty\", "
      "\"stripe\", \"gmail\", \"google sheets\"). Use the frontmost app only if nothing better "
      "is visible.\n"
      "- client: one name copied exactly from the client candidates, only when the screenshot "
      "clearly shows that account (its name, domain or a listing that obviously belongs to it). "
      "Otherwise an empty string.\n"
      "- tags: 2 to 6 short lowercase search tags.\n"
      "- summary: one plain sentence.\n"
      "- contains_sensitive: true if it shows guest or customer names, phone numbers, emails, "
      "addresses, door or lock codes, passwords, API keys or payment details.\n"
      "Placeholders like [PHONE] or [CODE] mean the value was redacted; treat them as present.";
  return prompt;
}

// Describes the shape that `fromJSON` accepts. With all properties required and no additional ones
// allowed, the model has to express "no client" as an empty string, as the prompt says, and cannot
// leave the member out. A new field must be added to both the properties and the required list.
const JSONValue& AnthropicMetadataProvider::schema() {
  static const JSONValue value = [] {
    JSONValue text = JSONValue::object({{"type", "string"}});
    return JSONValue::object({
        {"type", "object"},
        {"properties", JSONValue::object({
                           {"title", text},
                           {"app_or_site", text},
                           {"client", text},
                           {"tags", JSONValue::object({{"type", "array"}, {"items", text}})},
                           {"summary", text},
                           {"contains_sensitive", JSONValue::object({{"type", "boolean"}})},
                       })},
        {"required", JSONValue::array({"title", "app_or_site", "client", "tags", "summary",
                                       "contains_sensitive"})},
        {"additionalProperties", false},
    });
  }();
  return value;
}

JSONValue AnthropicMetadataProvider::body(const MetadataRequest& request, std::string_view model,
                                          const calendar::TimeZone& timeZone) {
  JSONValue::Array content;
  // The image is optional and goes before the text. Its bytes are encoded as given, so any
  // blurring must be done by the caller, and they must be JPEG because the media type is fixed.
  if (request.imageJPEG) {
    content.push_back(JSONValue::object(
        {{"type", "image"},
         {"source", JSONValue::object({{"type", "base64"},
                                       {"media_type", "image/jpeg"},
                                       {"data", base64::encode(*request.imageJPEG)}})}}));
  }
  content.push_back(
      JSONValue::object({{"type", "text"}, {"text", contextText(request, timeZone)}}));
  // The answer is limited to 2048 tokens. If it is cut off inside its JSON, `parse` reports a
  // schema mismatch.
  return JSONValue::object({
      {"model", model},
      {"max_tokens", 2048},
      {"system", systemPrompt()},
      {"output_config", JSONValue::object({{"effort", "low"},
                                           {"format", JSONValue::object({{"type", "json_schema"},
                                                                         {"schema", schema()}})}})},
      {"messages",
       JSONValue::array({JSONValue::object({{"role", "user"}, {"content", std::move(content)}})})},
  });
}

// Unwraps two layers of JSON: the service's message is an object, and the text of its first text
// block is itself a JSON document holding the metadata. Bytes that are not JSON at all throw
// `MetadataJSONError`; a message or metadata of the wrong shape throws a bad response.
ScreenshotMetadata AnthropicMetadataProvider::parse(std::string_view bytes) {
  std::optional<JSONValue> answer = JSONValue::parse(bytes);
  if (!answer) throw MetadataJSONError();
  if (!answer->isObject()) throw MetadataError::badResponse("not a JSON object");
  const JSONValue* stopReason = (*answer)["stop_reason"];
  // Tested before the content, since a refusal need not carry any metadata and would otherwise be
  // reported as a bad response. The member can also be JSON null, hence the check of `stringValue`
  // before the comparison.
  if (stopReason != nullptr && stopReason->stringValue() != nullptr &&
      *stopReason->stringValue() == "refusal") {
    throw MetadataError::refusal();
  }
  const std::string* text = nullptr;
  const JSONValue* content = (*answer)["content"];
  if (content != nullptr && content->isArray()) {
    // Blocks of other types before the first text block are passed over, and later text blocks are
    // not read. If that first block has no string under "text", the pointer stays null and the
    // error below follows.
    for (const JSONValue& block : *content->arrayValue()) {
      const std::string* type = stringMember(block, "type");
      if (type != nullptr && *type == "text") {
        text = stringMember(block, "text");
        break;
      }
    }
  }
  if (text == nullptr) {
    // A missing member is shown as "nil", a string as it is, and anything else in its JSON form,
    // so an explicit null reads "null".
    std::string reason = stopReason == nullptr                  ? "nil"
                         : stopReason->stringValue() != nullptr ? *stopReason->stringValue()
                                                                : stopReason->encoded();
    throw MetadataError::badResponse("no text block (stop_reason: " + reason + ")");
  }
  std::optional<JSONValue> inner = JSONValue::parse(*text);
  std::optional<ScreenshotMetadata> metadata =
      inner ? ScreenshotMetadata::fromJSON(*inner) : std::nullopt;
  // Text that is not JSON and JSON of the wrong shape end up here alike; the first 200 characters
  // of the text show which it was.
  if (!metadata) {
    throw MetadataError::badResponse("JSON did not match schema: " +
                                     prefixCharacters(*text, kTextCharactersInError));
  }
  return *metadata;
}

// Makes a single attempt. Retrying is left to the caller, who can ask
// `MetadataError::isTransient`. The key and the address are checked before anything is built, so a
// bad setting sends nothing.
ScreenshotMetadata AnthropicMetadataProvider::metadata(const MetadataRequest& request) const {
  if (apiKey.empty()) throw MetadataError::noAPIKey();
  if (!Endpoints::allowedServiceURL(baseURL)) throw http::Error(http::Error::Kind::invalidRequest);
  http::Request post;
  post.method = http::Method::post;
  // Trailing slashes are removed so that a base address with or without them gives the same URL.
  std::string base = baseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  post.url = base + std::string(ClaudeAPI::path);
  // The base headers only: the service's fallback is asked for by action bodies alone.
  std::map<std::string, std::string> headers = ClaudeAPI::headers(apiKey, model);
  headers.erase("anthropic-beta");
  for (auto& [name, value] : headers) post.headers.push_back({name, value});
  post.body = body(request, model, timeZone).encoded();
  post.timeout = timeout;
  http::Result result = client->send(post);
  // No usable response arrived, so the client's own error is passed on. `MetadataError::http`
  // below is for a response that did arrive with another status.
  if (auto* error = std::get_if<http::Error>(&result)) throw *error;
  const http::Response& response = std::get<http::Response>(result);
  // Only 200 counts as success; other 2xx codes are reported as errors too.
  if (response.status != 200) {
    // The service may echo what it was sent; the key never leaves in an error.
    throw MetadataError::http(response.status,
                              Endpoints::withoutKey(text::repairUTF8(response.body), apiKey));
  }
  return parse(response.body);
}

// Fills the record from what is known locally. An absent app or client becomes an empty string,
// the same value the prompt asks of the model when no client is clear, and the title is
// "screenshot" when `FallbackTitle::make` returns nothing. Tags and summary are not set here.
ScreenshotMetadata LocalMetadata::make(const std::vector<OCRLine>& lines,
                                       const std::optional<std::string>& appName,
                                       const std::optional<std::string>& client, bool sensitive) {
  ScreenshotMetadata out;
  out.title = FallbackTitle::make(lines, 6).value_or("screenshot");
  out.appOrSite = appName.value_or("");
  out.client = client.value_or("");
  out.containsSensitive = sensitive;
  return out;
}

}  // namespace kelvo
