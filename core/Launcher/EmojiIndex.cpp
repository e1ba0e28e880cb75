/*
 * Builds a searchable list of emoji, country flags and symbols from ICU's Unicode data and ranks
 * its entries against typed words. On first use index() runs addEmoji(), addFlags() and
 * addSymbols() in that order over one Builder, which drops a character it already holds, so the
 * earlier group keeps it. Names, aliases and queries pass through words(), and search() relies on
 * that shared folding to compare words byte by byte. The finished list stays constant; its order
 * serves an empty query and its parallel name keys break ties.
 */
#include "Launcher/EmojiIndex.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "Platform/Text.h"
#include "Platform/TextFold.h"

namespace kelvo {
namespace {

using Group = EmojiEntry::Group;

// Asks for the emoji look of a character that is drawn as text by default. It takes part in string
// equality, so the same symbol with and without it counts as two keys; aliasesOf() and
// addSymbols() therefore try both forms.
constexpr std::string_view kVariationSelector16 = "\uFE0F";

// Everyday words for common characters: nicknames, chat words, the key's name on the
// keyboard, the typographer's name.
const std::vector<std::pair<std::string, std::vector<std::string>>>& aliasTable() {
  // A character should have one row, because the lookup map keeps the first row for a key and
  // ignores later ones. Phrases are split into words when entries are built, so "thumbs up" helps
  // a search for either word.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"\U0001F602", {"lol", "laugh", "haha", "joy", "crying laughing"}},   // 😂
      {"\U0001F923", {"rofl", "lmao", "rolling laughing"}},                 // 🤣
      {"\U0001F60A", {"smile", "happy", "blush"}},                          // 😊
      {"\U0001F60D", {"heart eyes", "crush", "love eyes"}},                 // 😍
      {"\U0001F970", {"adore", "in love", "hearts"}},                       // 🥰
      {"\U0001F618", {"kiss", "mwah", "xoxo"}},                             // 😘
      {"\U0001F609", {"wink", "jk"}},                                       // 😉
      {"\U0001F60E", {"cool", "sunglasses", "chill"}},                      // 😎
      {"\U0001F914", {"think", "thinking", "hmm", "wonder"}},               // 🤔
      {"\U0001F644", {"eye roll", "whatever", "annoyed"}},                  // 🙄
      {"\U0001F605", {"phew", "nervous", "sweat smile"}},                   // 😅
      {"\U0001F62D", {"sob", "crying", "bawling"}},                         // 😭
      {"\U0001F622", {"sad", "tear", "cry"}},                               // 😢
      {"\U0001F621", {"angry", "mad", "rage"}},                             // 😡
      {"\U0001F631", {"scream", "shock", "omg"}},                           // 😱
      {"\U0001F973", {"party", "celebrate", "birthday"}},                   // 🥳
      {"\U0001F64F", {"thanks", "thank you", "please", "pray"}},            // 🙏
      {"\U0001F44D", {"thumbs up", "+1", "yes", "ok", "like", "approve"}},  // 👍
      {"\U0001F44E", {"thumbs down", "-1", "no", "dislike"}},               // 👎
      {"\U0001F44F", {"clap", "applause", "bravo"}},                        // 👏
      {"\U0001F64C", {"hooray", "praise", "raised hands"}},                 // 🙌
      {"\U0001F44B", {"wave", "hi", "hello", "bye"}},                       // 👋
      {"\U0001F4AA", {"strong", "flex", "muscle"}},                         // 💪
      {"\U0001F91D", {"deal", "handshake", "agreement"}},                   // 🤝
      {"\U0001F440", {"look", "eyes", "watching"}},                         // 👀
      {"\U0001F525", {"fire", "lit", "hot"}},                               // 🔥
      {"\u2728", {"sparkles", "magic", "shiny"}},                           // ✨
      {"\U0001F389", {"tada", "party", "congrats", "celebrate"}},           // 🎉
      {"\u2764\uFE0F", {"heart", "love", "red heart"}},                     // ❤
      {"\U0001F4AF", {"100", "hundred", "perfect"}},                        // 💯
      {"\u2705", {"check", "done", "yes", "tick"}},                         // ✅
      {"\u274C", {"no", "wrong", "cross", "x"}},                            // ❌
      {"\u26A0\uFE0F", {"warning", "caution", "alert"}},                    // ⚠
      {"\U0001F680", {"launch", "ship", "rocket"}},                         // 🚀
      {"\U0001F4A1", {"idea", "bulb", "tip"}},                              // 💡
      {"\U0001F937", {"shrug", "dunno", "idk"}},                            // 🤷
      {"\U0001F926", {"facepalm", "doh"}},                                  // 🤦
      {"\U0001F634", {"sleep", "tired", "zzz"}},                            // 😴
      {"\U0001F92F", {"mind blown", "exploding head"}},                     // 🤯
      {"\U0001FAE1", {"salute", "yes sir", "on it"}},                       // 🫡
      {"\U0001F648", {"see no evil", "oops", "monkey"}},                    // 🙈
      {"\U0001F4A9", {"poop", "crap"}},                                     // 💩
      {"\U0001F47B", {"ghost", "boo", "spooky"}},                           // 👻
      {"\U0001F916", {"robot", "bot", "ai"}},                               // 🤖
      {"\u2615", {"coffee", "tea", "break"}},                               // ☕
      {"\U0001F37A", {"beer", "cheers", "pub"}},                            // 🍺
      {"\U0001F355", {"pizza", "food"}},                                    // 🍕
      {"\U0001F41B", {"bug", "debug", "insect"}},                           // 🐛
      {"\U0001F9E0", {"brain", "smart", "think"}},                          // 🧠
      {"\u23F0", {"alarm", "clock", "wake up"}},                            // ⏰
      {"\U0001F4CC", {"pin", "pinned"}},                                    // 📌
      {"\U0001F4CE", {"attachment", "clip", "paperclip"}},                  // 📎
      {"\U0001F512", {"locked", "secure", "private"}},                      // 🔒
      {"\U0001F511", {"key", "password"}},                                  // 🔑
      {"\U0001F4B0", {"money", "cash", "rich"}},                            // 💰
      {"\U0001F4C8", {"growth", "chart up", "stonks"}},                     // 📈
      {"\U0001F4C9", {"decline", "chart down", "loss"}},                    // 📉
      {"\U0001F3E0", {"home", "house"}},                                    // 🏠
      {"\U0001F334", {"palm", "vacation", "tropical"}},                     // 🌴
      {"\U0001F30A", {"wave", "ocean", "beach"}},                           // 🌊
      {"\u2600\uFE0F", {"sun", "sunny", "weather"}},                        // ☀
      {"\U0001F327\uFE0F", {"rain", "rainy", "weather"}},                   // 🌧
      {"\u2744\uFE0F", {"snow", "cold", "winter"}},                         // ❄
      {"\U0001F382", {"cake", "birthday"}},                                 // 🎂
      {"\U0001F381", {"gift", "present"}},                                  // 🎁
      {"\U0001F62C", {"yikes", "awkward", "grimace"}},                      // 😬
      {"\U0001FAE0", {"melting", "embarrassed"}},                           // 🫠
      {"\U0001F972", {"happy tears", "bittersweet"}},                       // 🥲
      {"\U0001F610", {"meh", "neutral", "blank"}},                          // 😐
      {"\u2318", {"command", "cmd"}},                                       // ⌘
      {"\u2325", {"option", "alt", "opt"}},                                 // ⌥
      {"\u21E7", {"shift"}},                                                // ⇧
      {"\u2303", {"control", "ctrl"}},                                      // ⌃
      {"\u238B", {"escape", "esc"}},                                        // ⎋
      {"\u23CE", {"return", "enter"}},                                      // ⏎
      {"\u232B", {"delete", "backspace"}},                                  // ⌫
      {"\u2326", {"forward delete", "del"}},                                // ⌦
      {"\u21E5", {"tab"}},                                                  // ⇥
      {"\u21EA", {"caps lock", "caps"}},                                    // ⇪
      {"\u2192", {"right arrow", "arrow"}},                                 // →
      {"\u2190", {"left arrow", "arrow"}},                                  // ←
      {"\u2191", {"up arrow", "arrow"}},                                    // ↑
      {"\u2193", {"down arrow", "arrow"}},                                  // ↓
      {"\u2022", {"bullet", "dot"}},                                        // •
      {"\u2026", {"ellipsis", "dots"}},                                     // …
      {"\u2014", {"em dash", "dash"}},                                      // —
      {"\u2013", {"en dash", "dash"}},                                      // –
      {"\u00B0", {"degree", "degrees"}},                                    // °
      {"\u00D7", {"times", "multiply"}},                                    // ×
      {"\u00F7", {"divide", "division"}},                                   // ÷
      {"\u00B1", {"plus minus"}},                                           // ±
      {"\u2248", {"approximately", "about"}},                               // ≈
      {"\u2260", {"not equal"}},                                            // ≠
      {"\u2264", {"less or equal"}},                                        // ≤
      {"\u2265", {"greater or equal"}},                                     // ≥
      {"\u221E", {"infinity"}},                                             // ∞
      {"\u221A", {"square root", "root"}},                                  // √
      {"\u2122", {"trademark", "tm"}},                                      // ™
      {"\u00A9", {"copyright"}},                                            // ©
      {"\u00AE", {"registered"}},                                           // ®
      {"\u20AC", {"euro"}},                                                 // €
      {"\u00A3", {"pound", "gbp"}},                                         // £
      {"\u00A5", {"yen"}},                                                  // ¥
      {"\u20BF", {"bitcoin", "btc"}},                                       // ₿
      {"\u2713", {"check", "tick"}},                                        // ✓
      {"\u2717", {"cross", "ballot x"}},                                    // ✗
      {"\u2605", {"star", "favorite"}},                                     // ★
      {"\u2606", {"star", "outline star"}},                                 // ☆
      {"\u2665", {"heart"}},                                                // ♥
      {"\u00B6", {"pilcrow", "paragraph"}},                                 // ¶
      {"\u00A7", {"section"}},                                              // §
      {"\u2020", {"dagger"}},                                               // †
      {"\u2030", {"per mille"}},                                            // ‰
      {"\u00BD", {"half"}},                                                 // ½
      {"\u00BC", {"quarter"}},                                              // ¼
      {"\u00BE", {"three quarters"}},                                       // ¾
      {"\u201C", {"left double quote", "quote"}},                           // “
      {"\u201D", {"right double quote", "quote"}},                          // ”
      {"\u2018", {"left single quote"}},                                    // ‘
      {"\u2019", {"right single quote", "apostrophe"}},                     // ’
      {"\u00AB", {"guillemet", "left angle quote"}},                        // «
      {"\u00BB", {"guillemet", "right angle quote"}},                       // »
      {"\uF8FF", {"apple", "apple logo"}},                                  // private use
  };
  return table;
}

// Nothing is returned for a code point without a Unicode name, for which ICU reports length 0,
// such as the unassigned U+03A2 in the Greek range. A name too long for the buffer is an ICU
// failure and is dropped as well, not cut short.
std::optional<std::string> characterName(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  char buffer[256];
  int32_t length = u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, buffer,
                              static_cast<int32_t>(sizeof buffer), &status);
  if (U_FAILURE(status) || length <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool isScalar(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

std::string utf8(char32_t c) {
  std::string out;
  text::appendUTF8(out, c);
  return out;
}

std::string withoutSelectors(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = text.find(kVariationSelector16, at);
    if (next == std::string_view::npos) next = text.size();
    out.append(text.substr(at, next - at));
    at = next == text.size() ? next : next + kVariationSelector16.size();
  }
  return out;
}

// Collects entries and remembers which characters they cover. The first add of a character wins
// and later ones are ignored without a sign, so callers must run in order of preference.
class Builder {
 public:
  std::vector<EmojiEntry> entries;

  void add(std::string character, std::string_view unicodeName, Group group) {
    if (!added_.insert(character).second) return;
    EmojiEntry entry;
    entry.name = EmojiIndex::titleCase(unicodeName);
    entry.group = group;
    // The name's words must come before the aliases, since search() gives a bonus to the entry
    // whose first word is the first term. Words repeated by an alias stay in twice and count
    // towards the length that search() takes points off for.
    entry.words = EmojiIndex::words(unicodeName);
    for (const std::string& phrase : aliasesOf(character)) {
      for (std::string& word : EmojiIndex::words(phrase)) entry.words.push_back(std::move(word));
    }
    entry.character = std::move(character);
    entries.push_back(std::move(entry));
  }

  // `region` must be upper-case ASCII letters, as the lowering below is plain arithmetic. For "FR"
  // and "France" the words are "flag", "france" and "fr", so the country or its code finds the
  // flag, and "flag" comes first to earn the first-word bonus.
  void addFlag(std::string flag, const std::string& region, const std::string& displayName) {
    if (!added_.insert(flag).second) return;
    EmojiEntry entry;
    entry.character = std::move(flag);
    entry.name = "Flag: " + displayName;
    entry.group = Group::flag;
    entry.words.push_back("flag");
    for (std::string& word : EmojiIndex::words(displayName)) entry.words.push_back(std::move(word));
    std::string code = region;
    for (char& c : code) c = static_cast<char>(c - 'A' + 'a');
    entry.words.push_back(std::move(code));
    entries.push_back(std::move(entry));
  }

  bool contains(const std::string& character) const { return added_.contains(character); }

 private:
  // The row keyed by the character, else by its form without selectors, else by that form
  // with one selector added.
  static const std::vector<std::string>& aliasesOf(const std::string& character) {
    static const std::map<std::string, const std::vector<std::string>*> byKey = [] {
      std::map<std::string, const std::vector<std::string>*> out;
      for (const auto& [key, phrases] : aliasTable()) out.emplace(key, &phrases);
      return out;
    }();
    static const std::vector<std::string> none;
    const std::string bare = withoutSelectors(character);
    // The trademark sign shows the need for this: addEmoji() stores it as U+2122 with a selector,
    // its row has U+2122 alone, and the second key finds it. An exact match comes first, so a row
    // written for one form is preferred.
    for (const std::string& key : {character, bare, bare + std::string(kVariationSelector16)}) {
      auto found = byKey.find(key);
      if (found != byKey.end()) return *found->second;
    }
    return none;
  }

  std::unordered_set<std::string> added_;
};

void addEmoji(Builder& builder) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x231A, 0x23FF}, {0x2600, 0x27BF}, {0x2B00, 0x2BFF}, {0x1F000, 0x1FAFF},
      {0x3030, 0x3299}, {0x00A9, 0x00AE}, {0x2122, 0x2199}};
  for (auto [first, last] : kRanges) {
    for (char32_t c = first; c <= last; ++c) {
      if (!isScalar(c) || !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI)) continue;
      // Regional indicators and skin tones carry the emoji property but are building blocks: the
      // first make flags in pairs, which addFlags() does, and the second change the emoji before
      // them.
      if ((c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x1F3FB && c <= 0x1F3FF)) continue;
      auto name = characterName(c);
      if (!name) continue;
      std::string character = utf8(c);
      // The heart U+2764 lacks default emoji presentation and gets the selector; the fire U+1F525
      // has it and stays a single code point. addSymbols() depends on this choice when it looks
      // for characters already added.
      if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION)) {
        character += kVariationSelector16;
      }
      builder.add(std::move(character), *name, Group::emoji);
    }
  }
}

