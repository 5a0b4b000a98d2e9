// ∇ definitions typed at the ⎕: prompt: random sessions answer ⎕ with
// system commands, empty lines and whole ∇ definitions (function lines,
// the bracket commands [n], [n]text, [⎕], [n⎕], [∆n], lines the editor
// refuses, and the closing ∇ alone or after a bracket) before the answer
// itself. While a definition is open each line must be asked for by the
// ∇ editor's [n] prompt alone (after an empty or refused line by the
// session's prompt alone, as at immediate execution), never by ⎕:;
// once it is closed ⎕: asks again; the answer must reach the variable,
// and the workspace must stay whole.
//
// The default run takes a fixed sample of sessions; the campaign (label
// fuzz) runs many more, or ZEMA_QUAD_DEFINITION_SWEEP=N sessions.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "interpreter/session/life.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace quad_definition_prompt_sweep_test {
namespace {

// A session whose lines come from a script; the output's length is noted
// each time a line is asked for, so that the output between two notes is
// what one line printed and the prompt for the next.
class ScriptTask : public test::CaptureTask {
 public:
  std::deque<std::string> script;
  std::vector<std::size_t> asked;
  bool heap_whole = false;
  bool pool_whole = false;

  Input ReadInputLine(std::string& line) override {
    asked.push_back(output.size());
    if (script.empty()) {
      heap_whole = heap_consistent(wsBase);
      pool_whole = object_pool_consistent(wsBase);
      return Input::Ended;
    }
    line = utf8_to_internal(script.front());
    script.pop_front();
    return Input::Line;
  }
};

// One line of the script and whether a ∇ definition is open after it.
struct Line {
  std::string text;
  bool open_after;
};

std::vector<Line> make_session(std::mt19937& rng) {
  std::vector<Line> lines{{"Y←⎕", false}};
  bool open = false;
  int functions = 0;
  const int steps = 4 + static_cast<int>(rng() % 24);
  auto number = [&] {
    const int n = 1 + static_cast<int>(rng() % 6);
    return rng() % 4 == 0 ? std::to_string(n) + ".5" : std::to_string(n);
  };
  for (int k = 0; k < steps; ++k) {
    if (!open) {
      switch (rng() % 5) {
        case 0: lines.push_back({")WSID", false}); break;
        case 1: lines.push_back({"", false}); break;
        default: lines.push_back({"∇Z←F" + std::to_string(++functions), true}); open = true;
      }
      continue;
    }
    switch (rng() % 12) {
      case 0: lines.push_back({"Z←" + std::to_string(rng() % 100), true}); break;
      case 1: lines.push_back({"[" + number() + "]", true}); break;
      case 2: lines.push_back({"[" + number() + "]Z←Z+1", true}); break;
      case 3: lines.push_back({"[⎕]", true}); break;
      case 4: lines.push_back({"[" + number() + "⎕]", true}); break;
      case 5: lines.push_back({"[∆" + number() + "]", true}); break;
      case 6: lines.push_back({"", true}); break;
      case 7: lines.push_back({"[⎕]X", true}); break;    // DEFN ERROR
      case 8: lines.push_back({"[12345]", true}); break;  // DEFN ERROR
      case 9: lines.push_back({"[⎕]∇", false}); open = false; break;
      default: lines.push_back({"∇", false}); open = false;
    }
  }
  if (open) lines.push_back({"∇", false});
  lines.push_back({"6×7", false});
  lines.push_back({"Y", false});
  return lines;
}

std::string utf8(const std::string& internal) {
  std::string s;
  for (char c : internal) s += c == '\r' ? std::string("\n") : internal_to_utf8(std::string(1, c));
  return s;
}

TEST(QuadDefinitionPromptSweep, DefinitionLinesAreAskedForByTheirNumbersAlone) {
  const int sessions = test::campaign_rounds("ZEMA_QUAD_DEFINITION_SWEEP", 150, 20000);
  const std::regex line_prompt(R"(\[[0-9]+(\.[0-9]+)?\] *$)");
  std::mt19937 rng(4217);
  long lines_typed = 0;
  int refused = 0;
  for (int round = 0; round < sessions; ++round) {
    const std::vector<Line> lines = make_session(rng);
    ScriptTask task;
    for (const Line& l : lines) task.script.push_back(l.text);
    test::CurrentTask current(&task);
    std::vector<std::uint8_t> memory(256 * 1024);
    const LexRoutes saved_routes = lex_routes();
    try {
      apl(memory.data(), static_cast<std::uint32_t>(memory.size()), "", &task.wsBase, 1);
    } catch (const TaskEnded&) {
    }
    lex_routes() = saved_routes;
    forget_side_state(task.wsBase);
    std::string script;
    for (const Line& l : lines) script += "  " + l.text + "\n";
    const std::string where = "session " + std::to_string(round) + ":\n" + script + "output:\n" + utf8(task.output);
    ASSERT_EQ(task.asked.size(), lines.size() + 1) << where;
    // What line j printed and the prompt for the line after it.
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const std::string said = utf8(task.output.substr(task.asked[j], task.asked[j + 1] - task.asked[j]));
      const std::string at = "after line " + std::to_string(j + 1) + " (" + lines[j].text + ") the session shows\n" +
                             said + "\n" + where;
      ASSERT_EQ(said.find("SYSTEM ERROR"), std::string::npos) << at;
      if (j + 1 == lines.size()) {
        ASSERT_EQ(said, "42\n") << at;  // Y
      } else if (j + 2 == lines.size()) {
        ASSERT_EQ(said, "") << at;  // the answer ends the ⎕ read
      } else if (lines[j].open_after) {
        ASSERT_EQ(said.find("⎕:"), std::string::npos) << at;
        // An empty line and a refused one are asked again as at immediate
        // execution, by the session's own prompt; any other by its number.
        if (lines[j].text.empty())
          ASSERT_EQ(said, "") << at;
        else if (said.find("DEFN ERROR") != std::string::npos)
          ++refused;
        else
          ASSERT_TRUE(std::regex_search(said, line_prompt)) << at;
      } else {
        const std::string quad_prompt = "⎕:\n      ";
        ASSERT_TRUE(said.size() >= quad_prompt.size() &&
                    said.compare(said.size() - quad_prompt.size(), quad_prompt.size(), quad_prompt) == 0)
            << at;
      }
    }
    ASSERT_TRUE(task.heap_whole) << where;
    ASSERT_TRUE(task.pool_whole) << where;
    lines_typed += static_cast<long>(lines.size());
  }
  std::printf("⎕ definition prompt sweep: %d sessions, %ld lines, %d refused by the ∇ editor\n", sessions, lines_typed,
              refused);
}

}  // namespace
}  // namespace quad_definition_prompt_sweep_test
}  // namespace zema
