/*
 * Looks up help topics for APL words and runs a full-text search over a binary help index, writing
 * the results as an HTML page. search_help_index reads and validates the whole index through
 * read_index and check_records, then scores each query word per page with score_word, combining
 * the scores under an all or any rule and zeroing pages that mark_word finds for the excluded
 * words. Both scorers find the word's occurrences in one pass with Occurrences and spread weights
 * over postings runs with add_runs. APLHelp routes topic names to help pages, owns the search
 * dialog, and writes result pages into a runtime folder, removing them on destruction.
 * install_help publishes the object through HelpObj and two hooks.
 */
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

// Set and cleared by install_help; the destructor clears it when it still points to the object
// being destroyed.
APLHelp* HelpObj = nullptr;

// Query words dropped by query_words before searching; both sides are compared in lower case.
const char* const ignore_words[19] = {"apl", "zema", "help", "contents", "the", "of", "a",  "and", "to", "an",
                                      "you", "be",   "with", "it",       "as",  "by", "on", "in",  "is"};

namespace {

// The most characters of a word GetHelpIndex reads.
constexpr std::size_t kWordLimit = 30;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares ASCII letters without case; other bytes must match exactly.
bool equal_ignoring_case(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Linear scan; the first matching row wins, and its description and page are returned through the
// pointers.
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
  // Takes the first of these variables that is set and non-empty, else /tmp.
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

// The largest length any section except section 3 may declare.
constexpr std::uint32_t kSectionLimit = 0x100000;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// Reads little-endian integers from the index bytes.
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The seven sections of the index, checked.
struct HelpIndex {
  // Sections: 0 file names and 1 their offsets, 2 titles and 3 their offsets, 4 NUL-separated
  // words, 5 postings of 4 bytes (page, frequency, both 16-bit), 6 records of 12 bytes (word
  // offset, posting count, first posting's byte offset).
  std::vector<unsigned char> section[7];
  std::uint32_t pages = 0;    // N
  std::uint32_t records = 0;  // word records
  // The offset in the words section of the NUL that ends the word starting
  // at each offset (the section's last byte is a NUL).
  std::vector<std::uint32_t> word_end;

  // read_index has checked every offset against its section, and the section ends in a NUL.
  const char* file_name(std::uint32_t page) const {
    return reinterpret_cast<const char*>(section[0].data()) + le32(section[1].data() + 4 * page);
  }
  const char* title(std::uint32_t page) const {
    return reinterpret_cast<const char*>(section[2].data()) + le32(section[3].data() + 4 * page);
  }
  std::uint32_t word_at(std::uint32_t record) const { return le32(section[6].data() + 12 * record); }
  std::uint32_t posting_count(std::uint32_t record) const { return le32(section[6].data() + 12 * record + 4); }
  std::uint32_t first_posting(std::uint32_t record) const { return le32(section[6].data() + 12 * record + 8); }
};

// Each record's word must start inside the words section and its postings
// lie inside the postings section, naming pages below N. Records may name
// the same word, a word's tail or the same postings: nothing in the search
// walks a record's word or postings on its own (see Occurrences and
// add_runs), so sharing costs nothing. Reads words, postings and records;
// sets the word ends.
void check_records(HelpIndex* index) {
  const std::vector<unsigned char>& words = index->section[4];
  const std::vector<unsigned char>& postings = index->section[5];
  index->word_end.assign(words.size(), 0);
  // Walks backward, so each byte takes the offset of the nearest NUL at or after it; the last byte
  // is forced to NUL, so every word has an end.
  for (std::size_t i = words.size(), end = words.size() - 1; i-- > 0;) {
    if (words[i] == 0) end = i;
    index->word_end[i] = static_cast<std::uint32_t>(end);
  }
  // bad_from[i]: the postings at byte offsets i, i + 4, … that name no page.
  std::vector<std::uint32_t> bad_from(postings.size() + 4, 0);
  // Suffix counts kept separately for each stride-4 lane; a run's count of bad postings is
  // bad_from[first] minus bad_from[end]. For example, pages 1, 5, 2 at offsets 0, 4, 8 with N = 3
  // give bad_from 1, 1, 0, so only a run covering offset 4 is rejected.
  for (std::size_t i = postings.size(); i-- > 0;)
    bad_from[i] = bad_from[i + 4] + (i + 4 <= postings.size() && le16(postings.data() + i) >= index->pages ? 1 : 0);
  for (std::uint32_t r = 0; r < index->records; ++r) {
    if (index->word_at(r) >= words.size()) throw ESearchInvalid();
    // Computed in 64 bits so a large count cannot wrap past the check. The first posting may sit
    // at any byte offset, which add_runs handles with its four lanes.
    const std::uint64_t first = index->first_posting(r), end = first + 4 * std::uint64_t(index->posting_count(r));
    if (end > postings.size()) throw ESearchInvalid();
    if (first < end && bad_from[first] != bad_from[end]) throw ESearchInvalid();
  }
}

// Reads the index file whole (a regular file of at most kHelpIndexFileMax
// bytes; anything else cannot be opened) and checks it.
void read_index(const std::string& path, HelpIndex* index) {
  std::string bytes;
  // A failed read counts as a read error; every other non-read outcome counts as a failure to
  // open.
  switch (read_bounded_file(path, kHelpIndexFileMax, &bytes)) {
    case FileRead::kRead: break;
    case FileRead::kFailed: throw ESearchReadErr();
    default: throw ESearchOpenIndexErr(path);
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  for (int s = 0; s < 7; ++s) {
    // Each section is a 32-bit length followed by that many bytes; truncation at either point is a
    // read error.
    if (bytes.size() - at < 4) throw ESearchReadErr();
    const std::uint32_t length = le32(data + at);
    at += 4;
    if (s == 3) {
      // Section 3 must hold one offset per page counted from section 1, which comes before it.
      if (length != 4 * index->pages) throw ESearchInvalid();
    } else {
      // Every other section must be non-empty, so the NUL forced below always has a byte to go in.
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
  // Forces each string section to end in a NUL, so no string read from it can run past its end.
  for (int s : {0, 2, 4}) index->section[s].back() = 0;
  index->records = static_cast<std::uint32_t>(index->section[6].size() / 12);
  // Every offset and page number is checked once here, so the scans below
  // never leave their sections.
  for (std::uint32_t p = 0; p < index->pages; ++p) {
    if (le32(index->section[1].data() + 4 * p) >= index->section[0].size()) throw ESearchInvalid();
    if (le32(index->section[3].data() + 4 * p) >= index->section[2].size()) throw ESearchInvalid();
  }
  check_records(index);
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

// Whether the byte before an occurrence makes it the start of a word part:
// neither a letter nor a digit.
bool part_boundary(unsigned char before) { return !internal_letter(before) && !(before >= '0' && before <= '9'); }

// Where a query word occurs in the words section, found in one pass over
// it: for each offset, the first occurrence starting there or later, and
// the first such occurrence that starts a word part. A record's word is
// the run from its offset to the next NUL, and a query word holds no NUL,
// so the first occurrence inside any record's word is the first occurrence
// at or after its offset, when that starts before the word's end.
struct Occurrences {
  std::vector<std::uint32_t> next, next_part;

  // memmem restarts one byte past each hit, so overlapping occurrences are all found. Work counts
  // the bytes examined.
  void find(const HelpIndex& index, const std::string& w, std::uint64_t* work) {
    const std::vector<unsigned char>& words = index.section[4];
    const auto size = static_cast<std::uint32_t>(words.size());
    next.assign(std::size_t(size) + 1, size);
    next_part.assign(std::size_t(size) + 1, size);
    const char* base = reinterpret_cast<const char*>(words.data());
    std::vector<std::uint32_t> found;
    for (std::size_t from = 0; from + w.size() <= size;) {
      const auto* at = static_cast<const char*>(::memmem(base + from, size - from, w.data(), w.size()));
      *work += at ? static_cast<std::uint64_t>(at - (base + from)) + w.size() : size - from;
      if (!at) break;
      found.push_back(static_cast<std::uint32_t>(at - base));
      from = std::size_t(at - base) + 1;
    }
    std::size_t k = found.size();
    // Fills backward: next[i] is the first occurrence at or after i, or the section size if none.
    // next_part also needs a non-letter, non-digit byte before the hit, so offset 0 is never a
    // part start.
    for (std::uint32_t i = size; i-- > 0;) {
      next[i] = next[i + 1];
      next_part[i] = next_part[i + 1];
      if (k > 0 && found[k - 1] == i) {
        --k;
        next[i] = i;
        if (i > 0 && part_boundary(words[i - 1])) next_part[i] = i;
      }
    }
  }
};

// Adds `weight` × each posting's frequency to `score` for the postings of
// every record with a non-zero weight, walking the postings section once
// however the records' runs overlap: the weights are summed per posting
// slot from the runs' starts and ends.
void add_runs(const HelpIndex& index, const std::vector<std::int64_t>& weight, std::vector<std::int64_t>* score,
              bool frequencies, std::vector<std::int64_t>* run_sums, std::uint64_t* work) {
  const std::vector<unsigned char>& postings = index.section[5];
  run_sums->assign(postings.size() + 4, 0);
  // Difference array: each non-zero record adds its weight at its first posting and subtracts it
  // just past its last posting.
  for (std::uint32_t r = 0; r < index.records; ++r) {
    if (weight[r] == 0 || index.posting_count(r) == 0) continue;
    const std::uint64_t first = index.first_posting(r);
    (*run_sums)[first] += weight[r];
    (*run_sums)[first + 4 * std::uint64_t(index.posting_count(r))] -= weight[r];
  }
  // Runs start at arbitrary byte offsets, but each one stays in one residue mod 4, so each lane is
  // summed on its own; a running total then gives a slot's combined weight.
  for (std::size_t lane = 0; lane < 4; ++lane) {
    std::int64_t running = 0;
    for (std::size_t i = lane; i + 4 <= postings.size(); i += 4) {
      running += (*run_sums)[i];
      if (running == 0) continue;
      // With frequencies, each slot adds its frequency times the weight; without them it adds just
      // the weight, so any covering record marks the page.
      const std::int64_t times = frequencies ? std::int64_t(le16(postings.data() + i + 2)) : 1;
      (*score)[le16(postings.data() + i)] += times * running;
    }
  }
  *work += postings.size() + 12 * std::uint64_t(index.records);
}

// The word's weighted frequencies, one entry per page, in `score`.
void score_word(const HelpIndex& index, const std::string& w, std::vector<std::int64_t>* score, Occurrences* occ,
                std::vector<std::int64_t>* weight, std::vector<std::int64_t>* run_sums, std::uint64_t* work) {
  std::fill(score->begin(), score->end(), 0);
  occ->find(index, w, work);
  const bool starts_with_letter = internal_letter(static_cast<unsigned char>(w[0]));
  const std::vector<unsigned char>& words = index.section[4];
  weight->assign(index.records, 0);
  for (std::uint32_t r = 0; r < index.records; ++r) {
    const std::uint32_t start = index.word_at(r), end = index.word_end[start];
    const std::uint32_t at = occ->next[start];
    if (at >= end) continue;
    std::int64_t wt = 1;
    // The weight is 4 when the word equals the query, 3 when it starts with the query, 2 when the
    // query (starting with a letter) begins one of its parts, else 1. For example, "tab" scores 4
    // in "tab", 3 in "table" and 1 in "stable".
    if (at == start) wt = end - start == w.size() ? 4 : 3;
    else if (starts_with_letter && part_boundary(words[at - 1])) wt = 2;
    (*weight)[r] = wt;
  }
  add_runs(index, *weight, score, true, run_sums, work);
}

// Marks in `marked` the pages of every record whose word holds `w` at its
// start or at the start of one of its parts.
void mark_word(const HelpIndex& index, const std::string& w, std::vector<std::int64_t>* marked, Occurrences* occ,
               std::vector<std::int64_t>* weight, std::vector<std::int64_t>* run_sums, std::uint64_t* work) {
  occ->find(index, w, work);
  weight->assign(index.records, 0);
  for (std::uint32_t r = 0; r < index.records; ++r) {
    const std::uint32_t start = index.word_at(r), end = index.word_end[start];
    // A hit at the word's start, or a part-start hit after it and before the word's end, marks the
    // record; for an empty word the lookup at end is never below end.
    if (occ->next[start] == start || occ->next_part[start + 1 <= end ? start + 1 : end] < end) (*weight)[r] = 1;
  }
  add_runs(index, *weight, marked, false, run_sums, work);
}

}  // namespace

// Orders hits by descending score; used with stable_sort, so ties keep page order.
bool result_compare_func(const HelpSearchHit& a, const HelpSearchHit& b) { return a.score > b.score; }

void fprintf_escaped(std::FILE* f, const char* text) {
  // Text with no special characters is written as it is; otherwise only &, < and > are escaped.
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
    std::vector<std::int64_t> total, current, marked, weight, run_sums;
    Occurrences occ;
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
    // In any mode the totals are summed. In all mode the first word sets the totals, a later word
    // with no score zeroes a page, and a page already at zero stays zero; for example scores 3
    // then 0 give 0, and 3 then 2 give 5.
    for (const std::string& w : include) {
      score_word(index, w, &current, &occ, &weight, &run_sums, &out.work);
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
    // Each excluded word adds its marks to the same array, and any marked page has its total
    // zeroed.
    for (const std::string& w : leave_out) {
      ++out.counted_excludes;
      mark_word(index, w, &marked, &occ, &weight, &run_sums, &out.work);
      for (std::uint32_t p = 0; p < index.pages; ++p)
        if (marked[p]) total[p] = 0;
    }
    for (std::uint32_t p = 0; p < index.pages; ++p) {
      if (total[p] <= 0) continue;
      HelpSearchHit hit;
      hit.page = static_cast<int>(p);
      // Totals are 64-bit and clamped to the 32-bit maximum for the hit.
      hit.score = static_cast<std::int32_t>(std::min<std::int64_t>(total[p], std::numeric_limits<std::int32_t>::max()));
      hit.file = index.file_name(p);
      hit.title = index.title(p);
      out.hits.push_back(std::move(hit));
    }
    // No query words, or every page zeroed, both end as failure 5.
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
  // On any failure the outcome carries no hits, only the code, the counts and the work.
  if (out.failure) out.hits.clear();
  return out;
}

// Codes 1 to 5 come from search_help_index, and 6 and 7 from DoSearchMacintoshHelp; the path
// appears only for 1 and 6.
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

// Removes every result page this object has written.
APLHelp::~APLHelp() {
  delete dialog_;
  for (const std::string& path : results_) ::unlink(path.c_str());
  if (HelpObj == this) HelpObj = nullptr;
}

// For example ")save" looks up "SAVE" among the system commands, and "x.y" looks up "y"
// case-insensitively among the HelpQwi rows.
bool APLHelp::GetHelpIndex(const char* word, const char** description, const char** page) {
  if (!word) return false;
  const char* p = word;
  while (*p == ' ') ++p;
  std::string buffer;
  bool dotted = false;
  // At most 30 characters of the word are read; a dot starts the buffer
  // again.
  for (std::size_t read = 0; *p && *p != ' ' && read < kWordLimit; ++read, ++p) {
    // A dot discards what was read before it, so only the last dotted part is looked up.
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
  // The character fontout gives for 0x4C prefixes a name looked up among HelpQuads in upper case,
  // except that "a" and "A" are kept as typed.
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
    // A closing quote is dropped, but only when there is more than one character.
    if (name.size() > 1 && name.back() == '\'') name.pop_back();
    if (find_row(qwi, count, name, true, description, page)) return true;
  }
  if (dotted && find_row(qwi, count, buffer, true, description, page)) return true;
  // A single character that is not an internal letter is mapped by fontin and matched by code
  // among the primitives.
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
  // An empty name opens "ch", "INDEX" opens "help_index", and "SEARCH" opens the search dialog
  // instead of a page.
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
  // The dialog is made once and kept in dialog_; a failed allocation shows the out-of-memory
  // message and gives up.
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
    // Null texts are searched as empty strings; a search with no words ends in "No matches found".
    outcome = search_help_index(index_path, words ? words : "", all, exclude ? exclude : "");
    failure = outcome.failure;
    if (!failure && !WriteResultPage(outcome, words ? words : "", all, exclude ? exclude : "", &path)) failure = 6;
  } catch (...) {
    // Any other exception becomes code 7, shown as the unexpected-error message.
    failure = 7;
  }
  if (failure) {
    // Failure 1 names the index path; the others name the result path, which only failure 6 uses.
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
  // Recorded before writing, so even a partly written page is removed by the destructor.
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
  // The query and the excluded words are escaped; titles and file names are written as they come
  // from the index.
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
  // Succeeds only if no write error occurred and the close succeeds.
  return std::fclose(f.release()) == 0 && written;
}

void install_help(APLHelp* help) {
  HelpObj = help;
  // A null help clears both hooks.
  if (!help) {
    help_index_hook = nullptr;
    help_show_hook = nullptr;
    return;
  }
  help_index_hook = [](const std::string& word, std::string* page) {
    const char* description = nullptr;
    const char* found = nullptr;
    // The hook passes on only the page and discards the description.
    if (!APLHelp::GetHelpIndex(word.c_str(), &description, &found)) return false;
    *page = found;
    return true;
  };
  help_show_hook = [](const std::string& page) {
    // HelpObj is read when the hook runs, so after the object's destruction the hook does nothing.
    if (HelpObj) HelpObj->ShowHelpOn(page.c_str());
  };
}

}  // namespace zema
