// The APL error codes: 4 × the row of the error's message in the
// interpreter's message table (ertab), so 0 is no error. The interpreter
// raises them; every other layer answers with them (host/result_codes.h
// gives the layers' names of the codes they use), so the one table lives
// here, below all the layers.
#pragma once

namespace zema {

enum ErrorCode : int {
  E_NONE = 0,
  E_WS_FULL = 4,
  E_SYNTAX = 8,
  E_DOMAIN = 12,
  E_RANK = 16,
  E_LENGTH = 20,
  E_NONCE = 24,
  E_VALUE = 28,
  E_INDEX = 32,
  E_UNAUTHORIZED_FILE_ACCESS = 36,
  E_FILE_NOT_IN_SYSTEM = 40,
  E_COMPONENT_NOT_IN_FILE = 44,
  E_FILE_ALLOCATION_EXCEEDED = 48,
  E_FILE_HELD = 52,
  E_FILE_MAINTENANCE = 56,
  E_USER_ALLOCATION_EXCEEDED = 60,
  E_FILE_IN_EXISTENCE = 64,
  E_FILE_IO = 68,
  E_DISK_FULL = 72,
  E_USER_NOT_IN_SYSTEM = 76,
  E_DATA_DAMAGED = 80,
  E_FILE_LOCKED = 84,
  E_LOGICAL_UNIT = 88,
  E_VALENCE = 92,
  E_AXIS = 96,
  E_SYSTEM_ERROR = 100,
  E_SYSTEM_LIMIT = 104,
  E_SYMBOL_TABLE_FULL = 108,
  E_DEFN = 112,
  E_UNKNOWN_ERROR_TYPE = 116,
  E_INTERRUPT = 120,
  E_INCORRECT_COMMAND = 124,
  E_STRUCTURED_CONTROL = 128,
};

}  // namespace zema
