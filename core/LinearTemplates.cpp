/*
 * Turns rich-text template bodies into Markdown, reads templates out of an API answer, and fits
 * them onto a drafted issue. A document tree is walked by two recursions, one over blocks and one
 * over inline content, which pass an indent down and hand strings back up. The reader stores the
 * resulting Markdown in each template; selection by team and kind, then the title and description
 * steps, work on those plain values. The schema and instruction text tell a model how to fill in
 * the same templates, so their wording has to stay in step with how titles and descriptions are
 * completed here. Nothing is kept between calls.
 */
#include "LinearTemplates.h"

#include "Integrations/JSONReading.h"
#include "Integrations/LinearAPI.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// ---- ProseMirror ----

std::string normalisedType(const JSONValue& node) {
  const std::string* type = json::text(node, "type");
  if (type == nullptr) return "";
  std::string out;
  for (char c : *type) {
    // Dropping underscores and lowering case lets one comparison cover both spellings of a node
    // type: "bullet_list" and "bulletList" both become "bulletlist". Names compared against the
    // result must therefore be lower case without underscores.
    if (c != '_') out += c;
  }
  return text::lowercased(out);
}

// A node without usable content yields an empty list, so callers can loop over leaves without a
// check. The pointers refer into the node's own tree, which must outlive them.
std::vector<const JSONValue*> contentOf(const JSONValue& node) {
  return json::objects(node, "content").value_or(std::vector<const JSONValue*>{});
}

// Declared ahead because inlineNode and inlineText call each other, one level of nesting per
// round.
std::string inlineText(const std::vector<const JSONValue*>& nodes);

std::string inlineNode(const JSONValue& node) {
  std::string type = normalisedType(node);
  if (type == "text") {
    const std::string* value = json::text(node, "text");
    std::string out = value != nullptr ? *value : "";
    // Marks wrap in array order, so the first ends up innermost: "x" with code, then link, gives
    // [`x`](href). Other marks add nothing and the text stays plain.
    for (const JSONValue* mark :
         json::objects(node, "marks").value_or(std::vector<const JSONValue*>{})) {
      std::string markType = normalisedType(*mark);
      if (markType == "code") {
        out = "`" + out + "`";
      } else if (markType == "link") {
        const JSONValue* attrs = (*mark)["attrs"];
        const std::string* href = attrs != nullptr ? json::text(*attrs, "href") : nullptr;
        if (href != nullptr) out = "[" + out + "](" + *href + ")";
      }
    }
    return out;
  }
  if (type == "hardbreak") return "\n";
  // An unknown inline node is replaced by the text of its children; one without children gives the
  // empty string.
  return inlineText(contentOf(node));
}

std::string inlineText(const std::vector<const JSONValue*>& nodes) {
  std::string out;
  for (const JSONValue* node : nodes) out += inlineNode(*node);
  return out;
}

// Declared ahead because lists and quotes render their children through blocks, which comes back
// to them through block.
std::vector<std::string> blocks(const std::vector<const JSONValue*>& nodes,
                                const std::string& indent);

