// Issue templates of the issue tracker, and the conversion of their rich-text bodies to
// Markdown.
//
// - `ProseMirrorMarkdown` renders a ProseMirror document (a JSON tree) as Markdown; it never
//   fails: what it does not understand becomes plain text or is dropped.
// - `LinearTemplate` and `IssueKind`, the templates query and its reader, the choice of a
//   template for a kind of issue, the title prefix and body put onto a draft, and the schema
//   and instruction text that bind the model's draft to the templates.
// All of it is pure and safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/JSONValue.h"

namespace kelvo {

namespace ProseMirrorMarkdown {

// The Markdown of a document: its top-level blocks joined by one blank line; the empty text
// for anything that is not a JSON object.
std::string markdown(const JSONValue& value);

}  // namespace ProseMirrorMarkdown

struct LinearTemplate {
  std::string id;
  std::string name;
  std::optional<std::string> teamID;  // absent for a template of the whole workspace
  std::string title;
  std::string description;  // Markdown
  bool operator==(const LinearTemplate&) const = default;

  JSONValue toJSON() const;
  static std::optional<LinearTemplate> fromJSON(const JSONValue& value);
};

enum class IssueKind { bug, feature, other };
inline constexpr std::array<IssueKind, 3> allIssueKinds = {IssueKind::bug, IssueKind::feature,
                                                           IssueKind::other};
std::string_view toString(IssueKind kind);
std::optional<IssueKind> issueKindFromString(std::string_view raw);

namespace LinearAPI {

extern const std::string_view templatesQuery;
// The workspace's issue templates, in answer order; envelope errors as LinearAPI::data.
std::vector<LinearTemplate> parseTemplates(std::string_view bytes);

}  // namespace LinearAPI

namespace LinearTemplates {

// The team's own templates, then the workspace's, each in input order.
std::vector<LinearTemplate> usable(const std::vector<LinearTemplate>& templates,
                                   std::string_view teamID);
// The template whose name names the kind ("bug"; "feature request", then "feature"), the
// team's own first; never one for `other`.
std::optional<LinearTemplate> match(IssueKind kind, const std::vector<LinearTemplate>& templates,
                                    std::string_view teamID);
// The drafted title with the template's "Prefix:" in front, unless it already starts so.
std::string title(std::string_view title, const std::optional<LinearTemplate>& templ);
// The template's body in front of the drafted description, unless it already follows it.
std::string apply(const LinearTemplate& templ, std::string_view description);

}  // namespace LinearTemplates

namespace ClaudeAPI {

JSONValue::Object templatedIssueSchema();
std::string templateGuide(const std::optional<LinearTemplate>& bug,
                          const std::optional<LinearTemplate>& feature);

}  // namespace ClaudeAPI
}  // namespace kelvo
