// What turns a memory file written by today's store back into an earlier release's, for tests
// of how today's store opens such files.
#pragma once

namespace kelvo::test {

// The release before the shown columns: the items keep only their stored texts.
inline constexpr const char* dropMemoryShownColumns =
    "ALTER TABLE items DROP COLUMN shown_title; ALTER TABLE items DROP COLUMN shown_body; "
    "ALTER TABLE items DROP COLUMN shown_app;";
// The first layout: no shown columns, no shown index, no model index and no named values.
inline constexpr const char* firstMemoryLayout =
    "ALTER TABLE items DROP COLUMN shown_title; ALTER TABLE items DROP COLUMN shown_body; "
    "ALTER TABLE items DROP COLUMN shown_app; DROP TABLE items_shown_fts; DROP INDEX "
    "idx_items_model; DELETE FROM state;";

}  // namespace kelvo::test
