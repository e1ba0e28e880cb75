// What turns a screenshot file written by today's store back into an earlier layout, for tests
// of how today's store opens such files.
#pragma once

#include <string>

namespace kelvo::test {

// The layout from before the indexes read the rows: each full-text index keeps a copy of the
// text. `shown`: false for the release before the shown index and its columns; `autoincrement`:
// false for the rare file whose table an earlier release made without it.
inline std::string earlierScreenshotLayout(bool shown = true, bool autoincrement = true) {
  return std::string("CREATE TABLE screenshots(id INTEGER PRIMARY KEY") +
         (autoincrement ? " AUTOINCREMENT" : "") +
         ", path TEXT NOT NULL UNIQUE, inode INTEGER NOT NULL DEFAULT 0, original_name TEXT NOT "
         "NULL, created_at REAL NOT NULL, indexed_at REAL NOT NULL, app TEXT, bundle_id TEXT, "
         "window_title TEXT, url TEXT, ocr_text TEXT NOT NULL DEFAULT '', title TEXT, tags TEXT "
         "NOT NULL DEFAULT '', client TEXT, summary TEXT, sensitive INTEGER NOT NULL DEFAULT 0, "
         "file_size INTEGER NOT NULL DEFAULT 0, width INTEGER NOT NULL DEFAULT 0, height INTEGER "
         "NOT NULL DEFAULT 0, thumb_path TEXT, name_source TEXT NOT NULL DEFAULT 'original', "
         "ai_status TEXT NOT NULL DEFAULT 'processing', project_id TEXT, caption TEXT" +
         (shown ? ", shown_app TEXT, shown_client TEXT" : "") +
         ");"
         "CREATE INDEX idx_created ON screenshots(created_at DESC);"
         "CREATE INDEX idx_inode ON screenshots(inode);"
         "CREATE INDEX idx_status ON screenshots(ai_status);"
         "CREATE INDEX idx_client ON screenshots(client);"
         "CREATE INDEX idx_project ON screenshots(project_id);"
         "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
         "CREATE VIRTUAL TABLE screenshots_fts USING fts5(name, title, tags, client, summary, "
         "app, url, ocr_text, tokenize = 'unicode61 remove_diacritics 2');" +
         (shown ? "CREATE VIRTUAL TABLE screenshots_shown_fts USING fts5(name, title, tags, "
                  "client, summary, app, ocr_text, tokenize = 'unicode61 remove_diacritics 2');"
                : "");
}

// Indexes that read the rows, with a stored index of every row and no list of the rows kept
// apart (a layout no release wrote, but one a development build left).
inline constexpr const char* storedIndexOfEveryRow =
    "DELETE FROM meta WHERE key = 'stored_apart'; DELETE FROM screenshots_stored_apart;"
    "DROP VIEW screenshots_indexed; CREATE VIEW screenshots_indexed AS SELECT id, "
    "substr(path, length(rtrim(path, replace(path, '/', ''))) + 1) AS name, title, "
    "replace(tags, ',', ' ') AS tags, client, CASE WHEN summary IS NULL THEN "
    "coalesce(caption, '') WHEN caption IS NULL THEN summary ELSE summary || char(10) || "
    "caption END AS summary, app, url, ocr_text FROM screenshots;"
    "INSERT INTO screenshots_fts(screenshots_fts) VALUES('rebuild');";

}  // namespace kelvo::test
