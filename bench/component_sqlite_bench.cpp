// The component store against SQLite on the same blobs, in one folder of
// one file system: appends of 1 KB components, each durable (the store's
// commit-point syncs) against inserts each in its own transaction with
// synchronous=FULL; the same without durability (syncs off against
// synchronous=OFF); random reads against SELECT by rowid. SQLite runs in
// both its rollback-journal mode (DELETE, its default) and WAL; the store
// with its lock held for its life (structural records kept in memory) and
// with the records checked at every operation, as over a shared file.
// The four take turns in slices of the work, so that the load of a shared
// machine falls on all of them alike.
// Built with the rest when SQLite is found, never run by CTest:
//   build/bench/zema-component-sqlite-bench [FOLDER [COUNT]]
#include <sqlite3.h>
#include <sys/statfs.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/sqlite_exec.h"
#include "files/component_space.h"

namespace {

using zema::bench::exec;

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

// One contender: appends component i (from 0), reads component k (from 1).
class Target {
 public:
  virtual ~Target() = default;
  virtual bool append(int i) = 0;
  virtual bool read(int k) = 0;
  // Closes; false when the result is not sound.
  virtual bool finish() = 0;
  double write_seconds = 0, read_seconds = 0;
};

class Store : public Target {
 public:
  Store(const std::string& path, bool durable, bool held) : path_(path) {
    std::filesystem::remove(path);
    ok_ = f_.create(path) == 0;
    f_.set_settings({.sync_at_commit = durable, .lock_held_for_life = held});
  }
  bool append(int i) override {
    ++appends_;
    return ok_ && f_.append(kilobyte_image(i)) == 0;
  }
  // The syncs of the appends so far, per append (the store's own count).
  double syncs_per_append() const { return appends_ ? double(f_.syncs_made()) / double(appends_) : 0; }
  bool read(int k) override { return f_.read(std::uint32_t(k), got_) == 0 && got_.size() == 1024; }
  bool finish() override {
    f_.close();
    const bool sound = ok_ && zema::check_component_file(path_).problems.empty();
    std::filesystem::remove(path_);
    return sound;
  }

 private:
  std::string path_;
  zema::ComponentFile f_;
  std::vector<std::uint8_t> got_;
  bool ok_ = false;
  std::uint64_t appends_ = 0;
};

class Lite : public Target {
 public:
  Lite(const std::string& path, bool durable, const std::string& journal) : path_(path) {
    remove_files();
    ok_ = sqlite3_open(path.c_str(), &db_) == SQLITE_OK && exec(db_, ("PRAGMA journal_mode=" + journal).c_str()) &&
          exec(db_, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF") &&
          exec(db_, "CREATE TABLE c(id INTEGER PRIMARY KEY, image BLOB NOT NULL)") &&
          sqlite3_prepare_v2(db_, "INSERT INTO c(image) VALUES(?)", -1, &insert_, nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(db_, "SELECT image FROM c WHERE id=?", -1, &select_, nullptr) == SQLITE_OK;
  }
  bool append(int i) override {   // autocommit: one transaction per insert
    const auto im = kilobyte_image(i);
    return ok_ && sqlite3_bind_blob(insert_, 1, im.data(), int(im.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
           sqlite3_step(insert_) == SQLITE_DONE && sqlite3_reset(insert_) == SQLITE_OK;
  }
  bool read(int k) override {
    if (sqlite3_bind_int(select_, 1, k) != SQLITE_OK || sqlite3_step(select_) != SQLITE_ROW) return false;
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(select_, 0));
    got_.assign(p, p + sqlite3_column_bytes(select_, 0));   // copied out, as the store's read does
    return got_.size() == 1024 && sqlite3_reset(select_) == SQLITE_OK;
  }
  bool finish() override {
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
    remove_files();
    return ok_;
  }

 private:
  void remove_files() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path_ + suffix);
  }
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  std::vector<std::uint8_t> got_;
  bool ok_ = false;
};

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
  const int slices = 20;
  int status = 0;
  for (bool durable : {true, false}) {
    std::unique_ptr<Target> t[4] = {
        std::make_unique<Store>(folder + "/zema_cf_bench_held.aqf", durable, true),
        std::make_unique<Store>(folder + "/zema_cf_bench_checked.aqf", durable, false),
        std::make_unique<Lite>(folder + "/zema_cf_bench_delete.sqlite", durable, "DELETE"),
        std::make_unique<Lite>(folder + "/zema_cf_bench_wal.sqlite", durable, "WAL")};
    bool ok = true;
    for (int s = 0; s < slices && ok; ++s) {
      for (auto& target : t) {
        const auto start = Clock::now();
        for (int i = n * s / slices; ok && i < n * (s + 1) / slices; ++i) ok = target->append(i);
        target->write_seconds += seconds_since(start);
      }
    }
    const double syncs = static_cast<Store*>(t[0].get())->syncs_per_append();
    for (int s = 0; s < slices && ok; ++s) {
      for (auto& target : t) {
        const auto start = Clock::now();
        for (int i = n * s / slices; ok && i < n * (s + 1) / slices; ++i) ok = target->read(order[std::size_t(i)]);
        target->read_seconds += seconds_since(start);
      }
    }
    for (auto& target : t) ok = target->finish() && ok;
    if (!ok) {
      std::printf("a run failed\n");
      status = 1;
      continue;
    }
    std::printf("%s, per second (the store's syncs per append: %.2f):\n",
                durable ? "durable (synchronous=FULL)" : "no syncs (synchronous=OFF)", syncs);
    const double held_w = t[0]->write_seconds, held_r = t[0]->read_seconds;
    std::printf("  writes  store held %8.0f  checked %8.0f   SQLite DELETE %8.0f  WAL %8.0f   held/DELETE %5.2f  held/WAL %5.2f\n",
                n / held_w, n / t[1]->write_seconds, n / t[2]->write_seconds, n / t[3]->write_seconds,
                t[2]->write_seconds / held_w, t[3]->write_seconds / held_w);
    std::printf("  reads   store held %8.0f  checked %8.0f   SQLite DELETE %8.0f  WAL %8.0f   held/DELETE %5.2f  held/WAL %5.2f\n",
                n / held_r, n / t[1]->read_seconds, n / t[2]->read_seconds, n / t[3]->read_seconds,
                t[2]->read_seconds / held_r, t[3]->read_seconds / held_r);
  }
  return status;
}
