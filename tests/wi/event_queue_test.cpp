// The System object's event queue as the interpreter reads it: what each
// subcode answers, that no event is lost when a result does not fit, the
// handles of callback nodes, and the current event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "../unit/support/fuzz_campaign.h"
#include "wi/property_ids.h"
#include "wi/qwi_apl.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace event_queue_test {
namespace {

class QwiEventQueue : public WiTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(make("w", "", "Form"), 0);
    ASSERT_EQ(make("w", "b", "Button", {text("onClick"), text("clicked")}), 0);
    b = object("w", "b");
  }
  QwiObj* b = nullptr;
};

TEST_F(QwiEventQueue, AFullQueueKeepsTheNewest200) {
  for (int i = 1; i <= 201; ++i) ASSERT_EQ(b->CheckUserEvent(wi_event::onClick, i, 0, 0, 0), 3);
  EXPECT_EQ(task.system->QueuedCount(), 200);
  // Too little room for 200 rows: WS FULL, and nothing taken.
  EXPECT_EQ(events(kAllEvents, 0, 20 + 36 * 200), 4);
  EXPECT_EQ(task.system->QueuedCount(), 200);
  ASSERT_EQ(events(kAllEvents, 0, 8192), 0);
  ASSERT_EQ(reply().shape(), (std::vector<std::uint32_t>{200, 9}));
  const std::vector<std::int32_t> words = reply().ints();
  EXPECT_EQ(words[0], b->tie());
  EXPECT_EQ(words[1], 24);
  EXPECT_EQ(words[5], 2);  // the first event raised was dropped
  EXPECT_EQ(words[199 * 9 + 5], 201);
  EXPECT_EQ(task.system->QueuedCount(), 0);
  ASSERT_EQ(events(kAllEvents), 0);
  EXPECT_EQ(reply().shape(), (std::vector<std::uint32_t>{0, 9}));
}

TEST_F(QwiEventQueue, HandlesOfCallbackNodes) {
  ASSERT_EQ(events(kNextRecordIfAny), 0);  // empty: at once
  EXPECT_EQ(reply().shape(), std::vector<std::uint32_t>{0});
  b->CheckUserEvent(wi_event::onClick, 7, 8, 9, 10);
  b->CheckUserEvent(wi_event::onClick, 11, 0, 0, 0);
  // Too small: WS FULL and the event stays.
  EXPECT_EQ(events(kWaitForRecord, 0, 55), 4);
  EXPECT_EQ(task.system->QueuedCount(), 2);
  ASSERT_EQ(events(kWaitForRecord, 0, 56), 0);
  std::vector<std::int32_t> first = reply().ints();
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(std::vector<std::int32_t>(first.begin() + 5, first.begin() + 9), (std::vector<std::int32_t>{7, 8, 9, 10}));
  ASSERT_EQ(events(kNextRecordIfAny), 0);
  const std::int32_t second = reply().ints()[9];
  EXPECT_NE(first[9], second);
  // The node outlives its object while a handle holds it.
  ASSERT_EQ(get("w", "b", "delete"), 0);
  ASSERT_EQ(events(kHandleExpression, first[9]), 0);
  EXPECT_EQ(reply().text(), "clicked");
  // A handle gives its text once; 0, stale and made-up handles are refused.
  for (std::int32_t h : {first[9], 0, -1, 12345, second + 1})
    EXPECT_EQ(events(kHandleExpression, h), 12) << h;
  // A text that does not fit keeps the handle.
  EXPECT_EQ(events(kHandleExpression, second, 20), 4);
  ASSERT_EQ(events(kHandleExpression, second), 0);
  EXPECT_EQ(reply().text(), "clicked");
  EXPECT_EQ(events(kHandleExpression, second), 12);
  // A slot used again gets a new generation: the old handle stays refused.
  ASSERT_EQ(make("t", "", "Timer", {text("onSend"), text("sent")}), 0);
  object("t")->CheckUserEvent(wi_event::onSend);
  ASSERT_EQ(events(kWaitForRecord), 0);
  const std::int32_t third = reply().ints()[9];
  EXPECT_NE(third, second);
  EXPECT_EQ(events(kHandleExpression, second), 12);
  ASSERT_EQ(events(kHandleExpression, third), 0);
  EXPECT_EQ(reply().text(), "sent");
}

