/*
 * Pure arithmetic that derives a request's limits from its draft's byte length, model and kind.
 */
#include "Polish/PolishBudget.h"

#include <algorithm>

namespace kelvo::PolishBudget {

std::int64_t estimateTokens(std::string_view text) {
  if (text.empty()) return 1;
  return (static_cast<std::int64_t>(text.size()) + 3) / 4;
}

std::int64_t maxTokensRewriting(std::string_view draft) {
  return 4000 + std::min<std::int64_t>(3 * estimateTokens(draft), 8000);
}

std::int64_t maxTokens(std::string_view draft, bool guided) {
  const std::int64_t b = 2 * estimateTokens(draft);
  if (!guided) return std::clamp<std::int64_t>(b, 64, 2000);
  const std::int64_t g = b + b / 4;
  // An estimate of 38 tokens gives g = 95 and so 128, while 39 gives g = 97 and so 129: the switch
  // to g + 32 never lowers the limit as a draft grows.
  if (g <= 95) return 128;
  return std::min<std::int64_t>(g + 32, 2000);
}

double timeout(std::string_view model, std::int64_t systemTokens, bool rewrite) {
  const bool sonnet = model.starts_with("claude-sonnet");
  double seconds = sonnet ? 20 : 10;
  if (systemTokens > 20000) seconds += 10;
  if (rewrite) seconds += 15;
  return std::min(seconds, 45.0);
}

}  // namespace kelvo::PolishBudget
