// The help: the look-up of words in the five tables, showing pages in the
// one help window (contents, index, the search dialog and its keys, history,
// font sizes, copying), and the full-text search over an index written by
// the tests' own writer (scores, combinations, exclusions, the result page,
// damaged indexes and long queries). Message boxes are answered by the hook.
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "platform/message_box.h"
#include "tests/fixtures/help_index_writer.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/windows/window_fixture.h"
#include "windows/help.h"
#include "windows/help_window.h"
#include "windows/shell_text.h"

namespace zema {
namespace help_test {
namespace {

using testing_support::IndexPage;
using testing_support::IndexWord;
using testing_support::WindowFixture;

// Display-font characters of a UTF-8 text.
std::string display(const std::string& utf8) {
  std::string out = utf8_to_internal(utf8);
  for (char& c : out) c = static_cast<char>(fontout(static_cast<unsigned char>(c)));
  return out;
}

// ---------------------------------------------------------------- look-up

TEST(HelpLookup, WordsFindTheirRows) {
  struct Case {
    const char* word;
    const char* description;
    const char* page;
  };
  const Case cases[] = {
      {"⎕a", "Alphabet, Lower Case", "ch_020_070_020"},
      {"⎕A", "Alphabet, Upper Case", "ch_020_070_010"},
      {"⎕ct", "Comparison Tolerance", "ch_020_070_150"},
      {"  ⎕FAPPEND", "Append component to file", "ch_020_071_010"},
      {")clear", "Clear workspace (set WS size)", "ch_020_060_010"},
      {")Classes", "List classes", "ch_020_060_005"},
      {":if", "Start conditional block", "ch_020_010_047"},
      {":EndTry", "End of error-trapped section", "ch_020_010_047"},
      {"'caption'", "caption property", "ch_030_030_caption"},
      {"'Caption", "caption property", "ch_030_030_caption"},
      {"obj.Caption", "caption property", "ch_030_030_caption"},
      {"'APL'", "APL (child task) object", "ch_030_020_005"},
      {"'onAboutMenu", "onAboutMenu callback", "ch_030_050_0005"},
      {"'onDisconnect", "onDisconnect", "ch_030_050_ondisconnect"},
      {"'lowvalues", "lowvalues  property", "ch_030_030_lowvalues"},
      {"'Socket", "Network socket object", "ch_030_020_socket"},
      {"+", "Conjugate", "ch_020_020_010"},
      {"←", "Assign", "ch_020_010_110"},
      {"→", "Branch", "ch_020_010_043"},
      {"⍬", "Zilde", "ch_020_020_920"},
      {"⍺", "Picture format", "ch_020_020_670"},
      {"⍇", "File read", "ch_020_020_720"},
      {"⍴", "Shape", "ch_020_020_u2374"},
      {"⎕", "Quad input", "ch_020_020_u2395"},
      // The part after the last full stop is the word: a ⎕ name there, with
      // a lower-case a taken as typed.
      {"x.⎕a", "Alphabet, Lower Case", "ch_020_070_020"},
  };
  for (const Case& c : cases) {
    const char* description = nullptr;
    const char* page = nullptr;
    ASSERT_TRUE(APLHelp::GetHelpIndex(display(c.word).c_str(), &description, &page)) << c.word;
    EXPECT_STREQ(description, c.description) << c.word;
    EXPECT_STREQ(page, c.page) << c.word;
  }
}

// The ⎕ names of the system-function table, by number.
#define SYSFN(form, name, ...) name,
constexpr const char* kQuadNames[] = {
#include "interpreter/reader/system_functions.def"
};

TEST(HelpLookup, EverySystemFunctionHasAHelpRow) {
  int n = 0;
  const HelpRow* rows = HelpQuads(&n);
  // Rows without a page of their own: ⎕y, which the tokeniser reads as ⎕
  // and y, and ⎕1421.
  const std::set<std::string> without = {"⎕y", "⎕1421"};
  for (const char* quad : kQuadNames) {
    if (without.count(quad)) continue;
    // Looked up as a word is: case masked except for ⎕a.
    std::string name = std::string(quad).substr(std::strlen("⎕"));
    if (name != "a")
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool found = std::any_of(rows, rows + n, [&](const HelpRow& r) { return name == r.key; });
    EXPECT_TRUE(found) << quad;
  }
}

TEST(HelpLookup, WordsWithoutAPageLeaveTheOutputs) {
  // Only a blank ends a word (a tab is a part of it), and a lone full stop
  // leaves an empty word after it.
  for (const char* word :
       {"a", "x", "⎕NOSUCH", ")NOSUCH", ":NOSUCH", "caption", "'1caption", "", "   ", "⎕ct\tx", "."}) {
    const char* description = "unchanged";
    const char* page = "unchanged";
    EXPECT_FALSE(APLHelp::GetHelpIndex(display(word).c_str(), &description, &page)) << word;
    EXPECT_STREQ(description, "unchanged");
    EXPECT_STREQ(page, "unchanged");
  }
  const char* d = nullptr;
  const char* p = nullptr;
  EXPECT_FALSE(APLHelp::GetHelpIndex(nullptr, &d, &p));
}

TEST(HelpLookup, OnlyTheFirstThirtyCharactersCount) {
  const char* d = nullptr;
  const char* p = nullptr;
  // 22 letters, a dot and the property make 30; what follows is not read.
  const std::string thirty = std::string(22, 'w') + ".caption";
  ASSERT_EQ(thirty.size(), 30u);
  EXPECT_TRUE(APLHelp::GetHelpIndex((thirty + "zzzzzzzzzz").c_str(), &d, &p));
  EXPECT_STREQ(p, "ch_030_030_caption");
  // "'caption" and 32 more letters: cut to 30, no name.
  EXPECT_FALSE(APLHelp::GetHelpIndex(("'caption" + std::string(32, 'x')).c_str(), &d, &p));
  // Very long words are read safely.
  EXPECT_FALSE(APLHelp::GetHelpIndex(std::string(100000, '.').c_str(), &d, &p));
  EXPECT_FALSE(APLHelp::GetHelpIndex(std::string(100000, 'q').c_str(), &d, &p));
}

TEST(HelpLookup, TablesHaveTheirRows) {
  int n = 0;
  HelpQuads(&n);
  EXPECT_EQ(n, 169);
  HelpSysCmds(&n);
  EXPECT_EQ(n, 46);
  HelpSC(&n);
  EXPECT_EQ(n, 27);
  HelpPrimitives(&n);
  EXPECT_EQ(n, 95);
  const HelpRow* qwi = HelpQwi(&n);
  EXPECT_EQ(n, 461);
  // Pages are unique within the ⎕WI table (a name's page is its own).
  std::set<std::string> pages;
  for (int i = 0; i < n; ++i) pages.insert(std::string(qwi[i].page));
  EXPECT_EQ(pages.size(), 461u);
}

// ---------------------------------------------------------------- search

// The index of the search tests: page i's file is "pI.htm".
struct SearchIndex {
  std::vector<IndexPage> pages;
  std::vector<IndexWord> words;
  SearchIndex() {
    const char* titles[] = {"Rotate",    "To first", "To-first", "Two first", "Grade", "Each",  "Paren",  "Matrix",
                            "Matrixes",  "Sub-matrix", "Submatrix", "Alpha", "Alpha and beta", "The", "A < B"};
    for (int i = 0; i < 15; ++i) pages.push_back({"p" + std::to_string(i) + ".htm", titles[i]});
    auto w = [this](const char* word, std::vector<std::pair<std::uint16_t, std::uint16_t>> postings) {
      words.push_back({word, std::move(postings)});
    };
    w("rotate", {{0, 1}});
    w("tofirst", {{1, 1}});
    w("to-first", {{2, 1}});
    w("2first", {{3, 1}});
    w("grade", {{4, 1}});
    w("each", {{5, 1}});
    w("(", {{6, 1}});
    w("matrix", {{7, 1}});
    w("matrixes", {{8, 1}});
    w("sub-matrix", {{9, 1}});
    w("submatrix", {{10, 1}});
    w("alpha", {{11, 2}, {12, 1}});
    w("beta", {{12, 3}});
    w("the", {{13, 1}});
    w("lt", {{14, 1}});
  }
  std::string bytes() const { return testing_support::join_help_index(testing_support::help_index_sections(pages, words)); }
};

class HelpSearch : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(folder.isValid() && results.isValid());
    index_path = folder.filePath("zema_help.idx").toStdString();
    ASSERT_TRUE(testing_support::write_help_index(index_path, SearchIndex().bytes()));
    for (const char* page : {"ch", "help_index", "first", "second", "ch_020_020_u2374"}) WritePage(page, std::string("<P>page ") + page + "</P>");
    help = std::make_unique<APLHelp>(folder.path().toStdString(), results.path().toStdString());
    install_help(help.get());
    set_message_box_hook([this](const MessageBoxRequest& r) {
      boxes.push_back(r);
      return 1;
    });
  }
  void TearDown() override {
    set_message_box_hook(nullptr);
    delete APLHelpWindow;
    install_help(nullptr);
    help.reset();
    WindowFixture::TearDown();
  }
  void WritePage(const std::string& name, const std::string& body) {
    std::ofstream(folder.filePath(QString::fromStdString(name + ".htm")).toStdString())
        << "<HTML><BODY>" << body << "</BODY></HTML>\n";
  }
  HelpSearchOutcome Search(const char* words, bool all = true, const char* exclude = "") {
    return search_help_index(index_path, words, all, exclude);
  }
  // The score of page `page`, 0 when it is not among the hits.
  static int Score(const HelpSearchOutcome& o, int page) {
    for (const HelpSearchHit& h : o.hits)
      if (h.page == page) return h.score;
    return 0;
  }
  std::string ResultPage() const {
    std::ifstream f(help->result_pages().front());
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string Shown() const {
    return APLHelpWindow ? APLHelpWindow->TextBrowser->source().toLocalFile().toStdString() : std::string();
  }

  QTemporaryDir folder, results;
  std::string index_path;
  std::unique_ptr<APLHelp> help;
  std::vector<MessageBoxRequest> boxes;
};

TEST_F(HelpSearch, WordsScoreByWhereTheyStand) {
  struct Case {
    const char* query;
    int page;
    int score;
  };
  const Case cases[] = {
      {"rotate", 0, 4}, {"rot", 0, 3},    {"ROTATE", 0, 4}, {"first", 1, 1}, {"first", 2, 2},
      {"first", 3, 1},  {"Grade,", 4, 4}, {"(each", 5, 4},  {"(", 6, 4},     {"'grade').", 4, 4},
  };
  for (const Case& c : cases) {
    const HelpSearchOutcome o = Search(c.query);
    EXPECT_EQ(o.failure, 0) << c.query;
    EXPECT_EQ(Score(o, c.page), c.score) << c.query << " on page " << c.page;
  }
}

TEST_F(HelpSearch, AllAndAnyCombineTheWords) {
  const HelpSearchOutcome all = Search("alpha beta", true);
  EXPECT_EQ(Score(all, 11), 0);       // alpha only
  EXPECT_EQ(Score(all, 12), 4 + 12);  // both: the sum
  ASSERT_EQ(all.hits.size(), 1u);
  const HelpSearchOutcome any = Search("alpha beta", false);
  EXPECT_EQ(Score(any, 11), 8);
  EXPECT_EQ(Score(any, 12), 16);
  ASSERT_EQ(any.hits.size(), 2u);
  EXPECT_EQ(any.hits[0].page, 12);  // highest first
  EXPECT_EQ(any.counted_words, 2);
}

// A stop word counts for nothing in "all" mode either: the first word not
// ignored opens the totals.
TEST_F(HelpSearch, StopWordsDoNotOpenAllMode) {
  const HelpSearchOutcome o = Search("the alpha beta", true);
  EXPECT_EQ(o.counted_words, 2);
  ASSERT_EQ(o.hits.size(), 1u);
  EXPECT_EQ(Score(o, 12), 4 + 12);
}

// The last byte of each text section is read as a NUL whatever the file
// holds there: the last word, title and page name end before it.
TEST_F(HelpSearch, TextSectionsEndInANul) {
  std::vector<std::string> s = testing_support::help_index_sections(SearchIndex().pages, SearchIndex().words);
  for (int section : {0, 2, 4}) s[std::size_t(section)].back() = 'x';
  ASSERT_TRUE(testing_support::write_help_index(index_path, testing_support::join_help_index(s)));
  const HelpSearchOutcome o = Search("lt");  // "lt" is the last word, on the last page
  ASSERT_EQ(o.failure, 0);
  EXPECT_EQ(Score(o, 14), 4);  // the whole word: "lt", not "ltx"
  ASSERT_TRUE(help->DoSearchMacintoshHelp("lt", true, ""));
  const std::string page = ResultPage();
  EXPECT_NE(page.find("/p14.htm\"><FONT FACE=\"ZEMA Upright\">A < B</FONT>"), std::string::npos) << page;
}

TEST_F(HelpSearch, ExcludedWordsDropTheirPages) {
  const HelpSearchOutcome o = Search("matrix alpha", false, "Matrix");
  for (int page : {7, 8, 9}) EXPECT_EQ(Score(o, page), 0) << page;
  EXPECT_EQ(Score(o, 10), 1);  // submatrix: not a part of its own
  EXPECT_GT(Score(o, 11), 0);
  EXPECT_EQ(o.counted_excludes, 1);
}

// The byte before a word found inside an index word decides, at the ends
// of the letter ranges 0x61-0x7B and 0xE1-0xFB and of the digits, whether
// the word stands apart there: apart it scores 2 (else 1), and excluding
// it drops the page. A word scores 2 only when it begins with such a letter.
TEST_F(HelpSearch, BytesBeforeAWordCountAtTheEndsOfTheirRanges) {
  struct Case {
    unsigned char before;
    bool apart;
  };
  const Case cases[] = {{0x60, true},  {0x61, false}, {0x7A, false}, {0x7B, false}, {0x7C, true},
                        {0xE0, true},  {0xE1, false}, {0xFB, false}, {0xFC, true},  {'/', true},
                        {'0', false},  {'9', false},  {':', true},   {'A', true},   {'@', true}};
  const int n = static_cast<int>(std::size(cases));
  std::vector<IndexPage> pages;
  std::vector<IndexWord> words;
  IndexWord common{"common", {}};
  for (int i = 0; i < n; ++i) {
    pages.push_back({"b" + std::to_string(i) + ".htm", "B" + std::to_string(i)});
    words.push_back({std::string(1, static_cast<char>(cases[i].before)) + "first", {{std::uint16_t(i), 1}}});
    common.postings.push_back({std::uint16_t(i), 1});
  }
  words.push_back(common);
  // The query word's own first byte: "{" (0x7B) is a letter code, "|" is not.
  pages.push_back({"brace.htm", "Brace"});
  pages.push_back({"bar.htm", "Bar"});
  words.push_back({"x-{ab", {{std::uint16_t(n), 1}}});
  words.push_back({"x-|ab", {{std::uint16_t(n + 1), 1}}});
  ASSERT_TRUE(testing_support::write_help_index(
      index_path, testing_support::join_help_index(testing_support::help_index_sections(pages, words))));
  const HelpSearchOutcome found = Search("first", false);
  const HelpSearchOutcome kept = Search("common", false, "first");
  ASSERT_EQ(found.failure, 0);
  ASSERT_EQ(kept.failure, 0);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(Score(found, i), cases[i].apart ? 2 : 1) << "byte " << int(cases[i].before);
    EXPECT_EQ(Score(kept, i), cases[i].apart ? 0 : 4) << "byte " << int(cases[i].before);
  }
  EXPECT_EQ(Score(Search("{ab"), n), 2);
  EXPECT_EQ(Score(Search("|ab"), n + 1), 1);
  const HelpSearchOutcome dropped = Search("common", false, "{ab |ab");
  EXPECT_EQ(Score(dropped, n), 0);  // excluded words need no letter in front
  EXPECT_EQ(Score(dropped, n + 1), 0);
}

// A query word loses its trailing ",.:')" first and then its leading ",'(",
// never its first character to the one nor its last to the other; a stop
// word is recognised after both.
TEST_F(HelpSearch, QueryWordsLoseTheirTailBeforeTheirHead) {
  const char* marks[] = {"(", ".", "'", ")", ",", "grade"};
  std::vector<IndexPage> pages;
  std::vector<IndexWord> words;
  for (std::uint16_t i = 0; i < std::size(marks); ++i) {
    pages.push_back({"m" + std::to_string(i) + ".htm", marks[i]});
    words.push_back({marks[i], {{i, 1}}});
  }
  words.push_back({"the", {{0, 1}}});
  ASSERT_TRUE(testing_support::write_help_index(
      index_path, testing_support::join_help_index(testing_support::help_index_sections(pages, words))));
  struct Case {
    const char* query;
    int page;  // the one page found, with 4
  };
  const Case cases[] = {{"(.", 0}, {"')", 2}, {",,,", 4}, {".", 1}, {")", 3}, {"'(grade'", 5}, {"(The), grade", 5}};
  for (const Case& c : cases) {
    const HelpSearchOutcome o = Search(c.query);
    ASSERT_EQ(o.failure, 0) << c.query;
    ASSERT_EQ(o.hits.size(), 1u) << c.query;
    EXPECT_EQ(o.hits[0].page, c.page) << c.query;
    EXPECT_EQ(o.hits[0].score, 4) << c.query;
    EXPECT_EQ(o.counted_words, 1) << c.query;
  }
  const HelpSearchOutcome none = Search("(THE),");
  EXPECT_EQ(none.failure, 5);
  EXPECT_EQ(none.counted_words, 0);
}

// Page numbers and frequencies of the postings are unsigned 16-bit numbers.
TEST_F(HelpSearch, PageNumbersAndFrequenciesAreUnsigned) {
  std::vector<IndexPage> pages;
  for (int i = 0; i < 0x8002; ++i) pages.push_back({"q" + std::to_string(i) + ".htm", "Q" + std::to_string(i)});
  const std::vector<IndexWord> words = {{"hi", {{0x8001, 0xFFFF}}}, {"lo", {{1, 1}}}};
  ASSERT_TRUE(testing_support::write_help_index(
      index_path, testing_support::join_help_index(testing_support::help_index_sections(pages, words))));
  const HelpSearchOutcome o = Search("hi lo", false);
  ASSERT_EQ(o.failure, 0);
  ASSERT_EQ(o.hits.size(), 2u);
  EXPECT_EQ(o.hits[0].page, 0x8001);
  EXPECT_EQ(o.hits[0].score, 4 * 65535);
  EXPECT_EQ(Score(o, 1), 4);
}

TEST_F(HelpSearch, StopWordsAloneFindNothing) {
  EXPECT_EQ(Search("the").failure, 5);
  EXPECT_EQ(Search("").failure, 5);
  EXPECT_FALSE(help->DoSearchMacintoshHelp("the", true, ""));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No matches found");
  EXPECT_EQ(boxes[0].caption, "Searching ZEMA Help");
  EXPECT_EQ(APLHelpWindow, nullptr);
  EXPECT_TRUE(help->result_pages().empty());
}

TEST_F(HelpSearch, ResultPageSaysWhatWasFound) {
  ASSERT_TRUE(help->DoSearchMacintoshHelp("rotate the", true, ""));
  std::string page = ResultPage();
  EXPECT_NE(page.find("<P>Documents matching search word: <FONT FACE=\"ZEMA Upright\">rotate the</FONT></P>"),
            std::string::npos);
  EXPECT_NE(page.find("<P><B><I>1 match</I></B></P>"), std::string::npos);
  EXPECT_NE(page.find("<LI><A HREF=\"" + folder.path().toStdString() + "/p0.htm\"><FONT FACE=\"ZEMA Upright\">Rotate"
                      "</FONT></A>&nbsp;&nbsp;<SMALL>(4)</SMALL></LI>"),
            std::string::npos);
  EXPECT_EQ(page.find("Excluding"), std::string::npos);
  EXPECT_EQ(Shown(), help->result_pages().front());

  ASSERT_TRUE(help->DoSearchMacintoshHelp("lt <x>", false, "nothing&"));
  page = ResultPage();
  EXPECT_NE(page.find("matching <I>any</I> of these words: <FONT FACE=\"ZEMA Upright\">lt &lt;x&gt;</FONT>"),
            std::string::npos);
  EXPECT_NE(page.find("Excluding documents containing: <FONT FACE=\"ZEMA Upright\">nothing&amp;</FONT>"),
            std::string::npos);
  EXPECT_NE(page.find(">A < B</FONT>"), std::string::npos);  // a title is written as it stands
  EXPECT_EQ(help->result_pages().size(), 2u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(HelpSearch, ResultPagesArePrivateAndGoWithTheHelp) {
  ASSERT_TRUE(help->DoSearchMacintoshHelp("grade", true, ""));
  ASSERT_TRUE(help->DoSearchMacintoshHelp("each", true, ""));
  const std::vector<std::string> pages = help->result_pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0], pages[1]);
  for (const std::string& p : pages) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    EXPECT_EQ(p.rfind(results.path().toStdString() + "/", 0), 0u) << p;
    EXPECT_EQ(p.substr(p.size() - 4), ".htm");
  }
  delete APLHelpWindow;
  help.reset();
  for (const std::string& p : pages) EXPECT_NE(::access(p.c_str(), F_OK), 0) << p;
}