TEST_F(QwiEventQueue, WaitingEndsWithAnEventOrAnAttention) {
  task.attnPending = true;
  EXPECT_EQ(events(kWaitForRecord), 120);
  task.attnPending = false;
  // An event raised on the GUI thread while the task thread waits.
  std::atomic<int> rc{-1};
  std::vector<std::uint8_t> out(256);
  std::thread reader([&] { rc = task.system->r1000_events(kWaitForRecord, 0, out.data(), 256); });
  // This thread is the GUI thread: it serves the reader's hand-offs (the
  // pending window is shown first) while it waits.
  auto serve = [&](int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (rc.load() == -1 && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();
  };
  serve(250);
  EXPECT_EQ(rc.load(), -1);
  EXPECT_TRUE(object("w")->opened());
  b->CheckUserEvent(wi_event::onClick, 3, 0, 0, 0);
  serve(5000);
  reader.join();
  EXPECT_EQ(rc.load(), 0);
  EXPECT_EQ(Reply{out.data()}.ints()[5], 3);
  EXPECT_EQ(task.system->r1000_events(kHandleExpression, Reply{out.data()}.ints()[9], out.data(), 256), 0);
}

// An attention pending when a read of the queue starts (the front end's,
// or one the interpreter has taken and holds to the line's end) takes no
// record: 4 and 5 answer INTERRUPT, 7 an empty vector; the record stays
// queued and the current event is kept. Once it is gone 7 takes the record.
TEST_F(QwiEventQueue, AnAttentionPendingTakesNoRecord) {
  struct Case {
    const char* attention;
    std::atomic<bool>* flag;
    int subcode;
    int rc;
  };
  const Case cases[] = {
      {"pending", &task.attnPending, kNextRecordIfAny, 120}, {"pending", &task.attnPending, kWaitForRecord, 120},
      {"pending", &task.attnPending, kNextEvent, 0},         {"held", &task.attnHeld, kNextRecordIfAny, 120},
      {"held", &task.attnHeld, kWaitForRecord, 120},         {"held", &task.attnHeld, kNextEvent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attention) + " attention, subcode " + std::to_string(c.subcode));
    ASSERT_EQ(events(kNextRecordIfAny), 0);  // the form shown: its controls' events are queued
    ASSERT_EQ(b->CheckUserEvent(wi_event::onClick, 5, 0, 0, 0), 3);
    *c.flag = true;
    EXPECT_EQ(events(c.subcode), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(reply().shape(), std::vector<std::uint32_t>{0});
    }
    *c.flag = false;
    EXPECT_EQ(task.system->QueuedCount(), 1);
    ASSERT_EQ(events(kCurrentEvent), 0);
    EXPECT_EQ(reply().ints()[1], 999);
    ASSERT_EQ(events(kNextEvent), 0);
    EXPECT_EQ(reply().text(), "clicked");
    EXPECT_EQ(task.system->QueuedCount(), 0);
    task.system->ClearEventQueue();  // the current event back to none
  }
}

