// The choice of the system voice that speaks the assistant's answers: which installed voices
// may speak a language, in what order, and the user's own pick when it is still eligible. Also
// each voice's display label and which voices sound robotic.
//
// The desktop program lists the installed voices; nothing here calls the speech service.
// Pure functions, safe from any thread at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::VoicePick {

struct Candidate {
  std::string identifier;
  std::string name;
  std::string language;      // "en-US"
  std::int64_t quality = 1;  // 2 enhanced, 3 and above premium
  bool isNovelty = false;
  bool isPersonal = false;

  // A novelty voice, or one of the old synthesiser families.
  bool isRobotic() const;
  // The name, with " (Premium)" or " (Enhanced)" unless it already holds a "(".
  std::string label() const;

  bool operator==(const Candidate&) const = default;
};

// Quality x 100, plus 20 for the exact language code or 5 for the same first two characters,
// minus 10 for a super-compact voice; nothing for a voice that is never chosen (robotic,
// personal, or another language). Computed in 64 bits, stopping at the bounds.
std::optional<std::int64_t> score(const Candidate& candidate, std::string_view language);

// The eligible candidates, best score first, then by name (canonically normalised, compared
// by code point), then in the given order.
std::vector<Candidate> ranked(const std::vector<Candidate>& candidates, std::string_view language);

// The chosen voice when it is eligible, else the best one; nothing when none is eligible.
std::optional<Candidate> best(const std::vector<Candidate>& candidates, std::string_view language,
                              const std::optional<std::string>& chosen);

}  // namespace kelvo::VoicePick