TEST_F(HelpSearch, BrokenIndexesAreReported) {
  const std::string invalid = "Invalid or corrupt help index file";
  const std::vector<std::string> good = testing_support::help_index_sections(SearchIndex().pages, SearchIndex().words);
  struct Case {
    const char* what;
    std::vector<std::string> sections;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, int s, std::string content) {
    std::vector<std::string> v = good;
    v[static_cast<std::size_t>(s)] = std::move(content);
    cases.push_back({what, v});
  };
  with("title offsets of another length", 3, good[3] + std::string(4, '\0'));
  with("no page names", 0, "");
  with("no words", 4, "");
  with("words above 1 MiB", 4, std::string(0x100001, 'a'));
  with("name offsets not in fours", 1, good[1] + "x");
  with("records not in twelves", 6, good[6] + "x");
  std::string past = good[6];
  past[0] = static_cast<char>(0xFF), past[1] = static_cast<char>(0xFF);  // word offset beyond section 5
  with("word offset past the words", 6, past);
  std::string page = good[5];
  page[0] = 15;  // page number N
  with("page number past the pages", 5, page);
  // Postings reaching beyond section 6 however the sum of offset and
  // length would wrap in 32 bits (record 0, "rotate", has one posting).
  auto record0 = [&](std::uint32_t count, std::uint32_t first) {
    std::string r = good[6], b;
    testing_support::put32(&b, count);
    testing_support::put32(&b, first);
    return r.replace(4, 8, b);
  };
  with("a posting count whose bytes wrap to 0", 6, record0(0x40000000u, 0));
  with("a first posting whose end wraps", 6, record0(1, 0xFFFFFFFCu));
  with("a posting that ends 2 bytes past its section", 6, record0(1, static_cast<std::uint32_t>(good[5].size() - 2)));
  for (const Case& c : cases) {
    boxes.clear();
    ASSERT_TRUE(testing_support::write_help_index(index_path, testing_support::join_help_index(c.sections)));
    EXPECT_FALSE(help->DoSearchMacintoshHelp("rotate", true, "")) << c.what;
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].text, invalid) << c.what;
    EXPECT_EQ(boxes[0].caption, "ZEMA Error");
  }
  boxes.clear();
  const std::string whole = SearchIndex().bytes();
  ASSERT_TRUE(testing_support::write_help_index(index_path, whole.substr(0, whole.size() - 3)));
  EXPECT_FALSE(help->DoSearchMacintoshHelp("rotate", true, ""));
  ASSERT_TRUE(::unlink(index_path.c_str()) == 0);
  EXPECT_FALSE(help->DoSearchMacintoshHelp("rotate", true, ""));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "File error reading help index file");
  EXPECT_EQ(boxes[1].text, "Could not open help search index: " + index_path);
  EXPECT_EQ(APLHelpWindow, nullptr);
}

