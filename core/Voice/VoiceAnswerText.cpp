/*
 * Turns structured values into short English sentences for a voice and cuts Markdown down to plain
 * sentences. display() and spoken() branch on the kind of the answer and pick their words out of
 * its title and subtitle, falling back to a simpler form when a piece is missing. Long texts go
 * line by line through cleanLine(), which closes most lines with a mark, and then into Sentences,
 * which cuts at those marks and stops the walk once enough are held. readySentences() first
 * shortens a growing text to its last finished mark and then takes the same path.
 */
#include "Voice/VoiceAnswerText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>

#include "Launcher/UnitConversion.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Voice/VoiceMatcher.h"

namespace kelvo::VoiceAnswerText {

namespace {

// The spaces belong to the search text: they keep the sign of "-5" from being read as "minus".
// spoken() pads the question with a space on both sides so that an operator at either end can
// still match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kOperatorWords{{
    {" * ", " times "},
    {" / ", " divided by "},
    {" + ", " plus "},
    {" - ", " minus "},
    {"^2", " squared"},
    {"^3", " cubed"},
    {" ^ ", " to the power of "},
}};

const std::map<std::string, std::string, std::less<>>& currencyNames() {
  static const std::map<std::string, std::string, std::less<>> names{
      {"USD", "US dollars"},
      {"EUR", "euros"},
      {"GBP", "British pounds"},
      {"JPY", "yen"},
      {"CAD", "Canadian dollars"},
      {"AUD", "Australian dollars"},
      {"MXN", "Mexican pesos"},
      {"CHF", "Swiss francs"},
      {"CNY", "yuan"},
      {"INR", "rupees"},
      {"NZD", "New Zealand dollars"},
      {"SEK", "Swedish kronor"},
  };
  return names;
}

// The place of a time-zone subtitle ("8:30 AM EST in Tokyo (JST)").
constexpr std::string_view kPlacePattern = "^.* in (.+?) \\(.*\\)\\z";

// Copies the text in one pass from left to right; inserted words are not searched again. `from`
// must not be empty, or the search would find the same place without end.
std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out += to;
    start = at + from.size();
  }
  if (start == 0) return text;
  out.append(text, start, std::string::npos);
  return out;
}

std::string replacedAll(const Regex& regex, const std::string& text, std::string_view with) {
  const RegexText prepared(text);
  auto result = regex.replaceAll(prepared, with, Regex::timeLimitFor(prepared.utf16().size()));
  return std::move(result.text);
}

// The part of the subtitle before the equals sign: "2 * 3 =" gives "2 * 3". A sign with a space in
// front is preferred over a bare one. Nothing when there is no sign or only white space before it.
std::optional<std::string> question(const CalcAnswer& answer) {
  const std::string& subtitle = answer.subtitle;
  std::size_t at = subtitle.find(" =");
  if (at == std::string::npos) at = subtitle.find('=');
  if (at == std::string::npos) return std::nullopt;
  std::string_view asked = text::trimWhitespace(std::string_view(subtitle).substr(0, at));
  if (asked.empty()) return std::nullopt;
  return std::string(asked);
}

std::optional<std::string> place(const CalcAnswer& answer) {
  auto groups = VoiceMatcher::re(kPlacePattern, answer.subtitle);
  if (!groups || groups->empty()) return std::nullopt;
  return (*groups)[0];
}

// "12.00 USD" becomes "12 US dollars", while "12.50 USD" keeps its cents. A text that is not
// exactly two words comes back as it is, and a code outside the table is spoken as written.
std::string money(std::string_view text) {
  auto parts = text::splitDroppingEmpty(text, ' ');
  if (parts.size() != 2) return std::string(text);
  std::string amount(parts[0]);
  if (amount.ends_with(".00")) amount.resize(amount.size() - 3);
  const auto& names = currencyNames();
  auto found = names.find(parts[1]);
  return amount + " " + (found == names.end() ? std::string(parts[1]) : found->second);
}

// Picks the longest alias made only of letters and spaces with at least three characters, which
// leaves out short forms such as "km"; on equal length the first one stays. Without such an alias
// the symbol is spoken.
std::string name(const UnitConversion::Unit& unit, double quantity) {
  const std::string* best = nullptr;
  std::size_t bestLength = 0;
  for (const std::string& alias : unit.aliases) {
    const bool words = text::all(alias, [](char32_t c) { return c == U' ' || text::isLetter(c); });
    const std::size_t length = text::graphemeCount(alias);
    if (!words || length < 3) continue;
    if (best == nullptr || length > bestLength) {
      best = &alias;
      bestLength = length;
    }
  }
  if (best == nullptr) return unit.symbol;
  std::string spokenName = *best;
  // For exactly 1 a closing "s" is dropped, "meters" to "meter"; a double "s" stays, as in
  // "glass".
  if (quantity == 1 && spokenName.ends_with('s') && !spokenName.ends_with("ss")) {
    spokenName.pop_back();
  }
  return spokenName;
}

