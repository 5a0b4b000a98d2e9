// The result codes every layer answers with: 0 for success, else the
// interpreter's error number (four times the error's row in its message
// table), which the interpreter turns into the error it signals. Layers
// return these names rather than bare numbers.
#pragma once

namespace zema {

inline constexpr int kOk = 0;
inline constexpr int kWsFull = 4;                // WS FULL
inline constexpr int kDomainError = 12;          // DOMAIN ERROR
inline constexpr int kRankError = 16;            // RANK ERROR
inline constexpr int kLengthError = 20;          // LENGTH ERROR
inline constexpr int kNonceError = 24;           // NONCE ERROR
inline constexpr int kValueError = 28;           // VALUE ERROR
inline constexpr int kIndexError = 32;           // INDEX ERROR
inline constexpr int kFileNotInSystem = 40;      // FILE NOT IN SYSTEM
inline constexpr int kComponentNotInFile = 44;   // COMPONENT NOT IN FILE
inline constexpr int kFileIoError = 68;          // FILE I/O ERROR, also for want of memory
inline constexpr int kDataDamaged = 80;          // DATA DAMAGED
inline constexpr int kLogicalUnitNotFound = 88;  // LOGICAL UNIT NOT FOUND
inline constexpr int kUnknownErrorType = 116;    // UNKNOWN ERROR TYPE
inline constexpr int kInterrupt = 120;           // INTERRUPT

}  // namespace zema
