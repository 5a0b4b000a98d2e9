// The session-kind dialog "Start ZEMA Session": an interpreter in this
// program, a 64-bit server started on this machine, or a server elsewhere
// (host and TCP port). Its controls start from the settings default_apl,
// host and port. GUI thread.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>

#include "host/settings.h"
#include "windows/shell_window.h"

namespace zema {

class TAPLConnectDlg : public TAPLStdDialog {
 public:
  // Reads default_apl (1 counts as 0 on a machine that is not 64-bit,
  // where RadioLocal64 is disabled), host and port.
  explicit TAPLConnectDlg(const Settings& settings, QWidget* owner = nullptr);
  // The click handler of the three radio buttons: the host and port
  // fields are enabled exactly while RadioRemote is checked.
  void RadioClicked();
  // Shows the dialog modally and answers its result (1 OK, 2 Cancel). With
  // a hook installed (tests) nothing is shown: the hook sets the controls
  // as it likes and answers the result. Where no window can be seen and no
  // hook is set, nothing can be chosen: the answer is Cancel.
  int Run();
  // The port field as an integer, −1 when it is not one.
  int Port() const;

  QRadioButton* RadioLocal32 = nullptr;
  QRadioButton* RadioLocal64 = nullptr;
  QRadioButton* RadioRemote = nullptr;
  QLabel* LabelHost = nullptr;
  QLabel* LabelPort = nullptr;
  QLineEdit* EditHost = nullptr;
  QLineEdit* EditPort = nullptr;
};

// Tests: while set, TAPLConnectDlg::Run shows nothing and answers what the
// hook answers for the dialog (null: shown again).
void set_connect_dialog_hook(std::function<int(TAPLConnectDlg&)> hook);

}  // namespace zema
