// The class, property and event vocabularies: look-ups as a program's
// names reach them (masked internal characters) and the listings objects
// give of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "wi/qwi_apl.h"
#include "wi/vocabulary.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace vocabulary_test {
namespace {

// A display-code name as a program's request hands it over: internal
// characters, masked.
std::string masked(const std::string& display) {
  std::string s;
  for (char c : display) s += static_cast<char>(fontin(static_cast<unsigned char>(c)));
  return qwi_mask_name(s);
}

TEST(QwiVocabulary, TablesHaveTheirRowsAndSynonymsStandTogether) {
  EXPECT_EQ(qwi_class_table().size(), 57u);
  EXPECT_EQ(qwi_property_table().size(), 369u);
  EXPECT_EQ(qwi_callback_table().size(), 58u);
  // Each id's rows are adjacent, so a listing lists each id once.
  for (const auto* table : {&qwi_class_table(), &qwi_property_table(), &qwi_callback_table()}) {
    std::set<int> closed;
    int previous = -2;
    for (const QwiNameRow& row : *table) {
      if (row.id != previous) {
        EXPECT_FALSE(closed.count(row.id)) << row.name;
        if (previous != -2) closed.insert(previous);
      }
      previous = row.id;
    }
  }
  // Every method and property id 0–354 but 10 (the ∆ names) has a row.
  std::set<int> ids;
  for (const QwiNameRow& row : qwi_property_table()) ids.insert(row.id);
  for (int id = 0; id < kQwiMethodLimit; ++id) EXPECT_EQ(ids.count(id), id == 10 ? 0u : 1u) << id;
}

TEST(QwiVocabulary, PropertyAndEventLookUps) {
  const std::string delta = std::string(1, static_cast<char>(fontout(0x7B))) + "mine";
  const std::string delta_underbar = std::string(1, static_cast<char>(fontout(0xFB))) + "mine";
  struct Case {
    std::string name;
    int property, event;
  } cases[] = {
      {"text", 0, 999},        {"TEXT", 0, 999},           {"Title", 8, 999},    {"colour", 14, 999},
      {"extent", 4, 999},      {"filterindex", 92, 999},   {"transform", 354, 999},
      {"click", 266, 999},     {"onClick", -1, 24},        {"ONCLICK", -1, 24},  {"onclick", -1, 24},
      {"OnClick", -1, 24},     {"onSelection", -1, 24},    {"onActivate", -1, 7}, {"onDisconnect", -1, 52},
      {"onNothing", -1, 999},  {"on", -1, 999},            {"nosuch", -1, 999},  {delta, 10, 999},
      {delta_underbar, 10, 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_property_id(masked(c.name)), c.property);
    EXPECT_EQ(find_callback_id(masked(c.name)), c.event);
  }
}

TEST(QwiVocabulary, ClassLookUpKeepsTheMatchingRowsName) {
  struct Case {
    const char* lower;
    int id;
    const char* row;
  } cases[] = {
      {"choosecolor", 46, "ChooseColor"}, {"choosecolour", 46, "ChooseColour"}, {"window", 0, "Window"},
      {"form", 0, "Form"},                {"option", 8, "Option"},              {"toolbutton", 60, "ToolButton"},
      {"window1", -1, nullptr},           {"", -1, nullptr},                    {"win", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lower);
    const char* row = nullptr;
    EXPECT_EQ(find_class_id(c.lower, &row), c.id);
    if (c.row) EXPECT_STREQ(row, c.row);
    else EXPECT_EQ(row, nullptr);
  }
  EXPECT_STREQ(event_name(7), "onFocus");
  EXPECT_STREQ(event_name(21), "onStop");
  EXPECT_STREQ(event_name(53), "");
  EXPECT_STREQ(property_name(8), "caption");
  EXPECT_STREQ(property_name(305), "linelength");
}

using QwiListings = WiTest;

TEST_F(QwiListings, ClassesOfTheSystemObjectListEachIdOnceSorted) {
  ASSERT_EQ(get("#", "", "classes"), 0);
  const std::vector<std::string> names = reply().texts();
  std::set<int> ids;
  for (const QwiNameRow& row : qwi_class_table()) ids.insert(row.id);
  EXPECT_EQ(names.size(), ids.size());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has("Form"));
  EXPECT_FALSE(has("Window"));
  EXPECT_TRUE(has("ChooseColor"));
  EXPECT_FALSE(has("ChooseColour"));
  // Only the System object answers it.
  ASSERT_EQ(make("t", "", "Timer"), 0);
  EXPECT_EQ(get("t", "", "classes"), 12);
}

