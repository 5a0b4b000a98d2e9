/* The services the program hands to the shared libraries it loads for ⎕SQL
 * (database drivers) and for shared variables (auxiliary processors), and
 * the entry points such a library exports. A library includes this header
 * alone and links nothing of the program: every service comes through the
 * table `AplExports`, passed to each call.
 *
 * APL values never reach a driver as addresses. A driver names them by
 * `AplValue` handles, valid for the one call they were handed to: the
 * argument of the request, the result slot, and the items it asks for.
 * Every function of the table checks its handle, its index and the room
 * left, so that a driver cannot write outside the result it was given.
 *
 * Plain C, fixed-width types, no pointer stored in a 32-bit word: the same
 * header serves 64-bit and 32-bit builds.
 */
#ifndef ZEMA_HOST_APL_EXPORTS_H
#define ZEMA_HOST_APL_EXPORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A value handed to a driver call; 0 names nothing. */
typedef int32_t AplValue;

/* Element kinds that value_info answers. */
enum {
  APL_BOOLEAN = 5,
  APL_INTEGER = 7,
  APL_FLOAT = 9,
  APL_CHARACTER = 11,
  APL_NESTED = 15
};

/* Result codes of the table's functions (and of the driver's own calls):
 * the APL error that ⎕SQL raises for them. */
enum {
  APL_OK = 0,
  APL_WS_FULL = 4,
  APL_DOMAIN_ERROR = 12,
  APL_RANK_ERROR = 16,
  APL_LENGTH_ERROR = 20,
  APL_FILE_IO_ERROR = 68,
  APL_INTERRUPT = 120
};

/* Entries in the table as this header knows it (the `count` word). */
#define APL_EXPORTS_COUNT 19

typedef struct AplExports {
  int32_t count; /* APL_EXPORTS_COUNT: the entries that follow */

  /* ---- characters: texts handed to a driver are in the fonts' 8-bit
   * code ("host characters"); the internal code is the interpreter's ---- */
  /* The internal code of font code c, and back (low 8 bits of c). */
  int32_t (*fontin)(int32_t c);
  int32_t (*fontout)(int32_t c);
  /* 1 when the user asked for an attention since the last call (it is
   * then taken), else 0. A driver polls it in long loops and answers
   * APL_INTERRUPT. */
  int32_t (*check_event_attention)(void);
  /* The internal code of Unicode code point u ('?' when none), and the
   * code point of internal code c. */
  int32_t (*convert_from_unicode)(uint32_t u);
  int32_t (*convert_to_unicode)(int32_t c);

  /* ---- reading values ---- */
  /* `*type` ← the element kind, `*rank` ← the rank, `*count` ← the number
   * of elements (any out pointer may be null). 12 for a bad handle. */
  int32_t (*value_info)(AplValue v, int32_t* type, int32_t* rank, int64_t* count);
  /* The length of axis `axis` (0 first); −1 for a bad handle or axis. */
  int64_t (*value_axis)(AplValue v, int32_t axis);
  /* A handle for item i (ravel order) of a nested value; 0 when v is not
   * nested or i is out of range, or when the call has had 65536 handles. */
  AplValue (*value_item)(AplValue v, int64_t i);
  /* Element i of a simple numeric value as an integer (a float must be
   * whole and within 64 bits) or as a double: 0, or 12. */
  int32_t (*value_integer)(AplValue v, int64_t i, int64_t* out);
  int32_t (*value_float)(AplValue v, int64_t i, double* out);
  /* A character scalar, vector or one-row matrix as UTF-8: writes at
   * most `room` − 1 bytes and a NUL into `out` (null with room 0: writes
   * nothing) and sets `*length` to the bytes the whole text needs, NUL
   * not counted. 0; 4 when the text did not fit (call again with room
   * `*length` + 1); 12 for a value that is no text; 16 for a matrix of
   * more rows or a higher rank. An empty vector of any kind is the
   * empty text. */
  int32_t (*value_utf8)(AplValue v, char* out, int64_t room, int64_t* length);

  /* ---- writing the result: one array, replacing what the result slot
   * held. result_begin starts an array of the given rank and shape (rank
   * 0–8; shape may be null for rank 0); its elements follow in ravel
   * order, one call each; result_end closes it. A first axis of −1
   * leaves it open: it becomes the elements given divided by the
   * product of the other axes. A rank-0 array of a text or a null is
   * that text or ⍬ itself. An array whose elements are all numbers
   * becomes a simple integer (all integers within 32 bits) or float
   * array; otherwise each element is an item of a nested array (a
   * number a scalar, a text a character vector, a null the empty
   * numeric vector). Every call answers 0, 4 when the room is spent
   * (the result is then lost: answer 4 from the driver), or 12 when the
   * calls come out of order or the elements do not fill the shape. ---- */
  int32_t (*result_begin)(AplValue r, int32_t rank, const int64_t* shape);
  int32_t (*result_integer)(AplValue r, int64_t value);
  int32_t (*result_float)(AplValue r, double value);
  int32_t (*result_utf8)(AplValue r, const char* text, int64_t length);
  int32_t (*result_null)(AplValue r);
  int32_t (*result_end)(AplValue r);

  /* ---- bytes: a character's internal code is one byte, taken and given
   * as it stands, so that binary data (a database's BLOB) goes both ways
   * unchanged ---- */
  /* The internal codes of a character scalar, vector or one-row matrix:
   * writes at most `room` bytes into `out` (no NUL) and sets `*length` to
   * the characters there are. 0; 4 when they did not fit; 12 for a value
   * that is no text; 16 for a matrix of more rows or a higher rank. An
   * empty vector of any kind has no characters. */
  int32_t (*value_chars)(AplValue v, uint8_t* out, int64_t room, int64_t* length);
  /* The next element of the result: a character vector whose internal
   * codes are the `length` bytes at `codes`. 0, 4 or 12 as the other
   * result calls. */
  int32_t (*result_chars)(AplValue r, const uint8_t* codes, int64_t length);
} AplExports;

