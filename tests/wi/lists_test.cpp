// The item-list and range classes on real widgets: List and Combo items
// and selections, onChange and onClick from real clicks and keys, and the
// Progress and Scroll settings.
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>

#include "wi/classes.h"
#include "wi/qwi_list.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace lists_test {
namespace {

// Both codes are already internal, so they are joined unconverted into raw values, while in()
// converts the display text around them.
constexpr char kCR = 0x0D, kLF = 0x0A;  // internal codes

// A character vector of internal codes, as given.
Value raw(const std::string& internal) {
  // The header is 12 bytes plus 4 per axis, so a vector's data starts at offset 16, where the
  // memcpy writes; type 11 is the code rows_of expects back for character data.
  Value v = header(11, {static_cast<std::uint32_t>(internal.size())}, internal.size());
  std::memcpy(v.data() + 16, internal.data(), internal.size());
  return v;
}
// A character matrix from display-code rows of equal length.
Value matrix(const std::vector<std::string>& rows) {
  // The column count comes from the first row, and an empty row list gives a 0 by 0 matrix with no
  // data.
  const std::size_t cols = rows.empty() ? 0 : rows[0].size();
  // With two axes the data starts at offset 20 (12 plus two 4-byte lengths), row-major, so row r,
  // column c is byte 20 + r × cols + c; in a 2 by 3 matrix, row 1, column 0 is byte 23.
  Value v = header(11, {static_cast<std::uint32_t>(rows.size()), static_cast<std::uint32_t>(cols)}, rows.size() * cols);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < cols; ++c) v[20 + r * cols + c] = fontin(static_cast<unsigned char>(rows[r][c]));
  return v;
}
// A float vector.
Value floats(const std::vector<double>& items) {
  // Each item takes 8 bytes, copied as the doubles lie in memory, after the 16-byte vector header.
  Value v = header(9, {static_cast<std::uint32_t>(items.size())}, 8 * items.size());
  std::memcpy(v.data() + 16, items.data(), 8 * items.size());
  return v;
}
// Converts display text byte by byte through fontin, so the result can be joined with kCR and kLF
// in raw().
std::string in(const std::string& display) {
  std::string s;
  for (char c : display) s += static_cast<char>(fontin(static_cast<unsigned char>(c)));
  return s;
}

class ListsTest : public WiTest {
 protected:
  // The visual classes are registered before any test makes an object, so make finds List, Combo,
  // Progress and Scroll.
  ListsTest() { register_qwi_visual_classes(); }