// The result is a view into the argument's storage, so it must be used or copied while that
// storage is alive.
std::string_view trimSpacesAndTabsLinearTemplates(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string list(const JSONValue& node, const std::string& indent, bool ordered) {
  std::vector<std::string> items;
  std::size_t k = 0;
  for (const JSONValue* item : contentOf(node)) {
    // Children are rendered three spaces deeper than the item. The first block then loses that
    // indent, because it sits on the marker's line, while later blocks keep it and so stay under
    // the item: "- a", then "   - b" for a nested bullet.
    std::vector<std::string> rendered = blocks(contentOf(*item), indent + "   ");
    std::string marker = ordered ? std::to_string(k + 1) + ". " : "- ";
    std::vector<std::string> pieces;
    pieces.push_back(
        indent + marker +
        std::string(rendered.empty() ? "" : trimSpacesAndTabsLinearTemplates(rendered.front())));
    for (std::size_t i = 1; i < rendered.size(); ++i) pieces.push_back(rendered[i]);
    items.push_back(text::joined(pieces, "\n"));
    ++k;
  }
  return text::joined(items, "\n");
}

std::string quote(const JSONValue& node, const std::string& indent) {
  std::vector<std::string> quoted;
  // Blocks are rendered with no indent because the loop below puts the indent and "> " in front of
  // each line itself, including lines of nested lists or quotes.
  for (const std::string& block : blocks(contentOf(node), "")) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
      std::size_t end = block.find('\n', start);
      // On the last line end is npos; the count is then larger than what is left, and substr stops
      // at the end of the block. The break must come after this push, or the last line would be
      // lost.
      lines.push_back(indent + "> " + block.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    quoted.push_back(text::joined(lines, "\n"));
  }
  // A bare ">" line between blocks keeps them in one quote as separate paragraphs.
  return text::joined(quoted, "\n" + indent + ">\n");
}

// Nothing is returned only for an unknown type without text, and blocks then skips it. An empty
// paragraph still returns its indent and so remains as a block.
std::optional<std::string> block(const JSONValue& node, const std::string& indent) {
  std::string type = normalisedType(node);
  if (type == "heading") {
    std::int64_t level = 1;
    if (const JSONValue* attrs = node["attrs"]) {
      if (attrs->isObject()) level = json::integer((*attrs)["level"]).value_or(1);
    }
    // Markdown has heading levels 1 to 6, so a level of 0 becomes 1 and 9 becomes 6. The clamp
    // also keeps the cast to an unsigned count from seeing a negative number.
    level = std::clamp<std::int64_t>(level, 1, 6);
    return indent + std::string(static_cast<std::size_t>(level), '#') + " " +
           inlineText(contentOf(node));
  }
  if (type == "paragraph") return indent + inlineText(contentOf(node));
  if (type == "bulletlist") return list(node, indent, false);
  if (type == "orderedlist") return list(node, indent, true);
  if (type == "blockquote") return quote(node, indent);
  if (type == "codeblock") {
    std::string code;
    // Code is taken from the direct children's text without going through inlineNode, so marks add
    // no backticks or links inside the fence.
    for (const JSONValue* child : contentOf(node)) {
      if (const std::string* t = json::text(*child, "text")) code += *t;
    }
    return indent + "```\n" + code + "\n" + indent + "```";
  }
  if (type == "horizontalrule") return indent + "---";
  std::string text = inlineText(contentOf(node));
  if (text.empty()) return std::nullopt;
  return indent + text;
}

std::vector<std::string> blocks(const std::vector<const JSONValue*>& nodes,
                                const std::string& indent) {
  std::vector<std::string> out;
  for (const JSONValue* node : nodes) {
    if (auto rendered = block(*node, indent)) out.push_back(std::move(*rendered));
  }
  return out;
}

// ---- Templates ----

bool isLineBreak(char32_t c) {
  // Takes a code point, not a byte: the last three values need more than one byte in UTF-8, so
  // callers have to decode first.
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// Removes every "<...>" span, as the pattern "<[^>]*>" would.
std::string withoutPlaceholders(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '<') {
      std::size_t close = line.find('>', i + 1);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
      // A "<" that is never closed is ordinary text: "a < b" comes back unchanged.
      out.append(line.substr(i));
      break;
    }
    out += line[i++];
  }
  return out;
}

}  // namespace

std::string ProseMirrorMarkdown::markdown(const JSONValue& value) {
  if (!value.isObject()) return "";
  return text::joined(blocks(contentOf(value), ""), "\n\n");
}

// The team key is left out when there is no team; fromJSON reads a missing key and a null alike as
// a workspace template.
JSONValue LinearTemplate::toJSON() const {
  JSONValue::Object out;
  out["id"] = id;
  out["name"] = name;
  if (teamID) out["teamID"] = *teamID;
  out["title"] = title;
  out["description"] = description;
  return out;
}

std::optional<LinearTemplate> LinearTemplate::fromJSON(const JSONValue& value) {
  const std::string* id = json::text(value, "id");
  const std::string* name = json::text(value, "name");
  const std::string* title = json::text(value, "title");
  const std::string* description = json::text(value, "description");
  if (id == nullptr || name == nullptr || title == nullptr || description == nullptr) {
    return std::nullopt;
  }
  const JSONValue* team = value["teamID"];
  std::optional<std::string> teamID;
  if (team != nullptr && !team->isNull()) {
    // A team of the wrong type rejects the whole template, since dropping just the team would turn
    // it into one for the whole workspace.
    if (!team->isString()) return std::nullopt;
    teamID = *team->stringValue();
  }
  return LinearTemplate{*id, *name, teamID, *title, *description};
}

std::string_view toString(IssueKind kind) {
  switch (kind) {
    case IssueKind::bug:
      return "bug";
    case IssueKind::feature:
      return "feature";
    case IssueKind::other:
      return "other";
  }
  return "other";
}