// A quit asked for while the task thread waits ends the wait as an
// attention does (the task then ends), and one asked for before it ends it
// at once; the queue is left as it was.
TEST_F(QwiEventQueue, AQuitEndsTheWait) {
  std::atomic<int> rc{-1};
  std::vector<std::uint8_t> out(256);
  std::thread reader([&] { rc = task.system->r1000_events(kWaitForRecord, 0, out.data(), 256); });
  const auto serve = [&](int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (rc.load() == -1 && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();
  };
  serve(250);
  EXPECT_EQ(rc.load(), -1);
  task.quit = true;
  serve(5000);
  const bool ended = rc.load() != -1;
  EXPECT_TRUE(ended) << "the wait went on";
  if (!ended) task.attnPending = true;  // ends it, so that the test can end
  reader.join();
  EXPECT_EQ(rc.load(), 120);
  if (ended) {
    EXPECT_EQ(events(kWaitForRecord), 120);  // asked before the wait: at once
  }
  EXPECT_EQ(task.system->QueuedCount(), 0);
}

TEST_F(QwiEventQueue, TheCurrentEventAnswersSelfAndTheEventWords) {
  std::vector<std::uint8_t> self(400);
  ASSERT_EQ(task.system->qwself_read(self.data(), 400), 0);
  EXPECT_EQ(Reply{self.data()}.text(), "");
  EXPECT_EQ(task.system->qwself_read(self.data(), 391), 4);
  ASSERT_EQ(events(kNextEvent), 0);  // empty queue
  EXPECT_EQ(reply().type(), 7);

  b->CheckUserEvent(wi_event::onClick, 5, 6, 0, 0);
  EXPECT_EQ(events(kNextEvent, 0, 20), 4);  // the text does not fit: the event stays
  EXPECT_EQ(task.system->QueuedCount(), 1);
  ASSERT_EQ(events(kNextEvent), 0);
  EXPECT_EQ(reply().text(), "clicked");
  ASSERT_EQ(events(kCurrentEvent), 0);
  const std::vector<std::int32_t> words = reply().ints();
  ASSERT_EQ(words.size(), 9u);
  EXPECT_EQ(words[0], b->tie());
  EXPECT_EQ(words[5], 5);
  EXPECT_EQ(words[6], 6);
  EXPECT_EQ(events(kCurrentEvent, 0, 51), 4);
  ASSERT_EQ(events(kEventName), 0);
  EXPECT_EQ(reply().text(), "onClick");
  ASSERT_EQ(task.system->qwself_read(self.data(), 400), 0);
  EXPECT_EQ(Reply{self.data()}.text(), "w.b");
  EXPECT_EQ(task.system->current_window(), object("w"));
  ASSERT_EQ(events(kEventArgument), 0);  // nothing attached
  EXPECT_EQ(reply().type(), 11);

  // An attached value moves to the current event; an event no callback
  // takes makes no value.
  const auto attach = [](const Value& value) { return [value](std::vector<std::uint8_t>& v) { v = value; }; };
  EXPECT_EQ(b->CheckUserEvent(wi_event::onDblClick, 0, 0, 0, 0, [](std::vector<std::uint8_t>&) { ADD_FAILURE(); }), 1);
  ASSERT_EQ(b->CheckUserEvent(wi_event::onClick, 0, 0, 0, 0, attach(ints({4, 5, 6}))), 3);
  ASSERT_EQ(events(kNextEvent), 0);
  ASSERT_EQ(events(kEventArgument), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{4, 5, 6}));

  // After the object is deleted, the current event names no object.
  ASSERT_EQ(get("w", "b", "delete"), 0);
  ASSERT_EQ(task.system->qwself_read(self.data(), 400), 0);
  EXPECT_EQ(Reply{self.data()}.text(), "");
  ASSERT_EQ(events(kEventName), 0);
  EXPECT_EQ(reply().text(), "");
  EXPECT_EQ(events(99), 24);
  EXPECT_EQ(events(2), 24);
}

TEST_F(QwiEventQueue, AQueuedEventOfADeletedObjectStillRuns) {
  b->CheckUserEvent(wi_event::onClick);
  ASSERT_EQ(get("w", "b", "delete"), 0);
  ASSERT_EQ(events(kNextEvent), 0);
  EXPECT_EQ(reply().text(), "clicked");
  std::vector<std::uint8_t> self(400);
  ASSERT_EQ(task.system->qwself_read(self.data(), 400), 0);
  EXPECT_EQ(Reply{self.data()}.text(), "");
}

TEST_F(QwiEventQueue, VisibleWindowCheck) {
  std::vector<std::uint8_t> out(64);
  const std::string w(1, static_cast<char>(fontin('w')));
  // The pending window is shown first, so it counts.
  ASSERT_EQ(task.system->check_visible_window(w.c_str(), out.data(), 64), 0);
  EXPECT_EQ(Reply{out.data()}.ints(), std::vector<std::int32_t>{1});
  ASSERT_EQ(set("w", "", "opened", int_scalar(0)), 0);
  ASSERT_EQ(task.system->check_visible_window(w.c_str(), out.data(), 64), 0);
  EXPECT_EQ(Reply{out.data()}.ints(), std::vector<std::int32_t>{0});
  ASSERT_EQ(task.system->check_visible_window("nosuch", out.data(), 64), 0);
  EXPECT_EQ(Reply{out.data()}.ints(), std::vector<std::int32_t>{0});
}

}  // namespace
}  // namespace event_queue_test
}  // namespace zema::wi_test

namespace zema::wi_test {
namespace event_queue_test {
namespace {

TEST_F(QwiEventQueue, SignalRaisesOnSignalOnTheRepresentingObjectWithTheValue) {
  // A child task whose System object is represented by `t` in this tree.
  FakeTask child;
  ASSERT_EQ(make("t", "", "Timer", {text("onSignal"), text("signalled")}), 0);
  child.system->representing_object = object("t");
  std::vector<std::uint8_t> out(256);
  const Value payload = ints({7, 8});
  ASSERT_EQ(child.system->SetProperty(337, payload.data()), 0);
  ASSERT_EQ(events(kNextEvent), 0);
  EXPECT_EQ(reply().text(), "signalled");
  ASSERT_EQ(events(kCurrentEvent), 0);
  EXPECT_EQ(reply().ints()[1], 43);
  EXPECT_EQ(reply().ints()[5], child.system->task_id());
  ASSERT_EQ(events(kEventArgument), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{7, 8}));
  // Without a representing object nothing is raised.
  child.system->representing_object = nullptr;
  EXPECT_EQ(child.system->GetProperty(337, out.data(), 256), 0);
  EXPECT_EQ(task.system->QueuedCount(), 0);
}

}  // namespace
}  // namespace event_queue_test
}  // namespace zema::wi_test

