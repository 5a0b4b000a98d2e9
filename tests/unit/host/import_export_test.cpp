// Export and import of arrays at the host level: the choice of format, the
// file entry points (a killed or failing export never leaves a partial
// target; an import that does not fit answers WS FULL), the CSV reader's
// result records, and mutated CSV and HTML texts that must import with a
// value or an error, never a crash or a write outside the area.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/array_export.h"
#include "host/charset.h"
#include "tests/unit/support/fuzz_campaign.h"

namespace zema {
namespace import_export_test {
namespace {

namespace fs = std::filesystem;

// ---- arrays as host images ----

std::vector<std::uint8_t> int_matrix(std::uint32_t rows, std::uint32_t columns, std::int32_t first) {
  const std::uint32_t shape[2] = {rows, columns};
  std::vector<std::uint8_t> a(20 + 4 * std::size_t(rows) * columns);
  put_array_header(a.data(), static_cast<std::uint32_t>(a.size()), kExportInteger, 2, shape);
  for (std::uint32_t i = 0; i < rows * columns; ++i) {
    const std::int32_t v = first + static_cast<std::int32_t>(i) * 7;
    std::memcpy(a.data() + 20 + 4 * i, &v, 4);
  }
  return a;
}

// A nested vector of one numeric vector (needs the display's layout).
std::vector<std::uint8_t> nested_with_vector() {
  std::vector<std::uint8_t> a(20 + 24);
  const std::uint32_t one = 1, two = 2;
  put_array_header(a.data(), 44, kExportNested, 1, &one);
  const std::uint32_t at = 20;
  std::memcpy(a.data() + 16, &at, 4);
  put_array_header(a.data() + 20, 24, kExportInteger, 1, &two);
  return a;
}

std::string internal(const std::string& ascii) {
  std::string s;
  for (char c : ascii) s += static_cast<char>(fontin(static_cast<std::uint8_t>(c)));
  return s;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

struct TempDir {
  fs::path path;
  TempDir() {
    char name[] = "/tmp/zema_ie_XXXXXX";
    path = ::mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    return names;
  }
};

int export_to(const std::vector<std::uint8_t>& array, const fs::path& path, const std::string& type,
              char* message) {
  const std::string name = internal(path.filename().string());
  const std::string type_name = internal(type);
  return quad_export(array.data(), name.data(), static_cast<int>(name.size()), type.empty() ? nullptr : type_name.data(),
                     static_cast<int>(type_name.size()), path.c_str(), message, nullptr);
}

// ---- the choice of format ----

TEST(ImportExport, FormatChosenByTypeNameOrExtension) {
  struct Case {
    const char* name;
    const char* type;  // null: none given
    ConversionType want;
  } cases[] = {
      {"data.CSV", nullptr, conv::kCsv},    {"data.x", "Csv", conv::kCsv},        {"data.html", nullptr, conv::kHtml},
      {"a.b.htm", nullptr, conv::kHtml},    {"x.csv", "slk", conv::kSylk},       {"x.csv", "tsv", conv::kTsv},
      {"data.", nullptr, conv::kNone},      {"data", nullptr, conv::kNone},       {"x.csv", "csvcsvcsv", conv::kNone},
      {"x.utf-16", nullptr, conv::kUtf16},  {"x.UTF8", nullptr, conv::kUtf8},     {"x.txt", nullptr, conv::kText},
      {"x.xml", nullptr, conv::kXml},       {"x.cs", nullptr, conv::kNone},       {"dir.csv/data", nullptr, conv::kNone},
  };
  for (const Case& c : cases) {
    const std::string n = internal(c.name), t = c.type ? internal(c.type) : "";
    EXPECT_EQ(figure_conversion_type(n.data(), static_cast<int>(n.size()), c.type ? t.data() : nullptr,
                                     static_cast<int>(t.size())),
              c.want)
        << c.name << " " << (c.type ? c.type : "");
  }
}

TEST(ImportExport, NumberTexts) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {{1234567890, "1.23456789E9"}, {0.5, "0.5"},   {-3, "-3"},     {0.0000001, "1E-7"}, {100, "100"},
               {0, "0"},                     {-2.5e-10, "-2.5E-10"}, {1e9, "1000000000"}, {1.25, "1.25"},
               {-2147483648.0, "-2.147483648E9"}, {123456.789, "123456.789"}};
  for (const Case& c : cases) {
    char out[32];
    const int n = export_number_text(c.x, out);
    EXPECT_STREQ(out, c.text) << c.x;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
  }
}

// ---- the CSV reader's records ----

struct Imported {
  int code = 0;
  std::vector<std::uint8_t> area;
  std::size_t used = 0;
  char message[kExportMessageSize] = {};
};

Imported import_text(const std::string& text, ConversionType type, std::size_t room = 1 << 16) {
  Imported r;
  r.area.assign(room, 0xEE);
  std::vector<char> exact(text.begin(), text.end());  // no zero byte after it
  r.code = convert_import(exact.data(), exact.size(), type, ImportArea{r.area.data(), room}, &r.used, r.message);
  return r;
}

std::uint32_t word(const std::vector<std::uint8_t>& a, std::size_t at) {
  std::uint32_t w;
  std::memcpy(&w, a.data() + at, 4);
  return w;
}

// Checks that a record at `at` lies within `size` and is well formed;
// answers its type.
int check_record(const std::vector<std::uint8_t>& a, std::size_t at, std::size_t end) {
  EXPECT_LE(at + 16, end);
  if (at + 16 > end) return -1;
  const std::uint32_t size = word(a, at + 4);
  EXPECT_LE(at + size, end);
  const int type = a[at + 8];
  std::uint16_t r4;
  std::memcpy(&r4, a.data() + at + 10, 2);
  if (type == kExportInteger) {
    EXPECT_EQ(size, 16u);
  }
  if (type == kExportFloat) {
    EXPECT_EQ(size, 20u);
  }
  if (type == kExportChar) {
    EXPECT_EQ(r4, 4);
    EXPECT_EQ(size, 16 + ((word(a, at + 12) + 3) & ~3u));
  }
  return type;
}

// Checks a result matrix: its size, its type, every nested item.
void check_matrix(const Imported& r) {
  ASSERT_EQ(r.code, 0);
  const std::uint32_t size = word(r.area, 4);
  EXPECT_EQ(size, r.used);
  ASSERT_LE(size, r.area.size());
  std::uint16_t r4;
  std::memcpy(&r4, r.area.data() + 10, 2);
  EXPECT_EQ(r4, 8);
  const std::uint64_t n = std::uint64_t(word(r.area, 12)) * word(r.area, 16);
  const int type = r.area[8];
  if (type == kExportInteger) {
    EXPECT_EQ(size, 20 + 4 * n);
  } else if (type == kExportFloat) {
    EXPECT_EQ(size, 20 + 8 * n);
  } else {
    ASSERT_EQ(type, kExportNested);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint32_t at = word(r.area, 20 + 4 * i);
      ASSERT_GE(at, 20 + 4 * n);
      const int t = check_record(r.area, at, size);
      EXPECT_TRUE(t == kExportInteger || t == kExportFloat || t == kExportChar) << t;
    }
  }
}

TEST(ImportExport, CsvRecords) {
  Imported r = import_text("1,2.5,x", conv::kCsv);
  check_matrix(r);
  EXPECT_EQ(r.area[8], kExportNested);
  EXPECT_EQ(word(r.area, 12), 1u);
  EXPECT_EQ(word(r.area, 16), 3u);
  EXPECT_EQ(r.area[word(r.area, 20) + 8], kExportInteger);
  EXPECT_EQ(r.area[word(r.area, 24) + 8], kExportFloat);
  double x;
  std::memcpy(&x, r.area.data() + word(r.area, 24) + 12, 8);
  EXPECT_EQ(x, 2.5);
  const std::uint32_t third = word(r.area, 28);
  EXPECT_EQ(r.area[third + 8], kExportChar);
  EXPECT_EQ(word(r.area, third + 12), 1u);
  EXPECT_EQ(r.area[third + 16], fontin('x'));

  r = import_text("1,2\n3", conv::kCsv);  // the missing cell: an empty vector
  check_matrix(r);
  EXPECT_EQ(word(r.area, 12), 2u);
  EXPECT_EQ(word(r.area, 16), 2u);
  EXPECT_EQ(r.area[word(r.area, 32) + 8], kExportChar);
  EXPECT_EQ(word(r.area, word(r.area, 32) + 12), 0u);

  r = import_text("1,2\r\n-3,2147483648\r\n", conv::kCsv);  // beyond 32 bits: float
  check_matrix(r);
  EXPECT_EQ(r.area[8], kExportFloat);
  r = import_text("7\t-8\n", conv::kTsv);
  check_matrix(r);
  EXPECT_EQ(r.area[8], kExportInteger);
  EXPECT_EQ(static_cast<std::int32_t>(word(r.area, 24)), -8);

  // Infinities and NaNs are text, never numbers.
  r = import_text("inf,nan,1e999", conv::kCsv);
  check_matrix(r);
  EXPECT_EQ(r.area[8], kExportNested);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.area[word(r.area, 20 + 4 * i) + 8], kExportChar);
  // What strtod reads and the fast readers do not.
  r = import_text("+5,0x10", conv::kCsv);
  check_matrix(r);
  EXPECT_EQ(r.area[8], kExportInteger);
  EXPECT_EQ(word(r.area, 20), 5u);
  EXPECT_EQ(word(r.area, 24), 16u);