// Each section's length is checked before its bytes are read: a length
// that breaks its rule, in a file that ends right behind it, is an invalid
// index, not a file cut short (nor, for a length of 0, one that ends early).
TEST_F(HelpSearch, LengthsAreCheckedBeforeTheirBytesAreRead) {
  const std::vector<std::string> good = testing_support::help_index_sections(SearchIndex().pages, SearchIndex().words);
  for (std::size_t s = 0; s < good.size(); ++s) {
    std::vector<std::uint32_t> lengths = {0, 0x100001};
    if (s == 3) lengths.push_back(static_cast<std::uint32_t>(good[3].size() + 4));  // not 4 × the pages
    for (std::uint32_t length : lengths) {
      std::string bytes = testing_support::join_help_index({good.begin(), good.begin() + std::ptrdiff_t(s)});
      testing_support::put32(&bytes, length);
      ASSERT_TRUE(testing_support::write_help_index(index_path, bytes));
      EXPECT_EQ(Search("rotate").failure, 3) << "section " << s + 1 << ", length " << length;
    }
  }
}

TEST_F(HelpSearch, MutatedIndexesGiveOnlyTheirMessages) {
  const std::vector<std::string> sections =
      testing_support::help_index_sections(SearchIndex().pages, SearchIndex().words);
  const std::string good = testing_support::join_help_index(sections);
  // Where each section's length word stands in the file.
  std::vector<std::size_t> at_length;
  for (std::size_t s = 0, at = 0; s < sections.size(); at += 4 + sections[s].size(), ++s) at_length.push_back(at);
  std::mt19937 random(61);
  auto put32 = [](std::string* b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4 && at + i < b->size(); ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
  };
  const int rounds = std::getenv("ZEMA_FUZZ_CAMPAIGN") ? 100000 : 400;
  int seen[6] = {};
  for (int round = 0; round < rounds; ++round) {
    std::string bytes = good;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < changes; ++k) {
      const std::size_t s = random() % 7;
      const std::uint32_t length = static_cast<std::uint32_t>(sections[s].size());
      switch (random() % 5) {
        case 0: {  // a section's length
          const std::uint32_t lengths[] = {0, length - 1, length + 1, length + 4, 0x100000, 0x100001, 0xFFFFFFFFu,
                                           static_cast<std::uint32_t>(random())};
          put32(&bytes, at_length[s], lengths[random() % 8]);
          break;
        }
        case 1: case 2: {  // an offset or count: name and title offsets, word records
          const std::size_t which = (random() % 3 == 0) ? 1 : (random() % 2 ? 3 : 6);
          const std::size_t words = sections[which].size() / 4;
          const std::uint32_t values[] = {0xFFFFFFFFu, static_cast<std::uint32_t>(sections[which - 1].size()),
                                          static_cast<std::uint32_t>(sections[which - 1].size() - 1), 0x40000000u,
                                          static_cast<std::uint32_t>(random())};
          put32(&bytes, at_length[which] + 4 + 4 * (random() % words), values[random() % 5]);
          break;
        }
        case 3: {  // a posting's page number or frequency
          const std::size_t at = at_length[5] + 4 + 2 * (random() % (sections[5].size() / 2));
          const std::uint16_t values[] = {15, 14, 0xFFFF, static_cast<std::uint16_t>(random())};
          const std::uint16_t v = values[random() % 4];
          bytes[at] = static_cast<char>(v & 0xFF);
          bytes[at + 1] = static_cast<char>(v >> 8);
          break;
        }
        case 4:  // cut short
          bytes.resize(random() % bytes.size());
          break;
      }
      if (bytes.empty()) break;
    }
    ASSERT_TRUE(testing_support::write_help_index(index_path, bytes));
    const HelpSearchOutcome o = Search("first matrix", round % 2 == 0, round % 3 == 0 ? "sub" : "");
    ASSERT_TRUE(o.failure == 0 || o.failure == 2 || o.failure == 3 || o.failure == 5) << o.failure;
    for (const HelpSearchHit& h : o.hits) EXPECT_GT(h.score, 0);
    ++seen[o.failure];
  }
  // The mutations reach every answer: read errors, invalid indexes, and
  // indexes still good enough to search.
  EXPECT_GT(seen[2], 0);
  EXPECT_GT(seen[3], 0);
  EXPECT_GT(seen[0] + seen[5], 0);
}

