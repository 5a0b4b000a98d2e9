// The tables every layer shares with the interpreter: the names of the
// error codes the layers answer with (host/result_codes.h, rows of
// host/error_codes.h) against the interpreter's message table, and the
// symbol types the windows read (host/symbol_types.h) against the name
// classes ⎕NC reports for them. A name moved onto the wrong row shows here.
#include <gtest/gtest.h>

#include <string>

#include "host/charset.h"
#include "host/result_codes.h"
#include "host/symbol_types.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/symtab.h"

namespace zema {
namespace {

TEST(SharedTables, EachLayerCodeNamesItsMessage) {
  struct Case {
    int code;
    const char* message;
  };
  const Case cases[] = {
      {kWsFull, "WS FULL"},
      {kDomainError, "DOMAIN ERROR"},
      {kRankError, "RANK ERROR"},
      {kLengthError, "LENGTH ERROR"},
      {kNonceError, "NONCE ERROR"},
      {kValueError, "VALUE ERROR"},
      {kIndexError, "INDEX ERROR"},
      {kUnauthorizedFileAccess, "UNAUTHORIZED FILE ACCESS"},
      {kFileNotInSystem, "FILE NOT IN SYSTEM"},
      {kComponentNotInFile, "COMPONENT NOT IN FILE"},
      {kFileAllocationExceeded, "FILE ALLOCATION EXCEEDED"},
      {kFileOrComponentHeld, "FILE OR COMPONENT HELD"},
      {kUserAllocationExceeded, "USER ALLOCATION EXCEEDED"},
      {kFileInExistence, "FILE IN EXISTENCE"},
      {kFileIoError, "FILE I/O ERROR"},
      {kDiskFull, "DISK FULL"},
      {kUserNotInSystem, "USER NOT IN SYSTEM"},
      {kDataDamaged, "DATA DAMAGED"},
      {kFileLocked, "FILE LOCKED"},
      {kLogicalUnitNotFound, "LOGICAL UNIT NOT FOUND"},
      {kSystemLimit, "SYSTEM LIMIT"},
      {kDefnError, "DEFN ERROR"},
      {kUnknownErrorType, "UNKNOWN ERROR TYPE"},
      {kInterrupt, "INTERRUPT"},
  };
  EXPECT_EQ(kOk, 0);
  EXPECT_TRUE(ertab(kOk).empty());
  for (const Case& c : cases) EXPECT_EQ(internal_to_utf8(std::string(ertab(c.code))), c.message) << c.code;
}

TEST(SharedTables, EachSymbolTypeHasItsNameClass) {
  struct Case {
    int type;
    int name_class;
    bool function;
  };
  const Case cases[] = {
      {SYM_FN0, 3, true},      {SYM_FN1, 3, true},       {SYM_FN2, 3, true},
      {SYM_VAR, 2, false},     {SYM_LABEL, 1, false},    {SYM_SYSVAR, 2, false},
      {SYM_SYSFN0, 2, false},  {SYM_SHARED, 2, false},   {SYM_GROUP, 5, false},
      {SYM_SYSFN, 3, false},   {SYM_OPERAND, 3, false},  {SYM_OP_FIRST, 4, true},
      {SYM_OP_LAST, 4, true},  {SYM_UNDEF, 0, false},    {SYM_CLASS, 9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fttb[c.type], c.name_class) << c.type;
    EXPECT_EQ(is_function_type(c.type), c.function) << c.type;
  }
  // The mark of a localised name is dropped from the type byte.
  EXPECT_EQ(symbol_type_of(SYM_CLASS | kSymLocalFlag), SYM_CLASS);
}

}  // namespace
}  // namespace zema