  r = import_text("\"ab\" c", conv::kCsv);
  EXPECT_EQ(r.code, 80);
  EXPECT_STREQ(r.message, internal("Invalid CSV file, quoted string not followed by comma or end-of-line").c_str());
  r = import_text("\"unclosed", conv::kCsv);
  EXPECT_EQ(r.code, 80);
}

TEST(ImportExport, CsvResultThatDoesNotFitWritesNothing) {
  const std::string text = "\"a long text cell\",2,3\n4,5,6\n";
  const Imported whole = import_text(text, conv::kCsv);
  ASSERT_EQ(whole.code, 0);
  Imported r = import_text(text, conv::kCsv, whole.used - 1);
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.message[0], 0);
  EXPECT_EQ(r.used, whole.used);  // the room it needs
  for (std::uint8_t b : r.area) ASSERT_EQ(b, 0xEE);
  r = import_text(text, conv::kCsv, whole.used);
  EXPECT_EQ(r.code, 0);
}

// A small text can describe an array whose record would not fit its own
// 32-bit size word: no memory could hold it, so it is not WS FULL (which
// asks for a larger workspace) but a failure to allocate; nothing is written.
TEST(ImportExport, ArrayBeyondItsSizeWordIsNoMemory) {
  const auto grid = [](char separator, std::size_t n) { return std::string(n, separator) + std::string(n, '\n'); };
  struct Case {
    std::string text;
    ConversionType type;
  } cases[] = {
      {grid(',', 70000), conv::kCsv},    // 70001 × 70001 cells: beyond 2^30
      {grid(',', 16384), conv::kCsv},    // 16385 × 16385 nested cells: about 5.4 GB
      {grid('\t', 16384), conv::kTsv},
      {"B;Y65536;X65536\r\nC;Y1;X1;K1.5\r\n", conv::kSylk},   // float, 32 GB
      {"C;Y70000;X70000;K\"a\"\r\n", conv::kSylk},            // nested, bounds from the cells
  };
  for (const Case& c : cases) {
    const Imported r = import_text(c.text, c.type);
    EXPECT_EQ(r.code, 68) << c.text.substr(0, 40);
    EXPECT_STREQ(r.message, internal("Could not allocate memory for array").c_str()) << c.text.substr(0, 40);
    EXPECT_EQ(r.used, 0u);
    for (std::uint8_t b : r.area) ASSERT_EQ(b, 0xEE);
  }
}