// The index named as something that is no regular file of an index's
// size is an index that cannot be opened: reported at once, never read
// (a FIFO without a writer or a device would hold the GUI thread).
TEST_F(HelpSearch, IndexNamesThatAreNoRegularFileCannotBeOpened) {
  const std::string dir = folder.filePath("kinds").toStdString();
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const std::string fifo = dir + "/fifo.idx", loop = dir + "/loop.idx", large = dir + "/large.idx",
                    closed = dir + "/closed.idx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  ASSERT_EQ(::truncate(index_path.c_str(), 0), 0);
  ASSERT_TRUE(testing_support::write_help_index(large, SearchIndex().bytes()));
  ASSERT_EQ(::truncate(large.c_str(), 100 << 20), 0);  // sparse: a good index with a long tail
  ASSERT_TRUE(testing_support::write_help_index(closed, SearchIndex().bytes()));
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  // Root reads a file whatever its mode: the closed file is no case then.
  std::vector<std::string> names = {dir, fifo, loop, large, "/dev/zero", "/dev/null"};
  if (::geteuid() != 0) names.push_back(closed);
  for (const std::string& name : names) {
    const HelpSearchOutcome o = search_help_index(name, "rotate", true, "");
    EXPECT_EQ(o.failure, 1) << name;
    EXPECT_EQ(help_search_message(o.failure, name).text, "Could not open help search index: " + name);
  }
}

