// The ⎕WI APL object: a second interpreter session (a child task) driven
// by the program that made the object. The child is made by the child-task
// maker that the program (or the console driver) installs, since the task
// classes live above this library; the object only posts to the child
// (its next input line, its attention, its end) and never waits for it.
// The child's state changes come back as events of this object, raised by
// the child's task-boundary steps through the qwi_child_* calls below.
// GUI thread throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/result_codes.h"
#include "wi/qwi_obj.h"

class QWidget;

namespace zema {

class QwiSystem;

// A running child task as the APL object sees it. Made by the maker;
// the object holds it until the child ends by itself (qwi_child_closed)
// or the object ends it (End). The maker's code frees it once the
// child's thread has ended; the object never deletes it.
class QwiChildTask {
 public:
  virtual ~QwiChildTask() = default;
  // The child's System object (its events go there), null once ended.
  virtual QwiSystem* system() const = 0;
  // The workspace size the child got, in bytes.
  virtual double size() const = 0;
  // Whether the child waits for an input line (status other than 0).
  virtual bool awaiting_input() const = 0;
  // The child's workspace-state word while it waits for input, else 0.
  virtual int ws_state() = 0;
  // Hands `line` (internal characters) to the child as its next input
  // line: at once when it waits, else when it next asks. 0; kLengthError for more
  // than 2047 characters; kDomainError while a line given before has not been
  // taken. No line is ever dropped.
  virtual int Execute(const std::string& line) = 0;
  // Sets the child's attention pending (an INTERRUPT at its next poll);
  // nothing while it waits for input.
  virtual void Interrupt() = 0;
  // Asks the child to end (at once when it waits for input, else at its
  // next input request). The object forgets the child after this call.
  virtual void End() = 0;
  // The child's session window, or null for a background child.
  virtual QWidget* session_window() const { return nullptr; }
  // The session window's whole text in internal characters ("" without).
  virtual std::string session_text() const { return {}; }
  // Replaces the session window's text (internal characters); kDomainError
  // without.
  virtual int set_session_text(const std::string& internal) {
    (void)internal;
    return kDomainError;
  }
};

// What the maker is asked for (read from the object at open).
struct QwiChildTaskRequest {
  APLTask* parent = nullptr;
  double wssize = 0;        // bytes; 0: the wssize setting × 1024
  bool background = false;  // no session window
  bool visible = true;      // show the session window at once
  int top = 0, left = 0, height = 0, width = 0;  // the session window, pixels
  std::string host;         // empty: a local task; else the server's host
  int port = 1134;          // the server's port
};

// Makes and starts a child task: the task, its shell and System object,
// the session window unless background, the workspace. The object is
// recorded as the child System object's representing object before the
// child's thread starts. Answers the child, or null with `*error`: kFileIoError
// when a part could not be made or the workspace is below 100 KB (then
// `*size_failed` is set).
using QwiChildTaskMaker =
    std::function<QwiChildTask*(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed)>;

// Installs the maker (null: none, open answers kNonceError) and registers the APL
// class with the object model's factory. GUI thread, before objects are
// made.
void register_qwi_apl_class(QwiChildTaskMaker maker);

class QwiAPLTask : public QwiObj {
 public:
  QwiAPLTask(APLTask* task, std::string_view name, QwiObj* parent);
  ~QwiAPLTask() override;

  // wssize (166), background (167), taskid (168), status (169), visible (6),
  // text (0), where (1), size (3), extent (4), host (229), port (249); methods
  // open (273), show (280), hide (272), execute (336), signal (337), interrupt
  // (335). Errors: kDomainError a method needing a child without one, or a
  // change refused while a child runs; kLengthError a bad count; kFileIoError a
  // child that could not be made.
  int GetProperty(int id, void* result, int size) override;
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // A real close ends the child first (no onClose follows from it).
  void CloseYourself(bool really) override;
  // While a child runs, its System object's: the child reaches this
  // object's ∆ list as its own System object's.
  QwiSystem* DeltaLock() const override;

  // The child ended by itself: onClose was raised; the child is forgotten.
  void ChildEnded();
  // The running child, or null.
  QwiChildTask* child() const { return child_; }

 private:
  int Open();
  void EndChild();
  void ShowChild(bool show);
  // The session window's geometry into the stored one, while a foreground
  // child runs.
  void RefreshGeometry();
  void ApplyGeometry();
  // The status property's value: −1 without a child, 0 while the child
  // runs, else what its workspace-state word says it waits for.
  enum ChildStatus : int {
    kNoChild = -1,
    kChildRunning = 0,
    kAwaitsLine = 1,           // none of the bits below
    kAwaitsCharacters = 2,     // bit 0x2000: character input (⍞)
    kAwaitsValue = 3,          // bit 0x4000: evaluated input (⎕)
    kAwaitsWhileExecuting = 4, // bit 0x0002: a line is executing
  };
  ChildStatus Status();

  double wssize_ = 0;
  bool background_ = false;
  bool visible_flag_ = true;
  std::int32_t top_ = 0, left_ = 0, height_ = 0, width_ = 0;
  // Where open starts the child: on the server host_ (internal characters)
  // at port_, here when host_ is empty. A parent on a server starts with
  // its own server's host and port.
  std::string host_;
  std::int32_t port_ = 1134;
  QwiChildTask* child_ = nullptr;
};

// ---- the child's task-boundary steps (GUI thread, inside the child
// task's synchronous steps); each does nothing when the System object has
// no representing APL object ----
// The child is about to wait for an input line: onReady.
void qwi_child_ready(QwiSystem* system);
// The child has taken `line` (internal characters): onExecute, the line
// attached when the event was queued.
void qwi_child_executing(QwiSystem* system, const std::string& line);
// The child's execution stopped on an error: onError, a copy of the
// error-message value (an array object; null: none) attached.
void qwi_child_stopped(QwiSystem* system, const void* message);
// The child ends: onClose, and the object forgets the child.
void qwi_child_closed(QwiSystem* system);

}  // namespace zema