void addFlags(Builder& builder) {
  const icu::Locale english("en_US");
  for (const char* const* region = icu::Locale::getISOCountries(); *region != nullptr; ++region) {
    std::string code = *region;
    if (code.size() != 2) continue;
    // Upper case is needed twice: the flag letters are computed from 'A' here, and addFlag()
    // lowers the code by the same arithmetic. The check after it drops a code with anything but
    // letters.
    for (char& c : code) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      continue;
    }
    icu::UnicodeString display;
    icu::Locale("", code.c_str()).getDisplayCountry(english, display);
    std::string name;
    display.toUTF8String(name);
    // ICU falls back to the code itself when it has no name for a region.
    if (name.empty() || name == code) continue;
    std::string flag;
    // A flag is two regional indicators, one per letter, counted from U+1F1E6 for 'A'. "FR" is 5
    // and 17 places on, giving U+1F1EB and U+1F1F7.
    for (char letter : code)
      text::appendUTF8(flag, U'\U0001F1E6' + static_cast<char32_t>(letter - 'A'));
    builder.addFlag(std::move(flag), code, name);
  }
}

// Categories that would show as blank or as nothing in a list. The scanned punctuation range
// includes line separators and text-direction controls, such as U+2028 and U+202E, which have
// names and so get past the name test.
bool isHiddenCategory(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

// Has to run after addEmoji(): their ranges overlap, for example at U+2600, and a character
// already held as an emoji is skipped, not listed again as a symbol.
void addSymbols(Builder& builder) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x00A1, 0x00BF}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x0391, 0x03C9}, {0x2010, 0x205E},
      {0x20A0, 0x20C0}, {0x2100, 0x214F}, {0x2150, 0x218B}, {0x2190, 0x21FF}, {0x2200, 0x22FF},
      {0x2300, 0x23FF}, {0x2460, 0x24FF}, {0x25A0, 0x25FF}, {0x2600, 0x26FF}, {0x2700, 0x27BF},
      {0x2070, 0x209C}, {0xF8FF, 0xF8FF}};
  for (auto [first, last] : kRanges) {
    for (char32_t c = first; c <= last; ++c) {
      if (!isScalar(c)) continue;
      // The private-use logo has no Unicode name; it is the one such character listed.
      if (c == 0xF8FF) {
        // Placed before the tests below because both the name lookup and the category test would
        // reject it. The title given here supplies "apple" and "logo", and the alias row adds its
        // own words.
        builder.add(utf8(c), "Apple Logo", Group::symbol);
        continue;
      }
      auto name = characterName(c);
      if (!name || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) ||
          isHiddenCategory(c)) {
        continue;
      }
      std::string character = utf8(c);
      // An emoji may be stored with the selector added, as the sun U+2600 is, so the bare form
      // alone would miss it and the sun would appear twice.
      if (builder.contains(character) ||
          builder.contains(character + std::string(kVariationSelector16))) {
        continue;
      }
      builder.add(std::move(character), *name, Group::symbol);
    }
  }
}

