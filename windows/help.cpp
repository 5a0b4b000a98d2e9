#include "windows/help.h"

#include <QApplication>

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "host/bounded_file.h"
#include "host/charset.h"
#include "host/paths.h"
#include "platform/message_box.h"
#include "windows/help_lookup.h"
#include "windows/help_window.h"
#include "windows/shell.h"

namespace zema {

APLHelp* HelpObj = nullptr;

const char* const ignore_words[19] = {"apl", "zema", "help", "contents", "the", "of", "a",  "and", "to", "an",
                                      "you", "be",   "with", "it",       "as",  "by", "on", "in",  "is"};

namespace {

constexpr std::size_t kWordLimit = 30;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool find_row(const HelpRow* rows, int count, const std::string& key, bool ignore_case, const char** description,
              const char** page) {
  for (int i = 0; i < count; ++i) {
    const bool match = ignore_case ? equal_ignoring_case(key, rows[i].key) : key == rows[i].key;
    if (match) {
      *description = rows[i].description;
      *page = rows[i].page;
      return true;
    }
  }
  return false;
}

// A letter of the internal character set (or the code after them).
bool internal_letter(unsigned char c) { return (c >= 0x61 && c <= 0x7B) || (c >= 0xE1 && c <= 0xFB); }

// The program's private runtime folder for the result pages.
std::string runtime_folder() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "/tmp";
}

// ---- the search's own failures, each caught inside it ----
struct ESearchOpenIndexErr {
  std::string path;
  explicit ESearchOpenIndexErr(std::string p) : path(std::move(p)) {}
};
struct ESearchOpenResultErr {
  std::string path;
  explicit ESearchOpenResultErr(std::string p) : path(std::move(p)) {}
};
struct ESearchReadErr {};
struct ESearchInvalid {};
struct ESearchMemErr {};
struct ESearchNoMatches {};

constexpr std::uint32_t kSectionLimit = 0x100000;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The seven sections of the index, checked.
struct HelpIndex {
  std::vector<unsigned char> section[7];
  std::uint32_t pages = 0;    // N
  std::uint32_t records = 0;  // word records
  std::vector<std::uint32_t> word_length;  // of each record's word

  const char* file_name(std::uint32_t page) const {
    return reinterpret_cast<const char*>(section[0].data()) + le32(section[1].data() + 4 * page);
  }
  const char* title(std::uint32_t page) const {
    return reinterpret_cast<const char*>(section[2].data()) + le32(section[3].data() + 4 * page);
  }
  const char* word(std::uint32_t record) const {
    return reinterpret_cast<const char*>(section[4].data()) + le32(section[6].data() + 12 * record);
  }
  std::uint32_t posting_count(std::uint32_t record) const { return le32(section[6].data() + 12 * record + 4); }
  const unsigned char* postings(std::uint32_t record) const {
    return section[5].data() + le32(section[6].data() + 12 * record + 8);
  }
};

// The words the records name must not overlap: each starts where no other
// record's word runs on (a word runs to its NUL), and no two records name
// the same word. Records the check lets through so name disjoint words,
// and a search passes over the words section once per query word.
// Sets each record's word length. Reads words and records only.
void check_words(HelpIndex* index) {
  const std::vector<unsigned char>& words = index->section[4];
  std::vector<std::uint32_t> record_at(words.size(), UINT32_MAX);
  for (std::uint32_t r = 0; r < index->records; ++r) {
    const std::uint32_t at = le32(index->section[6].data() + 12 * r);
    if (at >= words.size()) throw ESearchInvalid();
    if (record_at[at] != UINT32_MAX) throw ESearchInvalid();
    record_at[at] = r;
  }
  index->word_length.assign(index->records, 0);
  std::uint32_t open = UINT32_MAX;  // the record whose word runs here
  std::size_t start = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (record_at[i] != UINT32_MAX) {
      if (open != UINT32_MAX) throw ESearchInvalid();
      open = record_at[i];
      start = i;
    }
    if (words[i] == 0 && open != UINT32_MAX) {
      index->word_length[open] = static_cast<std::uint32_t>(i - start);
      open = UINT32_MAX;
    }
  }
}

// The records' postings must not overlap either, so that the postings the
// search visits add up to section 6 at most. Reads records only.
void check_postings(const HelpIndex& index) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(index.records);
  for (std::uint32_t r = 0; r < index.records; ++r) {
    const unsigned char* rec = index.section[6].data() + 12 * r;
    const std::uint64_t count = le32(rec + 4), first = le32(rec + 8);
    if (first + 4 * count > index.section[5].size()) throw ESearchInvalid();
    if (count > 0) spans.emplace_back(first, first + 4 * count);
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) throw ESearchInvalid();
}

