/*
 * Builds a dialog that asks which session to start: a local 32-bit interpreter, a local 64-bit
 * one, or a remote server at a host and TCP port. The constructor lays out controls at fixed
 * places, widened to their text, and sets the first choice from the settings. Run shows the dialog
 * modally unless a process-wide hook, set under a mutex, answers in its place.
 */
#include "program/connect_dialog.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/message_box.h"
#include "remote/server_start.h"

namespace zema {

namespace {

std::mutex hook_lock;
// Empty until set_connect_dialog_hook is called; while set, Run returns its answer and the dialog
// is never shown.
std::function<int(TAPLConnectDlg&)> dialog_hook;

}  // namespace

void set_connect_dialog_hook(std::function<int(TAPLConnectDlg&)> hook) {
  std::lock_guard<std::mutex> lock(hook_lock);
  dialog_hook = std::move(hook);
}

TAPLConnectDlg::TAPLConnectDlg(const Settings& settings, QWidget* owner) : TAPLStdDialog(owner) {
  setObjectName("APLConnectDlg");
  setWindowTitle(QStringLiteral("Start ZEMA Session"));
  move(262, 168);
  resize(334, 216);
  QWidget* area = body();
  RadioLocal32 = new QRadioButton(QStringLiteral("Local ZEMA (32-bit) running on this machine"), area);
  RadioLocal64 = new QRadioButton(QStringLiteral("Local ZEMA64 (64-bit) running on this machine"), area);
  RadioRemote = new QRadioButton(QStringLiteral("Remote ZEMA or ZEMA64 Server running on:"), area);
  LabelHost = new QLabel(QStringLiteral("Host:"), area);
  EditHost = new QLineEdit(area);
  LabelPort = new QLabel(QStringLiteral("TCP/IP Port Number:"), area);
  EditPort = new QLineEdit(area);
  // The form's places and sizes, each widened to what its text needs in
  // the font in use; an edit moves right of a label that has grown into it.
  const auto place = [](QWidget* w, int x, int y, int width, int height) {
    const QSize need = w->sizeHint();
    w->setGeometry(x, y, std::max(width, need.width()), std::max(height, need.height()));
  };
  place(RadioLocal32, 32, 24, 289, 17);
  place(RadioLocal64, 32, 48, 289, 17);
  place(RadioRemote, 32, 72, 281, 17);
  place(LabelHost, 64, 99, 28, 15);
  // The host edit starts at x 120, or 5 pixels past the label's right edge once the label has
  // grown past 115.
  place(EditHost, std::max(120, LabelHost->geometry().right() + 5), 96, 145, 23);
  place(LabelPort, 65, 131, 115, 15);
  place(EditPort, std::max(184, LabelPort->geometry().right() + 5), 128, 81, 23);
  // The two edits end together, as on the form.
  if (const int shift = EditPort->geometry().right() - EditHost->geometry().right(); shift > 0)
    EditHost->move(EditHost->x() + shift, EditHost->y());
  // The frame, and with it the dialog, grows to hold every control.
  QRect used;
  for (QWidget* w : {static_cast<QWidget*>(RadioLocal32), static_cast<QWidget*>(RadioLocal64),
                     static_cast<QWidget*>(RadioRemote), static_cast<QWidget*>(LabelHost), static_cast<QWidget*>(EditHost),
                     static_cast<QWidget*>(LabelPort), static_cast<QWidget*>(EditPort)})
    used |= w->geometry();
  // With no widening, the rightmost edge is 320 (32 + 289 - 1) and the lowest is 150 (128 + 23 -
  // 1), giving a minimum of 333 by 163, a 12-pixel margin included.
  area->setMinimumSize(used.right() + 1 + 12, used.bottom() + 1 + 12);
  setTabOrder(RadioLocal32, RadioLocal64);
  setTabOrder(RadioLocal64, RadioRemote);
  setTabOrder(RadioRemote, EditHost);
  setTabOrder(EditHost, EditPort);

  // 0 selects local 32-bit, 1 local 64-bit, and any other value remote; without a 64-bit system a
  // setting of 1 falls back to 0.
  int kind = settings.number("default_apl");
  if (!is_64bit_system()) {
    if (kind == 1) kind = 0;
    RadioLocal64->setEnabled(false);
  }
  (kind == 0 ? RadioLocal32 : kind == 1 ? RadioLocal64 : RadioRemote)->setChecked(true);
  EditHost->setText(QString::fromStdString(settings.text("host")));
  EditPort->setText(QString::number(settings.number("port")));
  // Called once here because setChecked raises no clicked signal, so the edits would otherwise
  // ignore the initial choice.
  RadioClicked();
  for (QRadioButton* b : {RadioLocal32, RadioLocal64, RadioRemote})
    QObject::connect(b, &QRadioButton::clicked, this, [this] { RadioClicked(); });
}

void TAPLConnectDlg::RadioClicked() {
  const bool remote = RadioRemote->isChecked();
  EditHost->setEnabled(remote);
  EditPort->setEnabled(remote);
}

int TAPLConnectDlg::Port() const {
  bool ok = false;
  // Empty or non-numeric text such as "80a" gives -1; surrounding spaces are dropped, so " 8080 "
  // gives 8080.
  const int port = EditPort->text().trimmed().toInt(&ok);
  return ok ? port : -1;
}

int TAPLConnectDlg::Run() {
  std::function<int(TAPLConnectDlg&)> hook;
  {
    std::lock_guard<std::mutex> lock(hook_lock);
    // The hook is copied and then called outside the lock, so a hook that calls
    // set_connect_dialog_hook does not deadlock on this non-recursive mutex.
    hook = dialog_hook;
  }
  if (hook) return hook(*this);
  if (no_screen()) {
    std::fprintf(stderr, "Start ZEMA Session: no screen to ask on: Cancel\n");
    return 2;
  }
  return exec();
}

}  // namespace zema
