// ⎕SQL's host side: each task's database connections, made through driver
// libraries (shared libraries exporting the ZEMA_SQL… entry points of
// host/apl_exports.h), and the requests ⎕SQL hands to them.
//
// A request is a command word with its arguments; its answer is written as
// one APL value into a result area the caller owns: a three-item nested
// vector (error record, message, the driver's result), or for
// "connections" the integer vector of the task's tie numbers. Bridge
// reports go into the error record and message (code 0): 1001 no
// connection for the tie, 1002 no driver library, 1003 the tie already
// connected, 1004 a statement name in use, 1005 an unknown statement name.
//
// Runs on the calling task's thread; each task's connections are its own
// (ServerSideTaskVars::sql) and touched only there.
#pragma once

#include <cstdint>

#include "host/apl_exports.h"

namespace zema {

struct SqlConnection;

// The task's open connections, newest first. Ending the task (destroying
// the list) closes every statement and disconnects every connection, as
// "disconnect" does.
struct SqlConnectionList {
  SqlConnection* first = nullptr;
  SqlConnectionList() = default;
  SqlConnectionList(const SqlConnectionList&) = delete;
  SqlConnectionList& operator=(const SqlConnectionList&) = delete;
  ~SqlConnectionList();
};

// Runs one request for tie number `tie` (0 for monadic ⎕SQL). `command`
// points at the command word's array (a text of at most 1023 characters,
// compared without regard to case); `whole` at the whole nested argument (its
// first item the command) or is null when the argument was the command alone.
// Writes the answer into `result` (`room` bytes, 256 of them kept free) and
// answers 0, or an ErrorCode: the text reader's code for a command or
// argument that is not the text or number it must be; 4 when the answer does
// not fit; kLengthError for a wrong number of items; kFileIoError when host
// memory runs out; kDataDamaged when a driver lacks a required entry point;
// kLogicalUnitNotFound when the driver library cannot be loaded; any code a
// driver answers. With a non-zero answer the result area holds nothing to
// keep and `message` (512 bytes) holds the driver's message in host
// characters (empty when none). A connect whose driver reports an error in
// its error record keeps no connection; one whose connect answers an error
// code keeps it (that code is answered) until "disconnect". A driver library
// any request loads stays loaded for the rest of the process, held once
// however often it is loaded; one that lacks an entry point is unloaded at
// once.
int quadsql(std::int32_t tie, const void* command, const void* whole, void* result, std::int32_t room, char* message);

// One call into another loaded library (an auxiliary processor) through the
// same service table: `value` (an array object, or null for none) is handed
// over as a handle, `result` (`room` bytes; null with room 0: none) as the
// result slot, and `call(context, exports, value handle, result handle)` runs
// with them current on this thread. Answers the call's answer, kFileIoError
// when no handle could be made. `*written` ← whether one whole array lies in
// the result area afterwards (one the call left open is closed first).
using ExportsCallee = std::int32_t (*)(void* context, const AplExports* exports, AplValue value, AplValue result);
int call_with_exports(const void* value, void* result, std::int32_t room, ExportsCallee call, void* context,
                      bool* written);

}  // namespace zema