// The search as the index's layout defines it, record by record: each
// record's word runs from its offset to the next NUL, its postings from its
// first posting on. Page scores of the hits (pages with a total above 0).
std::vector<std::pair<int, std::int64_t>> ReferenceSearch(const std::vector<std::string>& s,
                                                          const std::vector<std::string>& include, bool all,
                                                          const std::vector<std::string>& exclude) {
  auto u32 = [&](int section, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s[std::size_t(section)].data() + at);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  };
  auto u16 = [&](std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s[5].data() + at);
    return int(p[0] | p[1] << 8);
  };
  auto letter = [](unsigned char c) { return (c >= 0x61 && c <= 0x7B) || (c >= 0xE1 && c <= 0xFB); };
  auto boundary = [&](unsigned char c) { return !letter(c) && !(c >= '0' && c <= '9'); };
  const std::size_t pages = s[1].size() / 4, records = s[6].size() / 12;
  auto word = [&](std::size_t r) {
    const std::string& words = s[4];
    const std::size_t at = u32(6, 12 * r);
    return words.substr(at, words.find('\0', at) - at);
  };
  auto each_posting = [&](std::size_t r, const std::function<void(int, int)>& f) {
    const std::size_t first = u32(6, 12 * r + 8);
    for (std::size_t i = 0; i < u32(6, 12 * r + 4); ++i) f(u16(first + 4 * i), u16(first + 4 * i + 2));
  };
  std::vector<std::int64_t> total(pages, 0);
  bool first_word = true;
  for (const std::string& w : include) {
    std::vector<std::int64_t> current(pages, 0);
    for (std::size_t r = 0; r < records; ++r) {
      const std::string iw = word(r);
      const std::size_t at = iw.find(w);
      if (at == std::string::npos) continue;
      int weight = 1;
      if (at == 0) weight = iw.size() == w.size() ? 4 : 3;
      else if (letter(static_cast<unsigned char>(w[0])) && boundary(static_cast<unsigned char>(iw[at - 1]))) weight = 2;
      each_posting(r, [&](int page, int frequency) { current[std::size_t(page)] += std::int64_t(frequency) * weight; });
    }
    for (std::size_t p = 0; p < pages; ++p) {
      if (!all || first_word) total[p] = (first_word && all) ? current[p] : total[p] + current[p];
      else if (current[p] == 0) total[p] = 0;
      else if (total[p] > 0) total[p] += current[p];
    }
    first_word = false;
  }
  std::vector<bool> marked(pages, false);
  for (const std::string& w : exclude) {
    for (std::size_t r = 0; r < records; ++r) {
      const std::string iw = word(r);
      bool holds = false;
      for (std::size_t at = iw.find(w); at != std::string::npos && !holds; at = iw.find(w, at + 1))
        holds = at == 0 || boundary(static_cast<unsigned char>(iw[at - 1]));
      if (holds) each_posting(r, [&](int page, int) { marked[std::size_t(page)] = true; });
    }
    for (std::size_t p = 0; p < pages; ++p)
      if (marked[p]) total[p] = 0;
  }
  std::vector<std::pair<int, std::int64_t>> hits;
  for (std::size_t p = 0; p < pages; ++p)
    if (total[p] > 0) hits.push_back({int(p), total[p]});
  return hits;
}

std::vector<std::pair<int, std::int64_t>> HitsByPage(const HelpSearchOutcome& o) {
  std::vector<std::pair<int, std::int64_t>> hits;
  for (const HelpSearchHit& h : o.hits) hits.push_back({h.page, h.score});
  std::sort(hits.begin(), hits.end());
  return hits;
}

// Records may share storage: two records naming one word, a word's tail or
// the middle of another record's word, or postings that overlap. Each such
// index is searched as its records read, whatever they share.
TEST_F(HelpSearch, RecordsSharingWordsAndPostingsAreSearched) {
  using testing_support::put32;
  const std::vector<std::string> good = testing_support::help_index_sections(SearchIndex().pages, SearchIndex().words);
  // Record r's field f (0 word offset, 1 posting count, 2 first posting).
  auto field = [&](const std::vector<std::string>& s, int r, int f) {
    const auto* p = reinterpret_cast<const unsigned char*>(s[6].data() + 12 * r + 4 * f);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  };
  auto set = [](std::vector<std::string>* s, int r, int f, std::uint32_t v) {
    std::string b;
    put32(&b, v);
    (*s)[6].replace(12 * r + 4 * f, 4, b);
  };
  struct Case {
    const char* what;
    std::vector<std::string> sections;
    const char* query;
    std::vector<std::pair<int, std::int64_t>> hits;  // page, score
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, int r, int f, std::uint32_t v, const char* query,
                  std::vector<std::pair<int, std::int64_t>> hits) {
    std::vector<std::string> s = good;
    set(&s, r, f, v);
    cases.push_back({what, s, query, std::move(hits)});
  };
  // Records 0 "rotate" (page 0), 1 "tofirst" (1), 7 "matrix" (7), 10
  // "submatrix" (10), 11 "alpha" (pages 11 ×2, 12 ×1), 12 "beta" (12 ×3).
  with("two records name one word", 1, 0, field(good, 0, 0), "rotate", {{0, 4}, {1, 4}});
  with("a word inside another record's", 1, 0, field(good, 0, 0) + 2, "tate", {{0, 1}, {1, 4}});
  with("the tail of a word no other record names", 10, 0, field(good, 10, 0) + 3, "matrix",
       {{7, 4}, {8, 3}, {9, 2}, {10, 4}});
  // Beta's one posting read from alpha's first (page 11, frequency 2), or
  // from its middle: page 2 (alpha's first frequency), frequency 12.
  with("postings shared by two records", 12, 2, field(good, 11, 2), "beta", {{11, 8}});
  with("postings starting inside another's", 12, 2, field(good, 11, 2) + 2, "beta", {{2, 48}});
  for (const Case& c : cases) {
    ASSERT_TRUE(testing_support::write_help_index(index_path, testing_support::join_help_index(c.sections)));
    const HelpSearchOutcome o = Search(c.query, false, "");
    EXPECT_EQ(o.failure, 0) << c.what;
    EXPECT_EQ(HitsByPage(o), c.hits) << c.what;
    EXPECT_EQ(ReferenceSearch(c.sections, {c.query}, false, {}), c.hits) << c.what;
  }
  // Every record named as one long word, as a damaged index may do
  // thousands of times: searched, at the cost of the index once per word.
  std::vector<std::string> s = good;
  s[4].insert(0, std::string(5000, 'z') + '\0');
  for (int r = 0; r < 15; ++r) set(&s, r, 0, 0);
  const std::string bytes = testing_support::join_help_index(s);
  ASSERT_TRUE(testing_support::write_help_index(index_path, bytes));
  const HelpSearchOutcome o = Search("zz", false, "zzz");
  EXPECT_EQ(o.failure, 5);  // every page found, then every page excluded
  EXPECT_LE(o.work, 3 * bytes.size() + 4 * bytes.size());
  const HelpSearchOutcome kept = Search("zz", false, "");
  ASSERT_EQ(kept.failure, 0);
  EXPECT_EQ(HitsByPage(kept), ReferenceSearch(s, {"zz"}, false, {}));
}

