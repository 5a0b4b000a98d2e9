// Shared variables between two interpreter tasks of one process (processor
// 800), the per-task table's limits and ends, and channel 20 of the
// services channel with the test processors of tests/fixtures.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/aux_processors.h"
#include "host/charset.h"
#include "host/services.h"
#include "tests/unit/support/test_arrays.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace shared_variables_test {
namespace {

using test::CaptureTask;
using test::CurrentTask;
using test::TestWorkspace;

const std::string kFixtures = ZEMA_AP_FIXTURES;

// An interpreter task on a thread of its own: a workspace and a session
// that records output, current on that thread. `run` hands it a line and
// waits for what it printed, so that the two tasks take turns and every
// step of a test is in a known order.
class TaskThread {
 public:
  // Waits until the task is set up, so that no two set-ups overlap.
  TaskThread() : thread_([this] { loop(); }) { post([] {}); }
  ~TaskThread() {
    post(nullptr);
    thread_.join();
  }
  std::string run(const std::string& line) {
    std::string out;
    post([&] { out = test::run_line(line, *task_, ws_->ws()); });
    return out;
  }
  // Clears the task's workspace.
  void clear() {
    post([this] { clear_workspace(ws_->ws()); });
  }
  // Ends the task (its workspace and host records) while the thread lives.
  void end() {
    post([this] {
      current_.reset();
      task_.reset();
      ws_.reset();
    });
  }

 private:
  void post(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(m_);
    job_ = std::move(job);
    has_job_ = true;
    done_ = false;
    cv_.notify_all();
    cv_.wait(lock, [this] { return done_; });
  }
  void loop() {
    ws_ = std::make_unique<TestWorkspace>();
    task_ = std::make_unique<CaptureTask>();
    task_->wsBase = ws_->ws();
    current_ = std::make_unique<CurrentTask>(task_.get());
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return has_job_; });
        job = std::move(job_);
        has_job_ = false;
      }
      if (job) job();
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
      cv_.notify_all();
      if (!job) break;
    }
    current_.reset();
    task_.reset();
    ws_.reset();
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> job_;
  bool has_job_ = false, done_ = false;
  std::unique_ptr<TestWorkspace> ws_;
  std::unique_ptr<CaptureTask> task_;
  std::unique_ptr<CurrentTask> current_;
  std::thread thread_;
};

TEST(SharedVariables, TwoTasksSeeEachOthersSpecificationsThroughProcessor800) {
  ASSERT_EQ(common_variable_count(), 0);
  TaskThread one, two;
  EXPECT_EQ(one.run("800 ⎕SVO 'V'"), "2\r");
  EXPECT_EQ(one.run("V"), "VALUE ERROR\r      V\r      ^\r");
  EXPECT_EQ(one.run("V←2 3⍴⍳6"), "");
  EXPECT_EQ(two.run("800 ⎕SVO 'V'"), "2\r");
  EXPECT_EQ(two.run("V"), "1 2 3\r4 5 6\r");
  EXPECT_EQ(common_variable_count(), 1);
  // The access control asked for is not kept: both keep full control.
  EXPECT_EQ(two.run("0 0 0 0 ⎕SVC 'V'"), "1 1 1 1\r");
  EXPECT_EQ(two.run("V←'from two' (⍳3)"), "");
  EXPECT_EQ(one.run("V"), " from two  1 2 3 \r");
  EXPECT_EQ(one.run("⎕SVC 'V'"), "1 1 1 1\r");
  // A surrogate names the common variable: W in task two is V.
  EXPECT_EQ(two.run("800 ⎕SVO 'W V'"), "2\r");
  EXPECT_EQ(two.run("⍴W"), "2\r");
  // One retract leaves the variable to the other offers.
  EXPECT_EQ(two.run("⎕SVR 'V'"), "2\r");
  EXPECT_EQ(one.run("V←7"), "");
  EXPECT_EQ(two.run("W"), "7\r");
  EXPECT_EQ(two.run("⎕EX 'W'"), "1\r");
  EXPECT_EQ(common_variable_count(), 1);
  EXPECT_EQ(one.run("⎕SVR 'V'"), "2\r");
  EXPECT_EQ(common_variable_count(), 0);
  // Offered again, the name starts without a value.
  EXPECT_EQ(two.run("800 ⎕SVO 'V'"), "2\r");
  EXPECT_EQ(two.run("V"), "VALUE ERROR\r      V\r      ^\r");
  // Object references mean nothing to another task: refused.
  EXPECT_EQ(two.run("V←⎕NULL"), "DOMAIN ERROR\r      V←⎕NULL\r      ^\r");
  // A clear and the end of a task withdraw their offers.
  EXPECT_EQ(one.run("800 ⎕SVO 'V'"), "2\r");
  one.clear();
  EXPECT_EQ(one.run("V"), "VALUE ERROR\r      V\r      ^\r");
  EXPECT_EQ(common_variable_count(), 1);
  two.end();
  EXPECT_EQ(common_variable_count(), 0);
}