// The two lists run in step: nameKeys[i] belongs to entries[i], and neither may be reordered or
// filtered alone after index() has filled them.
struct Index {
  std::vector<EmojiEntry> entries;
  std::vector<std::string> nameKeys;  // NFC names, for the tie-break by code point
};

const Index& index() {
  // A function-local static is built once, on the first call, even when threads arrive together.
  // That first call pays for the whole Unicode scan, and references to its contents remain valid
  // until the program ends.
  static const Index built = [] {
    Builder builder;
    addEmoji(builder);
    addFlags(builder);
    addSymbols(builder);
    Index out;
    out.entries = std::move(builder.entries);
    out.nameKeys.reserve(out.entries.size());
    for (const EmojiEntry& entry : out.entries) out.nameKeys.push_back(text::nfc(entry.name));
    return out;
  }();
  return built;
}

// These are ASCII bytes, which do not occur inside a multi-byte UTF-8 character, so words() may
// scan bytes without cutting a character.
bool isWordSeparator(char c) {
  return c == ' ' || c == '-' || c == '_';
}

}  // namespace

std::string_view rawValue(EmojiEntry::Group group) {
  switch (group) {
    case Group::emoji:
      return "emoji";
    case Group::flag:
      return "flag";
    case Group::symbol:
      return "symbol";
  }
  return "emoji";
}

