// APLHelp: the program's one help object. It maps a word of a text window
// (a system function or command, a control keyword, a ⎕WI name or a
// primitive symbol) to a help page through five built-in tables, shows
// pages in the one help window (help_window.h), opens the help search
// dialog, and searches the installed help index ("zema_help.idx") for
// pages by their words, writing the hits as a page of its own. The help
// pages and the index are data installed beside the program; nothing here
// writes into their folder. GUI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zema {

class TAPLHelpSearchDialog;

// One row of a look-up table: the key (a name, or for the primitives an
// internal character code in `code`), a short description and the page.
struct HelpRow {
  const char* key;
  std::uint32_t code;
  const char* description;
  const char* page;
};

// The five tables in their order (rows searched first to last, the first
// match wins). Reads: nothing else; each answers its rows and sets
// `*count`.
const HelpRow* HelpQuads(int* count);
const HelpRow* HelpSysCmds(int* count);
const HelpRow* HelpSC(int* count);
const HelpRow* HelpPrimitives(int* count);
const HelpRow* HelpQwi(int* count);

// The 19 words a search never counts, in order.
extern const char* const ignore_words[19];

// Writes `text` to `f`, "&", "<" and ">" as "&amp;", "&lt;" and "&gt;"
// (a text holding none of them in one piece).
void fprintf_escaped(std::FILE* f, const char* text);

// A page the search found: its number in the index, its summed score, its
// file name (relative to the help folder) and title as the index holds
// them.
struct HelpSearchHit {
  int page = 0;
  std::int32_t score = 0;
  std::string file, title;
};

// The order of the hits: the higher score first (equal scores in no
// defined order).
bool result_compare_func(const HelpSearchHit& a, const HelpSearchHit& b);

// What one search of an index found, before any page is written.
struct HelpSearchOutcome {
  // 0 hits found; else the failure: 1 the index cannot be opened, 2 a
  // short read, 3 an invalid index, 4 no memory, 5 no matches.
  int failure = 0;
  std::vector<HelpSearchHit> hits;  // highest score first
  int counted_words = 0;            // inclusion words that were not ignored
  int counted_excludes = 0;         // exclusion words that were not ignored
  // The index bytes the search went through after reading the index: per
  // query word, the word bytes its substring searches passed over (to the
  // end of each occurrence found, else to the end of the words section),
  // the postings section once and 12 per word record. Records may share
  // words and postings: the words section is searched once per query word
  // and the postings walked once, so each query word costs at most its
  // length plus one times the index's length.
  std::uint64_t work = 0;
};

// Searches the index file `index_path` for the blank- or tab-separated
// words of `words` (`all`: pages holding every word; else any), dropping
// the pages holding a word of `exclude`. Reads the whole index afresh
// (only a regular file of at most kHelpIndexFileMax bytes, host/
// bounded_file.h; anything else is an index that cannot be opened), every
// section at most 1 MiB, each checked before use: the offsets of names,
// titles and words inside their sections, each record's postings inside
// the postings section and naming pages below N (records may share words
// and postings). Never writes.
// Scores add up in 64 bits and are reported clamped to 2³¹ − 1.
HelpSearchOutcome search_help_index(const std::string& index_path, const char* words, bool all, const char* exclude);

// The message box a search failure shows: text, caption and flags.
struct HelpSearchMessage {
  std::string text, caption;
  unsigned flags = 16;
};
HelpSearchMessage help_search_message(int failure, const std::string& path);

class APLHelp {
 public:
  // No search dialog, no result pages. Pages and the index are read from
  // `help_folder` (empty: get_apl_path("help", "HTML")); result pages are
  // made in `result_folder` (empty: the program's private runtime folder,
  // XDG_RUNTIME_DIR, else TMPDIR or /tmp).
  explicit APLHelp(std::string help_folder = {}, std::string result_folder = {});
  // Destroys the search dialog and deletes every result page written.
  ~APLHelp();
  APLHelp(const APLHelp&) = delete;
  APLHelp& operator=(const APLHelp&) = delete;

  // True with `*description` and `*page` set when `word` (display-font
  // characters; leading blanks skipped, at most 30 characters looked at)
  // has a help page; false with both untouched.
  static bool GetHelpIndex(const char* word, const char** description, const char** page);
  // Shows page `name` in the help window (made when there is none): null
  // or empty the contents "ch", "INDEX" the index "help_index", "SEARCH"
  // the search dialog (no window made). False, after a beep, when the
  // window could not be made.
  bool ShowHelpOn(const char* name);
  // Shows the search dialog, made on first use; "Cannot search help
  // index" through out_of_memory when it cannot be made.
  void SearchMacintoshHelp();
  // Searches the help index (search_help_index) and shows the hits as a
  // new page in the help window. The page is a new file (mode 0600, made
  // exclusively under an unpredictable name) in the result folder, kept
  // until this object goes. A failure shows its message box
  // (help_search_message) and answers false; the window is not touched.
  bool DoSearchMacintoshHelp(const char* words, bool all, const char* exclude);

  const std::string& help_folder() const { return help_folder_; }
  // The result pages written, newest first.
  const std::vector<std::string>& result_pages() const { return results_; }
  TAPLHelpSearchDialog* search_dialog() const { return dialog_; }

 private:
  bool WriteResultPage(const HelpSearchOutcome& outcome, const char* words, bool all, const char* exclude,
                       std::string* path);

  TAPLHelpSearchDialog* dialog_ = nullptr;
  std::vector<std::string> results_;
  std::string help_folder_, result_folder_;
};

// The program's help object, or null.
extern APLHelp* HelpObj;

// Makes `help` the program's help object and fills help_index_hook and
// help_show_hook (windows/help_lookup.h) with its look-up and ShowHelpOn;
// null empties them again.
void install_help(APLHelp* help);

}  // namespace zema