namespace zema::wi_test {
namespace event_queue_test {
namespace {

TEST_F(QwiEventQueue, ClearingTheQueueEndsEveryHandleAndAttachment) {
  b->CheckUserEvent(wi_event::onClick);
  b->CheckUserEvent(wi_event::onClick, 0, 0, 0, 0, [](std::vector<std::uint8_t>& v) { v = ints({1}); });
  ASSERT_EQ(events(kWaitForRecord), 0);
  const std::int32_t handle = reply().ints()[9];
  task.system->ClearEventQueue();
  EXPECT_EQ(task.system->QueuedCount(), 0);
  EXPECT_EQ(events(kHandleExpression, handle), 12);
  // The object and its callback are still there.
  EXPECT_EQ(b->CheckUserEvent(wi_event::onClick), 3);
  ASSERT_EQ(events(kNextEvent), 0);
  EXPECT_EQ(reply().text(), "clicked");
}

TEST_F(QwiEventQueue, OpenAndOpenedRaiseOnOpenOnce) {
  ASSERT_EQ(set("w", "b", "onOpen", text("o")), 0);
  ASSERT_EQ(set("w", "b", "opened", int_scalar(0)), 0);
  EXPECT_FALSE(b->opened());
  ASSERT_EQ(get("w", "b", "opened"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
  ASSERT_EQ(get("w", "b", "open"), 0);
  ASSERT_EQ(get("w", "b", "open"), 0);  // already open: nothing
  ASSERT_EQ(set("w", "b", "opened", int_scalar(1)), 0);
  EXPECT_TRUE(b->opened());
  EXPECT_EQ(task.system->QueuedCount(), 1);
  EXPECT_EQ(set("w", "b", "opened", int_scalar(2)), 12);
}

// A wait inside a callback keeps the callback's event and gives it back:
// the event words, the attached value and the object answering ⎕WSELF.
TEST_F(QwiEventQueue, AKeptCurrentEventComesBack) {
  ASSERT_EQ(
      b->CheckUserEvent(wi_event::onClick, 5, 0, 0, 0, [](std::vector<std::uint8_t>& v) { v = ints({4, 5}); }), 3);
  ASSERT_EQ(events(kNextEvent), 0);
  ASSERT_EQ(events(kKeepCurrentEvent), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{1});
  ASSERT_EQ(make("t", "", "Timer", {text("onSend"), text("sent")}), 0);
  object("t")->CheckUserEvent(wi_event::onSend);
  ASSERT_EQ(events(kNextEvent), 0);
  EXPECT_EQ(reply().text(), "sent");
  EXPECT_EQ(events(kRestoreCurrentEvent, 2), 12);  // nothing kept at 2
  ASSERT_EQ(events(kRestoreCurrentEvent, 1), 0);
  ASSERT_EQ(events(kCurrentEvent), 0);
  EXPECT_EQ(reply().ints()[5], 5);
  ASSERT_EQ(events(kEventArgument), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{4, 5}));
  std::vector<std::uint8_t> self(400);
  ASSERT_EQ(task.system->qwself_read(self.data(), 400), 0);
  EXPECT_EQ(Reply{self.data()}.text(), "w.b");
  EXPECT_EQ(events(kRestoreCurrentEvent, 1), 12);  // given back once
  // A kept object that goes away is forgotten, not answered.
  ASSERT_EQ(events(kKeepCurrentEvent), 0);
  ASSERT_EQ(get("w", "b", "delete"), 0);
  ASSERT_EQ(events(kRestoreCurrentEvent, 1), 0);
  ASSERT_EQ(task.system->qwself_read(self.data(), 400), 0);
  EXPECT_EQ(Reply{self.data()}.text(), "");
}

}  // namespace
}  // namespace event_queue_test
}  // namespace zema::wi_test

namespace zema::wi_test {
namespace event_queue_test {
namespace {

// A child task as the APL object sees it, standing for a real one: its
// System object, and nothing else to do.
class StandInChild : public QwiChildTask {
 public:
  explicit StandInChild(QwiSystem* system) : system_(system) {}
  QwiSystem* system() const override { return system_; }
  double size() const override { return 102400; }
  bool awaiting_input() const override { return false; }
  int ws_state() override { return 0; }
  int Execute(const std::string&) override { return 0; }
  void Interrupt() override {}
  void End() override {}