// Reads the index file whole (a regular file of at most kHelpIndexFileMax
// bytes; anything else cannot be opened) and checks it.
void read_index(const std::string& path, HelpIndex* index) {
  std::string bytes;
  switch (read_bounded_file(path, kHelpIndexFileMax, &bytes)) {
    case FileRead::kRead: break;
    case FileRead::kFailed: throw ESearchReadErr();
    default: throw ESearchOpenIndexErr(path);
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  for (int s = 0; s < 7; ++s) {
    if (bytes.size() - at < 4) throw ESearchReadErr();
    const std::uint32_t length = le32(data + at);
    at += 4;
    if (s == 3) {
      if (length != 4 * index->pages) throw ESearchInvalid();
    } else {
      if (length == 0 || length > kSectionLimit) throw ESearchInvalid();
      if ((s == 1 || s == 5) && length % 4 != 0) throw ESearchInvalid();
      if (s == 6 && length % 12 != 0) throw ESearchInvalid();
    }
    if (bytes.size() - at < length) throw ESearchReadErr();
    try {
      index->section[s].assign(data + at, data + at + length);
    } catch (const std::bad_alloc&) {
      throw ESearchMemErr();
    }
    at += length;
    if (s == 1) index->pages = length / 4;
  }
  for (int s : {0, 2, 4}) index->section[s].back() = 0;
  index->records = static_cast<std::uint32_t>(index->section[6].size() / 12);
  // Every offset and page number is checked once here, so the scans below
  // never leave their sections.
  for (std::uint32_t p = 0; p < index->pages; ++p) {
    if (le32(index->section[1].data() + 4 * p) >= index->section[0].size()) throw ESearchInvalid();
    if (le32(index->section[3].data() + 4 * p) >= index->section[2].size()) throw ESearchInvalid();
  }
  check_words(index);
  check_postings(*index);
  for (std::uint32_t r = 0; r < index->records; ++r) {
    const unsigned char* post = index->postings(r);
    for (std::uint32_t i = 0; i < index->posting_count(r); ++i)
      if (le16(post + 4 * i) >= index->pages) throw ESearchInvalid();
  }
}

// The words of a query text, lower case, trimmed; ignored words left out.
std::vector<std::string> query_words(const char* text) {
  std::vector<std::string> words;
  if (!text) return words;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string w;
    while (*p && *p != ' ' && *p != '\t') w.push_back(ascii_lower(*p++));
    while (w.size() > 1 && std::strchr(",.:')", w.back())) w.pop_back();
    std::size_t skip = 0;
    while (skip + 1 < w.size() && std::strchr(",'(", w[skip])) ++skip;
    w.erase(0, skip);
    if (w.empty()) continue;
    bool stop = false;
    for (const char* s : ignore_words)
      if (w == s) stop = true;
    if (!stop) words.push_back(std::move(w));
  }
  return words;
}

// The first occurrence of `w` in the `length` bytes at `from`, or null;
// adds the bytes passed over (up to the end of the occurrence, else all)
// to `*work`.
const char* find_in(const char* from, std::size_t length, const std::string& w, std::uint64_t* work) {
  const auto* at = static_cast<const char*>(::memmem(from, length, w.data(), w.size()));
  *work += at ? static_cast<std::uint64_t>(at - from) + w.size() : length;
  return at;
}

// Adds the word's weighted frequencies to `score`, one entry per page.
void score_word(const HelpIndex& index, const std::string& w, std::vector<std::int64_t>* score,
                std::uint64_t* work) {
  std::fill(score->begin(), score->end(), 0);
  const bool starts_with_letter = internal_letter(static_cast<unsigned char>(w[0]));
  for (std::uint32_t r = 0; r < index.records; ++r) {
    const char* iw = index.word(r);
    const std::size_t length = index.word_length[r];
    const char* at = find_in(iw, length, w, work);
    if (!at) continue;
    int weight = 1;
    if (at == iw) {
      weight = length == w.size() ? 4 : 3;
    } else {
      const auto before = static_cast<unsigned char>(at[-1]);
      if (starts_with_letter && !internal_letter(before) && !(before >= '0' && before <= '9')) weight = 2;
    }
    const unsigned char* post = index.postings(r);
    const std::uint32_t n = index.posting_count(r);
    *work += 4 * std::uint64_t(n);
    for (std::uint32_t i = 0; i < n; ++i) (*score)[le16(post + 4 * i)] += std::int64_t(le16(post + 4 * i + 2)) * weight;
  }
}