std::string oneDecimal(double value) {
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, 1);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::string wholeNumber(double value) {
  std::array<char, 400> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, 0);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::string span(std::int64_t minutes) {
  if (minutes <= 59) {
    return std::to_string(minutes) + " minute" + (minutes == 1 ? "" : "s");
  }
  // Rounds to the nearest half hour: 100 minutes are 1.67 hours, doubled 3.33, rounded 3, halved
  // 1.5, so "1.5 hours". 74 minutes give "1 hour" and 75 give "1.5 hours".
  const double hours = std::round(static_cast<double>(minutes) / 60.0 * 2.0) / 2.0;
  const bool half = hours != std::trunc(hours);
  return (half ? oneDecimal(hours) : wholeNumber(hours)) + " hour" + (hours == 1 ? "" : "s");
}

// Compared in the given zone, since one moment can fall on different days in two zones. A date
// that cannot be split into fields counts as another day.
bool sameDay(Date a, Date b, const calendar::TimeZone& zone) {
  auto x = calendar::components(a, zone);
  auto y = calendar::components(b, zone);
  return x && y && x->year == y->year && x->month == y->month && x->day == y->day;
}

bool isSentenceMark(std::string_view cluster) {
  return cluster == "." || cluster == "!" || cluster == "?";
}

bool isTextNewline(char32_t c) {
  return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
         c == U'\u2029';
}

// One line of Markdown made plain, ending with a sentence mark; nothing for a line to drop.
std::optional<std::string> cleanLine(std::string_view raw) {
  // A marker needs white space after it, so "3.5 km" and "-5" keep their start.
  static const Regex marker("^(#+|[-*\u2022]|\\d+[.)])\\s+");
  static const Regex link("\\[([^\\]]+)\\]\\([^)]+\\)");
  std::string_view trimmed = text::trimWhitespace(raw);
  if (trimmed.empty() || trimmed.starts_with("```")) return std::nullopt;
  std::string line(trimmed);
  // Cheap tests spare the regular expressions on the lines they cannot change.
  std::size_t first = 0;
  const char32_t lead = text::nextCodePoint(line, first);
  if (lead == U'#' || lead == U'-' || lead == U'*' || lead == U'\u2022' ||
      text::isDecimalDigit(lead)) {
    line = replacedAll(marker, line, "");
  }
  if (line.find("](") != std::string::npos) line = replacedAll(link, line, "$1");
  std::erase_if(line, [](char c) {
    return c == '*' || c == '_' || c == '`' || c == '#' || c == '>' || c == '|';
  });
  std::string_view again = text::trimWhitespace(line);
  if (again.empty()) return std::nullopt;
  std::string out(again);
  std::string_view last = text::graphemeSuffix(out, 1);
  // The added full stop gives Sentences a place to cut; a line ending in a colon gets none and
  // runs on into the next line.
  if (!isSentenceMark(last) && last != ":") out += '.';
  return out;
}

// Walks the joined lines one character at a time and cuts sentences of at least four
// characters, until `most` are held.
class Sentences {
 public:
  explicit Sentences(std::size_t most) : most_(most) {}

  bool full() const { return held_.size() >= most_; }

  void feed(std::string_view piece) {
    text::forEachGrapheme(piece, [this](std::string_view cluster) {
      pending_ += cluster;
      if (!isSentenceMark(cluster)) return true;
      std::string_view trimmed = text::trimWhitespace(pending_);
      // Three characters or fewer, such as "No.", are too short to stand alone and stay pending,
      // so "No. Not yet." is held as one sentence.
      if (text::graphemePrefix(trimmed, 3).size() == trimmed.size()) return true;
      // `trimmed` points into pending_, so it must be copied before the clear.
      held_.emplace_back(trimmed);
      pending_.clear();
      return !full();
    });
  }

  // Adds what is left without a closing mark when there is still room. The rest stays in pending_,
  // so a second call could add it twice; call this once, after the last feed().
  std::string joined() {
    if (!full()) {
      std::string_view rest = text::trimWhitespace(pending_);
      if (!rest.empty()) held_.emplace_back(rest);
    }
    std::string out;
    for (const std::string& sentence : held_) {
      if (!out.empty()) out += ' ';
      out += sentence;
    }
    return out;
  }