// A share id that the task's table does not hold (a share record from
// another task or a loaded workspace) is an unknown share, whatever the
// processor.
TEST(SharedVariables, UnknownSharesAreValueErrors) {
  TaskThread one, two;
  EXPECT_EQ(one.run("800 ⎕SVO 'V'"), "2\r");
  EXPECT_EQ(one.run("V←1"), "");
  std::uint8_t area[512];
  std::uint32_t share = 0;
  ASSERT_EQ(common_variable_count(), 1);
  // This thread holds no offer of it: the first common variable is 1 or
  // more; none of the numbers below is this thread's.
  for (std::uint32_t id : {0u, 1u, 2u, 100u, 0x80000000u}) {
    EXPECT_EQ(svar_referenced(800, id, area, sizeof area), 28) << id;
    EXPECT_EQ(svar_specified(800, id, test::int_scalar(3).bytes.data()), 28) << id;
    EXPECT_EQ(svar_referenced(3, id, area, sizeof area), 28) << id;
    EXPECT_EQ(svar_specified(3, id, test::int_scalar(3).bytes.data()), 28) << id;
    EXPECT_EQ(svar_retract(800, id), 2);
  }
  EXPECT_EQ(common_variable_count(), 1);
  EXPECT_EQ(svar_offer(99, &share, "Q"), 0);
  EXPECT_EQ(one.run("V"), "1\r");
}

// The task's table holds 200 slots; ids grow from 100 and are never
// reused, an unserved offer taking one too.
TEST(SharedVariables, TableLimitsAndIds) {
  CaptureTask task;
  CurrentTask current(&task);
  std::uint32_t id = 0, previous = 0;
  EXPECT_EQ(svar_offer(3, &id, "A"), 2);
  EXPECT_EQ(id, 100u);
  EXPECT_EQ(svar_offer(2, &id, "A"), 0);
  EXPECT_EQ(id, 101u);
  EXPECT_EQ(svar_offer(99, &id, "A"), 0);
  EXPECT_EQ(svar_offer(3, &id, "A"), 2);
  EXPECT_EQ(id, 103u);
  for (int k = 2; k < 200; ++k) ASSERT_EQ(svar_offer(3, &id, "A"), 2);
  previous = id;
  EXPECT_EQ(svar_offer(3, &id, "A"), 0);
  EXPECT_EQ(id, previous + 1);
  EXPECT_EQ(svar_retract(3, 100), 2);
  EXPECT_EQ(svar_offer(3, &id, "A"), 2);
  EXPECT_EQ(id, previous + 2);
  // A local share without processor: NONCE ERROR; room below 256: the
  // processor is not asked.
  std::uint8_t area[300];
  EXPECT_EQ(svar_referenced(3, id, area, sizeof area), 24);
  // A processor library named by a number above 99 is not installed here.
  EXPECT_EQ(svar_offer(150, &id, "A"), 0);
}

// ---- channel 20 ------------------------------------------------------------------

