/*
 * Hands ⎕WI requests, event reads, ⎕WSELF and visibility questions to the task's System object
 * when there is one, and otherwise to APLTask's own answers. Around each console line read, a
 * pending window is shown and a modal one brought back. Output is also sent to the printer while
 * hard copy mode is 1.
 */
#include "tools/console_wi_task.h"

#include <string>

#include "host/charset.h"
#include "windows/printing.h"

#include "wi/qwi_system.h"
#include "wi/requests.h"

namespace zema {

ConsoleWiTask::~ConsoleWiTask() { CloseDownWi(); }

void ConsoleWiTask::QwiGetProperty() { qwi_get_property_request(*this); }

void ConsoleWiTask::QwiSetProperty() { qwi_set_property_request(*this); }

// When system is null, as it is after CloseDownWi, the base task answers instead.
int ConsoleWiTask::QwiEvents(int subcode, int argument, void* result, int room) {
  return system ? system->r1000_events(subcode, argument, result, room)
                : APLTask::QwiEvents(subcode, argument, result, room);
}

int ConsoleWiTask::QwiSelf(void* result, int room) {
  return system ? system->qwself_read(result, room) : APLTask::QwiSelf(result, room);
}

int ConsoleWiTask::QwiWindowVisible(const char* name, void* result, int room) {
  return system ? system->check_visible_window(name, result, room) : APLTask::QwiWindowVisible(name, result, room);
}

APLTask::Input ConsoleWiTask::ReadInputLine(std::string& line) {
  open_pending_window(*this);
  // The modal window comes back only when a whole line was read (Input::Line), not on any other
  // outcome.
  const Input input = ConsoleTask::ReadInputLine(line);
  if (input == Input::Line) bring_back_modal_window(*this);
  return input;
}

void ConsoleWiTask::WriteOutput(const char* text, std::size_t n) {
  ConsoleTask::WriteOutput(text, n);
  if (hardCopyMode != 1) return;
  // The printer takes display-font characters up to a NUL.
  std::string shown;
  shown.reserve(n);
  // Carriage returns and line feeds pass through as they are, NULs are dropped because the printer
  // stops at the first one, and every other byte goes through fontout.
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c == 0x0D || c == 0x0A) shown.push_back(static_cast<char>(c));
    else if (c != 0) shown.push_back(static_cast<char>(fontout(c)));
  }
  write_printer(shown.c_str(), 1);
}

void ConsoleWiTask::CloseDownWi() {
  // A later call, including the destructor's, finds system null and does nothing. The event queue
  // is cleared before the tree is deleted.
  if (!system) return;
  system->ClearEventQueue();
  system->DeleteYourself();
  delete system;
  system = nullptr;
}

}  // namespace zema