 private:
  std::size_t most_;
  std::vector<std::string> held_;
  std::string pending_;
};

std::size_t atLeastOne(std::int64_t n) {
  return n < 1 ? 1 : static_cast<std::size_t>(n);
}

}  // namespace

std::string display(const CalcAnswer& answer) {
  switch (answer.kind) {
    case CalcAnswer::Kind::timezone:
      if (auto where = place(answer)) return answer.title + " in " + *where;
      return answer.title;
    case CalcAnswer::Kind::date:
      if (answer.subtitle.starts_with("until ") || answer.subtitle.starts_with("since ")) {
        return answer.title + " " + answer.subtitle;
      }
      return answer.title;
    case CalcAnswer::Kind::math:
    case CalcAnswer::Kind::unit:
    case CalcAnswer::Kind::currency:
    case CalcAnswer::Kind::base:
      if (auto asked = question(answer)) return *asked + " = " + answer.title;
      return answer.title;
  }
  return answer.title;
}

std::string spoken(const CalcAnswer& answer, std::string_view query) {
  switch (answer.kind) {
    case CalcAnswer::Kind::math: {
      auto asked = question(answer);
      if (!asked) return answer.title;
      std::string words = " " + *asked + " ";
      for (auto [written, said] : kOperatorWords)
        words = replacedAll(std::move(words), written, said);
      return std::string(text::trimWhitespace(words)) + " is " + answer.title;
    }
    case CalcAnswer::Kind::unit: {
      // The texts of the answer are not taken apart for a unit; the query is parsed again for the
      // bare amounts and units. If that fails, the written form is spoken.
      auto result = UnitConversion::parse(query);
      if (!result) return display(answer);
      return LauncherCalculator::number(result->amount) + " " + name(result->from, result->amount) +
             " is " + LauncherCalculator::number(result->value) + " " +
             name(result->to, result->value);
    }
    case CalcAnswer::Kind::currency: {
      auto asked = question(answer);
      if (!asked) return answer.title;
      return money(*asked) + " is " + money(answer.title);
    }
    case CalcAnswer::Kind::timezone: {
      auto parts = text::splitDroppingEmpty(answer.title, ' ');
      std::string clock;
      // Keeps the first two words, so "9:30 PM JST" loses its zone and becomes "9:30 PM".
      for (std::size_t i = 0; i < parts.size() && i < 2; ++i) {
        if (i > 0) clock += ' ';
        clock += parts[i];
      }
      if (auto where = place(answer)) return "In " + *where + " it's " + clock;
      return "It's " + clock;
    }
    case CalcAnswer::Kind::date:
    case CalcAnswer::Kind::base:
      return display(answer);
  }
  return display(answer);
}

std::string spokenStatus(std::string_view line) {
  // The digits must touch the "m" and the word must end there, so "3pm" and "5mm" stay as they
  // are.
  static const Regex minutes("(\\d+)m\\b");
  std::string out = replacedAll(minutes, std::string(line), "$1 minutes");
  return replacedAll(std::move(out), " \u00B7 ", ", ");
}

std::string time(Date date, const calendar::TimeZone& zone) {
  auto fields = calendar::components(date, zone);
  const bool onTheHour = !fields || fields->minute == 0;
  return "It's " + calendar::format(date, onTheHour ? "h a" : "h:mm a", zone) + ".";
}

std::string date(Date date, const calendar::TimeZone& zone) {
  auto fields = calendar::components(date, zone);
  const int day = fields ? fields->day : 0;
  std::string_view suffix = "th";
  // 11, 12 and 13 keep "th" although they end in 1, 2 and 3: 22 gives "nd", 12 gives "th". Without
  // fields the day is 0, also "th".
  if (day % 100 < 11 || day % 100 > 13) {
    if (day % 10 == 1) suffix = "st";
    if (day % 10 == 2) suffix = "nd";
    if (day % 10 == 3) suffix = "rd";
  }
  return "It's " + calendar::format(date, "EEEE, MMMM d", zone) + std::string(suffix) + ".";
}

// `minutesRemaining` is the time to full while charging and the time left otherwise. Charging is
// tested first; plugged in without charging, the minutes are not mentioned.
std::string battery(std::int64_t percent, bool charging, bool onAC,
                    std::optional<std::int64_t> minutesRemaining) {
  const std::string p = std::to_string(percent);
  if (charging) {
    if (!minutesRemaining) return p + "% and charging.";
    return p + "% and charging, full in about " + span(*minutesRemaining) + ".";
  }
  if (onAC) return p + "%, plugged in.";
  if (!minutesRemaining) return p + "%.";
  return p + "%, about " + span(*minutesRemaining) + " left.";
}

