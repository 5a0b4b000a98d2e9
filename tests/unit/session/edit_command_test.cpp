// )EDIT hands the editor the name as typed (its first 60 characters when it
// is longer) and the edit number typed before it, whatever the name's
// length: the name's copy and the edit number are fields of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace edit_command_test {
namespace {

// A session whose editor keeps what it was asked to open and opens it.
class EditorTask : public test::CaptureTask {
 public:
  int FullScreenEdit(const char* name, int option, int) override {
    ++calls;
    edited = name;
    this->option = option;
    return 0;
  }
  int calls = 0;
  std::string edited;
  int option = -1;
};

class EditCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_routes_ = lex_routes();
    install_session_routes();
  }
  void TearDown() override { lex_routes() = saved_routes_; }
  EditorTask task_;
  test::CurrentTask current_{&task_};
  LexRoutes saved_routes_;
};

// A name of n letters that differ along it, so that a shifted copy shows.
std::string letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

TEST_F(EditCommand, TheEditorGetsTheNameAndTheEditNumber) {
  struct Case {
    int length;          // letters typed
    const char* number;  // the edit number typed before the name ("" none)
    int option;          // what the editor gets
  };
  const Case cases[] = {
      {1, "", 0},  {12, "", 0},  {40, "", 0},  {41, "", 0},  {45, "", 0},  {58, "", 0},
      {59, "", 0}, {60, "", 0},  {61, "", 0},  {70, "", 0},  {140, "", 0}, {20, "2 ", 2},
      {45, "1 ", 1}, {59, "2 ", 2}, {60, "1 ", 1}, {75, "2 ", 2},
  };
  test::WsSession s(task_, 256 * 1024);
  for (const Case& c : cases) {
    const std::string line = std::string(")EDIT ") + c.number + letters(c.length);
    task_.calls = 0;
    EXPECT_EQ(s.type({line}), "") << line;
    EXPECT_EQ(task_.calls, 1) << line;
    EXPECT_EQ(task_.edited, letters(std::min(c.length, 60))) << line;
    EXPECT_EQ(task_.option, c.option) << line;
  }
}

}  // namespace
}  // namespace edit_command_test
}  // namespace zema
