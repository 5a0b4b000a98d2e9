// Running a statement on a SQLite database in the benchmarks that build
// their data with SQLite.
#pragma once

#include <sqlite3.h>

#include <cstdio>

namespace zema::bench {

// Runs `sql` on `db`; answers whether it succeeded, after reporting the
// failure on standard error when it did not.
inline bool exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s: %s\n", sql, message ? message : "?");
  sqlite3_free(message);
  return false;
}

}  // namespace zema::bench