class Channel20 : public ::testing::Test {
 protected:
  std::string last_error() {
    std::uint8_t area[1024];
    EXPECT_EQ(r1000_ap(1, 0, area, sizeof area, 0), 0);
    std::uint32_t n;
    std::memcpy(&n, area + 12, 4);
    return internal_to_utf8(std::string(reinterpret_cast<char*>(area) + 16, n));
  }
  int tie(int number, const std::string& leaf) {
    return w1000_ap(1, number, test::char_vector(kFixtures + "/" + leaf).bytes.data());
  }
  std::vector<std::int32_t> ints(const std::uint8_t* a) {
    std::uint32_t n;
    std::memcpy(&n, a + 12, 4);
    std::vector<std::int32_t> v(n);
    if (n) std::memcpy(v.data(), a + 16, 4 * n);
    return v;
  }
  CaptureTask task;
  CurrentTask current{&task};
};

TEST_F(Channel20, TiesSpecifiesReadsAndUnties) {
  std::uint8_t area[2048];
  // No ties: an empty integer vector and a 0 by 0 matrix.
  ASSERT_EQ(r1000_ap(4, 0, area, sizeof area, 0), 0);
  EXPECT_EQ(area[8], 7);
  EXPECT_TRUE(ints(area).empty());
  ASSERT_EQ(r1000_ap(5, 0, area, sizeof area, 0), 0);
  EXPECT_EQ(area[8], 11);
  EXPECT_EQ(area[10], 8);
  EXPECT_EQ(ints(area).size(), 0u);

  for (int bad : {0, 100, -1}) {
    EXPECT_EQ(tie(bad, "ap_fixture_echo.so"), 68);
    EXPECT_EQ(last_error(), "invalid tie number");
  }
  ASSERT_EQ(tie(7, "ap_fixture_echo.so"), 0);
  EXPECT_EQ(last_error(), "No error message available");
  EXPECT_EQ(tie(7, "ap_fixture_echo.so"), 68);
  EXPECT_EQ(last_error(), "duplicate tie number");
  ASSERT_EQ(tie(3, "ap_fixture_echo.so"), 0);

  EXPECT_EQ(w1000_ap(3, 7, test::int_vector({4, 5, 6}).bytes.data()), 0);
  ASSERT_EQ(r1000_ap(3, 7, area, sizeof area, 0), 0);
  EXPECT_EQ(ints(area), (std::vector<std::int32_t>{4, 5, 6}));
  // The processor sees room − 256: a result that needs more is WS FULL.
  EXPECT_EQ(r1000_ap(3, 7, area, 256 + 20, 0), 4);
  EXPECT_EQ(r1000_ap(3, 7, area, 255, 0), 4);
  // Nothing specified yet on tie 3: the processor's VALUE ERROR.
  EXPECT_EQ(r1000_ap(3, 3, area, sizeof area, 0), 28);

  ASSERT_EQ(r1000_ap(4, 0, area, sizeof area, 0), 0);
  EXPECT_EQ(ints(area), (std::vector<std::int32_t>{7, 3}));
  ASSERT_EQ(r1000_ap(5, 0, area, sizeof area, 0), 0);
  std::uint32_t rows, columns;
  std::memcpy(&rows, area + 12, 4);
  std::memcpy(&columns, area + 16, 4);
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(columns, (kFixtures + "/ap_fixture_echo.so").size());
  EXPECT_EQ(internal_to_utf8(std::string(reinterpret_cast<char*>(area) + 20, columns)),
            kFixtures + "/ap_fixture_echo.so");
  // Five bytes of room for each number, and room − 256 for the names.
  EXPECT_EQ(r1000_ap(4, 0, area, 256 + 16 + 5, 0), 4);
  EXPECT_EQ(r1000_ap(5, 0, area, static_cast<int>(256 + 20 + 2 * columns), 0), 4);

  EXPECT_EQ(w1000_ap(2, 7, nullptr), 0);
  EXPECT_EQ(w1000_ap(2, 7, nullptr), 68);
  EXPECT_EQ(r1000_ap(3, 7, area, sizeof area, 0), 68);
  EXPECT_EQ(last_error(), "invalid tie number");
  EXPECT_EQ(w1000_ap(9, 3, nullptr), 24);
  EXPECT_EQ(r1000_ap(9, 3, area, sizeof area, 0), 24);
  unload_all_aps();
  ASSERT_EQ(r1000_ap(4, 0, area, sizeof area, 0), 0);
  EXPECT_TRUE(ints(area).empty());
}

