// What turns a screenshot file written by today's store back into an earlier layout, for tests
// of how today's store opens such files.
#pragma once

namespace kelvo::test {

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
