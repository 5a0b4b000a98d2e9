// Shared pieces of the component-file tests: a scratch folder, array
// images in host order, raw access to a store's bytes, and the checker
// run that every test writing a file ends with.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/component_space.h"

namespace zema::component_test {

// An image of `payload` bytes after its flags, total-size and
// type-and-rank words (rank 1 in the rank half), payload bytes from `seed`.
inline std::vector<std::uint8_t> image(std::size_t payload, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> v(12 + payload);
  const bool le = host_is_little_endian();
  auto put = [&](std::size_t o, std::uint32_t w) { le ? put_le32(v, o, w) : put_be32(v, o, w); };
  put(0, 0);
  put(4, std::uint32_t(v.size()));
  put(8, 0x00010003);
  for (std::size_t i = 0; i < payload; ++i) v[12 + i] = std::uint8_t(seed + i * 7);
  return v;
}

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The big-endian word at byte `offset` of the file.
inline std::uint32_t word_at(const std::string& path, std::size_t offset) {
  const auto b = file_bytes(path);
  return offset + 4 <= b.size() ? get_be32(b, offset) : 0xDEADBEEF;
}

inline void poke_word(const std::string& path, std::size_t offset, std::uint32_t value) {
  auto b = file_bytes(path);
  put_be32(b, offset, value);
  write_bytes(path, b);
}

// Takes `n` records from the store's free queue and writes the queue, as
// a change does before anything names its runs: what a writer killed
// right after its first sync leaves.
inline void take_as_killed(const std::string& path, std::uint32_t n) {
  auto b = file_bytes(path);
  auto q = decode_free_queue(std::span<const std::uint8_t>(b).subspan(256, 512));
  ASSERT_TRUE(q);
  ASSERT_TRUE(q->allocate(n));
  encode_free_queue(*q, std::span<std::uint8_t>(b).subspan(256, 512));
  write_bytes(path, b);
}

#ifdef ZEMA_COMPONENT_CHECK
// The checker program run with `arguments` (a shell's words): its exit
// status (−1 when it did not exit) and its output, both streams.
struct ProgramResult {
  int status = -1;
  std::string output;
};

inline ProgramResult run_checker(const std::string& arguments) {
  ProgramResult r;
  FILE* p = ::popen((std::string(ZEMA_COMPONENT_CHECK) + " " + arguments + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
#endif

// Every invariant of the store at `path` holds, with no record lost.
inline void expect_sound(const std::string& path) {
  const ComponentCheckReport r = check_component_file(path);
  for (const std::string& p : r.problems) ADD_FAILURE() << path << ": " << p;
  EXPECT_EQ(r.lost_records, 0u) << path;
}

class ComponentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zema_component_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/store.aqf";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Makes the store at path_ with syncing off (tests need no durability).
  void make(ComponentFile& f) {
    ASSERT_EQ(f.create(path_), kComponentOk);
    f.set_settings({.sync_at_commit = false});
  }
  std::string dir_, path_;
};

}  // namespace zema::component_test
