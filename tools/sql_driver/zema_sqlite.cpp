// zema_sqlite: the ⎕SQL driver over SQLite. The connect text names the
// database file (created when missing; ":memory:" a private database in
// memory); user and password are not used.
//
// What each command answers (the request's third item):
//   connect, disconnect, commit, rollback, close, prepare   an empty text
//   do SQL                   the rows the last statement changed
//   execute name params...   the rows changed (0 for a query, whose rows
//                            wait for fetch); each parameter is one number,
//                            a text, an enclosed text for a BLOB (its
//                            bytes the characters' internal codes), or ⍬
//                            for NULL, bound in order to the statement's
//                            parameters, never spliced into it
//   fetch name [count]       a matrix of the next rows (every row when no
//                            count or 0): integers (floats beyond 32 bits),
//                            floats, texts, BLOBs as texts whose internal
//                            codes are their bytes, ⍬ for NULL; a matrix
//                            of only numbers is a simple numeric matrix
//   describe [name]          a statement's columns: name and declared type
//                            (⍬ when none) per row; without a name the
//                            database file's name
//   autocommit [flag]        the setting before the call; switching it off
//                            opens a transaction before the next statement,
//                            switching it on commits the open one
//   isolation [level]        'SERIALIZABLE', the one level SQLite has
//   tables                   the names of the tables and views
//   columns table            name, type, not-null flag, primary-key position
//   datasources, version     'SQLite'; the driver's and SQLite's versions
// A database error is reported in the error record (1, SQLite's code, its
// extended code, 0) with SQLite's message; an argument of the wrong kind or
// number is an APL error (DOMAIN, LENGTH); an attention stops a long
// statement or fetch (INTERRUPT). A fetch that fails (WS FULL, INTERRUPT,
// a database error) hands out no rows: the next fetch begins with the row
// that the failed one began with. A statement runs once per execute and
// is never run again behind the caller's back: the rows a failed fetch
// read are held by the driver and handed out first by the next fetch
// (the row that did not fit stays SQLite's current row). What is held is
// only what the failed fetch had written into its result, so it is at
// most about three times that result's room (texts held as UTF-8). A
// statement stopped by a database error or an attention inside SQLite
// hands out its held rows and then reports that it stopped, until it is
// executed again.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "host/apl_exports.h"

namespace {

struct Connection {
  sqlite3* db;
  const AplExports* exports;  // for the attention poll inside SQLite
  std::int32_t autocommit;
};
static_assert(sizeof(Connection) <= 256, "the connection state lives in the driver's 256 bytes");

// kFresh: prepared, not run yet (a fetch runs it); kRow: SQLite's current
// row is the next to hand out (after the held rows); kDone: no row left in
// SQLite; kStopped: SQLite stopped the run with an error (its extended
// code and message kept).
enum StatementState : std::int32_t { kFresh = 0, kRow = 1, kDone = 2, kStopped = 3 };

// Rows read from SQLite by fetches that failed, not yet handed out, in
// reading order. Each value: a kind byte, then 8 bytes of an integer or a
// float, or 8 bytes of length and the bytes of a text (UTF-8) or BLOB.
// Rows before `start` were handed out; the buffer is dropped when none is
// left.
struct HeldRows {
  std::string bytes;
  std::size_t start = 0;
  std::int64_t rows = 0;  // rows from `start` on
};

struct Statement {
  sqlite3_stmt* stmt;
  std::int32_t state;
  std::int32_t stopped_rc;
  HeldRows* held;  // null when no row is held
  char stopped_message[200];  // UTF-8, NUL-terminated
};
static_assert(sizeof(Statement) <= 256, "the statement state lives in the driver's 256 bytes");

Connection* connection(void* area) { return static_cast<Connection*>(area); }
Statement* statement(void* area) { return static_cast<Statement*>(area); }

// Runs an entry point's body: no exception may leave the driver through
// its C entry points, so running out of memory for a text is reported
// (FILE I/O ERROR with a message) instead. A table of services shorter
// than this driver calls on is refused before anything runs.
template <class Body>
std::int32_t guarded(const AplExports* exports, char* message, Body body) noexcept {
  if (!exports || exports->count < APL_EXPORTS_COUNT) {
    std::snprintf(message, 512, "%s", "The SQLite driver needs a newer program");
    return APL_FILE_IO_ERROR;
  }
  try {
    return body();
  } catch (...) {
    std::snprintf(message, 512, "%s", "The SQLite driver ran out of memory");
    return APL_FILE_IO_ERROR;
  }
}

// Host characters (the fonts' code) to UTF-8.
std::string to_utf8(const AplExports* x, const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const std::uint32_t u = static_cast<std::uint32_t>(x->convert_to_unicode(x->fontin(*p)));
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

// UTF-8 to host characters, at most 511 of them, into the message buffer.
void put_message(const AplExports* x, char* message, const char* utf8) {
  std::size_t k = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p && k < 511) {
    std::uint32_t u = *p++;
    int extra = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
    u &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) u = (u << 6) | (*p++ & 0x3F);
    message[k++] = static_cast<char>(x->fontout(x->convert_from_unicode(u)));
  }
  message[k] = 0;
}

