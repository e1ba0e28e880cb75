// Searchable descriptions of screenshots: a short title, the product or site shown, the
// client account, tags, a one-sentence summary and whether sensitive data is visible.
//
// `AnthropicMetadataProvider` asks a language model through the Messages API, sending the
// image, the recognised text and the capture context; the recognised text, window title and
// address are redacted before they go into the prompt. `LocalMetadata` makes the same record
// on the device from the recognised lines alone.
//
// A provider is an immutable value: `metadata` blocks for one request, may run on any number
// of threads at once, keeps nothing and never retries (`MetadataError::isTransient` tells the
// caller which failures are worth another try). The API key is sent in a header and never
// appears in an error, a description or anything this code prints.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/JSONValue.h"
#include "FallbackTitle.h"
#include "Platform/Calendar.h"
#include "Platform/Http.h"

namespace kelvo {

struct MetadataRequest {
  std::optional<std::string> imageJPEG;  // JPEG bytes; no image part is sent without them
  std::string ocrText;
  std::optional<std::string> appName;
  std::optional<std::string> windowTitle;
  std::optional<std::string> url;
  Date capturedAt = 0;
  std::vector<std::string> clientCandidates;

  MetadataRequest(std::optional<std::string> imageJPEG, std::string ocrText,
                  std::optional<std::string> appName, std::optional<std::string> windowTitle,
                  std::optional<std::string> url, Date capturedAt,
                  std::vector<std::string> clientCandidates);
  bool operator==(const MetadataRequest&) const = default;
};

struct ScreenshotMetadata {
  std::string title;
  std::string appOrSite;
  std::string client;
  std::vector<std::string> tags;
  std::string summary;
  bool containsSensitive = false;
  bool operator==(const ScreenshotMetadata&) const = default;

  // {"title", "app_or_site", "client", "tags", "summary", "contains_sensitive"}
  JSONValue toJSON() const;
  // Nothing unless all six keys hold values of their types (null counts as missing);
  // other keys are ignored.
  static std::optional<ScreenshotMetadata> fromJSON(const JSONValue& value);
};

class MetadataError : public std::exception {
 public:
  enum class Kind { http, badResponse, noAPIKey, refusal };

  static MetadataError http(int status, std::string body);
  static MetadataError badResponse(std::string detail);
  static MetadataError noAPIKey();
  static MetadataError refusal();

  Kind kind() const { return kind_; }
  int status() const { return status_; }               // http only
  const std::string& body() const { return text_; }    // http only
  const std::string& detail() const { return text_; }  // badResponse only

  // "HTTP 503: <the first 300 characters of the body>", "Bad response: <detail>",
  // "No API key" or "Model declined the request".
  std::string description() const;
  // A 429, 408 or 5xx answer: worth trying again later.
  bool isTransient() const;
  // One fixed sentence per kind.
  const char* what() const noexcept override;

  bool operator==(const MetadataError&) const = default;

 private:
  MetadataError(Kind kind, int status, std::string text)
      : kind_(kind), status_(status), text_(std::move(text)) {}
  Kind kind_;
  int status_ = 0;
  std::string text_;
};

// The answer could not be read as JSON at all.
class MetadataJSONError : public std::exception {
 public:
  const char* what() const noexcept override { return "The answer is not valid JSON."; }
};

class MetadataProvider {
 public:
  virtual ~MetadataProvider() = default;
  // Throws MetadataError, MetadataJSONError or http::Error.
  virtual ScreenshotMetadata metadata(const MetadataRequest& request) const = 0;
};

class AnthropicMetadataProvider final : public MetadataProvider {
 public:
  static constexpr std::string_view defaultModel = "claude-haiku-5-5";
  static constexpr std::string_view defaultBaseURL = "https://api.anthropic.com";

  std::string apiKey;
  std::string model;            // never empty
  double timeout = 0;           // seconds
  calendar::TimeZone timeZone;  // of the capture time in the prompt
  // The service: https, or plain http to a loopback address only (a local stand-in).
  std::string baseURL;
  std::shared_ptr<http::Client> client;

  // An empty model becomes `defaultModel`; the service is `defaultBaseURL`, reached
  // through the shared libcurl client.
  AnthropicMetadataProvider(std::string apiKey, std::string model, double timeout,
                            calendar::TimeZone timeZone);
  AnthropicMetadataProvider(std::string apiKey, std::string model, double timeout,
                            calendar::TimeZone timeZone, std::string baseURL,
                            std::shared_ptr<http::Client> client);

  // Fails, in this order, with noAPIKey (nothing sent); http::Error for an address that is
  // not allowed or a transport failure; `http` for any status but 200; then what `parse`
  // fails with.
  ScreenshotMetadata metadata(const MetadataRequest& request) const override;

  // The request body. The recognised text, window title and address are redacted, then the
  // text is cut to 4,000 characters.
  static JSONValue body(const MetadataRequest& request, std::string_view model,
                        const calendar::TimeZone& timeZone);
  // The JSON schema the answer must follow.
  static const JSONValue& schema();
  static const std::string& systemPrompt();
  // Reads an answer of the service: MetadataJSONError for text that is not JSON; refusal;
  // badResponse for a missing text block or a text that does not match the schema.
  static ScreenshotMetadata parse(std::string_view bytes);
};

struct LocalMetadata {
  // Title from the recognised lines ("screenshot" when none qualifies), the app and client
  // as given (empty when absent), no tags and no summary.
  static ScreenshotMetadata make(const std::vector<OCRLine>& lines,
                                 const std::optional<std::string>& appName,
                                 const std::optional<std::string>& client, bool sensitive);
};

}  // namespace kelvo
