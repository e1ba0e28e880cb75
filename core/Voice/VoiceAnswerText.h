// The English sentences the assistant speaks back after a spoken command: a calculator answer,
// the time, the date, the battery, the network, the rest of today's meetings, and longer
// Markdown texts made fit for reading aloud (whole, or sentence by sentence while a streamed
// answer still grows). Also the one-line written form of a calculator answer.
//
// Dates are spoken in the en_US_POSIX locale with fixed patterns on the Gregorian calendar, in
// the zone the caller passes. Numbers stay in digits. Nothing fails: an input that does not fit
// gives a simpler sentence.
//
// Pure functions over constant tables, safe from any thread at the same time. Texts may come
// from a model: every regular expression runs under a time limit that grows with the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ControlLogic.h"
#include "Launcher/LauncherCalculator.h"
#include "Platform/Calendar.h"

namespace kelvo::VoiceAnswerText {

// The written form: "2 * 3 = 6", "9:30 PM JST in Tokyo", "42 days until Dec 25, 2026".
std::string display(const CalcAnswer& answer);
// The spoken form, without a closing full stop ("2 times 3 is 6", "In Tokyo it's 9:30 PM").
// `query` is the text the answer was computed from (a unit answer reads it again).
std::string spoken(const CalcAnswer& answer, std::string_view query);
// "Review in 12m · Free until 3pm" read as "Review in 12 minutes, Free until 3pm".
std::string spokenStatus(std::string_view line);

// "It's 3 PM.", "It's 3:05 PM."
std::string time(Date date, const calendar::TimeZone& zone);
// "It's Tuesday, March 4th."
std::string date(Date date, const calendar::TimeZone& zone);
std::string battery(std::int64_t percent, bool charging, bool onAC,
                    std::optional<std::int64_t> minutesRemaining);
std::string network(bool online, bool wifi, bool ethernet, const std::optional<std::string>& ssid);
// The meetings not yet ended that start today or have begun, earliest first, the first five
// read out.
std::string today(const std::vector<CalendarSlot>& slots, Date now, const calendar::TimeZone& zone);

// Plain sentences of a Markdown text, at most `maxSentences` of them (below 1 counts as 1),
// joined by single spaces.
std::string speakable(std::string_view text, std::int64_t maxSentences);
// The speakable form of the first `count` finished sentences (below 1 counts as 1) of a text
// whose end may still be growing; nothing while fewer are finished.
std::optional<std::string> readySentences(std::string_view text, std::int64_t count);

}  // namespace kelvo::VoiceAnswerText
