/*
 * Scores each voice against a language code and sorts the eligible ones, so that a wanted voice,
 * or else the strongest, can be picked. Control runs from best through ranked to score, and a
 * voice that score turns away is absent from the list that best searches. A wanted identifier
 * therefore cannot bring back a robotic, personal or foreign-language voice.
 */
#include "Voice/VoicePick.h"

#include <algorithm>
#include <utility>

#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo::VoicePick {

namespace {

constexpr std::string_view kEloquence = ".eloquence.";
constexpr std::string_view kOldSynthesis = "com.apple.speech.synthesis.voice.";
constexpr std::string_view kSuperCompact = ".super-compact.";

bool contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

}  // namespace

bool Candidate::isRobotic() const {
  return isNovelty || contains(identifier, kEloquence) || identifier.starts_with(kOldSynthesis);
}

std::string Candidate::label() const {
  if (contains(name, "(")) return name;
  if (quality >= 3) return name + " (Premium)";
  if (quality == 2) return name + " (Enhanced)";
  return name;
}

std::optional<std::int64_t> score(const Candidate& candidate, std::string_view language) {
  if (candidate.isRobotic() || candidate.isPersonal) return std::nullopt;
  // Quality outweighs the language match: asked for "en-US", a premium "en-GB" voice gets 300 + 5
  // = 305 and an enhanced "en-US" one 200 + 20 = 220.
  std::int64_t points = numeric::multiplySaturating<std::int64_t>(candidate.quality, 100);
  if (candidate.language == language) {
    points = numeric::addSaturating<std::int64_t>(points, 20);
  } else if (text::graphemePrefix(candidate.language, 2) == text::graphemePrefix(language, 2)) {
    points = numeric::addSaturating<std::int64_t>(points, 5);
  } else {
    return std::nullopt;
  }
  if (contains(candidate.identifier, kSuperCompact)) {
    points = numeric::subtractSaturating<std::int64_t>(points, 10);
  }
  return points;
}

std::vector<Candidate> ranked(const std::vector<Candidate>& candidates, std::string_view language) {
  struct Scored {
    std::int64_t points;
    std::string key;  // the name in NFC; UTF-8 bytes sort as code points
    // Points into the caller's vector, which stays unchanged for the whole call, so only voices
    // that qualify are copied, once, into the result.
    const Candidate* candidate;
  };
  std::vector<Scored> scored;
  for (const Candidate& candidate : candidates) {
    if (auto points = score(candidate, language)) {
      scored.push_back({*points, text::nfc(candidate.name), &candidate});
    }
  }
  // The stable sort is what keeps the given order for voices equal in both points and key.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.points != b.points) return a.points > b.points;
    return a.key < b.key;
  });
  std::vector<Candidate> out;
  out.reserve(scored.size());
  for (const Scored& s : scored) out.push_back(*s.candidate);
  return out;
}

std::optional<Candidate> best(const std::vector<Candidate>& candidates, std::string_view language,
                              const std::optional<std::string>& chosen) {
  std::vector<Candidate> list = ranked(candidates, language);
  if (chosen) {
    for (const Candidate& candidate : list) {
      if (candidate.identifier == *chosen) return candidate;
    }
  }
  if (list.empty()) return std::nullopt;
  return list.front();
}

}  // namespace kelvo::VoicePick