TEST(ImportExport, UnbuiltImportsAndExports) {
  Imported r = import_text("<a/>", conv::kXml);
  EXPECT_EQ(r.code, 24);
  EXPECT_STREQ(r.message, internal("Conversion not implemented").c_str());
  r = import_text("<HTML>", conv::kHtml);
  EXPECT_EQ(r.code, 24);
  TempDir dir;
  char message[kExportMessageSize] = {};
  EXPECT_EQ(export_to(int_matrix(1, 1, 1), dir.path / "x.xml", "", message), 24);
  EXPECT_EQ(message[0], 0);
  EXPECT_TRUE(dir.entries().empty());
  EXPECT_EQ(export_to(int_matrix(1, 1, 1), dir.path / "x.what", "", message), 12);
  EXPECT_STREQ(message, internal("Unknown file type").c_str());
  EXPECT_TRUE(dir.entries().empty());
}

TEST(ImportExport, NestedElementWithoutFormatter) {
  TempDir dir;
  write_file(dir.path / "n.csv", "old");
  char message[kExportMessageSize] = {};
  EXPECT_EQ(export_to(nested_with_vector(), dir.path / "n.csv", "", message), 68);
  EXPECT_STREQ(message, internal("Could not create text form of array - valid only for local APL task").c_str());
  EXPECT_EQ(read_file(dir.path / "n.csv"), "old");
  EXPECT_EQ(dir.entries().size(), 1u);
}

