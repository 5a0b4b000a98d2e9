// The earlier program ZEMASupport's build profile (host/build_profile.h):
// the full program's tables cut (⎕ names after the 131st row, the system
// commands after the 44th), the settings table without nine rows, version
// 3.1.2, the package trailer's size in bytes, its own command line,
// native-file resize, error texts and conversion codes, and its ⎕WI
// differences.
#pragma once

#include <cstdint>

#include "host/build_profile.h"

namespace zema {

// The nine settings the earlier program lacks.
inline constexpr int kEarlierAbsentSettings = 9;

// The profile; constant, lives as long as the program.
const BuildProfile& earlier_build_profile();

// The 19 conversion codes of ⎕NREAD and its kin in the earlier program:
// the full table less 8, 6, −6, 325 and −325.
inline constexpr int kEarlierConversionCodes = 19;
extern const std::int16_t earlier_conversion_codes[kEarlierConversionCodes];

}  // namespace zema
