// The one error of the issue-tracker and chat-service code; `what()` is the sentence shown to
// the user.
#pragma once

#include <exception>
#include <string>

namespace kelvo {

class IntegrationError : public std::exception {
 public:
  enum class Kind { notConfigured, http, api, badResponse };

  static IntegrationError notConfigured(std::string service);
  // 401 and 403 read as the token sentence; other statuses "HTTP <status>: " and the first
  // 200 user-perceived characters of the text.
  static IntegrationError http(int status, std::string text);
  static IntegrationError api(std::string message);
  static IntegrationError badResponse(std::string detail);

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const std::string& payload() const { return payload_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }
  bool operator==(const IntegrationError& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && payload_ == other.payload_;
  }

 private:
  IntegrationError(Kind kind, int status, std::string payload);
  Kind kind_;
  int status_ = 0;
  std::string payload_;
  std::string description_;
};

}  // namespace kelvo