// ---- the file entry points ----

TEST(ImportExport, ImportLargerThanTheAreaIsWsFull) {
  TempDir dir;
  write_file(dir.path / "big.csv", std::string(100, '7'));
  const std::string name = internal("big.csv");
  std::vector<std::uint8_t> area(101, 0xEE);
  char message[kExportMessageSize] = {};
  std::size_t used = 1;
  // The text alone (100 bytes and two zero bytes) does not fit.
  EXPECT_EQ(quad_import(name.data(), static_cast<int>(name.size()), nullptr, 0, (dir.path / "big.csv").c_str(),
                        ImportArea{area.data(), area.size()}, &used, message),
            4);
  EXPECT_EQ(message[0], 0);
  EXPECT_EQ(used, 0u);
  for (std::uint8_t b : area) ASSERT_EQ(b, 0xEE);
  // The text fits, the array (a 1×1 float) beside it does not.
  area.assign(102 + 27, 0xEE);
  EXPECT_EQ(quad_import(name.data(), static_cast<int>(name.size()), nullptr, 0, (dir.path / "big.csv").c_str(),
                        ImportArea{area.data(), area.size()}, &used, message),
            4);
  area.assign(102 + 28, 0xEE);
  EXPECT_EQ(quad_import(name.data(), static_cast<int>(name.size()), nullptr, 0, (dir.path / "big.csv").c_str(),
                        ImportArea{area.data(), area.size()}, &used, message),
            0);
  EXPECT_EQ(used, 28u);
  EXPECT_EQ(area[8], kExportFloat);
}

// A symbolic link is written through, not replaced; a directory is no file
// to import.
TEST(ImportExport, ExportThroughLinkAndImportOfDirectory) {
  TempDir dir;
  write_file(dir.path / "real.csv", "old");
  fs::create_symlink("real.csv", dir.path / "link.csv");
  char message[kExportMessageSize] = {};
  ASSERT_EQ(export_to(int_matrix(1, 2, 4), dir.path / "link.csv", "", message), 0);
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.csv"));
  EXPECT_EQ(read_file(dir.path / "real.csv"), "4,11\n");

  fs::create_directory(dir.path / "sub.csv");
  const std::string name = internal("sub.csv");
  std::vector<std::uint8_t> area(1000);
  std::size_t used = 0;
  EXPECT_EQ(quad_import(name.data(), static_cast<int>(name.size()), nullptr, 0, (dir.path / "sub.csv").c_str(),
                        ImportArea{area.data(), area.size()}, &used, message),
            68);
  EXPECT_STREQ(message, internal("File not found or problem opening file").c_str());
}

