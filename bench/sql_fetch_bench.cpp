// zema-sql-fetch-bench: times ⎕SQL fetching every row of a query through the
// driver zema_sqlite next to plain C++ stepping the same query over the
// SQLite API on the same database file, and prints each as a ratio to it.
// The table holds 10⁶ rows (10⁵ with --quick) of an integer, a float and a
// short text:
//   ⎕SQL 'fetch' of k, x, t    a nested matrix of numbers and texts,
//                              against sqlite3_step keeping each integer
//                              and float in a vector and each text in one
//                              buffer with its offsets;
//   ⎕SQL 'fetch' of k, x       a simple float matrix, against the same
//                              loop keeping the two numbers.
// Both open their connection without SQLite's lock, as the driver does. The
// APL line runs execute and fetch; the result is kept in Z. Best of 3.
//
//   zema-sql-fetch-bench [--quick]
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "bench/sqlite_exec.h"

using namespace zema;
using namespace zema::bench;

namespace {

// The plain C++ reader: every row of `sql` into vectors; answers the rows.
std::size_t plain_fetch(const std::string& path, const char* sql, int columns) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  std::vector<long long> ints;
  std::vector<double> floats;
  std::string texts;
  std::vector<std::size_t> starts;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ints.push_back(sqlite3_column_int64(st, 0));
    floats.push_back(sqlite3_column_double(st, 1));
    if (columns > 2) {
      starts.push_back(texts.size());
      texts.append(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), static_cast<std::size_t>(sqlite3_column_bytes(st, 2)));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ints.size();
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int rows = quick ? 100000 : 1000000;
  const int reps = 3;
  const std::string path = (std::filesystem::temp_directory_path() / ("zema_sql_bench_" + std::to_string(getpid()) + ".db")).string();
  std::filesystem::remove(path);
  {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
    const std::string fill = "WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM c WHERE k < " + std::to_string(rows) +
                             ") INSERT INTO r SELECT k, k * 0.25, 'row ' || k FROM c";
    if (!exec(db, "CREATE TABLE r (k INTEGER, x REAL, t TEXT)") || !exec(db, fill.c_str())) return 1;
    sqlite3_close(db);
  }

  Session s(600u << 20);
  s.run(std::string("X←⎕SQL 'connect' '") + ZEMA_SQL_DRIVER + "' '" + path + "'");
  s.run("X←⎕SQL 'prepare' 'all' 'select k, x, t from r'");
  s.run("X←⎕SQL 'prepare' 'num' 'select k, x from r'");

  std::printf("%d rows, best of %d\n", rows, reps);
  struct Case {
    const char* label;
    const char* line;
    const char* sql;
    int columns;
  } cases[] = {
      {"k, x, t", "X←⎕SQL 'execute' 'all' ⋄ Z←⎕SQL 'fetch' 'all'", "select k, x, t from r", 3},
      {"k, x", "X←⎕SQL 'execute' 'num' ⋄ Z←⎕SQL 'fetch' 'num'", "select k, x from r", 2},
  };
  for (const Case& c : cases) {
    const double apl = s.time_line(c.line, reps);
    std::size_t got = 0;
    const double plain = best_of(reps, [] {}, [&] { got = plain_fetch(path, c.sql, c.columns); });
    if (got != static_cast<std::size_t>(rows)) return 1;
    std::printf("%s ⎕SQL %.3f s   plain C++ %.3f s   ratio %.2f\n", padded(c.label).c_str(), apl, plain, apl / plain);
  }
  s.run("X←⎕SQL 'disconnect'");
  std::filesystem::remove(path);
  return 0;
}