// Reports SQLite's last error on `db`: error record and message; answers 0,
// or INTERRUPT when an attention stopped it.
std::int32_t report(sqlite3* db, const AplExports* x, char* message, std::int32_t* error, int rc) {
  if (rc == SQLITE_INTERRUPT) return APL_INTERRUPT;
  error[0] = 1;
  error[1] = rc & 0xFF;
  error[2] = db ? sqlite3_extended_errcode(db) : rc;
  error[3] = 0;
  put_message(x, message, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  return 0;
}

// A driver-side report without an SQLite error.
std::int32_t report_text(const AplExports* x, char* message, std::int32_t* error, const char* text) {
  error[0] = 1;
  error[1] = error[2] = error[3] = 0;
  put_message(x, message, text);
  return 0;
}

std::int32_t result_int(const AplExports* x, AplValue r, std::int64_t v) {
  if (std::int32_t code = x->result_begin(r, 0, nullptr)) return code;
  if (std::int32_t code = x->result_integer(r, v)) return code;
  return x->result_end(r);
}

std::int32_t result_text(const AplExports* x, AplValue r, const char* text) {
  if (std::int32_t code = x->result_begin(r, 0, nullptr)) return code;
  if (std::int32_t code = x->result_utf8(r, text, static_cast<std::int64_t>(std::strlen(text)))) return code;
  return x->result_end(r);
}

// With autocommit off, a transaction is open before each statement.
int open_transaction(Connection* c) {
  if (c->autocommit || !sqlite3_get_autocommit(c->db)) return SQLITE_OK;
  return sqlite3_exec(c->db, "BEGIN", nullptr, nullptr, nullptr);
}

int attention_poll(void* context) { return static_cast<Connection*>(context)->exports->check_event_attention(); }

// Appends column `i` of the current row to the result.
std::int32_t put_column(const AplExports* x, AplValue r, sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return x->result_integer(r, sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: return x->result_float(r, sqlite3_column_double(st, i));
    case SQLITE_NULL: return x->result_null(r);
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
      return x->result_chars(r, bytes, sqlite3_column_bytes(st, i));
    }
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return x->result_utf8(r, text ? text : "", sqlite3_column_bytes(st, i));
    }
  }
}

enum : char { kHeldInteger = 'i', kHeldFloat = 'f', kHeldNull = 'n', kHeldText = 't', kHeldBlob = 'b' };

void drop_held(Statement* s) {
  delete s->held;
  s->held = nullptr;
}

// Appends column `i` of the current row to `held` (std::bad_alloc when no
// memory is left).
void hold_column(std::string& held, sqlite3_stmt* st, int i) {
  const auto put8 = [&](const void* p) { held.append(static_cast<const char*>(p), 8); };
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: {
      const std::int64_t v = sqlite3_column_int64(st, i);
      held.push_back(kHeldInteger);
      put8(&v);
      return;
    }
    case SQLITE_FLOAT: {
      const double v = sqlite3_column_double(st, i);
      held.push_back(kHeldFloat);
      put8(&v);
      return;
    }
    case SQLITE_NULL: held.push_back(kHeldNull); return;
    default: {
      const bool blob = sqlite3_column_type(st, i) == SQLITE_BLOB;
      const void* p = blob ? sqlite3_column_blob(st, i) : static_cast<const void*>(sqlite3_column_text(st, i));
      const std::int64_t n = sqlite3_column_bytes(st, i);
      held.push_back(blob ? kHeldBlob : kHeldText);
      put8(&n);
      if (n > 0) held.append(static_cast<const char*>(p), static_cast<std::size_t>(n));
      return;
    }
  }
}