// A named pipe is written into, as a file opened for writing is, and never
// replaced by a plain file; one that nobody reads is refused at once rather
// than waited on.
TEST(ImportExport, ExportIntoANamedPipeWritesThroughIt) {
  TempDir dir;
  const fs::path pipe = dir.path / "p.csv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  char message[kExportMessageSize] = {};
  EXPECT_EQ(export_to(int_matrix(1, 2, 4), pipe, "", message), 68);
  EXPECT_STREQ(message, internal("Problem creating file").c_str());
  EXPECT_TRUE(fs::is_fifo(pipe));

  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  message[0] = 0;
  EXPECT_EQ(export_to(int_matrix(2, 2, 1), pipe, "", message), 0) << message;
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_EQ(got, "1,8\n15,22\n");
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"p.csv"});
}

// A device is written into and stays a device: one that takes every byte
// answers 0, one that is full answers the short write.
TEST(ImportExport, ExportIntoADeviceWritesThroughIt) {
  struct Case {
    unsigned minor;  // of the memory devices, major 1
    int code;
    const char* words;
  };
  const Case cases[] = {{3, 0, ""}, {7, 68, "Wrong number of bytes returned in write loop"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minor);
    TempDir dir;
    const fs::path node = dir.path / "dev.csv";
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, c.minor)) != 0) GTEST_SKIP() << "no device nodes may be made here";
    char message[kExportMessageSize] = {};
    EXPECT_EQ(export_to(int_matrix(1, 2, 4), node, "", message), c.code);
    EXPECT_STREQ(message, internal(c.words).c_str());
    EXPECT_TRUE(fs::is_character_file(node));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"dev.csv"});
  }
}

// A write that fails part way (the file-size limit reached) answers 68
// and leaves the old file whole, with no temporary beside it.
TEST(ImportExport, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  const fs::path target = dir.path / "t.csv";
  write_file(target, "old contents\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    char message[kExportMessageSize] = {};
    const int code = export_to(int_matrix(1000, 100, 1), target, "", message);
    const bool worded = std::strcmp(message, internal("Wrong number of bytes returned in write loop").c_str()) == 0;
    ::_exit(code == 68 && worded ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(target), "old contents\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"t.csv"});
}

// A file written again is still the same file: a second name linked to it
// shows the new text, and its owner, group and permissions stay (root alone
// can make a file of another owner to try the last).
TEST(ImportExport, ExportKeepsTheFileItWritesAgain) {
  struct Case {
    const char* what;
    bool linked;    // a second hard link to the target
    bool foreign;   // the target belongs to another owner and group
  };
  const Case cases[] = {{"hard link", true, false}, {"other owner", false, true}, {"both", true, true}};
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.foreign && ::geteuid() != 0) {
      skipped = true;
      continue;
    }
    TempDir dir;
    const fs::path target = dir.path / "t.csv";
    write_file(target, "old contents\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    if (c.linked) fs::create_hard_link(target, dir.path / "u.csv");
    if (c.foreign) {
      ASSERT_EQ(::chown(target.c_str(), 1234, 4321), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    char message[kExportMessageSize] = {};
    ASSERT_EQ(export_to(int_matrix(1, 2, 4), target, "", message), 0) << message;
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(read_file(target), "4,11\n");
    if (c.linked) {
      EXPECT_EQ(read_file(dir.path / "u.csv"), "4,11\n");
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.entries().size(), c.linked ? 2u : 1u);
  }
  if (skipped) GTEST_SKIP() << "a file of another owner needs root to make";
}

// A target whose name is as long as a file name may be: the temporary's
// name is cut short to fit, and the export is made.
TEST(ImportExport, ExportToTheLongestNameIsMade) {
  TempDir dir;
  const std::string name = std::string(251, 'x') + ".csv";
  char message[kExportMessageSize] = {};
  EXPECT_EQ(export_to(int_matrix(2, 3, 1), dir.path / name, "", message), 0) << message;
  EXPECT_FALSE(read_file(dir.path / name).empty());
  EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
}

// ⎕EXPORT killed at random moments (20 by default, 100 in the fuzz
// campaign): the target is always the old text or the new one, whole.
TEST(ImportExport, KilledExportLeavesOldOrNewFile) {
  TempDir dir;
  const fs::path target = dir.path / "k.csv";
  const auto old_array = int_matrix(20000, 10, 3);
  const auto new_array = int_matrix(20000, 10, -5);
  char message[kExportMessageSize] = {};
  ASSERT_EQ(export_to(new_array, target, "", message), 0);
  const std::string new_text = read_file(target);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(export_to(old_array, target, "", message), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string old_text = read_file(target);
  ASSERT_NE(old_text, new_text);
  const long span_us =
      std::max<long>(200, static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 3 / 2));
  std::mt19937 random(20261212);
  int saw_old = 0, saw_new = 0;
  const int rounds = test::campaign_rounds("ZEMA_KILL_POINTS", 20, 100);
  for (int round = 0; round < rounds; ++round) {
    const bool to_new = round % 2 == 0;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char m[kExportMessageSize];
      ::_exit(export_to(to_new ? new_array : old_array, target, "", m));
    }
    ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, span_us)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string now = read_file(target);
    ASSERT_TRUE(now == old_text || now == new_text) << "round " << round << ": " << now.size() << " bytes";
    (now == old_text ? saw_old : saw_new)++;
  }
  EXPECT_GT(saw_old + saw_new, 0);
  // A killed writer's temporary may stay, never as the target; the next
  // export of the file removes them all.
  ASSERT_EQ(export_to(old_array, target, "", message), 0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"k.csv"});
}