// Random indexes: words over a small alphabet (so that query words occur
// often and at every kind of place), records naming whole words or their
// tails, postings of any length; in half of them records share another's
// word or postings (one, or a long word named hundreds of times). Every
// index is searched, in both modes, with exclusions, and gives what the
// record-by-record search gives; and a search costs at most (query word
// length + 1) × the index's length per query word.
TEST_F(HelpSearch, SearchWorkIsBoundedByTheIndex) {
  using testing_support::put16;
  using testing_support::put32;
  const int rounds = test::campaign_rounds("ZEMA_HELP_INDEX_ROUNDS", 300, 30000);
  std::mt19937 random(178);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char alphabet[] = "ab-1";
  auto text = [&](std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) t += alphabet[below(4)];
    return t;
  };
  auto words_of = [](const std::string& t) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < t.size();) {
      const std::size_t end = std::min(t.find(' ', at), t.size());
      const std::string w = t.substr(at, end - at);
      if (!w.empty() && w != "a") out.push_back(w);  // "a" is a stop word
      at = end + 1;
    }
    return out;
  };
  int searched = 0, shared_searched = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> s(7);
    const std::size_t pages = 1 + below(20);
    for (std::size_t p = 0; p < pages; ++p) {
      put32(&s[1], static_cast<std::uint32_t>(s[0].size()));
      s[0] += "p" + std::to_string(p) + ".htm" + '\0';
      put32(&s[3], static_cast<std::uint32_t>(s[2].size()));
      s[2] += "T" + std::to_string(p) + '\0';
    }
    struct Record {
      std::uint32_t at, length, count, first;
    };
    std::vector<Record> records;
    const std::size_t words = 1 + below(40);
    for (std::size_t w = 0; w < words; ++w) {
      const std::size_t length = below(8) == 0 ? below(4000) : below(12);
      const std::size_t start = s[4].size();
      s[4] += text(length) + '\0';
      if (below(5) == 0) continue;  // a word no record names
      const std::size_t skip = below(3) == 0 && length > 0 ? below(length) : 0;
      const std::uint32_t count = static_cast<std::uint32_t>(below(5));
      records.push_back({static_cast<std::uint32_t>(start + skip), static_cast<std::uint32_t>(length - skip), count,
                         static_cast<std::uint32_t>(s[5].size())});
      for (std::uint32_t k = 0; k < count; ++k) {
        put16(&s[5], static_cast<std::uint16_t>(below(pages)));
        put16(&s[5], static_cast<std::uint16_t>(1 + below(9)));
      }
    }
    if (s[5].empty()) put32(&s[5], 0);  // one posting no record names
    if (records.empty()) records.push_back({static_cast<std::uint32_t>(s[4].size() - 1), 0, 0, 0});
    const bool shared = round % 2 == 1;
    if (shared) {
      const Record victim = records[below(records.size())];
      Record bad = victim;
      switch (below(4)) {
        case 0: break;  // the same word again
        case 3: {  // a long word, named again and again, with postings
          bad.at = static_cast<std::uint32_t>(s[4].size());
          std::string miss(2000 + below(2000), 'z');
          for (std::size_t i = 0; i < miss.size(); i += 7) miss[i] = alphabet[below(4)];
          s[4] += miss + '\0';
          const std::size_t times = 50 + below(150);
          for (std::size_t k = 0; k < times; ++k) {
            bad.at += static_cast<std::uint32_t>(below(3));
            records.push_back(bad);
          }
          break;
        }
        case 1:  // inside the word, or just before it where it is not the section's first
          if (victim.length > 1) bad.at = victim.at + 1 + static_cast<std::uint32_t>(below(victim.length - 1));
          else if (victim.at > 0 && s[4][victim.at - 1] != '\0') bad.at = victim.at - 1;
          break;
        case 2:  // part of its postings, from any byte of them
          bad.at = static_cast<std::uint32_t>(s[4].size());
          s[4] += text(1 + below(5)) + '\0';
          if (victim.count > 0) {
            bad.first = victim.first + static_cast<std::uint32_t>(below(4 * victim.count));
            bad.count = static_cast<std::uint32_t>((s[5].size() - bad.first) / 4);
            bad.count = static_cast<std::uint32_t>(below(bad.count + 1));
          }
          break;
      }
      records.insert(records.begin() + static_cast<std::ptrdiff_t>(below(records.size() + 1)), bad);
    }
    for (const Record& r : records) {
      put32(&s[6], r.at);
      put32(&s[6], r.count);
      put32(&s[6], r.first);
    }
    const std::string bytes = testing_support::join_help_index(s);
    ASSERT_TRUE(testing_support::write_help_index(index_path, bytes));
    const std::string include = text(1 + below(3)) + " " + text(1 + below(4)), exclude = below(2) ? text(1 + below(3)) : "";
    const bool all = round % 4 < 2;
    const HelpSearchOutcome o = Search(include.c_str(), all, exclude.c_str());
    // A page number past the pages, read from a posting started inside
    // another, is what makes an index invalid; nothing else does here.
    bool past = false;
    for (const Record& r : records)
      for (std::uint32_t k = 0; k < r.count; ++k) {
        const std::size_t at = r.first + 4 * std::size_t(k);
        past = past || std::size_t(static_cast<unsigned char>(s[5][at]) | static_cast<unsigned char>(s[5][at + 1]) << 8) >= pages;
      }
    if (past) {
      ASSERT_EQ(o.failure, 3) << "round " << round;
      continue;
    }
    ASSERT_TRUE(o.failure == 0 || o.failure == 5) << "round " << round << ": " << o.failure;
    EXPECT_EQ(HitsByPage(o), ReferenceSearch(s, words_of(include), all, words_of(exclude))) << "round " << round;
    std::uint64_t bound = 0;
    for (const std::string& w : {include, exclude})
      for (std::size_t at = 0; at < w.size();) {
        const std::size_t end = std::min(w.find(' ', at), w.size());
        bound += (end - at + 1) * bytes.size();
        at = end + 1;
      }
    EXPECT_LE(o.work, bound) << "round " << round;
    ++searched;
    if (shared) ++shared_searched;
  }
  EXPECT_GT(shared_searched, rounds / 4);
  EXPECT_GT(searched, rounds / 2);
}

