// The component store against SQLite on the same blobs, in one folder of
// one file system: appends of 1 KB components, each durable (the store's
// commit-point syncs) against inserts each in its own transaction with
// synchronous=FULL; the same without durability (syncs off against
// synchronous=OFF); random reads against SELECT by rowid. SQLite runs in
// both its rollback-journal mode (DELETE, its default) and WAL; the store
// with its lock held for its life (structural records kept in memory) and
// with the records checked at every operation, as over a shared file.
// Built with the rest when SQLite is found, never run by CTest:
//   build/bench/zema-component-sqlite-bench [FOLDER [COUNT]]
#include <sqlite3.h>
#include <sys/statfs.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/component_space.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A 1,024-byte array image in host order; `i` makes its bytes its own.
std::vector<std::uint8_t> kilobyte_image(int i) {
  std::vector<std::uint8_t> v(1024);
  for (std::size_t j = 12; j < v.size(); ++j) v[j] = std::uint8_t(i * 13 + int(j));
  const std::uint32_t size = 1024;
  for (int b = 0; b < 4; ++b)
    v[std::size_t(4 + b)] = zema::host_is_little_endian() ? std::uint8_t(size >> (8 * b)) : std::uint8_t(size >> (24 - 8 * b));
  v[8] = 0;
  v[9] = 1;
  v[10] = 0;
  v[11] = 3;
  return v;
}

struct Times {
  double write = 0, read = 0;
};

bool store_run(const std::string& path, bool durable, bool held, int n, const std::vector<int>& order, Times& t) {
  std::filesystem::remove(path);
  zema::ComponentFile f;
  if (f.create(path) != 0) return false;
  f.set_settings({.sync_at_commit = durable, .lock_held_for_life = held});
  auto start = Clock::now();
  for (int i = 0; i < n; ++i)
    if (f.append(kilobyte_image(i)) != 0) return false;
  t.write = seconds_since(start);
  std::vector<std::uint8_t> got;
  start = Clock::now();
  for (int k : order)
    if (f.read(std::uint32_t(k), got) != 0 || got.size() != 1024) return false;
  t.read = seconds_since(start);
  f.close();
  const bool sound = zema::check_component_file(path).problems.empty();
  std::filesystem::remove(path);
  return sound;
}

bool exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s: %s\n", sql, message ? message : "?");
  sqlite3_free(message);
  return false;
}

bool sqlite_run(const std::string& path, bool durable, const std::string& journal, int n,
                const std::vector<int>& order, Times& t) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = exec(db, ("PRAGMA journal_mode=" + journal).c_str()) &&
            exec(db, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF") &&
            exec(db, "CREATE TABLE c(id INTEGER PRIMARY KEY, image BLOB NOT NULL)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* select = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO c(image) VALUES(?)", -1, &insert, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(db, "SELECT image FROM c WHERE id=?", -1, &select, nullptr) == SQLITE_OK;
  auto start = Clock::now();
  for (int i = 0; ok && i < n; ++i) {   // autocommit: one transaction per insert
    const auto im = kilobyte_image(i);
    ok = sqlite3_bind_blob(insert, 1, im.data(), int(im.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
         sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  t.write = seconds_since(start);
  std::vector<std::uint8_t> got;
  start = Clock::now();
  for (std::size_t i = 0; ok && i < order.size(); ++i) {
    ok = sqlite3_bind_int(select, 1, order[i]) == SQLITE_OK && sqlite3_step(select) == SQLITE_ROW;
    if (ok) {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, 0));
      got.assign(p, p + sqlite3_column_bytes(select, 0));   // copied out, as the store's read does
      ok = got.size() == 1024 && sqlite3_reset(select) == SQLITE_OK;
    }
  }
  t.read = seconds_since(start);
  sqlite3_finalize(insert);
  sqlite3_finalize(select);
  sqlite3_close(db);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
  return ok;
}

const char* fs_name(const std::string& folder) {
  struct statfs s {};
  if (statfs(folder.c_str(), &s) != 0) return "?";
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x01021994: return "tmpfs (syncs cost nothing)";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794C7630: return "overlayfs";
    default: return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : std::filesystem::current_path().string();
  const int n = argc > 2 ? std::atoi(argv[2]) : 10000;
  std::printf("folder %s (%s), %d components of 1 KB, SQLite %s\n", folder.c_str(), fs_name(folder), n,
              sqlite3_libversion());
  std::vector<int> order(std::size_t(n), 0);
  std::mt19937 rng(7);
  for (int& k : order) k = 1 + int(rng() % std::uint32_t(n));
  const std::string store = folder + "/zema_cf_bench.aqf", lite = folder + "/zema_cf_bench.sqlite";
  int status = 0;
  for (bool durable : {true, false}) {
    Times held, checked, rollback, wal;
    if (!store_run(store, durable, true, n, order, held) || !store_run(store, durable, false, n, order, checked)) {
      std::printf("component store run failed\n");
      status = 1;
      continue;
    }
    if (!sqlite_run(lite, durable, "DELETE", n, order, rollback) || !sqlite_run(lite, durable, "WAL", n, order, wal)) {
      std::printf("SQLite run failed\n");
      status = 1;
      continue;
    }
    const char* what = durable ? "durable (synchronous=FULL)" : "no syncs (synchronous=OFF)";
    std::printf("%s, per second:\n", what);
    std::printf("  %-8s store held %8.0f  checked %8.0f   SQLite DELETE %8.0f  WAL %8.0f   held/DELETE %.2f  held/WAL %.2f\n",
                "writes", n / held.write, n / checked.write, n / rollback.write, n / wal.write,
                rollback.write / held.write, wal.write / held.write);
    std::printf("  %-8s store held %8.0f  checked %8.0f   SQLite DELETE %8.0f  WAL %8.0f   held/DELETE %.2f  held/WAL %.2f\n",
                "reads", n / held.read, n / checked.read, n / rollback.read, n / wal.read,
                rollback.read / held.read, wal.read / held.read);
  }
  return status;
}