// Whether `w` starts the record's word or one of its parts (an occurrence
// after a byte that is neither a letter nor a digit).
bool word_holds(const HelpIndex& index, std::uint32_t record, const std::string& w, std::uint64_t* work) {
  const char* iw = index.word(record);
  const char* end = iw + index.word_length[record];
  for (const char* at = find_in(iw, end - iw, w, work); at; at = find_in(at + 1, end - (at + 1), w, work)) {
    if (at == iw) return true;
    const auto before = static_cast<unsigned char>(at[-1]);
    if (!internal_letter(before) && !(before >= '0' && before <= '9')) return true;
  }
  return false;
}

}  // namespace

bool result_compare_func(const HelpSearchHit& a, const HelpSearchHit& b) { return a.score > b.score; }

void fprintf_escaped(std::FILE* f, const char* text) {
  if (!std::strpbrk(text, "&<>")) {
    std::fputs(text, f);
    return;
  }
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': std::fputs("&amp;", f); break;
      case '<': std::fputs("&lt;", f); break;
      case '>': std::fputs("&gt;", f); break;
      default: std::fputc(*p, f);
    }
  }
}

HelpSearchOutcome search_help_index(const std::string& index_path, const char* words, bool all, const char* exclude) {
  HelpSearchOutcome out;
  try {
    HelpIndex index;
    read_index(index_path, &index);
    std::vector<std::int64_t> total, current;
    std::vector<char> marked;
    std::vector<std::string> include, leave_out;
    try {
      total.assign(index.pages, 0);
      current.assign(index.pages, 0);
      marked.assign(index.pages, 0);
      include = query_words(words);
      leave_out = query_words(exclude);
    } catch (const std::bad_alloc&) {
      throw ESearchMemErr();
    }
    for (const std::string& w : include) {
      score_word(index, w, &current, &out.work);
      const bool first = out.counted_words == 0;
      ++out.counted_words;
      for (std::uint32_t p = 0; p < index.pages; ++p) {
        if (!all || first)
          total[p] = (first && all) ? current[p] : total[p] + current[p];
        else if (current[p] == 0)
          total[p] = 0;
        else if (total[p] > 0)
          total[p] += current[p];
      }
    }
    for (const std::string& w : leave_out) {
      ++out.counted_excludes;
      for (std::uint32_t r = 0; r < index.records; ++r) {
        if (!word_holds(index, r, w, &out.work)) continue;
        const unsigned char* post = index.postings(r);
        out.work += 4 * std::uint64_t(index.posting_count(r));
        for (std::uint32_t i = 0; i < index.posting_count(r); ++i) marked[le16(post + 4 * i)] = 1;
      }
      for (std::uint32_t p = 0; p < index.pages; ++p)
        if (marked[p]) total[p] = 0;
    }
    for (std::uint32_t p = 0; p < index.pages; ++p) {
      if (total[p] <= 0) continue;
      HelpSearchHit hit;
      hit.page = static_cast<int>(p);
      hit.score = static_cast<std::int32_t>(std::min<std::int64_t>(total[p], std::numeric_limits<std::int32_t>::max()));
      hit.file = index.file_name(p);
      hit.title = index.title(p);
      out.hits.push_back(std::move(hit));
    }
    if (out.hits.empty()) throw ESearchNoMatches();
    std::stable_sort(out.hits.begin(), out.hits.end(), result_compare_func);
  } catch (const ESearchOpenIndexErr&) {
    out.failure = 1;
  } catch (const ESearchReadErr&) {
    out.failure = 2;
  } catch (const ESearchInvalid&) {
    out.failure = 3;
  } catch (const ESearchMemErr&) {
    out.failure = 4;
  } catch (const std::bad_alloc&) {
    out.failure = 4;
  } catch (const ESearchNoMatches&) {
    out.failure = 5;
  }
  if (out.failure) out.hits.clear();
  return out;
}

