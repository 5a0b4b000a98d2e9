// The HTTPClient on the task thread: an attention ends a request to a
// server that never answers, and while a request waits the GUI thread goes
// on (timers tick, windows repaint): the request never crossed to it.
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "net_server.h"
#include "wi/classes.h"
#include "wi_fixture.h"

namespace zema {
namespace http_test {
namespace {

using namespace wi_test;

class HttpTest : public ClassesTest {
 protected:
  static void SetUpTestSuite() { servers = new net_server::NetServers(); }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(servers->ok()) << "the test servers did not start";
    ASSERT_EQ(make("H", "", "HTTPClient"), 0);
  }
  std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(servers->port("http")) + path; }
  static net_server::NetServers* servers;
};

net_server::NetServers* HttpTest::servers = nullptr;

TEST_F(HttpTest, AnAttentionEndsARequestAtOnce) {
  std::thread attention([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the request waits by then
    task.attnPending = true;
  });
  EXPECT_EQ(set("H", "", "get", text(Url("/silent"))), 120);
  attention.join();
  task.attnPending = false;
  // The object is still usable.
  EXPECT_EQ(set("H", "", "get", text(Url("/"))), 0);
}

TEST_F(HttpTest, TheGuiThreadGoesOnWhileARequestWaits) {
  ASSERT_EQ(set("H", "", "timeout", int_scalar(1000)), 0);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);
  struct Painted : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent*) override { ++paints; }
  };
  Painted window;
  window.resize(100, 100);
  window.show();
  std::atomic<bool> done{false};
  std::atomic<int> rc{-1};
  // The task thread: the request's own fields, set up here, used there.
  Value url = text(Url("/silent"));
  hand_over("H", "", "get");
  task.requestValue = url.data();
  std::thread task_thread([&] {
    qwi_set_property_request(task);
    rc = task.guiResult;
    done = true;
  });
  int paints_asked = 0;
  while (!done) {
    window.update();
    ++paints_asked;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  task_thread.join();
  EXPECT_EQ(rc, 0) << "the request answered (¯1, timed out)";
  EXPECT_GE(ticks, 20) << "the timer went on ticking for the second the request waited";
  EXPECT_GE(window.paints, 10) << "the window repainted meanwhile";
  EXPECT_EQ(get("H", "", nullptr), 0);
  EXPECT_EQ(reply().item(0).ints().at(0), -1);
}

}  // namespace
}  // namespace http_test
}  // namespace zema
