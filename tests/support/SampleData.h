// A sample data folder: screenshots, clips and snippets written through the real stores
// (ScreenshotStore into "kelvo.sqlite", ClipStore into "clipboard.sqlite"), from a short
// JSON description, so that kelvo-mcp has something real to read.
//
// The description is an object with three optional arrays:
//   "screenshots": {"name", "taken_at" (ISO 8601 with zone), "app", "title", "text",
//                   "client", "tags" [..], "summary", "sensitive"}
//   "clips":       {"text", "title", "kind", "source_app", "copied_at", "pinned"}
//   "snippets":    {"name", "keyword", "body", "use_count"}
// Only "name"/"text"/"body" and the times are required. Screenshot paths are
// "<data folder>/Screenshots/<name>"; no image file is written.
#pragma once

#include <stdexcept>
#include <string>

#include "AI/JSONValue.h"

namespace kelvo::test {

struct SampleDataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A small built-in folder: a few screenshots (one with a phone number in its title),
// clips and snippets.
JSONValue defaultSampleDescription();

// Fills `dataDir` (created when missing) from `description`. Throws SampleDataError when
// the description does not have the shape above, or the stores' own errors.
void fillSampleData(const std::string& dataDir, const JSONValue& description);

}  // namespace kelvo::test