HelpSearchMessage help_search_message(int failure, const std::string& path) {
  switch (failure) {
    case 1: return {"Could not open help search index: " + path, "ZEMA Error", 16};
    case 2: return {"File error reading help index file", "ZEMA Error", 16};
    case 3: return {"Invalid or corrupt help index file", "ZEMA Error", 16};
    case 4: return {"Not enough memory to search help", "ZEMA Error", 16};
    case 5: return {"No matches found", "Searching ZEMA Help", 64};
    case 6: return {"Could not create result page: " + path, "ZEMA Error", 16};
    default: return {"Unexpected error searching help index", "ZEMA Error", 16};
  }
}

// ---------------------------------------------------------------- APLHelp

APLHelp::APLHelp(std::string help_folder, std::string result_folder)
    : help_folder_(help_folder.empty() ? get_apl_path("help", "HTML") : std::move(help_folder)),
      result_folder_(std::move(result_folder)) {
  while (help_folder_.size() > 1 && help_folder_.back() == '/') help_folder_.pop_back();
}

APLHelp::~APLHelp() {
  delete dialog_;
  for (const std::string& path : results_) ::unlink(path.c_str());
  if (HelpObj == this) HelpObj = nullptr;
}

bool APLHelp::GetHelpIndex(const char* word, const char** description, const char** page) {
  if (!word) return false;
  const char* p = word;
  while (*p == ' ') ++p;
  std::string buffer;
  bool dotted = false;
  // At most 30 characters of the word are read; a dot starts the buffer
  // again.
  for (std::size_t read = 0; *p && *p != ' ' && read < kWordLimit; ++read, ++p) {
    if (*p == '.') {
      buffer.clear();
      dotted = true;
    } else {
      buffer.push_back(*p);
    }
  }
  if (buffer.empty()) return false;
  std::string upper = buffer;
  for (char& c : upper) c = ascii_upper(c);
  int count = 0;
  const auto first = static_cast<unsigned char>(buffer[0]);
  if (first == fontout(0x4C) && buffer.size() > 1) {
    const std::string rest = buffer.substr(1);
    const std::string name = rest == "a" || rest == "A" ? rest : upper.substr(1);
    const HelpRow* rows = HelpQuads(&count);
    return find_row(rows, count, name, false, description, page);
  }
  if (first == ')' && buffer.size() > 1) {
    const HelpRow* rows = HelpSysCmds(&count);
    return find_row(rows, count, upper.substr(1), false, description, page);
  }
  if (first == ':' && buffer.size() > 1) {
    const HelpRow* rows = HelpSC(&count);
    return find_row(rows, count, upper.substr(1), false, description, page);
  }
  const HelpRow* qwi = HelpQwi(&count);
  const auto is_alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (first == '\'' && buffer.size() > 1 && is_alpha(buffer[1])) {
    std::string name = buffer.substr(1);
    if (name.size() > 1 && name.back() == '\'') name.pop_back();
    if (find_row(qwi, count, name, true, description, page)) return true;
  }
  if (dotted && find_row(qwi, count, buffer, true, description, page)) return true;
  if (buffer.size() == 1) {
    const unsigned char code = fontin(first);
    if (!internal_letter(code)) {
      const HelpRow* rows = HelpPrimitives(&count);
      for (int i = 0; i < count; ++i)
        if (rows[i].code == code) {
          *description = rows[i].description;
          *page = rows[i].page;
          return true;
        }
    }
  }
  return false;
}

bool APLHelp::ShowHelpOn(const char* name) {
  std::string page;
  if (!name || !*name) {
    page = "ch";
  } else if (std::strcmp(name, "INDEX") == 0) {
    page = "help_index";
  } else if (std::strcmp(name, "SEARCH") == 0) {
    SearchMacintoshHelp();
    return true;
  } else {
    page = name;
  }
  try {
    TAPLHelpWindow* w = show_help_window();
    w->SetFileName(help_folder_ + "/" + page + ".htm");
  } catch (...) {
    QApplication::beep();
    return false;
  }
  return true;
}

void APLHelp::SearchMacintoshHelp() {
  if (!dialog_) {
    try {
      dialog_ = new TAPLHelpSearchDialog(nullptr);
    } catch (const std::bad_alloc&) {
      dialog_ = nullptr;
    }
  }
  if (!dialog_) {
    out_of_memory("Cannot search help index", 2);
    return;
  }
  dialog_->show();
  dialog_->raise();
  dialog_->activateWindow();
}