std::string network(bool online, bool wifi, bool ethernet, const std::optional<std::string>& ssid) {
  if (online && !wifi) return ethernet ? "You're online over Ethernet." : "You're online.";
  if (online) return "You're online over Wi-Fi" + (ssid ? ", on " + *ssid : std::string()) + ".";
  if (!wifi) return "You're offline.";
  return "You're on Wi-Fi" + (ssid ? " (" + *ssid + ")" : std::string()) +
         ", but there's no internet.";
}

std::string today(const std::vector<CalendarSlot>& slots, Date now,
                  const calendar::TimeZone& zone) {
  std::vector<const CalendarSlot*> kept;
  for (const CalendarSlot& slot : slots) {
    // A meeting ending exactly now is already over. One that has begun counts even if it started
    // yesterday; a coming one must start today in the given zone.
    if (slot.end > now && (slot.start <= now || sameDay(slot.start, now, zone))) {
      kept.push_back(&slot);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const CalendarSlot* a, const CalendarSlot* b) {
    return a->start < b->start;
  });
  if (kept.empty()) return "Nothing else on your calendar today.";
  std::vector<std::string> phrases;
  for (std::size_t i = 0; i < kept.size() && i < 5; ++i) {
    const CalendarSlot& slot = *kept[i];
    if (slot.start <= now) {
      phrases.push_back(slot.title + " now, until " + DayStatus::clock(slot.end, zone));
    } else {
      phrases.push_back(slot.title + " at " + DayStatus::clock(slot.start, zone));
    }
  }
  std::string joined;
  if (phrases.size() == 1) {
    joined = phrases[0];
  } else if (phrases.size() == 2) {
    joined = phrases[0] + " and " + phrases[1];
  } else {
    for (std::size_t i = 0; i + 1 < phrases.size(); ++i) joined += phrases[i] + ", ";
    joined += "and " + phrases.back();
  }
  const std::size_t n = kept.size();
  // With 7 meetings five are read and "and 2 more" follows, while the count in front says 7.
  if (n >= 6) joined += ", and " + std::to_string(n - 5) + " more";
  return std::to_string(n) + " meeting" + (n == 1 ? "" : "s") + " left today: " + joined + ".";
}

std::string speakable(std::string_view text, std::int64_t maxSentences) {
  Sentences sentences(atLeastOne(maxSentences));
  bool first = true;
  std::size_t start = 0;
  std::size_t at = 0;
  // Lines are cleaned only as far as sentences are still wanted.
  auto take = [&](std::string_view raw) {
    if (raw.empty()) return;
    auto line = cleanLine(raw);
    if (!line) return;
    sentences.feed(first ? *line : " " + *line);
    first = false;
  };
  while (at < text.size() && !sentences.full()) {
    const std::size_t here = at;
    const char32_t c = text::nextCodePoint(text, at);
    if (!isTextNewline(c)) continue;
    take(text.substr(start, here - start));
    start = at;
  }
  if (!sentences.full() && start < text.size()) take(text.substr(start));
  return sentences.joined();
}

std::optional<std::string> readySentences(std::string_view text, std::int64_t count) {
  // The last sentence mark followed by white space, a line break included, searched from the
  // end: a growing answer is asked again at every step, and its last mark is near the end.
  std::optional<std::size_t> cut;
  for (std::size_t i = text.size(); i-- > 0 && !cut;) {
    const char c = text[i];
    if (c != '.' && c != '!' && c != '?') continue;
    std::size_t next = i + 1;
    // A mark at the very end does not count yet: "3." may still grow into "3.5".
    if (next < text.size() && text::isWhitespaceOrNewline(text::nextCodePoint(text, next))) {
      cut = i + 1;
    }
  }
  if (!cut) return std::nullopt;
  const std::size_t wanted = atLeastOne(count);
  // Only the text up to the cut is passed on. cleanLine() would close a half-arrived line with a
  // full stop and make it look finished.
  std::string result = speakable(text.substr(0, *cut), static_cast<std::int64_t>(wanted));
  // Counts the stretches of text in the result that a mark closes; marks standing side by side
  // count once. "Done. Next step." gives 2.
  std::size_t found = 0;
  std::size_t run = 0;
  for (char c : result) {
    if (c == '.' || c == '!' || c == '?') {
      if (run > 0) ++found;
      run = 0;
    } else {
      ++run;
    }
  }
  if (run > 0) ++found;
  if (found < wanted || result.empty() || !isSentenceMark(text::graphemeSuffix(result, 1))) {
    return std::nullopt;
  }
  return result;
}

}  // namespace kelvo::VoiceAnswerText
