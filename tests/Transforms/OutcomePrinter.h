// Prints a transform outcome in test failures as its text or its failure sentence.
#pragma once

#include <ostream>

#include "Transforms/TextTransform.h"

namespace kelvo {

inline void PrintTo(const TransformOutcome& outcome, std::ostream* os) {
  if (auto t = outcome.text()) {
    *os << "text \"" << *t << "\"";
  } else {
    *os << "failure \"" << *outcome.failure() << "\"";
  }
}

}  // namespace kelvo
