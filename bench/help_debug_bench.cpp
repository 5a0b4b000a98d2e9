// The help search, the help window and the debugger on Qt's offscreen
// platform: a search of two words over an index whose seven sections are
// each about 1 MiB, read afresh as every search does (set against a plain
// loop that reads the same file and scans its words with strstr); showing
// a help page of 200 KB in the help window (set against reading the file);
// and the debugger's answer to the interpreter's ready message with a
// 20-line state indicator (set against building the 20 lines).
//   build/bench/zema-help-debug-bench [--quick]
#include <QApplication>
#include <QTemporaryDir>
#include <QListWidget>
#include <QTextBrowser>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/help_index_writer.h"
#include "windows/debug_window.h"
#include "windows/help.h"
#include "windows/help_window.h"
#include "windows/shell.h"
#include "host/task.h"

namespace {

using Clock = std::chrono::steady_clock;
using zema::testing_support::IndexPage;
using zema::testing_support::IndexWord;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

template <class F>
double best_of(int reps, F f) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

class StackTask : public zema::APLTask {
 public:
  std::string si;
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { std::exit(0); }
  bool IsAwaitingInput() const override { return true; }
  std::string GetWSName() override { return "BENCH"; }
  std::string GetSI(int, bool, bool) override { return si; }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int reps = quick ? 3 : 10;
  QTemporaryDir folder;

  // ---- an index of about 1 MiB a section ----
  std::vector<IndexPage> pages;
  const int n_pages = 40000;
  for (int i = 0; i < n_pages; ++i)
    pages.push_back({"ch_020_" + std::to_string(100000 + i) + "_page.htm", "Help page title " + std::to_string(i)});
  std::vector<IndexWord> words;
  const int n_words = 87000;  // 12-byte records: just under 1 MiB
  for (int i = 0; i < n_words; ++i) {
    IndexWord w;
    w.word = 'w';
    w.word += std::to_string(i * 7919 % 1000003);
    if (i % 997 == 0) w.word += "rotate";
    if (i % 1009 == 0) w.word.insert(0, "grade");
    for (int k = 0; k < 3; ++k)
      w.postings.push_back({static_cast<std::uint16_t>((i * 3 + k) % n_pages), static_cast<std::uint16_t>(1 + k)});
    words.push_back(std::move(w));
  }
  const std::vector<std::string> sections = zema::testing_support::help_index_sections(pages, words);
  std::printf("index sections (bytes):");
  for (const std::string& s : sections) std::printf(" %zu", s.size());
  std::printf("\n");
  const std::string index_path = folder.filePath("zema_help.idx").toStdString();
  zema::testing_support::write_help_index(index_path, zema::testing_support::join_help_index(sections));

  std::size_t hits = 0;
  const double search = best_of(reps, [&] {
    hits = zema::search_help_index(index_path, "rotate grade", false, "").hits.size();
  });
  // The plain loop: the file read whole, every word scanned for both.
  std::size_t plain_hits = 0;
  const double plain = best_of(reps, [&] {
    std::FILE* f = std::fopen(index_path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    std::string bytes(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::printf("short read\n");
    std::fclose(f);
    const char* p = nullptr;
    std::size_t at = 0;
    for (int s = 0; s < 4; ++s) {
      std::uint32_t len = 0;
      std::memcpy(&len, bytes.data() + at, 4);
      at += 4 + len;
    }
    std::uint32_t wlen = 0;
    std::memcpy(&wlen, bytes.data() + at, 4);
    p = bytes.data() + at + 4;
    plain_hits = 0;
    for (const char* w = p; w < p + wlen; w += std::strlen(w) + 1)
      plain_hits += (std::strstr(w, "rotate") != nullptr) + (std::strstr(w, "grade") != nullptr);
  });
  std::printf("help search of two words over ~1 MiB sections: %.2f ms (%zu pages found); plain read and scan %.2f ms "
              "(%zu words); ratio %.1f\n",
              search, hits, plain, plain_hits, search / plain);

  // ---- a 200 KB help page ----
  std::string page = "<HTML><BODY><H2>A long page</H2>\n";
  while (page.size() < 200 * 1024)
    page += "<P>The <B>rotate</B> function ⌽ reverses along the last axis; <I>each</I> item of the result is "
            "taken from <A HREF=\"ch.htm\">its place</A>.</P>\n";
  page += "</BODY></HTML>\n";
  // Two copies shown in turn, so that each step loads a page anew.
  const std::string page_path = folder.filePath("long0.htm").toStdString();
  const std::string other_path = folder.filePath("long1.htm").toStdString();
  std::ofstream(page_path) << page;
  std::ofstream(other_path) << page;
  int turn = 0;
  auto* window = new zema::TAPLHelpWindow;
  window->resize(648, 439);
  window->show();
  app.processEvents();
  const double show = best_of(reps, [&] {
    window->SetFileName(turn++ % 2 ? other_path : page_path);
    window->TextBrowser->document()->size();  // laid out
    app.processEvents();
  });
  const double read = best_of(reps, [&] {
    std::ifstream f(page_path);
    const std::string s((std::istreambuf_iterator<char>(f)), {});
    if (s.size() < 1000) std::printf("short\n");
  });
  std::printf("showing a %zu-byte help page: %.2f ms; plain read %.3f ms; ratio %.0f\n", page.size(), show, read,
              show / read);
  delete window;

  // ---- the debugger at message 203 ----
  StackTask task;
  for (int i = 0; i < 20; ++i) {
    if (i) task.si += '\r';
    task.si += "FUNCTION";
    task.si += std::to_string(i);
    task.si += "[12] *";
  }
  zema::APLShell shell(&task);
  auto* debugger = new zema::TAPLDebugWin;
  shell.AddWindowToShell(debugger);
  debugger->SetStoppedAt(2, "DOMAIN ERROR");
  debugger->show();
  app.processEvents();
  const double ready = best_of(reps * 10, [&] {
    debugger->AcceptMsg(zema::msg_apl_busy, 0, nullptr);
    debugger->AcceptMsg(zema::msg_apl_ready, 0, nullptr);
  });
  std::vector<std::string> lines;
  const double plain_lines = best_of(reps * 10, [&] {
    lines.clear();
    std::size_t start = 0;
    while (start < task.si.size()) {
      std::size_t end = task.si.find('\r', start);
      if (end == std::string::npos) end = task.si.size();
      lines.push_back(task.si.substr(start, end - start));
      start = end + 1;
    }
  });
  std::printf("debugger busy and ready with a 20-line state indicator: %.3f ms (%d lines); plain split %.4f ms; "
              "ratio %.0f\n",
              ready, debugger->CallStack->count(), plain_lines, ready / std::max(plain_lines, 1e-6));
  delete debugger;
  return 0;
}
