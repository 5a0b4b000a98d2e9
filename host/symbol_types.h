// What a symbol-table entry names: the type byte of an entry (bits 0-6
// the SymbolType, bit 7 the mark of a name localised by a running defined
// function), as the interpreter keeps it and as every layer reads it
// through APLTask::GetSymbolType.
#pragma once

#include <cstdint>

namespace zema {

// The type byte's two parts.
constexpr std::uint8_t kSymTypeMask = 0x7F;
constexpr std::uint8_t kSymLocalFlag = 0x80;

// What an entry names (bits 0-6 of the type byte).
enum SymbolType : std::uint8_t {
  SYM_FN0 = 0,        // defined function, no arguments
  SYM_FN1 = 1,        // monadic defined function
  SYM_FN2 = 2,        // dyadic defined function
  SYM_VAR = 3,        // variable
  SYM_LABEL = 4,      // label of a running defined function
  SYM_SYSVAR = 5,     // system variable (never released by clnus2)
  SYM_SYSFN0 = 6,     // system function without arguments
  SYM_SHARED = 7,     // shared variable
  SYM_GROUP = 8,      // group of names (name class 5)
  SYM_SYSFN = 9,      // system function taking arguments
  SYM_OPERAND = 10,   // function operand of a running defined operator
  SYM_OP_FIRST = 11,  // defined operators 11-14
  SYM_OP_LAST = 14,
  SYM_UNDEF = 15,     // name without a value
  SYM_CLASS = 16,     // class name
};

// The SymbolType of a type byte (its localisation mark dropped).
constexpr int symbol_type_of(int type_byte) { return type_byte & kSymTypeMask; }

// True for a defined function or operator (types 0-2 and 11-14).
constexpr bool is_function_type(int type) {
  return (type >= SYM_FN0 && type <= SYM_FN2) || (type >= SYM_OP_FIRST && type <= SYM_OP_LAST);
}

}  // namespace zema
