// ⎕NREAD and ⎕NWRITE of a 100 MB file (raw bytes, 32-bit integers, UTF-8)
// against plain C++ on the same file: read() or write() of the whole
// buffer, and for UTF-8 read() followed by a plain decoding loop.
//   build/bench/zema-native-files-bench [--quick] [DIRECTORY]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "files/native_files.h"

using namespace zema;
using namespace zema::bench;

namespace {

// Creates or truncates the file and writes the whole vector with one write(); failing to open, or
// writing fewer bytes than asked, ends the program with status 1, so no timing runs on a partial
// file.
void write_all(const std::string& path, const std::vector<std::uint8_t>& b) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) std::exit(1);
  ::close(fd);
}

// read() of the whole file into `buffer`.
void plain_read(const std::string& path, std::vector<std::uint8_t>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::size_t at = 0;
  // Reads until read() returns 0 at end of file, or a negative value on error, advancing `at` by
  // each partial read. The buffer must be at least the file's size. main gives it 16 bytes more,
  // so the last call asks for 16 bytes and gets 0.
  for (ssize_t r; (r = ::read(fd, buffer.data() + at, buffer.size() - at)) > 0;) at += static_cast<std::size_t>(r);
  ::close(fd);
}

// write() of the whole buffer over the start of the file.
void plain_write(const std::string& path, const std::vector<std::uint8_t>& buffer) {
  // There is no O_CREAT or O_TRUNC here, so the file must already exist (main writes it first),
  // and each run overwrites the same bytes in place.
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) std::exit(1);
  ::close(fd);
}

// A plain UTF-8 decoder: one internal character per sequence.
std::size_t plain_decode(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t c = in[i];
    std::uint32_t u;
    // The lead byte alone picks the length: below 0x80 is one byte, 110xxxxx is two, and every
    // other lead byte is read as three. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    if (c < 0x80) {
      u = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      u = ((c & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
      i += 2;
    } else {
      u = ((c & 0x0Fu) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu);
      i += 3;
    }
    // One output byte per sequence, so `out` needs room for as many bytes as there are characters;
    // main gives it `bytes`.
    out[o++] = convert_from_unicode(u);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  // With two or more arguments, the second is taken as the directory. With one, it is the
  // directory unless it is --quick. Otherwise the current directory is used.
  std::string dir = argc > 2 ? argv[2] : (argc > 1 && std::string(argv[1]) != "--quick" ? argv[1] : ".");
  std::string pattern = dir + "/native-files-bench-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place through the writable data() pointer, so `pattern` then
  // holds the new unique directory, which remove_all deletes at the end.
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  dir = pattern;
  // 10 MiB with --quick, 100 MiB otherwise, since n << 20 is n × 1048576; both are multiples of 4.
  const std::size_t bytes = size.quick ? 10u << 20 : 100u << 20;
  const int reps = size.reps;

  // The raw file (any bytes; a multiple of 4) and the UTF-8 file (a and ⍳
  // by turns: 4 bytes for 2 characters).
  std::vector<std::uint8_t> raw(bytes);
  // A cheap deterministic spread of byte values; only their variety matters here, not which values
  // they are.
  for (std::size_t i = 0; i < bytes; ++i) raw[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  std::vector<std::uint8_t> utf8(bytes);
  // i + 4 <= bytes stops before a partial group. Each group is one 1-byte and one 3-byte sequence,
  // so the file decodes to bytes / 2 characters.
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    utf8[i] = 'a';
    utf8[i + 1] = 0xE2;
    utf8[i + 2] = 0x8D;
    utf8[i + 3] = 0xB3;
  }
  const std::string raw_path = dir + "/raw", utf8_path = dir + "/utf8", out_path = dir + "/out";
  write_all(raw_path, raw);
  write_all(utf8_path, utf8);
  // `out` gets full length now, so both plain_write and ⎕NWRITE overwrite existing bytes rather
  // than extend the file.
  write_all(out_path, raw);

  // Room for two file-sized arrays plus 16 MiB: 216 MiB on a full run, which still fits the 32-bit
  // size.
  Session s(static_cast<std::uint32_t>(2 * bytes + (16u << 20)));
  // Tie numbers 1, 2 and 3 are the first element of each ⎕NREAD and ⎕NWRITE right argument below.
  s.run("'" + raw_path + "' ⎕NTIE 1 0");
  s.run("'" + utf8_path + "' ⎕NTIE 2 0");
  s.run("'" + out_path + "' ⎕NTIE 3 1");

  std::vector<std::uint8_t> buffer(bytes + 16);
  const double c_read = best_of(reps, [] {}, [&] { plain_read(raw_path, buffer); });
  // The second element is the conversion code that the printout labels: 0 for bytes, 2 for
  // integers, 8 for UTF-8.
  const double apl_read_bytes = s.time_line("Z←⎕NREAD 1 0 ¯1 0", reps);
  const double apl_read_ints = s.time_line("Z←⎕NREAD 1 2 ¯1 0", reps);

  const double c_write = best_of(reps, [] {}, [&] { plain_write(out_path, raw); });
  // Z's file-sized read is released before D is loaded, so the two are not held at once.
  s.run("Z←0");
  s.run("D←⎕NREAD 1 0 ¯1 0");
  // D is loaded in the matching code outside the timed line, so only the ⎕NWRITE itself is timed.
  const double apl_write_bytes = s.time_line("D ⎕NWRITE 3 0 0", reps);
  s.run("D←⎕NREAD 1 2 ¯1 0");
  const double apl_write_ints = s.time_line("D ⎕NWRITE 3 2 0", reps);
  s.run("D←0");

  std::vector<std::uint8_t> decoded(bytes);
  // read() is timed together with decoding, because ⎕NREAD code 8 both reads and decodes.
  const double c_decode = best_of(reps, [] {}, [&] {
    plain_read(utf8_path, buffer);
    plain_decode(buffer.data(), bytes, decoded.data());
  });
  const double apl_decode = s.time_line("Z←⎕NREAD 2 8 ¯1 0", reps);

  std::printf("file %.0f MB\n", bytes / 1048576.0);
  // A ratio above 1 means the interpreter took longer than the plain C++ version.
  std::printf("⎕NREAD bytes (code 0)     %.4f s   ratio to read()  %.2f\n", apl_read_bytes, apl_read_bytes / c_read);
  std::printf("⎕NREAD integers (code 2)  %.4f s   ratio to read()  %.2f\n", apl_read_ints, apl_read_ints / c_read);
  std::printf("⎕NWRITE bytes (code 0)    %.4f s   ratio to write() %.2f\n", apl_write_bytes, apl_write_bytes / c_write);
  std::printf("⎕NWRITE integers (code 2) %.4f s   ratio to write() %.2f\n", apl_write_ints, apl_write_ints / c_write);
  std::printf("⎕NREAD UTF-8 (code 8)     %.4f s   ratio to read()+decode %.2f\n", apl_decode, apl_decode / c_decode);
  std::printf("read() %.4f s   write() %.4f s   read()+decode %.4f s\n", c_read, c_write, c_decode);
  std::filesystem::remove_all(dir);
  return 0;
}