// Exact, case-sensitive inverse of rawValue(). A new group has to be added to this list as well as
// to the switch, or its text would read back as nothing.
std::optional<EmojiEntry::Group> emojiGroupFromRawValue(std::string_view raw) {
  for (Group group : {Group::emoji, Group::flag, Group::symbol}) {
    if (rawValue(group) == raw) return group;
  }
  return std::nullopt;
}

namespace EmojiIndex {

const std::vector<EmojiEntry>& all() {
  return index().entries;
}

const std::vector<std::pair<std::string, std::vector<std::string>>>& aliases() {
  return aliasTable();
}

// Folding case, accents and width on both sides lets a plain query match a decorated name. Empty
// pieces are dropped, so "-1" becomes "1" for alias and query alike, while "+1" keeps its sign.
std::vector<std::string> words(std::string_view text) {
  std::string folded = text::foldCaseDiacriticsAndWidth(text);
  std::string_view trimmed = text::trimWhitespaceAndNewlines(folded);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= trimmed.size(); ++i) {
    if (i == trimmed.size() || isWordSeparator(trimmed[i])) {
      if (i > start) out.emplace_back(trimmed.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string titleCase(std::string_view text) {
  std::string lower = text::lowercased(text);
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= lower.size(); ++i) {
    // Only spaces split here, unlike in words(): "E-MAIL SYMBOL" becomes "E-mail Symbol". Runs of
    // spaces shrink to one. The first user-perceived character is raised as a unit, so a letter
    // and its combining marks stay together.
    if (i < lower.size() && lower[i] != ' ') continue;
    if (i > start) {
      std::string_view piece(lower.data() + start, i - start);
      std::string_view first = text::graphemePrefix(piece, 1);
      if (!out.empty()) out.push_back(' ');
      out += text::uppercased(first);
      out.append(piece.substr(first.size()));
    }
    start = i + 1;
  }
  return out;
}

std::vector<EmojiEntry> search(std::string_view query, std::int64_t limit,
                               const std::set<EmojiEntry::Group>& groups) {
  // An empty group set means no results, not all groups. Refusing limits of 0 or below also
  // protects the conversion to an unsigned count further down, where -1 would turn into a huge
  // number.
  if (limit <= 0 || groups.empty()) return {};
  const Index& built = index();
  const std::vector<std::string> terms = words(query);
  const auto count = static_cast<std::size_t>(limit);
  std::vector<EmojiEntry> out;
  if (terms.empty()) {
    for (const EmojiEntry& entry : built.entries) {
      if (out.size() == count) break;
      if (groups.contains(entry.group)) out.push_back(entry);
    }
    return out;
  }
  struct Scored {
    std::int64_t score;
    std::size_t index;
  };
  std::vector<Scored> matches;
  for (std::size_t i = 0; i < built.entries.size(); ++i) {
    const EmojiEntry& entry = built.entries[i];
    if (!groups.contains(entry.group) || entry.words.empty()) continue;
    std::int64_t score = 0;
    bool matched = true;
    // Each term must match a word, or the entry is out: 3 for a whole word, 1 for a beginning.
    // "red he" scores 3 + 1 on the red heart, through the alias "red" and the start of "heavy".
    for (const std::string& term : terms) {
      if (std::find(entry.words.begin(), entry.words.end(), term) != entry.words.end()) {
        score += 3;
      } else if (std::any_of(entry.words.begin(), entry.words.end(),
                             [&](const std::string& word) { return word.starts_with(term); })) {
        score += 1;
      } else {
        matched = false;
        break;
      }
    }
    if (!matched) continue;
    if (entry.words.front() == terms.front()) score += 2;
    if (entry.group == Group::emoji) score += 1;
    // Takes off one point per four full words, so that a long word list is no advantage. For
    // "party", the party popper has 6 words and gets 3 + 2 + 1 - 1 = 5, while the face with party
    // horn and party hat has 10 and gets 3 + 1 - 2 = 2.
    score -= static_cast<std::int64_t>(entry.words.size() / 4);
    matches.push_back({score, i});
  }
  std::stable_sort(matches.begin(), matches.end(), [&](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    // Bytewise order of UTF-8 equals code point order, so ties come out the same in any locale.
    // Entries equal in score and name keep the list's order, thanks to the stable sort.
    return built.nameKeys[a.index] < built.nameKeys[b.index];
  });
  for (const Scored& match : matches) {
    if (out.size() == count) break;
    out.push_back(built.entries[match.index]);
  }
  return out;
}

}  // namespace EmojiIndex
}  // namespace kelvo