// Appends the held value at `*at` to the result and moves `*at` past it.
std::int32_t put_held(const AplExports* x, AplValue r, const std::string& held, std::size_t* at) {
  const char kind = held[*at];
  const char* p = held.data() + *at + 1;
  std::int64_t v = 0;
  double d = 0;
  switch (kind) {
    case kHeldNull: *at += 1; return x->result_null(r);
    case kHeldInteger: std::memcpy(&v, p, 8); *at += 9; return x->result_integer(r, v);
    case kHeldFloat: std::memcpy(&d, p, 8); *at += 9; return x->result_float(r, d);
    default: {
      std::memcpy(&v, p, 8);
      *at += 9 + static_cast<std::size_t>(v);
      if (kind == kHeldBlob) return x->result_chars(r, reinterpret_cast<const std::uint8_t*>(p + 8), v);
      return x->result_utf8(r, p + 8, v);
    }
  }
}

// Binds parameter `k` (1 first) from the value `p`: 0, DOMAIN ERROR, or
// FILE I/O ERROR when no memory is left for a text.
std::int32_t bind(const AplExports* x, sqlite3_stmt* st, int k, AplValue p, int* rc) {
  std::int32_t type = 0, rank = 0;
  std::int64_t count = 0;
  if (x->value_info(p, &type, &rank, &count)) return APL_DOMAIN_ERROR;
  if (type == APL_NESTED && rank == 0) {
    // An enclosed text: a BLOB of the characters' internal codes.
    const AplValue item = x->value_item(p, 0);
    if (!item) return APL_DOMAIN_ERROR;
    std::int64_t length = 0;
    if (std::int32_t code = x->value_chars(item, nullptr, 0, &length); code && code != APL_WS_FULL) return code;
    std::string bytes;
    try {
      bytes.assign(static_cast<std::size_t>(length), '\0');
    } catch (...) {
      return APL_FILE_IO_ERROR;
    }
    if (std::int32_t code = x->value_chars(item, reinterpret_cast<std::uint8_t*>(bytes.data()), length, &length))
      return code;
    *rc = sqlite3_bind_blob64(st, k, bytes.data(), static_cast<sqlite3_uint64>(length), SQLITE_TRANSIENT);
    return 0;
  }
  if (type == APL_CHARACTER) {
    std::int64_t length = 0;
    x->value_utf8(p, nullptr, 0, &length);
    std::string text;
    try {
      text.assign(static_cast<std::size_t>(length) + 1, '\0');
    } catch (...) {
      return APL_FILE_IO_ERROR;  // the caller still finalizes its statement
    }
    if (std::int32_t code = x->value_utf8(p, text.data(), length + 1, &length)) return code;
    *rc = sqlite3_bind_text64(st, k, text.data(), static_cast<sqlite3_uint64>(length), SQLITE_TRANSIENT, SQLITE_UTF8);
    return 0;
  }
  if (type == APL_NESTED || rank > 1) return APL_DOMAIN_ERROR;
  if (count == 0) {
    *rc = sqlite3_bind_null(st, k);
    return 0;
  }
  if (count != 1) return APL_DOMAIN_ERROR;
  if (type == APL_FLOAT) {
    double d;
    if (x->value_float(p, 0, &d)) return APL_DOMAIN_ERROR;
    *rc = sqlite3_bind_double(st, k, d);
  } else {
    std::int64_t v;
    if (x->value_integer(p, 0, &v)) return APL_DOMAIN_ERROR;
    *rc = sqlite3_bind_int64(st, k, v);
  }
  return 0;
}

// Steps the statement once, keeping its state. A statement stopped by an
// error or an attention is reset (its changes undone, its locks let go)
// and stays stopped: it is not stepped again until the next execute.
int step(Statement* s) {
  const int rc = sqlite3_step(s->stmt);
  s->state = rc == SQLITE_ROW ? kRow : rc == SQLITE_DONE ? kDone : kStopped;
  if (s->state == kStopped) {
    sqlite3* db = sqlite3_db_handle(s->stmt);
    s->stopped_rc = sqlite3_extended_errcode(db);
    std::snprintf(s->stopped_message, sizeof s->stopped_message, "%s", sqlite3_errmsg(db));
    sqlite3_reset(s->stmt);
  }
  return rc;
}

}  // namespace

