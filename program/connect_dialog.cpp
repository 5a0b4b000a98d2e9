#include "program/connect_dialog.h"

#include <cstdio>
#include <mutex>

#include "platform/message_box.h"
#include "remote/server_start.h"

namespace zema {

namespace {

std::mutex hook_lock;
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
  RadioLocal32->setGeometry(32, 24, 289, 17);
  RadioLocal64 = new QRadioButton(QStringLiteral("Local ZEMA64 (64-bit) running on this machine"), area);
  RadioLocal64->setGeometry(32, 48, 289, 17);
  RadioRemote = new QRadioButton(QStringLiteral("Remote ZEMA or ZEMA64 Server running on:"), area);
  RadioRemote->setGeometry(32, 72, 281, 17);
  Label1 = new QLabel(QStringLiteral("Host:"), area);
  Label1->setGeometry(64, 99, 28, 15);
  EditHost = new QLineEdit(area);
  EditHost->setGeometry(120, 96, 145, 23);
  Label2 = new QLabel(QStringLiteral("TCP/IP Port Number:"), area);
  Label2->setGeometry(65, 131, 115, 15);
  EditPort = new QLineEdit(area);
  EditPort->setGeometry(184, 128, 81, 23);
  setTabOrder(RadioLocal32, RadioLocal64);
  setTabOrder(RadioLocal64, RadioRemote);
  setTabOrder(RadioRemote, EditHost);
  setTabOrder(EditHost, EditPort);

  int kind = settings.number("default_apl");
  if (!is_64bit_system()) {
    if (kind == 1) kind = 0;
    RadioLocal64->setEnabled(false);
  }
  (kind == 0 ? RadioLocal32 : kind == 1 ? RadioLocal64 : RadioRemote)->setChecked(true);
  EditHost->setText(QString::fromStdString(settings.text("host")));
  EditPort->setText(QString::number(settings.number("port")));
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
  const int port = EditPort->text().trimmed().toInt(&ok);
  return ok ? port : -1;
}

int TAPLConnectDlg::Run() {
  std::function<int(TAPLConnectDlg&)> hook;
  {
    std::lock_guard<std::mutex> lock(hook_lock);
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
