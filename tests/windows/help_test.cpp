// The help: the look-up of words in the five tables, showing pages in the
// one help window (contents, index, search dialog, history, font sizes),
// and the full-text search over an index written by the tests' own writer
// (scores, combinations, exclusions, the result page, damaged indexes and
// long queries). Message boxes are answered by the hook.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "platform/message_box.h"
#include "tests/fixtures/help_index_writer.h"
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
  };
  for (const Case& c : cases) {
    const char* description = nullptr;
    const char* page = nullptr;
    ASSERT_TRUE(APLHelp::GetHelpIndex(display(c.word).c_str(), &description, &page)) << c.word;
    EXPECT_STREQ(description, c.description) << c.word;
    EXPECT_STREQ(page, c.page) << c.word;
  }
}

TEST(HelpLookup, WordsWithoutAPageLeaveTheOutputs) {
  for (const char* word : {"a", "x", "⎕NOSUCH", ")NOSUCH", ":NOSUCH", "caption", "'1caption", "", "   "}) {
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

TEST_F(HelpSearch, ExcludedWordsDropTheirPages) {
  const HelpSearchOutcome o = Search("matrix alpha", false, "Matrix");
  for (int page : {7, 8, 9}) EXPECT_EQ(Score(o, page), 0) << page;
  EXPECT_EQ(Score(o, 10), 1);  // submatrix: not a part of its own
  EXPECT_GT(Score(o, 11), 0);
  EXPECT_EQ(o.counted_excludes, 1);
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