TEST_F(HelpSearch, LongQueriesSearch) {
  const std::string one(100000, 'r');
  EXPECT_EQ(Search(one.c_str()).failure, 5);
  std::string many;
  for (int i = 0; i < 25000; ++i) many += i % 2 ? "rot\t" : "(each, ";
  const HelpSearchOutcome o = Search(many.c_str(), false, many.c_str());
  EXPECT_EQ(o.failure, 5);  // every page excluded
  const HelpSearchOutcome kept = Search(many.c_str(), false, "");
  EXPECT_EQ(kept.failure, 0);
  EXPECT_EQ(Score(kept, 5), 4 * 12500);
  ASSERT_TRUE(help->DoSearchMacintoshHelp(many.c_str(), false, ""));
  EXPECT_NE(ResultPage().find("(each, rot\t(each"), std::string::npos);
}

// ---------------------------------------------------------------- pages and the window

TEST_F(HelpSearch, NamesChooseThePage) {
  struct Case {
    const char* name;
    const char* page;
  };
  const Case cases[] = {{nullptr, "ch"}, {"", "ch"}, {"INDEX", "help_index"}, {"first", "first"}};
  TAPLHelpWindow* first = nullptr;
  for (const Case& c : cases) {
    ASSERT_TRUE(help->ShowHelpOn(c.name));
    EXPECT_EQ(Shown(), folder.filePath(QString::fromUtf8(c.page) + ".htm").toStdString());
    if (!first) first = APLHelpWindow;
    EXPECT_EQ(APLHelpWindow, first);  // one window, reused
  }
  EXPECT_TRUE(APLHelpWindow->isVisible());
  EXPECT_EQ(APLHelpWindow->windowTitle(), QStringLiteral("ZEMA Help"));
}

TEST_F(HelpSearch, SearchOpensTheDialogOnly) {
  ASSERT_TRUE(help->ShowHelpOn("SEARCH"));
  EXPECT_EQ(APLHelpWindow, nullptr);
  TAPLHelpSearchDialog* d = help->search_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->radio_bool_and->isChecked());
  // A search from the dialog makes the window and shows the results; the
  // dialog stays.
  QTest::keyClicks(d->ed_search_text, QStringLiteral("alpha beta"));
  QTest::mouseClick(d->radio_bool_or, Qt::LeftButton, Qt::NoModifier, QPoint(6, d->radio_bool_or->height() / 2));
  ASSERT_TRUE(d->radio_bool_or->isChecked());
  QTest::mouseClick(d->OKBtn, Qt::LeftButton);
  ASSERT_NE(APLHelpWindow, nullptr);
  EXPECT_EQ(Shown(), help->result_pages().front());
  EXPECT_NE(ResultPage().find("<P><B><I>2 matches</I></B></P>"), std::string::npos);
  EXPECT_TRUE(d->isVisible());
  QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
  EXPECT_FALSE(d->isVisible());
  ASSERT_TRUE(help->ShowHelpOn("SEARCH"));
  EXPECT_EQ(help->search_dialog(), d);
  EXPECT_EQ(d->ed_search_text->text(), QStringLiteral("alpha beta"));
}

TEST_F(HelpSearch, BackAndForwardFollowTheHistory) {
  ASSERT_TRUE(help->ShowHelpOn("first"));
  TAPLHelpWindow* w = APLHelpWindow;
  EXPECT_FALSE(w->ToolButtonBack->isEnabled());
  EXPECT_FALSE(w->ToolButtonForward->isEnabled());
  QTest::mouseClick(w->ToolButtonIndex, Qt::LeftButton);
  EXPECT_EQ(Shown(), folder.filePath("help_index.htm").toStdString());
  EXPECT_TRUE(w->ToolButtonBack->isEnabled());
  EXPECT_FALSE(w->ToolButtonForward->isEnabled());
  QTest::mouseClick(w->ToolButtonBack, Qt::LeftButton);
  EXPECT_EQ(Shown(), folder.filePath("first.htm").toStdString());
  EXPECT_FALSE(w->ToolButtonBack->isEnabled());
  EXPECT_TRUE(w->ToolButtonForward->isEnabled());
  QTest::mouseClick(w->ToolButtonForward, Qt::LeftButton);
  EXPECT_EQ(Shown(), folder.filePath("help_index.htm").toStdString());
  QTest::mouseClick(w->ToolButtonContents, Qt::LeftButton);
  EXPECT_EQ(Shown(), folder.filePath("ch.htm").toStdString());
}

TEST_F(HelpSearch, FontSizesLayThePageOutAgain) {
  ASSERT_TRUE(help->ShowHelpOn("first"));
  TAPLHelpWindow* w = APLHelpWindow;
  // Helvetica 13 is no item of the menu: none is checked.
  w->ToolsMenuClick();
  for (QAction* a : w->FontSizeItems) EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
  // On the first page the file is loaded again.
  WritePage("first", "<P>changed</P>");
  w->FontSizeItems[3]->trigger();
  EXPECT_EQ(w->TextBrowserPanel->font().pointSize(), 14);
  EXPECT_TRUE(w->TextBrowser->toPlainText().contains(QStringLiteral("changed")));
  w->ToolsMenuClick();
  EXPECT_TRUE(w->FontSizeItems[3]->isChecked());
  // On a later page the history stays as it was.
  help->ShowHelpOn("second");
  help->ShowHelpOn("INDEX");
  QTest::mouseClick(w->ToolButtonBack, Qt::LeftButton);
  w->FontSizeItems[0]->trigger();
  EXPECT_EQ(Shown(), folder.filePath("second.htm").toStdString());
  EXPECT_TRUE(w->ToolButtonBack->isEnabled());
  EXPECT_TRUE(w->ToolButtonForward->isEnabled());
  EXPECT_EQ(w->TextBrowserPanel->font().pointSize(), 8);
}