 private:
  QwiSystem* system_;
};

// The APL object "A" of this task with a running child whose System
// object is `child.system`: the events that carry a value (the line the
// child takes, its error message, a signalled value) are raised on the
// GUI thread while the interpreter of the task that owns the queue reads
// it on a thread of its own.
class AttachedValueRace : public WiTest {
 protected:
  void SetUp() override {
    register_qwi_apl_class([this](const QwiChildTaskRequest&, QwiObj* object, int*, bool*) -> QwiChildTask* {
      child.system->representing_object = object;
      return &stand_in;
    });
    ASSERT_EQ(make("A", "", "APL"), 0);
    for (const char* event : {"onExecute", "onError", "onSignal"}) ASSERT_EQ(set("A", "", event, text("x")), 0);
    ASSERT_EQ(get("A", "", "open"), 0);
    ASSERT_EQ(child.system->AddCallback(43, text("x").data()), 0);
  }
  void TearDown() override {
    // The object forgets its child before the child's System object goes.
    if (object("A")) get("A", "", "Delete");
    // The class goes again: this library alone does not build it.
    register_qwi_apl_class(nullptr);
    QwiObj::RegisterClass(qwi_class::APL, nullptr);
  }

  // Raises an event `n` times (`raise`, on this thread, which stands for
  // the GUI thread) while a second thread takes the records of `queue` as
  // the interpreter's ⎕WE and ⎕WARG do (subcodes 7 and 9); each is raised
  // once the one before was taken, so that the taker is polling an empty
  // queue when it comes, as a program's ⎕WE loop does. Answers how many
  // were taken with a value other than `expected`.
  int TakenWithout(QwiSystem* queue, const std::function<void()>& raise, const std::vector<std::uint8_t>& expected,
                   int n) {
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    int wrong = 0;
    std::thread reader([&] {
      std::vector<std::uint8_t> out(4096);
      while (!stop && taken < n) {
        if (queue->r1000_events(kNextEvent, 0, out.data(), 4096) != 0 || qwi_item_count(out.data()) == 0) {
          std::this_thread::yield();
          continue;
        }
        if (queue->r1000_events(kEventArgument, 0, out.data(), 4096) != 0 ||
            !std::equal(expected.begin(), expected.end(), out.begin()))
          ++wrong;
        ++taken;
      }
    });
    // Waits until `done` holds; after 30 s, which only a record never
    // taken reaches, the reader is stopped.
    const auto wait = [&](const auto& done) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!done() && !stop) {
        if (std::chrono::steady_clock::now() > deadline) stop = true;
        std::this_thread::yield();
      }
    };
    for (int i = 0; i < n && !stop; ++i) {
      raise();
      wait([&] { return taken > i; });
    }
    stop = true;
    reader.join();
    EXPECT_EQ(taken, n) << "the records were not all taken";
    return wrong;
  }

  FakeTask child;
  StandInChild stand_in{child.system};
};

TEST_F(AttachedValueRace, AnEventIsNeverTakenWithoutItsValue) {
  const std::string line = internal("Z=1+2");
  const Value message = text("DOMAIN ERROR");
  const Value signalled = ints({7, 8, 9});
  const auto copy = [](const Value& v) {
    std::vector<std::uint8_t> c;
    EXPECT_EQ(qwi_copy_value(v.data(), c), 0);
    return c;
  };
  QwiSystem* parent = task.system;
  QwiSystem* in_child = child.system;
  struct Case {
    const char* what;
    QwiSystem* queue;
    std::function<void()> raise;
    std::vector<std::uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"onExecute: the line the child takes", parent, [&] { qwi_child_executing(in_child, line); },
       qwi_text_image(line)},
      {"onError: the child's error message", parent, [&] { qwi_child_stopped(in_child, message.data()); },
       copy(message)},
      {"onSignal: the child signals its parent", parent,
       [&] { EXPECT_EQ(in_child->SetProperty(wi_id::signal, signalled.data()), 0); }, copy(signalled)},
      {"onSignal: the parent signals its child", in_child,
       [&] { EXPECT_EQ(set("A", "", "signal", signalled), 0); }, copy(signalled)},
  };
  // A few hundred of each in the default run; the campaign (label fuzz)
  // raises 200,000 of each.
  const int rounds = test::campaign_rounds("ZEMA_WI_ATTACHED_VALUE_ROUNDS", 300, 200000);
  for (const Case& c : cases) EXPECT_EQ(TakenWithout(c.queue, c.raise, c.expected, rounds), 0) << c.what;
}

}  // namespace
}  // namespace event_queue_test
}  // namespace zema::wi_test