  // Window W in pixels, shown, with a child of `cls` at 10 10, 100 × 120.
  void window_with(const std::string& cls, const std::string& name = "L") {
    // A failed assertion returns only from this helper; the calling test goes on and its later
    // calls on W fail in turn.
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 240, 320})}), 0);
    ASSERT_EQ(make("W", name, cls, {text("where"), ints({10, 10, 100, 120})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    // Waiting until the window is exposed lets the synthetic clicks and keys later reach a mapped
    // widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qobject_cast<QWidget*>(object("W")->control())));
  }
  template <class T>
  T* control(const std::string& path) {
    // qobject_cast gives null when the control is not a T, and callers dereference the result
    // directly.
    return qobject_cast<T*>(object("W", path)->control());
  }
  std::vector<std::int32_t> ints_of(const std::string& path, const char* property) {
    // EXPECT rather than ASSERT: a failed get is reported, and the integers of whatever reply is
    // held are still returned.
    EXPECT_EQ(get("W", path, property), 0);
    return reply().ints();
  }
  // The rows of a character matrix reply, in display code.
  std::vector<std::string> rows_of(const std::string& path, const char* property) {
    EXPECT_EQ(get("W", path, property), 0);
    EXPECT_EQ(reply().type(), 11);
    EXPECT_EQ(reply().rank(), 2);
    std::vector<std::string> rows;
    const std::string all = reply().text();
    const std::uint32_t w = reply().length(1);
    // The reply holds the rows back to back, so with width w = length(1), row r is substr(r × w,
    // w); the text "ab cde" of a 2 by 3 matrix splits into "ab " and "cde".
    for (std::uint32_t r = 0; r < reply().length(0); ++r) rows.push_back(all.substr(r * w, w));
    return rows;
  }
  // Queued records as (tie, event) pairs; the queue is emptied.
  std::vector<std::pair<std::int32_t, std::int32_t>> take_events() {
    EXPECT_EQ(events(kAllEvents, 0, 65536), 0);
    const std::vector<std::int32_t> all = reply().ints();
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    // Each record is 9 integers, with the tie and the event code first; the i + 9 ≤ size test
    // drops a trailing partial record, so 20 integers give 2 pairs.
    for (std::size_t i = 0; i + 9 <= all.size(); i += 9) out.emplace_back(all[i], all[i + 1]);
    // Emptying the queue after the read means each call sees only what happened since the previous
    // call, which the tests use to drain events between steps.
    task.system->ClearEventQueue();
    return out;
  }
  std::int32_t tie(const std::string& path) {
    EXPECT_EQ(get("W", path, "tie"), 0);
    // at(0) throws when the reply holds no integers, failing the test instead of reading past the
    // end.
    return reply().ints().at(0);
  }
};

// Items split only at CR and are padded with blanks to the longest item, so "a" CR "bc" reads back
// as "a " and "bc".
TEST_F(ListsTest, ListItemsComeFromLinesOrRowsAndReadAsAPaddedMatrix) {
  window_with("List");
  struct Case {
    const char* what;
    Value value;
    std::vector<std::string> rows;
  };
  // A line feed kept in an item goes to the control as its display
  // character and comes back as that character's internal code; here in
  // display code, as the rows are compared.
  const char lf = static_cast<char>(fontout(fontin(fontout(kLF))));
  // In the second case CR ends "ab", and LF c LF def becomes one 6-character item, so "ab" is
  // padded to 6.
  const Case cases[] = {
      {"lines ended by CR", raw(in("a") + kCR + in("bc")), {"a ", "bc"}},
      {"only CR ends an item, a line feed stays in it",
       raw(in("ab") + kCR + kLF + in("c") + kLF + in("def")), {"ab    ", lf + std::string("c") + lf + "def"}},
      {"a last line end gives an empty item", raw(in("x") + kCR), {"x", " "}},
      {"matrix rows keep trailing blanks", matrix({"ab   ", "cdefg"}), {"ab   ", "cdefg"}},
      {"an empty vector gives no items", raw(""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(set("W", "L", "list", c.value), 0);
    EXPECT_EQ(rows_of("L", "list"), c.rows);
    // The reply is exactly as wide as the padded rows, and a list with no items gives width 0.
    EXPECT_EQ(reply().length(1), c.rows.empty() ? 0u : c.rows[0].size());
    // The view's model holds one row per item, with no row added for a trailing line end beyond
    // the empty item itself.
    EXPECT_EQ(control<QListView>("L")->model()->rowCount(), static_cast<int>(c.rows.size()));
  }
  // The view shows the rows as written, blanks included.
  ASSERT_EQ(set("W", "L", "list", matrix({"ab   ", "cdefg"})), 0);
  // The view receives the row with its trailing blanks, not a trimmed item.
  EXPECT_EQ(control<QListView>("L")->model()->index(0, 0).data().toString(), QString("ab   "));

  // A value that is no text is refused and the items stay.
  for (const Value& bad : {int_scalar(5), ints({1, 2}), nested({text("a"), text("b")})}) {
    // Each refusal returns 12 and leaves the two items written just before.
    EXPECT_EQ(set("W", "L", "list", bad), 12);
    EXPECT_EQ(rows_of("L", "list"), (std::vector<std::string>{"ab   ", "cdefg"}));
  }
  // A reply with no room for the matrix is WS FULL.
  EXPECT_EQ(get("W", "L", "list", 30), 4);
}

TEST_F(ListsTest, ItemsKeepTheirFirst1023Characters) {
  window_with("List");
  // The first item holds 1500 characters and the second holds one.
  ASSERT_EQ(set("W", "L", "list", raw(in(std::string(1500, 'q')) + kCR + in("z"))), 0);
  const std::vector<std::string> rows = rows_of("L", "list");
  ASSERT_EQ(rows.size(), 2u);
  // Only 1023 characters are kept, and because rows are padded to the longest item, the whole
  // reply is 1023 wide.
  EXPECT_EQ(rows[0], std::string(1023, 'q'));
}

TEST_F(ListsTest, MultipleSelectionValueSelectsThoseItemsAndMinusOneSelectsAllQuietly) {
  window_with("List");
  ASSERT_EQ(set("W", "L", "list", matrix({"a", "b", "c", "d"})), 0);
  // Written as 1, the style reads back as 17. A list whose style was never written reads 16, as
  // the single-selection test shows.
  ASSERT_EQ(set("W", "L", "style", int_scalar(1)), 0);
  EXPECT_EQ(ints_of("L", "style"), std::vector<std::int32_t>{17});
  // Changes are queued only while a callback is set; see the end of the next test.
  ASSERT_EQ(set("W", "L", "onChange", text("x")), 0);

  ASSERT_EQ(set("W", "L", "value", ints({3, 1, 9, 0})), 0);  // numbers outside 1–4 are ignored
  // The selection reads back in item order, not in the order written: 3 1 becomes 1 3.
  EXPECT_EQ(ints_of("L", "value"), (std::vector<std::int32_t>{1, 3}));
  auto evs = take_events();
  ASSERT_EQ(evs.size(), 1u);
  // 23 is the event code that onChange records carry, as the click tests confirm.
  EXPECT_EQ(evs[0].second, 23);

  ASSERT_EQ(set("W", "L", "value", int_scalar(-1)), 0);
  // ¯1 selects every item, yet nothing is queued.
  EXPECT_EQ(ints_of("L", "value"), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_TRUE(take_events().empty());

  // The items are deselected first and the value read item by item: one
  // that cannot be read ends the write with its code and no event, the
  // items read before it selected; what follows a ¯1 is never read.
  struct Case {
    const char* what;
    Value value;
    int code;
    std::vector<std::int32_t> selected;
  };
  // A character scalar has no axes, so its single byte sits right after the 12-byte header.
  const Value char_a = [] {
    Value v = header(11, {}, 1);
    v[12] = fontin('a');
    return v;
  }();
  // In "2 3.5", item 2 is selected and then 3.5, which is no integer, ends the write. In "4 2
  // 5000000000", the last number lies outside the 32-bit range after 4 and 2 are selected. A
  // rank-2 value is refused with 16.
  const Case cases[] = {
      {"2 3.5", floats({2, 3.5}), 12, {2}},
      {"4 2 5000000000", floats({4, 2, 5e9}), 12, {2, 4}},
      {"2 'a' 4", nested({int_scalar(2), char_a, int_scalar(4)}), 12, {}},
      {"'ab'", raw(in("ab")), 12, {}},
      {"''", raw(""), 12, {}},
      {"2 2⍴1 2 3 4", ints({1, 2, 3, 4}, {2, 2}), 16, {}},
      {"¯1 2.5", floats({-1, 2.5}), 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with items 1 and 3 selected and the queue drained, so the selection read
    // afterwards shows that the write deselected them first.
    ASSERT_EQ(set("W", "L", "value", ints({1, 3})), 0);
    take_events();
    EXPECT_EQ(set("W", "L", "value", c.value), c.code);
    EXPECT_EQ(ints_of("L", "value"), c.selected);
    // Neither a refused write nor a write holding ¯1 queues an event.
    EXPECT_TRUE(take_events().empty());
  }

  // An empty value clears the selection and reports the change.
  ASSERT_EQ(set("W", "L", "value", ints({})), 0);
  EXPECT_TRUE(ints_of("L", "value").empty());
  EXPECT_EQ(take_events().size(), 1u);
}

TEST_F(ListsTest, SingleSelectionValueIgnoresNumbersOutsideTheItemsButStillReportsTheChange) {
  window_with("List");
  ASSERT_EQ(set("W", "L", "list", matrix({"a", "b", "c"})), 0);
  // When its style has not been written, a list reads 16 and selects one item at a time.
  EXPECT_EQ(ints_of("L", "style"), std::vector<std::int32_t>{16});
  ASSERT_EQ(set("W", "L", "onChange", text("x")), 0);
  ASSERT_EQ(set("W", "L", "value", int_scalar(2)), 0);
  EXPECT_EQ(ints_of("L", "value"), std::vector<std::int32_t>{2});
  take_events();
  // 0, one past the last item and ¯1 all leave item 2 selected, yet each write still queues a
  // change.
  for (std::int32_t n : {0, 4, -1}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(set("W", "L", "value", int_scalar(n)), 0);
    EXPECT_EQ(ints_of("L", "value"), std::vector<std::int32_t>{2});
    EXPECT_EQ(take_events().size(), 1u);
  }
  // A single-selection list refuses two numbers with 12, and item 2 stays selected.
  EXPECT_EQ(set("W", "L", "value", ints({1, 2})), 12);
  EXPECT_EQ(ints_of("L", "value"), std::vector<std::int32_t>{2});
  ASSERT_EQ(set("W", "L", "value", ints({})), 0);
  EXPECT_TRUE(ints_of("L", "value").empty());
  EXPECT_EQ(take_events().size(), 1u);
  // Without a callback nothing is queued.
  ASSERT_EQ(set("W", "L", "onChange", text("")), 0);
  ASSERT_EQ(set("W", "L", "value", int_scalar(1)), 0);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(ListsTest, ARealClickOnAnItemRaisesOnClickWindowFirstThenOnChange) {
  window_with("List");
  ASSERT_EQ(set("W", "L", "list", matrix({"one", "two", "six"})), 0);
  ASSERT_EQ(set("W", "", "onClick", text("w")), 0);
  ASSERT_EQ(set("W", "L", "onClick", text("l")), 0);
  ASSERT_EQ(set("W", "L", "onChange", text("c")), 0);
  auto* view = control<QListView>("L");
  // visualRect is in viewport coordinates, so its centre is where the click lands; an invalid rect
  // would mean the row is not laid out.
  const QRect second = view->visualRect(view->model()->index(1, 0));
  ASSERT_TRUE(second.isValid());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
  // Model rows count from 0 and value counts from 1: model row 1 reads as 2.
  EXPECT_EQ(ints_of("L", "value"), std::vector<std::int32_t>{2});
  const std::int32_t w = tie(""), l = tie("L");
  // Each onClick queues a 24, the window's before the list's, and then the list's onChange queues
  // a 23.
  EXPECT_EQ(take_events(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{w, 24}, {l, 24}, {l, 23}}));

  // A key that moves to another item is a pick as well; one that moves
  // nowhere is not.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(ints_of("L", "value"), std::vector<std::int32_t>{3});
  EXPECT_EQ(take_events(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{w, 24}, {l, 24}, {l, 23}}));
  QTest::keyClick(view, Qt::Key_Down);
  // The second Down starts at the last of three items, so the selection stays at 3 and no 23 is
  // queued; any 24 records are not checked.
  for (const auto& e : take_events()) EXPECT_NE(e.second, 23);
}

TEST_F(ListsTest, OnlyOnChangeSetStillHearsClicks) {
  window_with("List");
  ASSERT_EQ(set("W", "L", "list", matrix({"one", "two"})), 0);
  ASSERT_EQ(set("W", "L", "onChange", text("c")), 0);
  auto* view = control<QListView>("L");
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
  // With no onClick on either the list or the window, only the 23 is queued.
  EXPECT_EQ(take_events(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{tie("L"), 23}}));
}

TEST_F(ListsTest, FirstVisibleScrollsAnItemToTheTopAndBorderSwitches) {
  window_with("List");
  std::vector<std::string> rows;
  // 200 items of four equal letters, cycling through a to z: item i uses letter i mod 26, so i =
  // 26 is "aaaa" again.
  for (int i = 0; i < 200; ++i) rows.push_back(std::string(4, char('a' + i % 26)));
  ASSERT_EQ(set("W", "L", "list", matrix(rows)), 0);
  EXPECT_EQ(ints_of("L", "firstvisible"), std::vector<std::int32_t>{1});
  ASSERT_EQ(set("W", "L", "firstvisible", int_scalar(50)), 0);
  // Pending events are processed before the read, so the scroll asked for by the write has taken
  // effect.
  QCoreApplication::processEvents();
  EXPECT_EQ(ints_of("L", "firstvisible"), std::vector<std::int32_t>{50});
  // A new list reads border 1; writing 0 removes the frame, and 2 is refused with 12.
  EXPECT_EQ(ints_of("L", "border"), std::vector<std::int32_t>{1});
  ASSERT_EQ(set("W", "L", "border", int_scalar(0)), 0);
  EXPECT_EQ(ints_of("L", "border"), std::vector<std::int32_t>{0});
  EXPECT_EQ(control<QListView>("L")->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(set("W", "L", "border", int_scalar(2)), 12);
}

TEST_F(ListsTest, ComboValueSelectsQuietlyAndHandsOnItemsThatDoNotExist) {
  window_with("Combo", "C");
  // A new combo's list is a 0-row matrix, and its value stays empty until an item is picked.
  EXPECT_EQ(rows_of("C", "list"), std::vector<std::string>{});
  EXPECT_EQ(reply().length(0), 0u);
  ASSERT_EQ(set("W", "C", "list", raw(in("red") + kCR + in("green") + kCR + in("blue"))), 0);
  // Items are padded to the longest one, "green", so "red" reads back as "red  ".
  EXPECT_EQ(rows_of("C", "list"), (std::vector<std::string>{"red  ", "green", "blue "}));
  EXPECT_TRUE(ints_of("C", "value").empty());
  ASSERT_EQ(set("W", "C", "onChange", text("x")), 0);

  ASSERT_EQ(set("W", "C", "value", int_scalar(2)), 0);
  EXPECT_EQ(ints_of("C", "value"), std::vector<std::int32_t>{2});
  // Value 2 is the second item, and currentText shows it without padding.
  EXPECT_EQ(control<QComboBox>("C")->currentText(), QString("green"));
  // Unlike the list, the combo queues nothing when the program writes its value.
  EXPECT_TRUE(take_events().empty());

  // An item the control lacks is handed to it all the same: it then
  // selects none, and still no event comes of the write.
  for (std::int32_t n : {4, 100, -1, -2, 2147483647, -2147483647 - 1}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(set("W", "C", "value", int_scalar(2)), 0);
    EXPECT_EQ(set("W", "C", "value", int_scalar(n)), 0);
    EXPECT_TRUE(ints_of("C", "value").empty());
    // currentIndex -1 is Qt's "no current item", so value reads empty; the numbers tried cover one
    // past the end, negatives and both 32-bit extremes.
    EXPECT_EQ(control<QComboBox>("C")->currentIndex(), -1);
  }
  EXPECT_TRUE(take_events().empty());
  ASSERT_EQ(set("W", "C", "value", int_scalar(3)), 0);
  EXPECT_EQ(ints_of("C", "value"), std::vector<std::int32_t>{3});
  // 0 clears the selection, and so does an empty vector written after item 1 was picked.
  ASSERT_EQ(set("W", "C", "value", int_scalar(0)), 0);
  EXPECT_TRUE(ints_of("C", "value").empty());
  ASSERT_EQ(set("W", "C", "value", int_scalar(1)), 0);
  ASSERT_EQ(set("W", "C", "value", ints({})), 0);
  EXPECT_TRUE(ints_of("C", "value").empty());
  // A number is refused with 12, the three items stay, and none of this test's writes has queued
  // anything.
  EXPECT_EQ(set("W", "C", "list", int_scalar(5)), 12);
  EXPECT_EQ(rows_of("C", "list").size(), 3u);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(ListsTest, ComboItemsReadBackAsTheLinesOfTheirText) {
  window_with("Combo", "C");
  // A matrix row may hold a line end: the internal CR shows as a display
  // line end, which the combo's read takes as the end of a line.
  const std::string eol(1, static_cast<char>(fontout(kCR)));
  // Which of the two characters eol is decides the expected rows of the second case.
  ASSERT_TRUE(fontout(kCR) == '\n' || fontout(kCR) == '\r');
  struct Case {
    const char* what;
    Value value;
    std::vector<std::string> rows;
  };
  // In the last case, "a" CR CR "b" keeps its empty middle item as one blank row of width 1.
  const Case cases[] = {
      {"a line end inside a row splits it", matrix({"a" + eol + "b", "xyz"}),
       {"a  ", "b  ", "xyz"}},
      // The item's own line end and the one that ends the item: two lines,
      // unless they make a CR LF pair, which counts once.
      {"a row ending in a line end", matrix({"ab" + eol, "cde"}),
       eol == "\r" ? std::vector<std::string>{"ab ", "cde"} : std::vector<std::string>{"ab ", "   ", "cde"}},
      {"rows without line ends stay as they are", matrix({"ab   ", "cdefg"}), {"ab   ", "cdefg"}},
      {"an empty item stays a line", raw(in("a") + kCR + kCR + in("b")), {"a", " ", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(set("W", "C", "list", c.value), 0);
    // Rows are padded to the longest line after splitting, so "a", eol, "b" and "xyz" give "a  ",
    // "b  " and "xyz".
    EXPECT_EQ(rows_of("C", "list"), c.rows);
  }
}

TEST_F(ListsTest, ComboTextSelectionStyleAndTypedChanges) {
  window_with("Combo", "C");
  ASSERT_EQ(set("W", "C", "text", text("hello world")), 0);
  ASSERT_EQ(get("W", "C", "text"), 0);
  EXPECT_EQ(reply().text(), "hello world");
  // selection is a 0-based start and a length: 6 5 covers "world" in "hello world".
  ASSERT_EQ(set("W", "C", "selection", ints({6, 5})), 0);
  EXPECT_EQ(ints_of("C", "selection"), (std::vector<std::int32_t>{6, 5}));
  ASSERT_EQ(get("W", "C", "seltext"), 0);
  EXPECT_EQ(reply().text(), "world");
  // Writing seltext replaces the selected characters.
  ASSERT_EQ(set("W", "C", "seltext", text("there")), 0);
  ASSERT_EQ(get("W", "C", "text"), 0);
  EXPECT_EQ(reply().text(), "hello there");
  ASSERT_EQ(set("W", "C", "selection", ints({2, -1})), 0);  // −1: to the end
  // "hello there" has 11 characters, so a selection from 2 to the end reads back with length 11 −
  // 2 = 9.
  EXPECT_EQ(ints_of("C", "selection"), (std::vector<std::int32_t>{2, 9}));
  // Three numbers are refused with 20.
  EXPECT_EQ(set("W", "C", "selection", ints({1, 2, 3})), 20);

  ASSERT_EQ(set("W", "C", "limit", int_scalar(12)), 0);
  EXPECT_EQ(ints_of("C", "limit"), std::vector<std::int32_t>{12});
  // The integer written is the maximum length read back, a negative one too
  // (which, as 0, puts no bound on the text).
  ASSERT_EQ(set("W", "C", "limit", int_scalar(-1)), 0);
  EXPECT_EQ(ints_of("C", "limit"), std::vector<std::int32_t>{-1});
  // 32767 is QLineEdit's default maximum length, so the edit holds no smaller bound.
  EXPECT_EQ(control<QComboBox>("C")->lineEdit()->maxLength(), 32767);
  ASSERT_EQ(set("W", "C", "limit", int_scalar(12)), 0);

  // A key typed by the user is a change; the program's writes are not.
  ASSERT_EQ(set("W", "C", "onChange", text("x")), 0);
  QLineEdit* edit = control<QComboBox>("C")->lineEdit();
  edit->setFocus();
  // With the cursor moved to the end and nothing selected, the typed key appends instead of
  // replacing the selection left by the earlier writes.
  edit->end(false);
  QTest::keyClick(edit, Qt::Key_A);
  ASSERT_EQ(get("W", "C", "text"), 0);
  EXPECT_EQ(reply().text(), "hello therea");
  // One typed key queues exactly one change.
  EXPECT_EQ(take_events(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{tie("C"), 23}}));
  QTest::keyClick(edit, Qt::Key_B);  // beyond the limit of 12
  ASSERT_EQ(get("W", "C", "text"), 0);
  // "hello therea" already has 12 characters, so the limit drops the B.
  EXPECT_EQ(reply().text(), "hello therea");

  EXPECT_EQ(ints_of("C", "style"), std::vector<std::int32_t>{0});
  ASSERT_EQ(set("W", "C", "style", int_scalar(2)), 0);
  EXPECT_EQ(ints_of("C", "style"), std::vector<std::int32_t>{2});
  // Style 2 makes the combo's text not editable.
  EXPECT_FALSE(control<QComboBox>("C")->isEditable());
  ASSERT_EQ(set("W", "C", "style", int_scalar(3)), 0);  // 3 leaves the style
  EXPECT_EQ(ints_of("C", "style"), std::vector<std::int32_t>{2});
  ASSERT_EQ(set("W", "C", "style", int_scalar(0)), 0);
  EXPECT_EQ(ints_of("C", "style"), std::vector<std::int32_t>{0});
  // Neither the dropped key nor the style writes queued anything.
  EXPECT_TRUE(take_events().empty());
}

TEST_F(ListsTest, ProgressValueRangeAndSteps) {
  window_with("Progress", "P");
  // value reads as position, maximum, step and minimum, and range reads as minimum and maximum.
  EXPECT_EQ(ints_of("P", "value"), (std::vector<std::int32_t>{0, 100, 10, 0}));
  EXPECT_EQ(ints_of("P", "range"), (std::vector<std::int32_t>{0, 100}));
  ASSERT_EQ(set("W", "P", "value", int_scalar(30)), 0);
  EXPECT_EQ(ints_of("P", "value"), (std::vector<std::int32_t>{30, 100, 10, 0}));
  // stepit advances the position by the step, so 30 becomes 40; written with a number, it advances
  // by that number instead, so 40 becomes 45.
  ASSERT_EQ(get("W", "P", "stepit"), 0);
  EXPECT_EQ(ints_of("P", "value"), (std::vector<std::int32_t>{40, 100, 10, 0}));
  ASSERT_EQ(set("W", "P", "stepit", int_scalar(5)), 0);
  EXPECT_EQ(ints_of("P", "value"), (std::vector<std::int32_t>{45, 100, 10, 0}));
  EXPECT_EQ(control<QProgressBar>("P")->value(), 45);

  struct Bad {
    Value value;
    int code;
  };
  // Five numbers are refused with 20, a character with 12 and a 2 by 2 matrix with 16.
  const Bad bad[] = {{ints({1, 2, 3, 4, 5}), 20}, {raw(in("a")), 12}, {ints({1, 2, 3, 4}, {2, 2}), 16}};
  for (const Bad& b : bad) {
    EXPECT_EQ(set("W", "P", "value", b.value), b.code);
    EXPECT_EQ(ints_of("P", "value"), (std::vector<std::int32_t>{45, 100, 10, 0}));
  }

  // A new range keeps the position within it; a position is held by it.
  ASSERT_EQ(set("W", "P", "range", int_scalar(-5)), 0);
  // A scalar range runs between that number and 0: ¯5 gives ¯5 to 0, and 20 gives 0 to 20; an
  // empty vector restores 0 to 100.
  EXPECT_EQ(ints_of("P", "range"), (std::vector<std::int32_t>{-5, 0}));
  // Position 45 is held to the new maximum 0, and the step stays 10.
  EXPECT_EQ(ints_of("P", "value"), (std::vector<std::int32_t>{0, 0, 10, -5}));
  ASSERT_EQ(set("W", "P", "range", ints({})), 0);
  EXPECT_EQ(ints_of("P", "range"), (std::vector<std::int32_t>{0, 100}));
  ASSERT_EQ(set("W", "P", "range", int_scalar(20)), 0);
  EXPECT_EQ(ints_of("P", "range"), (std::vector<std::int32_t>{0, 20}));
  // The written value sets minimum 10 and maximum 200 together with position 150 and step 7,
  // replacing the range 0 to 20.
  ASSERT_EQ(set("W", "P", "value", ints({150, 200, 7, 10})), 0);
  EXPECT_EQ(ints_of("P", "value"), (std::vector<std::int32_t>{150, 200, 7, 10}));
  ASSERT_EQ(set("W", "P", "stepit", int_scalar(1000)), 0);
  // Stepping 1000 from 150 stops at the maximum, 200.
  EXPECT_EQ(ints_of("P", "value"), (std::vector<std::int32_t>{200, 200, 7, 10}));
  ASSERT_EQ(set("W", "P", "increment", int_scalar(3)), 0);
  EXPECT_EQ(ints_of("P", "increment"), std::vector<std::int32_t>{3});
  ASSERT_EQ(set("W", "P", "style", int_scalar(3)), 0);
  EXPECT_EQ(ints_of("P", "style"), std::vector<std::int32_t>{3});
  // Style 3 turns the bar vertical.
  EXPECT_EQ(control<QProgressBar>("P")->orientation(), Qt::Vertical);
}

TEST_F(ListsTest, ScrollValueAndOrientationByShapeUntilStyleIsWritten) {
  window_with("Scroll", "S");
  // A new bar reads five numbers, and none of the writes below changes the fifth.
  EXPECT_EQ(ints_of("S", "value"), (std::vector<std::int32_t>{0, 100, 1, 0, 0}));
  ASSERT_EQ(set("W", "S", "value", ints({5, 100, 10, 0})), 0);
  // Four numbers write the first four places.
  EXPECT_EQ(ints_of("S", "value"), (std::vector<std::int32_t>{5, 100, 10, 0, 0}));
  ASSERT_EQ(set("W", "S", "value", ints({7, 50})), 0);
  // Two numbers write only the first two places, and the step of 10 from the previous write stays.
  EXPECT_EQ(ints_of("S", "value"), (std::vector<std::int32_t>{7, 50, 10, 0, 0}));
  // Six numbers are more than the value's five places and are refused with 20.
  EXPECT_EQ(set("W", "S", "value", ints({1, 2, 3, 4, 5, 6})), 20);

  auto* bar = control<QScrollBar>("S");
  ASSERT_EQ(set("W", "S", "size", ints({200, 20})), 0);
  // While style reads 0, the orientation follows the shape that size gives.
  EXPECT_EQ(bar->orientation(), Qt::Vertical);
  EXPECT_EQ(ints_of("S", "style"), std::vector<std::int32_t>{0});
  ASSERT_EQ(set("W", "S", "style", int_scalar(1)), 0);
  EXPECT_EQ(bar->orientation(), Qt::Horizontal);
  ASSERT_EQ(set("W", "S", "size", ints({300, 20})), 0);
  // Once style has been written, a new size no longer changes the orientation.
  EXPECT_EQ(bar->orientation(), Qt::Horizontal);
  EXPECT_EQ(ints_of("S", "style"), std::vector<std::int32_t>{1});

  // The user moving the bar is a change.
  ASSERT_EQ(set("W", "S", "onChange", text("x")), 0);
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_Right);
  // Right moves the bar by one unit, not by the value's step of 10; abs accepts either direction.
  EXPECT_EQ(std::abs(ints_of("S", "value").at(0) - 7), 1);  // one small change, either way
  EXPECT_EQ(take_events(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{tie("S"), 23}}));
  // A position written by the program is a change too; the same one is not.
  ASSERT_EQ(set("W", "S", "value", int_scalar(20)), 0);
  // Moving from 7 ± 1 to 20 queues one change.
  EXPECT_EQ(take_events(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{tie("S"), 23}}));
  ASSERT_EQ(set("W", "S", "value", int_scalar(20)), 0);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(ListsTest, ValidListsNameTheClassesOwnProperties) {
  // This window has no scale or position, since this test only reads name lists.
  ASSERT_EQ(make("W", "", "Window"), 0);
  struct Case {
    const char* cls;
    std::vector<std::string> has, lacks;
  };
  const Case cases[] = {
      {"List", {"list", "value", "style", "border", "font", "firstvisible"}, {"limit", "range"}},
      {"Combo", {"text", "list", "value", "limit", "selection", "seltext", "font"}, {"border", "range"}},
      {"Progress", {"value", "range", "increment", "style"}, {"tabstop", "list"}},
      {"Scroll", {"value", "style", "tabstop"}, {"range", "list"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    // Each object is named after its class, so c.cls serves as both its name and its class.
    ASSERT_EQ(make("W", c.cls, c.cls), 0);
    ASSERT_EQ(get("W", c.cls, "properties"), 0);
    const std::vector<std::string> names = reply().texts();
    for (const std::string& n : c.has) EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    for (const std::string& n : c.lacks) EXPECT_EQ(std::find(names.begin(), names.end(), n), names.end()) << n;
  }
  // Stepit is listed among Progress's methods, even though stepit is read and written like a
  // property above.
  ASSERT_EQ(get("W", "Progress", "methods"), 0);
  const std::vector<std::string> methods = reply().texts();
  EXPECT_NE(std::find(methods.begin(), methods.end(), "Stepit"), methods.end());
  ASSERT_EQ(get("W", "List", "events"), 0);
  const std::vector<std::string> events = reply().texts();
  EXPECT_NE(std::find(events.begin(), events.end(), "onChange"), events.end());
}

}  // namespace
}  // namespace lists_test
}  // namespace zema::wi_test
