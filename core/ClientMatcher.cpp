/*
 * Decides which client a set of texts is about, and converts clients to and from JSON and an
 * editable text. Matching joins the texts and prepares them in two forms, one run of letters,
 * marks and numbers and one list of words between spaces; each client's keywords are then counted
 * against one or the other, depending on their length. The editable text carries no ids, so
 * clients that pass through `format` and `parse` come back with new ones.
 */
#include "ClientMatcher.h"

#include <set>
#include <string_view>

#include "Assist/AssistText.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "TitleCleaner.h"

namespace kelvo {
namespace {

// The words joined by single spaces, with one space before and after: " q3 plan draft ".
std::string spaced(const std::vector<std::string>& words) {
  // The outer spaces turn a substring search into a whole-word search: " art " is not found in "
  // party plan ".
  std::string out = " ";
  for (const std::string& word : words) out.append(word).append(" ");
  return out;
}

// User-perceived characters, counted cheaply for the common ASCII keyword.
std::size_t characterCount(std::string_view text) {
  for (unsigned char c : text) {
    // One byte outside ASCII sends the whole text to the slower count, since bytes and characters
    // then differ: "é" is at least two bytes but one character.
    if (c >= 0x80) return text::graphemeCount(text);
  }
  return text.size();
}

}  // namespace

std::vector<std::string> Client::allKeywords() const {
  std::vector<std::string> out;
  auto add = [&](std::string_view word) {
    std::string_view trimmed = text::trimSpacesAndTabs(word);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  };
  add(name);
  for (const std::string& keyword : keywords) add(keyword);
  return out;
}

std::string toJSON(const Client& client) {
  recordjson::Out out = recordjson::Out::object();
  out["id"] = client.id.text();
  out["name"] = client.name;
  out["keywords"] = client.keywords;
  return recordjson::encode(out);
}

ClientDecoded clientFromJSON(std::string_view json) {
  using namespace recordjson;
  // The client is filled in locally and handed out after its last keyword has been read, so an
  // error late in the array leaves no half-read client behind.
  auto decoded = decode<Client>(json, Options{}, [](const In& value) {
    requireObject(value);
    Client client;
    std::string id = readString(required(value, "id"));
    auto parsed = uuid::Uuid::parse(id);
    if (!parsed)
      throw DecodeError(ErrorKind::dataCorrupted,
                        "Attempted to decode UUID from invalid UUID string.");
    client.id = *parsed;
    client.name = readString(required(value, "name"));
    for (const In& keyword : requireArray(required(value, "keywords"))) {
      client.keywords.push_back(readString(keyword));
    }
    return client;
  });
  if (decoded) return {std::move(decoded.value), std::nullopt};
  return {std::nullopt, std::string(decoded.error->what())};
}

namespace ClientMatcher {

std::string squash(std::string_view input) {
  const std::string lower = text::lowercased(input);
  std::string out;
  out.reserve(lower.size());
  std::size_t offset = 0;
  while (offset < lower.size()) {
    const std::size_t start = offset;
    const char32_t c = text::nextCodePoint(lower, offset);
    // Copies the character's bytes as a range, so one that takes several bytes stays whole.
    if (text::isLetterMarkOrNumber(c)) out.append(lower, start, offset - start);
  }
  return out;
}

std::vector<std::string> words(std::string_view text) {
  return TitleCleaner::words(text);
}

std::optional<Client> match(const std::vector<Client>& clients,
                            const std::vector<std::string>& texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The line feed keeps the last word of one text apart from the first word of the next in the
    // whole-word search; `squash` drops it.
    if (i > 0) joined += '\n';
    joined += texts[i];
  }
  const std::string squashed = squash(joined);
  if (squashed.empty()) return std::nullopt;
  const std::string wordText = spaced(words(joined));

  const Client* best = nullptr;
  int bestHits = 0;
  for (const Client& client : clients) {
    int hits = 0;
    // Keyed by squashed form and started afresh for each client: "ACME" and "Acme." count as one
    // hit, so spelling variants cannot raise a client's score.
    std::set<std::string> seen;
    for (const std::string& keyword : client.allKeywords()) {
      std::string key = squash(keyword);
      if (key.empty() || !seen.insert(key).second) continue;
      // The length is that of the squashed key, but a short keyword is searched by its own words:
      // "A&B" has the key "ab" and is looked up as " a b ". Searching for "ab" in the squashed
      // text would also hit "about".
      const bool found = characterCount(key) < 4
                             ? wordText.find(spaced(words(keyword))) != std::string::npos
                             : squashed.find(key) != std::string::npos;
      if (found) ++hits;
    }
    // The strict comparison leaves a tie with the earlier client, so the order of `clients`
    // matters.
    if (hits > 0 && hits > bestHits) {
      best = &client;
      bestHits = hits;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::vector<Client> parse(std::string_view text) {
  std::vector<Client> clients;
  for (std::string_view line : AssistText::lines(text)) {
    if (line.empty()) continue;
    // At most two parts around the first ":", the empty ones dropped before trimming.
    std::vector<std::string_view> parts;
    // Later colons belong to the keywords: "Acme: a:b" gives the keyword "a:b".
    const std::size_t colon = line.find(':');
    for (std::string_view part :
         {line.substr(0, colon),
          colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1)}) {
      // The empty test comes before trimming: ": acme" loses its empty first part and names a
      // client "acme", while " : acme" keeps a blank first part and is skipped below.
      if (!part.empty()) parts.push_back(text::trimSpacesAndTabs(part));
    }
    if (parts.empty() || parts[0].empty()) continue;
    Client client{uuid::Uuid::random(), std::string(parts[0]), {}};
    if (parts.size() > 1) {
      std::string_view rest = parts[1];
      for (std::size_t start = 0;;) {
        const std::size_t comma = rest.find(',', start);
        // Without a further comma the length is huge and `substr` cuts it to the rest of the text.
        // Empty pieces are dropped, so "a,,b" gives "a" and "b".
        std::string_view piece = text::trimSpacesAndTabs(rest.substr(start, comma - start));
        if (!piece.empty()) client.keywords.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
    clients.push_back(std::move(client));
  }
  return clients;
}

std::string format(const std::vector<Client>& clients) {
  std::string out;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (i > 0) out += '\n';
    out += clients[i].name;
    if (clients[i].keywords.empty()) continue;
    out += ": ";
    for (std::size_t k = 0; k < clients[i].keywords.size(); ++k) {
      if (k > 0) out += ", ";
      out += clients[i].keywords[k];
    }
  }
  return out;
}

}  // namespace ClientMatcher
}  // namespace kelvo
