/*
 * Reads the system clock as fractional seconds since the Unix epoch.
 */
#include "Platform/Clock.h"

#include <chrono>

namespace kelvo {

Date systemNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kelvo
