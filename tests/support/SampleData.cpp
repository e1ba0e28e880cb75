/*
 * Turns a JSON description into stores on disk. The small readers at the top check one field each
 * and throw through bad() on a wrong shape, so the fill code below them handles values that
 * already have the right type. fillSampleData makes the folder, then writes screenshots, clips and
 * snippets in that order, checking each item just before it is stored. An error part way therefore
 * leaves the earlier items in place. The built-in description goes through the same checks as one
 * passed in by a caller.
 */
#include "support/SampleData.h"

#include <vector>

#include "Clips.h"
#include "Platform/Calendar.h"
#include "Platform/Files.h"
#include "Platform/Text.h"
#include "Snippets.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"

namespace kelvo::test {
namespace {

// Being noreturn, it lets the readers dereference a value right after their check without another
// branch.
[[noreturn]] void bad(const std::string& what) {
  throw SampleDataError("sample data: " + what);
}

// Returns a reference into the description, which must outlive its use. A missing key gives the
// shared static empty array, so callers can loop without telling "absent" from "empty"; a value of
// another type throws.
const JSONValue::Array& listOf(const JSONValue& description, std::string_view key) {
  static const JSONValue::Array empty;
  const JSONValue* v = description[key];
  if (!v) return empty;
  if (!v->arrayValue()) bad(std::string(key) + " must be an array");
  return *v->arrayValue();
}

// A missing key and a value of the wrong type end in the same error, which names the key.
std::string requiredText(const JSONValue& item, std::string_view key) {
  const JSONValue* v = item[key];
  if (!v || !v->stringValue()) bad(std::string(key) + " must be a string");
  return *v->stringValue();
}

// Only a missing key gives nullopt. A present value that is not a string throws, so a mistyped
// field is reported and not silently dropped.
std::optional<std::string> optionalText(const JSONValue& item, std::string_view key) {
  const JSONValue* v = item[key];
  if (!v) return std::nullopt;
  if (!v->stringValue()) bad(std::string(key) + " must be a string");
  return *v->stringValue();
}

// A missing key counts as false; a number or a string such as "true" throws.
bool flag(const JSONValue& item, std::string_view key) {
  const JSONValue* v = item[key];
  if (!v) return false;
  if (!v->boolValue()) bad(std::string(key) + " must be true or false");
  return *v->boolValue();
}

// The error carries both the key and the text that failed to parse, since one description holds
// many times.
Date moment(const JSONValue& item, std::string_view key) {
  auto text = requiredText(item, key);
  auto date = calendar::parseISO8601(text);
  if (!date) bad(std::string(key) + " must be an ISO 8601 time with a zone: " + text);
  return *date;
}

// Fixed times, so that a run shows the same folder every time.
JSONValue shot(const char* name, const char* at, const char* app, const char* title,
               const char* text, std::initializer_list<JSONValue> tags = {},
               const char* client = nullptr) {
  // The keys here must match the ones fillSampleData reads, because nothing else ties the two
  // together.
  JSONValue::Object o;
  o.emplace("name", name);
  o.emplace("taken_at", at);
  o.emplace("app", app);
  o.emplace("title", title);
  o.emplace("text", text);
  // Empty tags and a null client leave their keys out, so these items also exercise the path for
  // missing optional fields.
  if (tags.size() > 0) o.emplace("tags", JSONValue::array(tags));
  if (client) o.emplace("client", client);
  return JSONValue(std::move(o));
}

}  // namespace

// The last two screenshots lie one minute apart on either side of midnight at +02:00: 23:59 on 1
// May and 00:00 on 2 May. In UTC both fall on 1 May, at 21:59 and 22:00, so a reader that groups
// by day shows which zone it uses. The third clip has no "kind" and the second snippet no
// "keyword", which covers the defaults.
JSONValue defaultSampleDescription() {
  return JSONValue::object({
      {"screenshots",
       JSONValue::array({
           shot("Invoice March.png", "2024-03-28T10:15:00+01:00", "Safari",
                "Invoice 2024-031 from Acme", "ACME GmbH Invoice 2024-031 Total due EUR 1,250.00",
                {"invoice", "finance"}, "Acme"),
           shot("Build failure.png", "2024-04-12T16:40:12+02:00", "Terminal", "Build failure",
                "error: undefined reference to `kelvo::ScreenshotStore::insert' collect2: ld "
                "returned 1 exit status",
                {"bug"}),
           shot("Call back.png", "2024-05-01T23:59:00+02:00", "Messages",
                "Call Anna back at +49 30 1234567", "Anna: please call me back about the invoice",
                {}, "Acme"),
           shot("Standup notes.png", "2024-05-02T00:00:00+02:00", "Notes", "Standup notes",
                "Standup: ship the bridge, review the invoice search, plan the demo"),
       })},
      {"clips", JSONValue::array({
                    JSONValue::object({{"text", "https://example.com/invoices/2024-031"},
                                       {"kind", "link"},
                                       {"source_app", "Safari"},
                                       {"copied_at", "2024-05-02T09:00:00+02:00"}}),
                    JSONValue::object({{"text", "git log --oneline | head"},
                                       {"kind", "code"},
                                       {"source_app", "Terminal"},
                                       {"copied_at", "2024-05-02T09:05:00+02:00"},
                                       {"pinned", true}}),
                    JSONValue::object({{"text", "Mail me at anna@example.com about the demo"},
                                       {"source_app", "Mail"},
                                       {"copied_at", "2024-05-02T09:10:00+02:00"}}),
                })},
      {"snippets", JSONValue::array({
                       JSONValue::object({{"name", "Wi-Fi"},
                                          {"keyword", ";wifi"},
                                          {"body", "Network: Office, password: {password}"},
                                          {"use_count", 3}}),
                       JSONValue::object({{"name", "Greeting"},
                                          {"body", "Hello {name}, thanks for {topic}! {date}"},
                                          {"use_count", 1}}),
                   })},
  });
}

void fillSampleData(const std::string& dataDir, const JSONValue& description) {
  if (!description.objectValue()) bad("the description must be a JSON object");
  // Mode 0700 keeps the folder to its owner.
  if (!files::makeDirectories(dataDir, 0700)) bad("cannot create " + dataDir);

  const auto& shots = listOf(description, "screenshots");
  // The store is opened only when there is an item for it, so a description without screenshots
  // does not open one here. The block also ends the store's life before the clip store is opened.
  if (!shots.empty()) {
    ScreenshotStore store(files::join(dataDir, "kelvo.sqlite"));
    for (const auto& item : shots) {
      std::string name = requiredText(item, "name");
      Date takenAt = moment(item, "taken_at");
      // The path is only composed, and the single "taken_at" moment serves for both time
      // arguments.
      ScreenshotRecord record(files::join(files::join(dataDir, "Screenshots"), name), name, takenAt,
                              takenAt);
      record.app = optionalText(item, "app");
      record.title = optionalText(item, "title");
      // Missing text becomes an empty string, while app, title, client and summary stay unset when
      // missing.
      record.ocrText = optionalText(item, "text").value_or("");
      record.client = optionalText(item, "client");
      record.summary = optionalText(item, "summary");
      record.sensitive = flag(item, "sensitive");
      // Read by hand and not through listOf because each element needs its own type check too.
      if (const JSONValue* tags = item["tags"]) {
        if (!tags->arrayValue()) bad("tags must be an array");
        for (const auto& tag : *tags->arrayValue()) {
          if (!tag.stringValue()) bad("a tag must be a string");
          record.tags.push_back(*tag.stringValue());
        }
      }
      store.insert(record);
    }
  }

  // Both lists are fetched before the store is opened, so a "clips" or "snippets" value that is
  // not an array throws first.
  const auto& clips = listOf(description, "clips");
  const auto& snippets = listOf(description, "snippets");
  if (clips.empty() && snippets.empty()) return;
  ClipStore store(files::join(dataDir, "clipboard.sqlite"));
  for (const auto& item : clips) {
    std::string text = requiredText(item, "text");
    // A clip without a kind is looked up as "text". An unknown name throws before anything of this
    // clip is added.
    auto kindName = optionalText(item, "kind").value_or("text");
    auto kind = clipKindFromString(kindName);
    if (!kind) bad("unknown clip kind " + kindName);
    // Without a title, the start of the text serves, cut at 60 graphemes and not bytes so that no
    // character is split.
    std::string title =
        optionalText(item, "title").value_or(std::string(text::graphemePrefix(text, 60)));
    std::vector<ClipContent> contents{{"public.utf8-plain-text", text}};
    // The arguments are evaluated before the call, so a bad "copied_at" throws without adding this
    // clip.
    auto added = store.add(contents, *kind, title, text, optionalText(item, "source_app"),
                           std::nullopt, 0, 0, std::nullopt, moment(item, "copied_at"));
    // Pinning is a second step because it needs the id that add returned.
    if (flag(item, "pinned")) store.setPinned(added.id, true);
  }
  for (const auto& item : snippets) {
    Snippet snippet;
    snippet.name = requiredText(item, "name");
    snippet.keyword = optionalText(item, "keyword");
    snippet.body = requiredText(item, "body");
    // The snippet is saved first, as the id it returns is what the uses below are counted against.
    std::int64_t id = store.save(snippet);
    std::int64_t uses = 0;
    if (const JSONValue* n = item["use_count"]) {
      auto count = n->intValue();
      // The count becomes that many store calls, so the upper bound keeps a typing slip from
      // running for a long time.
      if (!count || *count < 0 || *count > 1000) bad("use_count must be 0...1000");
      uses = *count;
    }
    // Uses are recorded one by one through the store's own call: a "use_count" of 3 makes three
    // calls, and a missing one makes none.
    for (std::int64_t i = 0; i < uses; ++i) store.markSnippetUsed(id);
  }
}

}  // namespace kelvo::test