TEST_F(QwiListings, PropertiesMethodsAndEventsOfTheBaseAndTheSystemObject) {
  ASSERT_EQ(make("t", "", "Timer"), 0);
  ASSERT_EQ(get("t", "", "properties"), 0);
  EXPECT_EQ(reply().texts(), (std::vector<std::string>{"children", "class", "data", "events", "methods", "name",
                                                       "opened", "properties", "self", "tie"}));
  ASSERT_EQ(get("t", "", "methods"), 0);
  EXPECT_EQ(reply().texts(),
            (std::vector<std::string>{"Close", "Create", "Delete", "New", "Open", "Send", "Set", "Trigger"}));
  ASSERT_EQ(get("t", "", "events"), 0);
  EXPECT_EQ(reply().texts(), (std::vector<std::string>{"onClose", "onDestroy", "onOpen", "onSend"}));

  // The System object withdraws delete, open, close, new, create and their
  // events and adds its own; pageformat and printsettings are never listed.
  ASSERT_EQ(get("#", "", "methods"), 0);
  EXPECT_EQ(reply().texts(), (std::vector<std::string>{"Reset", "Send", "Set", "Signal", "Trigger"}));
  ASSERT_EQ(get("#", "", "events"), 0);
  EXPECT_EQ(reply().texts(),
            (std::vector<std::string>{"onAboutMenu", "onPreferencesMenu", "onQuitMenu", "onSend", "onSignal"}));
  ASSERT_EQ(get("#", "", "properties"), 0);
  const auto props = reply().texts();
  EXPECT_NE(std::find(props.begin(), props.end(), "color"), props.end());
  EXPECT_EQ(std::find(props.begin(), props.end(), "colour"), props.end());
  EXPECT_EQ(std::find(props.begin(), props.end(), "pageformat"), props.end());
}

TEST_F(QwiListings, DeltaPropertiesAreListedInLowerCaseWithTheirDelta) {
  ASSERT_EQ(make("t", "", "Timer"), 0);
  const std::string delta(1, static_cast<char>(fontout(0x7B)));
  ASSERT_EQ(set("t", "", (delta + "Zeta").c_str(), int_scalar(1)), 0);
  ASSERT_EQ(get("t", "", "properties"), 0);
  const auto props = reply().texts();
  EXPECT_NE(std::find(props.begin(), props.end(), delta + "zeta"), props.end());
  EXPECT_EQ(props.size(), 11u);
}