// A load replaces the workspace that offered the shares: its local shares
// (their processors told) and its common offers end; channel 20's ties
// are the task's and stay.
TEST_F(Channel20, RetractingAllSharesKeepsTheTies) {
  std::uint8_t area[1024];
  ASSERT_EQ(tie(7, "ap_fixture_echo.so"), 0);
  std::uint32_t local = 0, common = 0;
  ASSERT_EQ(svar_offer(3, &local, "A"), 2);
  ASSERT_EQ(svar_specified(3, local, test::char_vector(kFixtures + "/ap_fixture_echo.so").bytes.data()), 0);
  ASSERT_EQ(svar_specified(3, local, test::int_vector({5}).bytes.data()), 0);
  ASSERT_EQ(svar_referenced(3, local, area, sizeof area), 0);
  const int others = common_variable_count();
  ASSERT_EQ(svar_offer(800, &common, "RETRACTED"), 2);
  ASSERT_EQ(svar_offer(800, &common, "RETRACTED"), 2);
  EXPECT_EQ(common_variable_count(), others + 1);
  retract_all_shares();
  EXPECT_EQ(svar_referenced(3, local, area, sizeof area), 28);
  EXPECT_EQ(svar_referenced(800, common, area, sizeof area), 28);
  EXPECT_EQ(common_variable_count(), others);
  ASSERT_EQ(r1000_ap(4, 0, area, sizeof area, 0), 0);
  EXPECT_EQ(ints(area), (std::vector<std::int32_t>{7}));
  EXPECT_EQ(w1000_ap(3, 7, test::int_vector({4, 5}).bytes.data()), 0);
  ASSERT_EQ(r1000_ap(3, 7, area, sizeof area, 0), 0);
  EXPECT_EQ(ints(area), (std::vector<std::int32_t>{4, 5}));
}

TEST_F(Channel20, LibraryFailuresFreeTheSlotAndSayWhy) {
  std::uint8_t area[1024];
  EXPECT_EQ(tie(4, "ap_fixture_no_entry.so"), 44);
  EXPECT_EQ(last_error(), "processor entry point not found");
  EXPECT_EQ(tie(4, "no_such_processor.so"), 88);
  EXPECT_NE(last_error().find("no_such_processor.so"), std::string::npos);
  EXPECT_EQ(tie(4, "ap_fixture_refuses.so"), 12);
  EXPECT_EQ(last_error(), "processor initialisation error");
  ASSERT_EQ(r1000_ap(4, 0, area, sizeof area, 0), 0);
  EXPECT_TRUE(ints(area).empty());
  // Names: a character vector (12) of at most 512 characters (20).
  EXPECT_EQ(w1000_ap(1, 4, test::int_vector({1}).bytes.data()), 12);
  EXPECT_EQ(w1000_ap(1, 4, test::char_vector(std::string(513, 'a')).bytes.data()), 20);
  // A path of more than 291 characters is opened whole.
  std::string path = kFixtures + "/";
  for (int k = 0; k < 200; ++k) path += "./";
  path += "ap_fixture_echo.so";
  ASSERT_GT(path.size(), 291u);
  ASSERT_LE(path.size(), 512u);
  EXPECT_EQ(w1000_ap(1, 4, test::char_vector(path).bytes.data()), 0);
  ASSERT_EQ(r1000_ap(5, 0, area, sizeof area, 0), 0);
  std::uint32_t columns;
  std::memcpy(&columns, area + 16, 4);
  EXPECT_EQ(columns, path.size());
}

}  // namespace
}  // namespace shared_variables_test
}  // namespace zema
