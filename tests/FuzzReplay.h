// The fuzz targets linked into the replay program, each under its own entry point.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzTarget {
  const char* name;  // the target's file name without ".cpp", as in fuzz/corpus/<name>
  int (*run)(const std::uint8_t* data, std::size_t size);
};

extern const FuzzTarget kFuzzTargets[];
extern const std::size_t kFuzzTargetCount;