// ∆ names are listed among the built-in names in 7-bit order: their bytes
// masked, digits before ¯ and _, those before letters and every letter
// before ∆; a name differing only in the high bit of a byte is the same
// property, listed under the masked form.
TEST_F(QwiListings, DeltaNamesSortInSevenBitOrderAfterTheLetters) {
  ASSERT_EQ(make("t", "", "Timer"), 0);
  // Display code of a name written as internal codes.
  auto display = [](std::initializer_list<int> internal) {
    std::string s;
    for (int c : internal) {
      s += static_cast<char>(fontout(static_cast<std::uint8_t>(c)));
      EXPECT_EQ(fontin(static_cast<unsigned char>(s.back())), c) << "internal code " << c;
    }
    return s;
  };
  const int delta = 0x7B, delta_underbar = 0xFB, a = 0xE1, b = 0xE2, z = 0xFA, capital_z = 0x7A;
  struct Row {
    std::string written, listed;
  } rows[] = {
      // In listing order, written in an order that is neither it nor its reverse.
      {display({delta_underbar, 0x61, 0xB1}), display({delta, a, 0x31})},  // ⍙AÅ: Å (0xB1) masks to 1
      {display({delta, a, 0x40}), display({delta, a, 0x40})},              // ∆a¯
      {display({delta, a, 0xC6}), display({delta, a, 0x46})},              // ∆añ: ñ (0xC6) masks to _
      {display({delta, a, b}), display({delta, a, b})},                    // ∆ab
      {display({delta, a, delta_underbar}), display({delta, a, delta})},   // ∆a⍙
      {display({delta, capital_z, z}), display({delta, z, z})},            // ∆Zz
  };
  for (std::size_t i : {3u, 0u, 5u, 1u, 4u, 2u}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(set("t", "", rows[i].written.c_str(), int_scalar(static_cast<std::int32_t>(i))), 0);
  }
  std::vector<std::string> expected = {"children", "class", "data",       "events", "methods",
                                       "name",     "opened", "properties", "self",   "tie"};
  for (const Row& r : rows) expected.push_back(r.listed);
  ASSERT_EQ(get("t", "", "properties"), 0);
  EXPECT_EQ(reply().texts(), expected);
}

using QwiClassListings = ClassesTest;

// Each class's level first takes its base's entries: every class, under
// every name it has, lists what the base object lists (the System object
// alone withdraws some, above).
TEST_F(QwiClassListings, EveryClassListsTheBaseEntries) {
  register_qwi_apl_class(nullptr);
  ASSERT_EQ(make("W", "", "Window"), 0);
  ASSERT_EQ(make("W", "S", "Selector"), 0);
  ASSERT_EQ(make("W", "C", "Chart"), 0);
  const std::vector<std::string> base_properties = {"children", "class",      "data", "events", "methods",
                                                    "name",     "properties", "opened", "self", "tie"};
  const std::vector<std::string> base_methods = {"Close", "Create", "Delete", "New", "Open", "Send", "Set", "Trigger"};
  const std::vector<std::string> base_events = {"onClose", "onDestroy", "onOpen", "onSend"};
  for (const QwiNameRow& row : qwi_class_table()) {
    if (row.id == qwi_class::System || row.id == qwi_class::OLEContainer) continue;
    SCOPED_TRACE(row.name);
    // At top level, else in the window, a Page on the Selector, a Series in the Chart.
    const std::string name = std::string("O") + row.name;
    std::string top = name, path;
    if (make(top, path, row.name) != 0) {
      top = "W";
      path = row.id == qwi_class::Page ? "S." + name : row.id == qwi_class::Series ? "C." + name : name;
      ASSERT_EQ(make(top, path, row.name), 0) << "no place takes it";
    }
    ASSERT_EQ(get(top, path, "class"), 0);
    EXPECT_EQ(reply().text(), row.name);
    for (const auto& [listing, base] : {std::pair{"properties", &base_properties}, std::pair{"methods", &base_methods},
                                         std::pair{"events", &base_events}}) {
      SCOPED_TRACE(listing);
      ASSERT_EQ(get(top, path, listing, 1 << 16), 0);
      const std::vector<std::string> names = reply().texts();
      std::vector<std::string> missing;
      for (const std::string& b : *base)
        if (std::find(names.begin(), names.end(), b) == names.end()) missing.push_back(b);
      EXPECT_EQ(missing, std::vector<std::string>{});
    }
  }
  QwiObj::RegisterClass(qwi_class::APL, nullptr);
}

}  // namespace
}  // namespace vocabulary_test
}  // namespace zema::wi_test