bool APLHelp::DoSearchMacintoshHelp(const char* words, bool all, const char* exclude) {
  const std::string index_path = help_folder_ + "/zema_help.idx";
  int failure = 0;
  std::string path;
  HelpSearchOutcome outcome;
  try {
    outcome = search_help_index(index_path, words ? words : "", all, exclude ? exclude : "");
    failure = outcome.failure;
    if (!failure && !WriteResultPage(outcome, words ? words : "", all, exclude ? exclude : "", &path)) failure = 6;
  } catch (...) {
    failure = 7;
  }
  if (failure) {
    const HelpSearchMessage m = help_search_message(failure, failure == 1 ? index_path : path);
    ShowMessageBox(m.text, m.caption, m.flags);
    return false;
  }
  try {
    show_help_window()->SetFileName(path);
  } catch (...) {
    QApplication::beep();
    return false;
  }
  return true;
}

bool APLHelp::WriteResultPage(const HelpSearchOutcome& outcome, const char* words, bool all, const char* exclude,
                              std::string* path) {
  const std::string folder = result_folder_.empty() ? runtime_folder() : result_folder_;
  std::string name = folder + "/zema-help-XXXXXX.htm";
  // Made exclusively with mode 0600 under a name no one can foresee: a
  // link planted in the folder is never followed.
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) {
    *path = folder + "/zema-help-XXXXXX.htm";
    return false;
  }
  *path = name;
  results_.insert(results_.begin(), name);
  std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd, "w"));
  if (!f) {
    ::close(fd);
    return false;
  }
  std::FILE* out = f.get();
  std::fputs("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\n", out);
  std::fputs("<HTML>\n", out);
  std::fputs("<HEAD>\n", out);
  std::fputs("<TITLE>ZEMA Help: Search Results</TITLE>\n", out);
  std::fputs("</HEAD>\n", out);
  std::fputs("<BODY>\n\n", out);
  std::fputs("<H2>ZEMA Help - Search results:</H2><HR>\n", out);
  if (outcome.counted_words == 1)
    std::fputs("<P>Documents matching search word: ", out);
  else
    std::fprintf(out, "<P>Documents matching <I>%s</I> of these words: ", all ? "all" : "any");
  std::fputs("<FONT FACE=\"ZEMA Upright\">", out);
  fprintf_escaped(out, words);
  std::fputs("</FONT></P>\n", out);
  if (outcome.counted_excludes > 0) {
    std::fputs("<P>Excluding documents containing: ", out);
    std::fputs("<FONT FACE=\"ZEMA Upright\">", out);
    fprintf_escaped(out, exclude);
    std::fputs("</FONT></P>\n", out);
  }
  if (outcome.hits.size() == 1)
    std::fputs("<P><B><I>1 match</I></B></P>", out);
  else
    std::fprintf(out, "<P><B><I>%d matches</I></B></P>", static_cast<int>(outcome.hits.size()));
  std::fputs("<UL>\n", out);
  for (const HelpSearchHit& h : outcome.hits) {
    std::fprintf(out, "<LI><A HREF=\"%s/%s\">", help_folder_.c_str(), h.file.c_str());
    std::fputs("<FONT FACE=\"ZEMA Upright\">", out);
    std::fputs(h.title.c_str(), out);
    std::fputs("</FONT></A>", out);
    std::fprintf(out, "&nbsp;&nbsp;<SMALL>(%d)</SMALL>", static_cast<int>(h.score));
    std::fputs("</LI>\n", out);
  }
  std::fputs("</UL>\n", out);
  std::fputs(
      "<P></P><CENTER><SMALL><I>(The figure in brackets after each result is an arbitrary relevance rating showing "
      "how well the page matches the search criteria)</I></SMALL></CENTER>\n",
      out);
  std::fputs("<HR>\n", out);
  std::fprintf(out, "<CENTER>[ <A HREF=\"%s/ch.htm\">Contents</A> | <A HREF=\"%s/help_index.htm\">Index</A> ]</CENTER>",
               help_folder_.c_str(), help_folder_.c_str());
  std::fputs("</BODY></HTML>\n", out);
  const bool written = !std::ferror(out);
  return std::fclose(f.release()) == 0 && written;
}

void install_help(APLHelp* help) {
  HelpObj = help;
  if (!help) {
    help_index_hook = nullptr;
    help_show_hook = nullptr;
    return;
  }
  help_index_hook = [](const std::string& word, std::string* page) {
    const char* description = nullptr;
    const char* found = nullptr;
    if (!APLHelp::GetHelpIndex(word.c_str(), &description, &found)) return false;
    *page = found;
    return true;
  };
  help_show_hook = [](const std::string& page) {
    if (HelpObj) HelpObj->ShowHelpOn(page.c_str());
  };
}

}  // namespace zema