// A page asked for while the help window is behind another window or
// minimized brings the window forward: the user sees the page asked for.
TEST_F(HelpSearch, RequestsBringTheWindowForward) {
  auto* other = Add(new TAPLShellWindow(), nullptr, kind_any);
  struct Case {
    const char* what;
    bool minimized;  // else another window is active over it
    std::function<bool()> request;
  };
  const Case cases[] = {
      {"contents over another window", false, [this] { return help->ShowHelpOn(""); }},
      {"index on the minimized window", true, [this] { return help->ShowHelpOn("INDEX"); }},
      {"search results over another window", false,
       [this] { return help->DoSearchMacintoshHelp("alpha", true, ""); }},
      {"search results on the minimized window", true,
       [this] { return help->DoSearchMacintoshHelp("beta", true, ""); }},
  };
  ASSERT_TRUE(help->ShowHelpOn("first"));
  TAPLHelpWindow* w = APLHelpWindow;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.minimized) {
      w->showMinimized();
      ASSERT_TRUE(w->isMinimized());
    }
    ASSERT_TRUE(Activate(other));
    ASSERT_TRUE(c.request());
    EXPECT_EQ(APLHelpWindow, w);
    EXPECT_TRUE(QTest::qWaitForWindowActive(w, 5000));
    EXPECT_FALSE(w->isMinimized());
  }
  EXPECT_TRUE(boxes.empty());
}

// Text in the APL font (FONT FACE "ZEMA Upright", as the result page writes
// the words typed and as help pages write APL) is display-font characters:
// the browser shows their symbols; the rest of the page reads as before.
TEST_F(HelpSearch, AplFontRunsShowTheirSymbols) {
  struct Case {
    std::string body;
    const char* shown;  // UTF-8, found in the page's plain text
  };
  const std::string upright = "<FONT FACE=\"ZEMA Upright\">";
  const Case cases[] = {
      {"<P>Reshape: " + upright + display("2 3⍴X") + "</FONT></P>", "Reshape: 2 3⍴X"},
      {"<P><font face='zema upright'><B>" + display("⍳5") + "</B>" + display("⌽") + "</font></P>", "⍳5⌽"},
      {"<P>" + upright + display("⍴") + "&lt;" + display("⍳") + "</FONT> café</P>", "⍴<⍳ café"},
      {"<P>" + upright + "<FONT COLOR=\"red\">" + display("∊") + "</FONT>" + display("⍷") +
           "</FONT><FONT FACE=\"Helvetica\">naïve</FONT></P>",
       "∊⍷naïve"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string page = "apl" + std::to_string(n++);
    WritePage(page, c.body);
    ASSERT_TRUE(help->ShowHelpOn(page.c_str()));
    EXPECT_TRUE(APLHelpWindow->TextBrowser->toPlainText().contains(QString::fromUtf8(c.shown)))
        << APLHelpWindow->TextBrowser->toPlainText().toStdString();
  }
  // The words typed in the search dialog come back on the result page as
  // they were typed.
  ASSERT_TRUE(help->ShowHelpOn("SEARCH"));
  TAPLHelpSearchDialog* d = help->search_dialog();
  ASSERT_NE(d, nullptr);
  QTest::mouseClick(d->radio_bool_or, Qt::LeftButton, Qt::NoModifier, QPoint(6, d->radio_bool_or->height() / 2));
  d->ed_search_text->setText(QString::fromUtf8("⍴ alpha"));
  QTest::mouseClick(d->OKBtn, Qt::LeftButton);
  ASSERT_TRUE(boxes.empty());
  EXPECT_EQ(Shown(), help->result_pages().front());
  EXPECT_TRUE(APLHelpWindow->TextBrowser->toPlainText().contains(QString::fromUtf8("of these words: ⍴ alpha")))
      << APLHelpWindow->TextBrowser->toPlainText().toStdString();
}

// Edit ▸ Copy is enabled on the menu's opening only while the browser has a
// selection; Ctrl+C and Copy put the selection on the clipboard (symbols of
// the APL font as symbols), with nothing selected they leave it alone.
TEST_F(HelpSearch, EditMenuCopiesWhatIsSelected) {
  WritePage("copy", "<P>plain <FONT FACE=\"ZEMA Upright\">" + display("2 3⍴X") + "</FONT></P>");
  ASSERT_TRUE(help->ShowHelpOn("copy"));
  TAPLHelpWindow* w = APLHelpWindow;
  ASSERT_TRUE(QTest::qWaitForWindowActive(w, 5000));
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QString page = QString::fromUtf8("plain 2 3⍴X");
  clipboard->setText(QStringLiteral("KEEP"));
  w->EditMenuClick();  // the menu's opening
  EXPECT_FALSE(w->EditCopyItem->isEnabled());
  QTest::keyClick(w->TextBrowser, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), QStringLiteral("KEEP"));
  // The keys, though the menu was last opened with nothing selected.
  QTest::keyClick(w->TextBrowser, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(w->TextBrowser, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text().trimmed(), page);  // the page ends in a blank
  // The menu's items.
  clipboard->setText(QStringLiteral("KEEP"));
  w->TextBrowser->moveCursor(QTextCursor::Start);
  w->EditMenuClick();
  EXPECT_FALSE(w->EditCopyItem->isEnabled());
  w->EditSelectAllItem->trigger();
  w->EditMenuClick();
  EXPECT_TRUE(w->EditCopyItem->isEnabled());
  w->EditCopyItem->trigger();
  EXPECT_EQ(clipboard->text().trimmed(), page);  // the page ends in a blank
}

// In the search dialog Return and Enter search (Search is the default
// button, and the dialog stays open); Escape closes it as Close does.
TEST_F(HelpSearch, DialogKeysSearchOrClose) {
  ASSERT_TRUE(help->ShowHelpOn("SEARCH"));
  TAPLHelpSearchDialog* d = help->search_dialog();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(d, 5000));
  struct Case {
    const char* what;
    QLineEdit* edit;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool searches;
  };
  const Case cases[] = {
      {"Return in the words", d->ed_search_text, Qt::Key_Return, Qt::NoModifier, true},
      {"keypad Enter in the exclusions", d->ed_not_text, Qt::Key_Enter, Qt::KeypadModifier, true},
      {"Escape", d->ed_search_text, Qt::Key_Escape, Qt::NoModifier, false},
  };
  d->ed_search_text->setText(QStringLiteral("alpha"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t pages = help->result_pages().size();
    QTest::keyClick(c.edit, c.key, c.modifiers);
    EXPECT_EQ(help->result_pages().size(), pages + (c.searches ? 1 : 0));
    if (c.searches && help->result_pages().size() > pages) {
      EXPECT_EQ(Shown(), help->result_pages().front());
    }
    EXPECT_EQ(d->isVisible(), c.searches);
  }
  EXPECT_EQ(d->result(), 2);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(HelpSearch, HelpOnItemAtCursorShowsThePage) {
  auto* w = Add(new TAPLShellText(), nullptr, kind_any);
  w->Contents->SetTextBuf(display("2 3⍴").c_str());
  w->Contents->SetSelectionRange(4, 4);
  w->HelpMenuClick();  // the menu's opening
  ASSERT_TRUE(w->HelpContextItem->isEnabled());
  EXPECT_EQ(w->HelpContextItem->text(), QStringLiteral("Help on Item at Cursor"));
  w->HelpContextItem->trigger();
  EXPECT_EQ(Shown(), folder.filePath("ch_020_020_u2374.htm").toStdString());
}

}  // namespace
}  // namespace help_test
}  // namespace zema
