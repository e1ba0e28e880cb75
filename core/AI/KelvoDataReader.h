// KelvoDataReader: kelvo-mcp's read-only view of the data folder's two databases, the
// screenshot index "kelvo.sqlite" and the clipboard database "clipboard.sqlite".
//
// It never creates, migrates or writes a database: each file is opened read-only on the
// first query that finds it, and the connection is kept for later queries. A missing or
// unreadable database yields no rows. All three queries may be called from any thread; one
// lock serialises them, held for the whole of each query.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvo {

namespace sqlite {
class Connection;
}

class KelvoDataReader {
 public:
  struct Shot {
    std::int64_t id = 0;
    std::string path;
    std::string title;     // the stored title, else the file name of `path`
    double createdAt = 0;  // seconds since 1970
    std::optional<std::string> app;
    std::optional<std::string> client;
    std::vector<std::string> tags;
    std::optional<std::string> summary;
    std::string text;  // the recognised text
    bool sensitive = false;
    bool operator==(const Shot&) const = default;
  };

  struct Clip {
    std::int64_t id = 0;
    std::string kind = "text";
    std::string title;
    std::string text;
    std::optional<std::string> sourceApp;
    double lastUsedAt = 0;  // seconds since 1970
    bool pinned = false;
    bool operator==(const Clip&) const = default;
  };

  struct SnippetRow {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> keyword;
    std::string body;
    std::vector<std::string> fields;  // the user placeholders of `body`, in order
    bool operator==(const SnippetRow&) const = default;
  };

  // One statement as it will be prepared: the SQL text and its parameters, numbered from 1
  // in list order. Texts are bound as text, doubles as doubles.
  using Parameter = std::variant<std::string, double>;
  struct Statement {
    std::string sql;
    std::vector<Parameter> parameters;
    bool operator==(const Statement&) const = default;
  };

  // Nothing is opened or checked here.
  explicit KelvoDataReader(std::string dataDir);
  ~KelvoDataReader();
  KelvoDataReader(const KelvoDataReader&) = delete;
  KelvoDataReader& operator=(const KelvoDataReader&) = delete;

  std::string screenshotsPath() const;
  std::string clipboardPath() const;

  // Screenshots, newest first; `from` inclusive, `to` exclusive (seconds since 1970); at
  // most `limit` clamped to 1...100 rows.
  std::vector<Shot> searchScreenshots(const std::string& text, std::optional<double> from,
                                      std::optional<double> to,
                                      const std::optional<std::string>& app,
                                      const std::optional<std::string>& client, int limit);
  // Clips by last use, newest first; at most `limit` clamped to 1...100.
  std::vector<Clip> recentClips(int limit, const std::string& text);
  // Snippets whose name, keyword or body contains `matching` (blanks and tabs trimmed);
  // most used first, at most 200.
  std::vector<SnippetRow> snippets(const std::string& matching);

  // The statements the three queries prepare; pure, exposed for tests.
  static Statement screenshotStatement(const std::string& text, std::optional<double> from,
                                       std::optional<double> to,
                                       const std::optional<std::string>& app,
                                       const std::optional<std::string>& client, int limit);
  static Statement clipStatement(int limit, const std::string& text);
  static Statement snippetStatement(const std::string& matching);

 private:
  sqlite::Connection* open(std::unique_ptr<sqlite::Connection>& cached, const std::string& path);

  const std::string dataDir_;
  std::mutex lock_;
  std::unique_ptr<sqlite::Connection> shotsDB_;
  std::unique_ptr<sqlite::Connection> clipsDB_;
};

}  // namespace kelvo
