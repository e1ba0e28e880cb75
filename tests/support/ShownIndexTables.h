// The table a shown-index test rebuilds, and the pass that makes its rows, shared by the tests
// of the shown index and of the upkeep engine that runs its rebuild.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ShownIndex.h"

namespace kelvo {

// A table of `rows` rows and a key-value table, with nothing made yet.
inline std::unique_ptr<sqlite::Connection> shownIndexTestTables(const std::string& path, int rows) {
  auto db = sqlite::Connection::openStore(path);
  db->exec(
      "CREATE TABLE things(id INTEGER PRIMARY KEY, text TEXT, made TEXT);"
      "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT);");
  for (int i = 1; i <= rows; ++i) {
    sqlite::Statement st(*db, "INSERT INTO things(id, text) VALUES(?, ?)");
    st.bindInt64(1, i * 3).bindText(2, "row " + std::to_string(i));
    st.step();
  }
  return db;
}

inline shownindex::Pass shownIndexTestPass(sqlite::Connection& db, std::vector<std::int64_t>& made,
                                           std::chrono::milliseconds each) {
  return {"things", [&db, &made, each](std::int64_t id) {
            std::this_thread::sleep_for(each);
            sqlite::Statement st(db, "UPDATE things SET made = 'yes' WHERE id = ?");
            st.bindInt64(1, id);
            st.step();
            made.push_back(id);
          }};
}

}  // namespace kelvo