/* ---- a database driver's entry points (looked up by these names) ----
 *
 * Every entry point answers 0 for success or an APL error code, which
 * ⎕SQL raises. The common arguments, first in each call:
 *   area     the driver's 256 bytes for the connection (zero at connect);
 *   exports  this table;
 *   result   the result slot (an empty text until the driver writes);
 *   room     the bytes the result may take;
 *   message  512 bytes, empty on entry: a NUL-terminated message in host
 *            characters, shown as the request's message (the result is
 *            then dropped);
 *   error    four integers, zero on entry: element 0 non-zero reports a
 *            database error, element 1 its code; 2 and 3 are the
 *            driver's.
 * ZEMA_SQLDataSources and ZEMA_SQLVersion take no area. Texts are
 * NUL-terminated host characters; `argument` is the whole request (a
 * nested vector whose first item is the command word) or 0. A statement
 * area is the driver's 256 bytes for one prepared statement. */
#define ZEMA_SQL_COMMON void *area, const AplExports *exports, AplValue result, int32_t room, char *message, int32_t *error
#define ZEMA_SQL_NO_AREA const AplExports *exports, AplValue result, int32_t room, char *message, int32_t *error

typedef int32_t (*ZemaSqlConnect)(ZEMA_SQL_COMMON, const char* connect, const char* user, const char* password);
typedef int32_t (*ZemaSqlPlain)(ZEMA_SQL_COMMON);                     /* Disconnect, Commit, Rollback */
typedef int32_t (*ZemaSqlOnStatement)(ZEMA_SQL_COMMON, void* statement); /* Handle, Describe (null: none), Close */
typedef int32_t (*ZemaSqlDo)(ZEMA_SQL_COMMON, const char* sql);
typedef int32_t (*ZemaSqlPrepare)(ZEMA_SQL_COMMON, void* statement, const char* sql);
typedef int32_t (*ZemaSqlExecute)(ZEMA_SQL_COMMON, void* statement, AplValue argument);
typedef int32_t (*ZemaSqlFetch)(ZEMA_SQL_COMMON, void* statement, int32_t rows); /* 0: every row */
typedef int32_t (*ZemaSqlIsolation)(ZEMA_SQL_COMMON, const char* level);      /* null: ask */
typedef int32_t (*ZemaSqlAutocommit)(ZEMA_SQL_COMMON, int32_t on);            /* 0, 1, −1: ask */
typedef int32_t (*ZemaSqlOnArgument)(ZEMA_SQL_COMMON, AplValue argument);     /* Tables, Columns, Unknown */
typedef int32_t (*ZemaSqlNoArea)(ZEMA_SQL_NO_AREA);                           /* DataSources, Version */

/* ---- an auxiliary processor's entry point, exported as "processor" ----
 *
 * One call per request on a share (or a tie of the services channel):
 *   op       APL_AP_OFFER: the share is offered; value is the variable's
 *            name (a character vector), or 0 for a processor named by a
 *            local share's first value;
 *            APL_AP_RETRACT: the share ends; value is 0;
 *            APL_AP_SPECIFY: value is the value assigned;
 *            APL_AP_REFERENCE: the processor writes the variable's value
 *            through the result functions of the table on handle `value`
 *            (the result slot), within `room` bytes.
 *   work     the processor's 256 bytes for the share, zero at the offer and
 *            kept across its calls;
 *   context  the services channel's context of a read (0 otherwise);
 *   id       the share's id (100 and up) or the channel's tie number (1–99).
 * The answer is 0 or the APL error code to raise. Processors run on the
 * calling task's thread; no workspace address ever reaches them. */
enum {
  APL_AP_OFFER = 1,
  APL_AP_RETRACT = 2,
  APL_AP_SPECIFY = 3,
  APL_AP_REFERENCE = 4
};
#define ZEMA_PROCESSOR_ENTRY "processor"
typedef int32_t (*ZemaProcessor)(int32_t op, AplValue value, int32_t room, void* work, int32_t context, int32_t id,
                                 const AplExports* exports);
/* ---- libraries of external class architectures ("zemaobj_<name>") ----
 *
 * Their values cross as array objects in the workspace layout (the
 * argument as it lies, the result written into the room given), so such a
 * library needs no value handles: it gets this smaller table as the X
 * argument of its entries, with the character and attention services
 * alone, as they are described above. */
#define APL_ARCHITECTURE_EXPORTS_COUNT 5

typedef struct AplArchitectureExports {
  int32_t count; /* APL_ARCHITECTURE_EXPORTS_COUNT */
  int32_t (*fontin)(int32_t c);
  int32_t (*fontout)(int32_t c);
  int32_t (*check_event_attention)(void);
  int32_t (*convert_from_unicode)(uint32_t u);
  int32_t (*convert_to_unicode)(int32_t c);
} AplArchitectureExports;

#ifdef __cplusplus
}
#endif

#endif /* ZEMA_HOST_APL_EXPORTS_H */
