// ⎕IMPORT of a CSV file of 10⁶ rows × 10 columns (numbers and text, about
// 55 MB) against Python's csv module reading the same file into lists, and
// ⎕EXPORT of the imported array against a plain C++ loop that writes the
// same text (to_chars and memcpy into a buffer, write(), fsync()).
//   build/bench/zema-import-export-bench [--quick] [DIRECTORY]
// With --quick the file has 10⁵ rows.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "host/array_export.h"

using namespace zema;
using namespace zema::bench;

namespace {

// Row r of the file: integers, floats, unquoted and quoted text.
void append_row(std::string& s, std::uint32_t r) {
  char b[32];
  // to_chars writes the number into b (32 bytes is room for any long long) and the lambda appends
  // only the characters it wrote. Row 12, for one, comes out as
  // 12,12.6,abc12,"q,r",-12,12.25,wxyz,"s""t",372,-3.5.
  auto num = [&](long long v) { s.append(b, std::to_chars(b, b + 32, v).ptr); };
  num(r);
  s += ',';
  num(r % 1000);
  s += '.';
  num(r % 7 + 1);
  s += ",abc";
  num(r % 97);
  s += ",\"q,r\",";
  num(-static_cast<long long>(r % 5000));
  s += ',';
  num(r % 100);
  s += ".25,wxyz,\"s\"\"t\",";
  num(r * 31 % 100000);
  s += ",-3.5\n";
}

// The plain writer: the array's cells walked directly, numbers by
// to_chars, text between quotes with quotes doubled, one write() per MB.
double plain_export(const std::uint8_t* a, const std::string& path) {
  // The time covers opening, writing, fsync and closing, so it is set against ⎕EXPORT's whole
  // cost.
  const auto t0 = Clock::now();
  std::uint32_t rows, cols;
  // rows and columns are read from the array's header at bytes 12 and 16, and each cell's offset
  // from the table that starts at byte 20.
  std::memcpy(&rows, a + 12, 4);
  std::memcpy(&cols, a + 16, 4);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char> buf(1 << 20);
  std::size_t fill = 0;
  auto flush = [&] {
    if (::write(fd, buf.data(), fill) != static_cast<ssize_t>(fill)) std::exit(1);
    fill = 0;
  };
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) {
      // Before each cell the buffer is written out once fewer than 4096 bytes are left.
      if (fill + 4096 > buf.size()) flush();
      if (c) buf[fill++] = ',';
      std::uint32_t at;
      std::memcpy(&at, a + 20 + 4 * (std::size_t(r) * cols + c), 4);
      // A cell's offset is taken from a, the array's own address, not from the workspace base.
      const std::uint8_t* e = a + at;
      if (e[8] == ET_INT) {
        std::int32_t v;
        std::memcpy(&v, e + 12, 4);
        fill = static_cast<std::size_t>(std::to_chars(buf.data() + fill, buf.data() + buf.size(), v).ptr - buf.data());
      } else if (e[8] == ET_FLOAT) {
        double v;
        std::memcpy(&v, e + 12, 8);
        fill = static_cast<std::size_t>(std::to_chars(buf.data() + fill, buf.data() + buf.size(), v).ptr - buf.data());
      } else {
        std::uint32_t n;
        std::memcpy(&n, e + 12, 4);
        buf[fill++] = '"';
        for (std::uint32_t k = 0; k < n; ++k) {
          // Each text character goes through fontout, and a double quote is written twice.
          const char ch = static_cast<char>(fontout(e[16 + k]));
          if (ch == '"') buf[fill++] = '"';
          buf[fill++] = ch;
        }
        buf[fill++] = '"';
      }
    }
    buf[fill++] = '\n';
  }
  flush();
  ::fsync(fd);
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double python_read(const std::string& path) {
  const std::string command =
      "python3 -c \"import csv,sys,time\nt=time.perf_counter()\nwith open(sys.argv[1], newline='') as f: "
      "rows=list(csv.reader(f))\nprint(time.perf_counter()-t, len(rows))\" '" +
      path + "'";
  // Python times only its own reading and parsing, so the interpreter's start-up is not counted.
  // The function answers -1 when popen fails or when its output is not a time and a row count.
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  double t = -1;
  long n = 0;
  if (std::fscanf(p, "%lf %ld", &t, &n) != 2) t = -1;
  ::pclose(p);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  // A directory can follow --quick or stand alone. "--quick /tmp" gives /tmp, "/data" gives /data,
  // and no arguments give the current directory.
  std::string dir = argc > 2 ? argv[2] : (argc > 1 && !quick ? argv[1] : ".");
  std::string pattern = dir + "/import-export-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in pattern's own buffer, so dir then names the new directory.
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  dir = pattern;
  const std::uint32_t rows = quick ? 100000 : 1000000;
  const std::string csv = dir + "/data.csv";
  {
    std::string text;
    text.reserve(std::size_t(rows) * 64);
    for (std::uint32_t r = 0; r < rows; ++r) append_row(text, r);
    const int fd = ::open(csv.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
    ::close(fd);
    std::printf("file %.1f MB, %u rows × 10 columns\n", text.size() / 1048576.0, rows);
  }

  Session s(quick ? 64u << 20 : 640u << 20);
  for (int run = 1; run <= 3; ++run) {
    // Releases the previous run's Z so that the first, untimed import in time_line doesn't share
    // the heap with it.
    s.run("Z←0");
    // time_line runs the line once and then once more timed, after releasing Z and compacting the
    // heap.
    const double apl_import = s.time_line("Z←⎕IMPORT '" + csv + "'", 1);
    const double py = python_read(csv);
    s.run("D←⎕IMPORT '" + csv + "'");
    // D's address stays valid only until the heap is compacted. For that reason plain_export runs
    // before the ⎕EXPORT time_line, whose compaction can move D.
    const std::uint8_t* array = s.ws + rd32(s.ws, s.symbol("D") + sym::Value);
    const double c_export = plain_export(array, dir + "/plain.csv");
    const double apl_export = s.time_line("D ⎕EXPORT '" + dir + "/out.csv'", 1);
    s.run("D←0");
    // py / apl_import above 1 means ⎕IMPORT was faster. With a failed Python run it is negative.
    std::printf("run %d: ⎕IMPORT %.3f s, Python csv %.3f s (%.2f× faster);  ⎕EXPORT %.3f s, plain C++ %.3f s "
                "(ratio %.2f)\n",
                run, apl_import, py, py / apl_import, apl_export, c_export, apl_export / c_export);
  }
  std::printf("sizes of the exported file and the plain writer's: %ju and %ju bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/out.csv")),
              static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/plain.csv")));
  // Removes the CSV and both exported files along with the directory.
  std::filesystem::remove_all(dir);
  return 0;
}