extern "C" {

std::int32_t ZEMA_SQLConnect(ZEMA_SQL_COMMON, const char* connect, const char* user, const char* password) {
  return guarded(exports, message, [&]() -> std::int32_t {
    Connection* c = connection(area);
    if (!connect || !*connect) return report_text(exports, message, error, "A database file name is needed");
    // A connection belongs to one task and is used on its thread alone: it
    // needs no lock of its own.
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(to_utf8(exports, connect).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      report(db, exports, message, error, rc);
      sqlite3_close_v2(db);
      return 0;
    }
    sqlite3_busy_timeout(db, 5000);
    c->db = db;
    c->exports = exports;
    c->autocommit = 1;
    sqlite3_progress_handler(db, 100000, attention_poll, c);
    return 0;
  });
}

std::int32_t ZEMA_SQLDisconnect(ZEMA_SQL_COMMON) {
  Connection* c = connection(area);
  sqlite3_close_v2(c->db);
  std::memset(area, 0, sizeof(Connection));
  return 0;
}

std::int32_t ZEMA_SQLCommit(ZEMA_SQL_COMMON) {
  Connection* c = connection(area);
  if (sqlite3_get_autocommit(c->db)) return 0;
  const int rc = sqlite3_exec(c->db, "COMMIT", nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : report(c->db, exports, message, error, rc);
}

std::int32_t ZEMA_SQLRollback(ZEMA_SQL_COMMON) {
  Connection* c = connection(area);
  if (sqlite3_get_autocommit(c->db)) return 0;
  const int rc = sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : report(c->db, exports, message, error, rc);
}

std::int32_t ZEMA_SQLHandle(ZEMA_SQL_COMMON, void* st) {
  return report_text(exports, message, error, "This driver gives out no native handles");
}

std::int32_t ZEMA_SQLDo(ZEMA_SQL_COMMON, const char* sql) {
  return guarded(exports, message, [&]() -> std::int32_t {
    Connection* c = connection(area);
    const std::string text = to_utf8(exports, sql);
    const char* at = text.c_str();
    std::int64_t changed = 0;
    while (*at) {
      sqlite3_stmt* st = nullptr;
      const char* tail = nullptr;
      int rc = sqlite3_prepare_v2(c->db, at, -1, &st, &tail);
      if (rc != SQLITE_OK) return report(c->db, exports, message, error, rc);
      if (!st) break;  // only blanks and comments were left
      rc = open_transaction(c);
      while (rc == SQLITE_OK || rc == SQLITE_ROW) rc = sqlite3_step(st);
      sqlite3_finalize(st);
      if (rc != SQLITE_DONE) return report(c->db, exports, message, error, rc);
      changed = sqlite3_changes64(c->db);
      at = tail;
    }
    return result_int(exports, result, changed);
  });
}

std::int32_t ZEMA_SQLPrepare(ZEMA_SQL_COMMON, void* st, const char* sql) {
  return guarded(exports, message, [&]() -> std::int32_t {
    Connection* c = connection(area);
    Statement* s = statement(st);
    const int rc = sqlite3_prepare_v2(c->db, to_utf8(exports, sql).c_str(), -1, &s->stmt, nullptr);
    if (rc != SQLITE_OK) return report(c->db, exports, message, error, rc);
    if (!s->stmt) return report_text(exports, message, error, "No SQL statement was given");
    s->state = kFresh;
    drop_held(s);
    return 0;
  });
}

std::int32_t ZEMA_SQLExecute(ZEMA_SQL_COMMON, void* st, AplValue argument) {
  return guarded(exports, message, [&]() -> std::int32_t {
    Connection* c = connection(area);
    Statement* s = statement(st);
    std::int64_t items = 0;
    exports->value_info(argument, nullptr, nullptr, &items);
    sqlite3_reset(s->stmt);
    sqlite3_clear_bindings(s->stmt);
    s->state = kFresh;
    drop_held(s);
    if (items - 2 != sqlite3_bind_parameter_count(s->stmt)) return APL_LENGTH_ERROR;
    for (std::int64_t k = 2; k < items; ++k) {
      int rc = SQLITE_OK;
      if (std::int32_t code = bind(exports, s->stmt, static_cast<int>(k - 1), exports->value_item(argument, k), &rc)) return code;
      if (rc != SQLITE_OK) return report(c->db, exports, message, error, rc);
    }
    if (int rc = open_transaction(c); rc != SQLITE_OK) return report(c->db, exports, message, error, rc);
    const int rc = step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return report(c->db, exports, message, error, rc);
    return result_int(exports, result, rc == SQLITE_DONE ? sqlite3_changes64(c->db) : 0);
  });
}

std::int32_t ZEMA_SQLDescribe(ZEMA_SQL_COMMON, void* st) {
  Connection* c = connection(area);
  if (!st) {
    const char* file = sqlite3_db_filename(c->db, "main");
    return result_text(exports, result, file ? file : "");
  }
  sqlite3_stmt* stmt = statement(st)->stmt;
  const int n = sqlite3_column_count(stmt);
  const std::int64_t shape[2] = {n, 2};
  if (std::int32_t code = exports->result_begin(result, 2, shape)) return code;
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    const char* type = sqlite3_column_decltype(stmt, i);
    if (std::int32_t code = exports->result_utf8(result, name ? name : "", name ? static_cast<std::int64_t>(std::strlen(name)) : 0))
      return code;
    if (std::int32_t code = type ? exports->result_utf8(result, type, static_cast<std::int64_t>(std::strlen(type)))
                                 : exports->result_null(result))
      return code;
  }
  return exports->result_end(result);
}

std::int32_t ZEMA_SQLFetch(ZEMA_SQL_COMMON, void* st, std::int32_t rows) {
  return guarded(exports, message, [&]() -> std::int32_t {
    Connection* c = connection(area);
    Statement* s = statement(st);
    if (rows < 0) return APL_DOMAIN_ERROR;
    const int columns = sqlite3_column_count(s->stmt);
    if (s->state == kFresh) {
      if (int rc = open_transaction(c); rc != SQLITE_OK) return report(c->db, exports, message, error, rc);
      const int rc = step(s);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return report(c->db, exports, message, error, rc);
    }
    if (s->state == kStopped && !s->held) {
      error[0] = 1;
      error[1] = s->stopped_rc & 0xFF;
      error[2] = s->stopped_rc;
      error[3] = 0;
      const std::string text =
          std::string("The statement stopped: ") + s->stopped_message + "; execute it again";
      put_message(exports, message, text.c_str());
      return 0;
    }
    const std::int64_t shape[2] = {-1, columns};
    if (std::int32_t code = exports->result_begin(result, 2, shape)) return code;
    std::int64_t got = 0;
    // The held rows first. Nothing is taken from the hold until the fetch
    // has succeeded.
    std::size_t at = s->held ? s->held->start : 0;
    for (std::int64_t k = 0; s->held && k < s->held->rows && (rows == 0 || got < rows); ++k, ++got)
      for (int i = 0; i < columns; ++i)
        if (std::int32_t code = put_held(exports, result, s->held->bytes, &at)) return code;
    // Then SQLite's rows, each held as well as written, so that a failure
    // further on keeps it for the next fetch. A row that does not fit stays
    // SQLite's current row.
    std::int64_t fresh = 0;
    while (s->state == kRow && (rows == 0 || got < rows)) {
      if (fresh > 0 && (fresh & 4095) == 0 && exports->check_event_attention()) return APL_INTERRUPT;
      if (!s->held) {
        s->held = new (std::nothrow) HeldRows;
        if (!s->held) return APL_WS_FULL;
      }
      std::string& held = s->held->bytes;
      const std::size_t mark = held.size();
      for (int i = 0; i < columns; ++i) {
        std::int32_t code = put_column(exports, result, s->stmt, i);
        if (!code) {
          try {
            hold_column(held, s->stmt, i);
          } catch (...) {
            code = APL_WS_FULL;
          }
        }
        if (code) {
          held.resize(mark);
          if (s->held->rows == 0) drop_held(s);
          return code;
        }
      }
      ++s->held->rows;
      ++got;
      ++fresh;
      const int rc = step(s);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return report(c->db, exports, message, error, rc);
    }
    if (std::int32_t code = exports->result_end(result)) return code;
    // Handed out: the held rows up to `at`.
    if (s->held) {
      s->held->rows -= got;
      s->held->start = at;
      if (s->held->rows == 0) {
        drop_held(s);
      } else if (s->held->start > s->held->bytes.size() / 2) {
        s->held->bytes.erase(0, s->held->start);
        s->held->start = 0;
      }
    }
    return 0;
  });
}

std::int32_t ZEMA_SQLClose(ZEMA_SQL_COMMON, void* st) {
  drop_held(statement(st));
  sqlite3_finalize(statement(st)->stmt);
  std::memset(st, 0, sizeof(Statement));
  return 0;
}

std::int32_t ZEMA_SQLIsolation(ZEMA_SQL_COMMON, const char* level) {
  if (level && *level && strcasecmp(level, "serializable") != 0)
    return report_text(exports, message, error, "SQLite has only the isolation level SERIALIZABLE");
  return result_text(exports, result, "SERIALIZABLE");
}

std::int32_t ZEMA_SQLAutocommit(ZEMA_SQL_COMMON, std::int32_t on) {
  Connection* c = connection(area);
  const std::int32_t before = c->autocommit;
  if (on == 1 && !c->autocommit && !sqlite3_get_autocommit(c->db)) {
    const int rc = sqlite3_exec(c->db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return report(c->db, exports, message, error, rc);
  }
  if (on == 0 || on == 1) c->autocommit = on;
  return result_int(exports, result, before);
}

// Runs `sql` with the one optional text parameter and answers its rows.
std::int32_t query_rows(ZEMA_SQL_COMMON, const char* sql, AplValue parameter) {
  Connection* c = connection(area);
  Statement s{};
  int rc = sqlite3_prepare_v2(c->db, sql, -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK) return report(c->db, exports, message, error, rc);
  std::int32_t code = 0;
  if (parameter) code = bind(exports, s.stmt, 1, parameter, &rc);
  if (!code && rc == SQLITE_OK) code = ZEMA_SQLFetch(area, exports, result, room, message, error, &s, 0);
  else if (!code) code = report(c->db, exports, message, error, rc);
  drop_held(&s);
  sqlite3_finalize(s.stmt);
  return code;
}

std::int32_t ZEMA_SQLTables(ZEMA_SQL_COMMON, AplValue argument) {
  // A one-column matrix of names, made a vector of texts.
  Connection* c = connection(area);
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(
      c->db, "SELECT name FROM sqlite_schema WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%' ORDER BY name",
      -1, &st, nullptr);
  if (rc != SQLITE_OK) return report(c->db, exports, message, error, rc);
  const std::int64_t shape[1] = {-1};
  std::int32_t code = exports->result_begin(result, 1, shape);
  int step_rc = SQLITE_ROW;
  while (!code && (step_rc = sqlite3_step(st)) == SQLITE_ROW) code = put_column(exports, result, st, 0);
  // A step that failed (busy, interrupted) is reported, not answered as
  // the names read so far.
  if (!code && step_rc != SQLITE_DONE) code = report(c->db, exports, message, error, step_rc);
  sqlite3_finalize(st);
  return code ? code : exports->result_end(result);
}

std::int32_t ZEMA_SQLColumns(ZEMA_SQL_COMMON, AplValue argument) {
  return guarded(exports, message, [&]() -> std::int32_t {
    std::int64_t items = 0;
    if (argument) exports->value_info(argument, nullptr, nullptr, &items);
    if (items != 2) return APL_LENGTH_ERROR;
    return query_rows(area, exports, result, room, message, error,
                      "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)", exports->value_item(argument, 1));
  });
}

std::int32_t ZEMA_SQLDataSources(ZEMA_SQL_NO_AREA) {
  const std::int64_t shape[1] = {1};
  if (std::int32_t code = exports->result_begin(result, 1, shape)) return code;
  if (std::int32_t code = exports->result_utf8(result, "SQLite", 6)) return code;
  return exports->result_end(result);
}

std::int32_t ZEMA_SQLVersion(ZEMA_SQL_NO_AREA) {
  return guarded(exports, message, [&]() -> std::int32_t {
    const std::string text = std::string("zema_sqlite 1.0, SQLite ") + sqlite3_libversion();
    return result_text(exports, result, text.c_str());
  });
}

std::int32_t ZEMA_SQLUnknown(ZEMA_SQL_COMMON, AplValue argument) {
  return report_text(exports, message, error, "Unknown command");
}

}  // extern "C"