std::optional<IssueKind> issueKindFromString(std::string_view raw) {
  // Searching through toString keeps both directions in agreement. The match is exact, so "Bug"
  // gives nothing.
  for (IssueKind kind : allIssueKinds) {
    if (toString(kind) == raw) return kind;
  }
  return std::nullopt;
}

// parseTemplates reads these fields by name, so a field it newly needs has to be requested here
// too.
const std::string_view LinearAPI::templatesQuery =
    "query { templates { id name type team { id } templateData } }";

std::vector<LinearTemplate> LinearAPI::parseTemplates(std::string_view bytes) {
  JSONValue d = data(bytes);
  std::vector<LinearTemplate> out;
  for (const JSONValue* entry :
       json::objects(d, "templates").value_or(std::vector<const JSONValue*>{})) {
    const std::string* id = json::text(*entry, "id");
    const std::string* name = json::text(*entry, "name");
    if (id == nullptr || name == nullptr) continue;
    const std::string* type = json::text(*entry, "type");
    // Only a type that is present and different excludes the entry; one without a type is kept.
    if (type != nullptr && *type != "issue") continue;
    std::optional<JSONValue> templateData;
    if (const JSONValue* raw = (*entry)["templateData"]) {
      // The data may arrive as an object or as a string holding encoded JSON. If neither gives an
      // object, the template is still listed, with an empty title and description.
      if (raw->isObject()) {
        templateData = *raw;
      } else if (const std::string* encoded = raw->stringValue()) {
        std::optional<JSONValue> parsed = JSONValue::parse(*encoded);
        if (parsed && parsed->isObject()) templateData = std::move(parsed);
      }
    }
    LinearTemplate templ{*id, *name, std::nullopt, "", ""};
    if (templateData) {
      // A plain description wins; the rich-text form is converted only when there is none.
      if (const std::string* description = json::text(*templateData, "description")) {
        templ.description = *description;
      } else if (const JSONValue* rich = (*templateData)["descriptionData"]) {
        templ.description = ProseMirrorMarkdown::markdown(*rich);
      }
      if (const std::string* title = json::text(*templateData, "title")) templ.title = *title;
    }
    const JSONValue* team = (*entry)["team"];
    if (team != nullptr && team->isObject()) {
      if (const std::string* teamID = json::text(*team, "id")) templ.teamID = *teamID;
    }
    out.push_back(std::move(templ));
  }
  return out;
}

std::vector<LinearTemplate> LinearTemplates::usable(const std::vector<LinearTemplate>& templates,
                                                    std::string_view teamID) {
  std::vector<LinearTemplate> out;
  // Two passes put the team's templates first while keeping input order within each group.
  // Templates of other teams match neither pass.
  for (const auto& t : templates) {
    if (t.teamID && *t.teamID == teamID) out.push_back(t);
  }
  for (const auto& t : templates) {
    if (!t.teamID) out.push_back(t);
  }
  return out;
}

std::optional<LinearTemplate> LinearTemplates::match(IssueKind kind,
                                                     const std::vector<LinearTemplate>& templates,
                                                     std::string_view teamID) {
  std::vector<std::string_view> keywords;
  if (kind == IssueKind::bug) keywords = {"bug"};
  // Order matters: the more specific phrase is tried over all kept templates first. A workspace
  // "Feature request" is therefore chosen before the team's own "Feature"; the team's preference
  // only decides between templates matching the same keyword.
  if (kind == IssueKind::feature) keywords = {"feature request", "feature"};
  // These pointers refer into the caller's vector and are used only during the call; the result is
  // a copy.
  std::vector<const LinearTemplate*> kept;
  for (const auto& t : templates) {
    if (!t.teamID || *t.teamID == teamID) kept.push_back(&t);
  }
  for (std::string_view keyword : keywords) {
    std::vector<const LinearTemplate*> candidates;
    for (const LinearTemplate* t : kept) {
      if (text::lowercased(t->name).find(keyword) != std::string::npos) candidates.push_back(t);
    }
    if (candidates.empty()) continue;
    for (const LinearTemplate* t : candidates) {
      if (t->teamID && *t->teamID == teamID) return *t;
    }
    return *candidates.front();
  }
  return std::nullopt;
}

