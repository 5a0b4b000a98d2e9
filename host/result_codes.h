// The result codes every layer answers with: 0 for success, else the
// interpreter's error number (four times the error's row in its message
// table), which the interpreter turns into the error it signals. Layers
// return these names rather than bare numbers; each is a row of the one
// error table, host/error_codes.h.
#pragma once

#include "host/error_codes.h"

namespace zema {

inline constexpr int kOk = E_NONE;
inline constexpr int kWsFull = E_WS_FULL;                           // WS FULL
inline constexpr int kDomainError = E_DOMAIN;                       // DOMAIN ERROR
inline constexpr int kRankError = E_RANK;                           // RANK ERROR
inline constexpr int kLengthError = E_LENGTH;                       // LENGTH ERROR
inline constexpr int kNonceError = E_NONCE;                         // NONCE ERROR
inline constexpr int kValueError = E_VALUE;                         // VALUE ERROR
inline constexpr int kIndexError = E_INDEX;                         // INDEX ERROR
inline constexpr int kUnauthorizedFileAccess = E_UNAUTHORIZED_FILE_ACCESS;  // UNAUTHORIZED FILE ACCESS
inline constexpr int kFileNotInSystem = E_FILE_NOT_IN_SYSTEM;       // FILE NOT IN SYSTEM
inline constexpr int kComponentNotInFile = E_COMPONENT_NOT_IN_FILE; // COMPONENT NOT IN FILE
inline constexpr int kFileAllocationExceeded = E_FILE_ALLOCATION_EXCEEDED;  // FILE ALLOCATION EXCEEDED
inline constexpr int kFileOrComponentHeld = E_FILE_HELD;            // FILE OR COMPONENT HELD
inline constexpr int kUserAllocationExceeded = E_USER_ALLOCATION_EXCEEDED;  // USER ALLOCATION EXCEEDED
inline constexpr int kFileInExistence = E_FILE_IN_EXISTENCE;        // FILE IN EXISTENCE
inline constexpr int kFileIoError = E_FILE_IO;                      // FILE I/O ERROR, also for want of memory
inline constexpr int kDiskFull = E_DISK_FULL;                       // DISK FULL
inline constexpr int kUserNotInSystem = E_USER_NOT_IN_SYSTEM;       // USER NOT IN SYSTEM
inline constexpr int kDataDamaged = E_DATA_DAMAGED;                 // DATA DAMAGED
inline constexpr int kFileLocked = E_FILE_LOCKED;                   // FILE LOCKED, also a refused request
inline constexpr int kLogicalUnitNotFound = E_LOGICAL_UNIT;         // LOGICAL UNIT NOT FOUND
inline constexpr int kSystemLimit = E_SYSTEM_LIMIT;                 // SYSTEM LIMIT
inline constexpr int kDefnError = E_DEFN;                           // DEFN ERROR
inline constexpr int kUnknownErrorType = E_UNKNOWN_ERROR_TYPE;      // UNKNOWN ERROR TYPE
inline constexpr int kInterrupt = E_INTERRUPT;                      // INTERRUPT

}  // namespace zema
