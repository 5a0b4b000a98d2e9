#include "platform/message_box.h"

#include <QGuiApplication>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVariant>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScreen>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/synchronize.h"
#include "platform/title_width.h"

namespace zema {

namespace {
// The result word of a button the box does not know as a standard one.
constexpr const char* kAnswerProperty = "zema_answer";
std::mutex g_hook_mutex;
std::function<int(const MessageBoxRequest&)> g_hook;

QMessageBox::StandardButton qt_button(int result) {
  switch (result) {
    case MB_CANCEL: return QMessageBox::Cancel;
    case MB_ABORT: return QMessageBox::Abort;
    case MB_RETRY: return QMessageBox::Retry;
    case MB_IGNORE: return QMessageBox::Ignore;
    case MB_YES: return QMessageBox::Yes;
    case MB_NO: return QMessageBox::No;
    default: return QMessageBox::Ok;
  }
}


// A box nobody could see or answer: its caption and text go to standard
// error and its default button answers.
int write_unseen_box(const std::string& text, const std::string& caption, unsigned flags) {
  std::string line = caption + ": " + text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return decode_message_box_flags(flags).default_button;
}

int result_of(QMessageBox::StandardButton b) {
  switch (b) {
    case QMessageBox::Cancel: return MB_CANCEL;
    case QMessageBox::Abort: return MB_ABORT;
    case QMessageBox::Retry: return MB_RETRY;
    case QMessageBox::Ignore: return MB_IGNORE;
    case QMessageBox::Yes: return MB_YES;
    case QMessageBox::No: return MB_NO;
    case QMessageBox::Ok: return MB_OK;
    default: return MB_CANCEL;
  }
}
}  // namespace

bool no_screen() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("minimal")) ||
         QGuiApplication::primaryScreen() == nullptr;
}

MessageBoxLayout decode_message_box_flags(unsigned flags) {
  MessageBoxLayout l;
  const unsigned set = flags & 7;
  switch (set) {
    case 1: l.buttons = {MB_OK, MB_CANCEL}; break;
    case 2: l.buttons = {MB_ABORT, MB_RETRY, MB_IGNORE}; break;
    case 3: l.buttons = {MB_YES, MB_NO, MB_CANCEL}; break;
    case 4: l.buttons = {MB_YES, MB_NO}; break;
    case 5: l.buttons = {MB_RETRY, MB_CANCEL}; break;
    default: l.buttons = {MB_OK}; break;
  }
  const unsigned icon = flags & 0xF0;
  l.icon = icon == 0x10 ? MessageBoxIcon::Critical : icon == 0x30 ? MessageBoxIcon::Warning : MessageBoxIcon::Information;
  switch (flags & 0x300) {
    case 0: l.default_button = set == 2 ? MB_ABORT : set == 5 ? MB_RETRY : (set == 3 || set == 4) ? MB_YES : MB_OK; break;
    case 0x100: l.default_button = set == 2 ? MB_RETRY : (set == 1 || set == 5) ? MB_CANCEL : (set == 3 || set == 4) ? MB_NO : MB_OK; break;
    case 0x200: l.default_button = set == 2 ? MB_IGNORE : set == 3 ? MB_CANCEL : MB_OK; break;
    default: l.default_button = MB_OK; break;
  }
  return l;
}

void set_message_box_hook(std::function<int(const MessageBoxRequest&)> hook) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_hook = std::move(hook);
}

namespace {

// A message box at least as wide as its title: it sizes itself to its text
// when shown and at each layout request, and is widened after that; once
// its frame is known it is placed within the screen. Escape and the
// window's close request mean Cancel: a box without a Cancel button takes
// neither (left alone, Qt would press its OK, No or Abort).
class TitledMessageBox : public QMessageBox {
 public:
  explicit TitledMessageBox(QWidget* parent) : QMessageBox(parent) { keep_within_when_framed(this); }
  void set_escapable(bool escapable) { escapable_ = escapable; }

 protected:
  bool event(QEvent* e) override {
    const bool done = QMessageBox::event(e);
    if (e->type() == QEvent::Show || e->type() == QEvent::LayoutRequest) fit_to_title(this);
    return done;
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (!escapable_ && e->matches(QKeySequence::Cancel)) {
      e->accept();
      return;
    }
    QMessageBox::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (!escapable_) {
      e->ignore();
      return;
    }
    QMessageBox::closeEvent(e);
  }

 private:
  bool escapable_ = true;
};

}  // namespace

std::unique_ptr<QMessageBox> make_message_box(const std::string& text, const std::string& caption, unsigned flags,
                                              QWidget* owner) {
  const MessageBoxLayout l = decode_message_box_flags(flags);
  auto box = std::make_unique<TitledMessageBox>(owner);
  box->setWindowTitle(QString::fromUtf8(caption.c_str()));
  box->setText(QString::fromUtf8(text.c_str()));
  box->setIcon(l.icon == MessageBoxIcon::Critical  ? QMessageBox::Critical
               : l.icon == MessageBoxIcon::Warning ? QMessageBox::Warning
                                                   : QMessageBox::Information);
  QMessageBox::StandardButtons buttons;
  for (int b : l.buttons) buttons |= qt_button(b);
  if ((flags & 7) == 2) {
    // Laid out by role, Abort (a rejecting role) would go after Retry and
    // Ignore; as buttons of one role they keep the order Abort, Retry,
    // Ignore, with the toolkit's own texts.
    for (int b : l.buttons) {
      QPushButton* standard = box->addButton(qt_button(b));
      const QString label = standard->text();
      box->removeButton(standard);
      delete standard;
      QPushButton* button = box->addButton(label, QMessageBox::ActionRole);
      button->setProperty(kAnswerProperty, b);
      if (b == l.default_button) box->setDefaultButton(button);
    }
  } else {
    box->setStandardButtons(buttons);
    box->setDefaultButton(qt_button(l.default_button));
  }
  if (buttons & QMessageBox::Cancel) box->setEscapeButton(QMessageBox::Cancel);
  box->set_escapable(buttons & QMessageBox::Cancel);
  return box;
}

int message_box_answer(const QMessageBox& box) {
  QAbstractButton* b = box.clickedButton();
  if (!b) return MB_CANCEL;
  const QVariant answer = b->property(kAnswerProperty);
  return answer.isValid() ? answer.toInt() : result_of(box.standardButton(b));
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return ShowMessageBox(text, caption, flags, nullptr);
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags, QWidget* owner) {
  std::function<int(const MessageBoxRequest&)> hook;
  {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    hook = g_hook;
  }
  // Called outside the lock: a hook may wait, and another box may come.
  if (hook) return hook(MessageBoxRequest{text, caption, flags, owner});
  int answer = MB_CANCEL;
  synchronize([&] {
    if (no_screen()) {
      answer = write_unseen_box(text, caption, flags);
      return;
    }
    // Owned by the active window unless the caller names the window it asks
    // about, so that whoever closes that window can find the box and cancel
    // it first.
    std::unique_ptr<QMessageBox> box =
        make_message_box(text, caption, flags, owner ? owner : QApplication::activeWindow());
    const QPointer<QMessageBox> alive = box.get();
    box->exec();
    if (!alive) {
      // The owner was closed and deleted while the box was up (a child
      // task's session window, when the child ends), and the box with it:
      // that counts as Cancel.
      static_cast<void>(box.release());
      answer = MB_CANCEL;
      return;
    }
    answer = message_box_answer(*box);
  });
  return answer;
}

}  // namespace zema
