// Message boxes that take and answer the flag and result words of the
// Windows MessageBox call, shown with QMessageBox on the GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace zema {

// Result words: the button that closed the box.
enum MessageBoxResult : int { MB_OK = 1, MB_CANCEL = 2, MB_ABORT = 3, MB_RETRY = 4, MB_IGNORE = 5, MB_YES = 6, MB_NO = 7 };
enum class MessageBoxIcon { Information, Warning, Critical };

// What a flag word asks for: buttons (result words, in order), the default
// button and the icon. flags & 7 buttons, & 0xF0 icon, & 0x300 default.
struct MessageBoxLayout {
  std::vector<int> buttons;
  int default_button = MB_OK;
  MessageBoxIcon icon = MessageBoxIcon::Information;
};
MessageBoxLayout decode_message_box_flags(unsigned flags);

// Shows `text` (UTF-8) under `caption` modally and answers the button's
// result word (Escape and the close request answer Cancel; a box without
// Cancel takes neither). Its buttons stand in the order of their set
// (Abort, Retry, Ignore). Called on the GUI thread; from any other thread
// the box is shown there and the caller waits. Where no box can be seen
// (no GUI application, the offscreen or minimal platform, no screen)
// nothing waits: "CAPTION: TEXT" and a new line go to standard error and
// the box's default button is answered.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
// The same box owned by `owner` (the window it asks about, which the
// window manager then keeps under the box in front of the others); a
// null owner means the active window, as above. GUI thread.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags, QWidget* owner);
// The box ShowMessageBox shows for `text`, `caption` and `flags`, owned by
// `owner` (may be null), not shown yet. Shown, it is at least as wide as
// its caption's title bar and shows its whole text. GUI thread.
std::unique_ptr<QMessageBox> make_message_box(const std::string& text, const std::string& caption, unsigned flags,
                                              QWidget* owner);
// The result word of the button that closed `box` (one made by
// make_message_box), Cancel when it closed without a button. GUI thread.
int message_box_answer(const QMessageBox& box);
// True when no window can be seen: no GUI application, a platform that
// draws nowhere (offscreen, minimal) or one without a screen. GUI thread.
bool no_screen();

// Test hook: while set, ShowMessageBox shows nothing and answers what the
// hook answers for the request.
struct MessageBoxRequest {
  std::string text, caption;
  unsigned flags;
  QWidget* owner = nullptr;  // the owner asked for; null: the active window
};
void set_message_box_hook(std::function<int(const MessageBoxRequest&)> hook);

}  // namespace zema