std::string LinearTemplates::title(std::string_view drafted,
                                   const std::optional<LinearTemplate>& templ) {
  std::string t(text::trimWhitespace(drafted));
  if (!templ) return t;
  std::string prefix(text::trimWhitespace(templ->title));
  // Only a template title ending in a colon counts as a prefix, and a lone ":" does not.
  if (prefix.size() > 1 && prefix.back() == ':') {
    std::string stem = text::lowercased(std::string_view(prefix).substr(0, prefix.size() - 1));
    // The comparison ignores case and the colon. With "Bug:", the draft "Login fails" becomes
    // "Bug: Login fails", while "bug: login fails" is left alone.
    if (text::lowercased(t).rfind(stem, 0) != 0) return prefix + " " + t;
  }
  return t;
}

std::string LinearTemplates::apply(const LinearTemplate& templ, std::string_view description) {
  std::string body(text::trimWhitespaceAndNewlines(templ.description));
  if (body.empty()) return std::string(description);
  // The first line that is not empty.
  std::string line;
  std::size_t offset = 0;
  std::size_t start = 0;
  while (offset <= body.size()) {
    // The position is saved before decoding moves offset past the character, so the line ends in
    // front of its break. An empty line just moves start on, which also covers the second half of
    // a CRLF pair.
    std::size_t here = offset;
    bool atEnd = offset == body.size();
    char32_t c = atEnd ? 0 : text::nextCodePoint(body, offset);
    if (atEnd || isLineBreak(c)) {
      if (here > start) {
        line = body.substr(start, here - start);
        break;
      }
      start = offset;
      if (atEnd) break;
    }
  }
  // Placeholders are removed because a draft that follows the template has them filled in:
  // "Version: <number>" gives "Version:", which is found in "Version: 12". The string copies the
  // view before the temporary it points into is gone.
  std::string key(trimSpacesAndTabsLinearTemplates(withoutPlaceholders(line)));
  // A line made only of placeholders leaves an empty key, which find would report in any
  // description, and the template would never be added. The unstripped line is searched for
  // instead.
  if (key.empty()) key = line;
  if (description.find(key) != std::string_view::npos) return std::string(description);
  std::string trimmed(text::trimWhitespaceAndNewlines(description));
  if (trimmed.empty()) return body;
  return body + "\n\n" + trimmed;
}

JSONValue::Object ClaudeAPI::templatedIssueSchema() {
  JSONValue::Object schema;
  schema["type"] = "object";
  JSONValue::Array kinds;
  // The allowed values come from the same list and spelling that issueKindFromString uses, so an
  // answer within the schema can be read back.
  for (IssueKind kind : allIssueKinds) kinds.emplace_back(toString(kind));
  schema["properties"] = JSONValue::object(
      {{"title", JSONValue::object({{"type", "string"}})},
       {"description", JSONValue::object({{"type", "string"}})},
       {"priority", JSONValue::object({{"type", "integer"}})},
       {"kind", JSONValue::object({{"type", "string"}, {"enum", JSONValue(std::move(kinds))}})}});
  // Lists the same names as the properties above; a property added there is optional until it is
  // named here too.
  schema["required"] = JSONValue::array({"title", "description", "priority", "kind"});
  schema["additionalProperties"] = false;
  return schema;
}

std::string ClaudeAPI::templateGuide(const std::optional<LinearTemplate>& bug,
                                     const std::optional<LinearTemplate>& feature) {
  std::string out =
      "kind: \"bug\" when something that should work doesn't (errors, wrong data, sync failures, "
      "crashes); \"feature\" when someone asks for something the product doesn't do yet; "
      "\"other\" for anything else (questions, tasks, requests).";
  // Begins in mid-sentence, since section puts the quoted template name right before it. It asks
  // for a title without the prefix because LinearTemplates::title adds that.
  static constexpr std::string_view paragraph =
      "template exactly: keep every heading and its order, put what the message says under each, "
      "and replace each <placeholder> with the value from the message or image. When the value "
      "isn't there, leave the <placeholder> as it is so the reporter fills it in; never guess. "
      "Steps to replicate: numbered, only if they can be inferred, else leave the placeholder. "
      "This replaces the sections asked for above; don't add others. Write the title without the "
      "template's prefix. The template:";
  auto section = [&](const std::optional<LinearTemplate>& templ, IssueKind kind) {
    // A missing template or one without a body adds no section, so the kind definitions above
    // stand alone.
    if (!templ || templ->description.empty()) return;
    out += "\n\nWhen kind is \"";
    out += toString(kind);
    out += "\", the description must follow the team's \"";
    out += templ->name;
    out += "\" ";
    out += paragraph;
    out += "\n";
    out += templ->description;
  };
  section(bug, IssueKind::bug);
  section(feature, IssueKind::feature);
  return out;
}

}  // namespace kelvo