// ---- mutated texts ----

TEST(ImportExport, MutatedCsvAndHtmlImportWithoutFault) {
  std::vector<std::string> seeds = {
      "1,2,3\n4,5,6\n",
      "\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",  tail  \n \"x\" ,7\r\n",
      "1\t\"ab\"\t\"1 2\n3 4\"\t-3\t1.23456789E9\t0.5\t1E-7\n",
      "name,1,2.5\n\"x,\"\"y\"\"\",-7,\"a\rb\"\n\n\n   ",
      "+5,0x1p3,inf,nan,1e999,1e-999,-0,.5,5.,1e,e5,--1\n",
  };
  // HTML documents as the writer makes them.
  for (int k = 0; k < 2; ++k) {
    std::string html;
    ExportOutput out([](void* c, const char* d, std::size_t n, char*) {
      static_cast<std::string*>(c)->append(d, n);
      return 0;
    }, &html, nullptr);
    ASSERT_EQ(array_to_html(int_matrix(3, 4, k).data(), conv::kHtml, out, nullptr, nullptr), 0);
    ASSERT_EQ(out.finish(), 0);
    seeds.push_back(html);
  }
  const char alphabet[] = {',', '\t', '"', '\r', '\n', ' ', '0', '9', '.', 'e', '-', '+', 'x', '<', '>', 0, '\x80'};
  std::mt19937 random(7);
  auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int round = 0; round < 5000; ++round) {
    std::string text = seeds[pick(seeds.size())];
    const int edits = 1 + static_cast<int>(pick(8));
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = text.empty() ? 0 : pick(text.size() + 1);
      switch (pick(5)) {
        case 0: if (!text.empty() && at < text.size()) text[at] = alphabet[pick(sizeof alphabet)]; break;
        case 1: text.insert(text.begin() + static_cast<long>(at), alphabet[pick(sizeof alphabet)]); break;
        case 2: if (at < text.size()) text.erase(at, 1 + pick(4)); break;
        case 3: text.resize(at); break;
        case 4: text.insert(at, text.substr(0, pick(text.size() + 1))); break;
      }
    }
    for (ConversionType type : {conv::kCsv, conv::kTsv, conv::kHtml}) {
      // A roomy area and a tight one.
      for (std::size_t room : {std::size_t(1) << 16, pick(200) + 1}) {
        const Imported r = import_text(text, type, room);
        if (type == conv::kHtml) {
          EXPECT_EQ(r.code, 24);
          continue;
        }
        ASSERT_TRUE(r.code == 0 || r.code == 4 || r.code == 80) << r.code;
        if (r.code == 0) check_matrix(r);
        if (r.code != 0) {
          for (std::uint8_t b : r.area) ASSERT_EQ(b, 0xEE) << "a failed import wrote into the area";
        }
      }
    }
  }
}

}  // namespace
}  // namespace import_export_test
}  // namespace zema
