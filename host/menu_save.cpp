/*
 * Holds the process-wide one-shot Save As flag in an atomic; exchange reads and clears it in one
 * step.
 */
#include "host/menu_save.h"

#include <atomic>

namespace zema {

namespace {
std::atomic<bool> menu_save{false};
}  // namespace

void set_menu_save() { menu_save.store(true); }

bool take_menu_save() { return menu_save.exchange(false); }

void clear_menu_save() { menu_save.store(false); }

}  // namespace zema
