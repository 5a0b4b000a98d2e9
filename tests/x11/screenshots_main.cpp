// The screenshot checks of tests/x11/*_screenshot.cpp as one program, each
// check an entry named by the first argument (its file's name without
// _screenshot.cpp); the entry sees the arguments that follow as its own,
// behind the program's name:
//   zema_screenshots ENTRY [ARGUMENT]...
// Each test runs one entry in a process of its own, on a display of its
// own. One program rather than one each: the files compile together, Qt's
// and the project's headers parsed once for several checks rather than
// once for every one.
#include <cstdio>
#include <cstring>

namespace x11_about_box_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_array_editor_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_chart_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_debug_help_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_editor_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_keymap_window_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_message_box_place_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_quick_chart_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_reused_dialog_place_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_session_colours_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_session_font_sizes_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_text_window_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_title_width_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_chart_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_controls_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_drawing_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_grid_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_image_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_movie_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_picture_drawing_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_richedit_browser_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_tool_controls_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_window_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_wi_window_states_screenshot { int screenshot_main(int argc, char** argv); }
namespace x11_window_list_screenshot { int screenshot_main(int argc, char** argv); }

namespace {

struct Entry {
  const char* name;
  int (*run)(int argc, char** argv);
};

const Entry kEntries[] = {
    {"about_box", x11_about_box_screenshot::screenshot_main},
    {"array_editor", x11_array_editor_screenshot::screenshot_main},
    {"chart", x11_chart_screenshot::screenshot_main},
    {"debug_help", x11_debug_help_screenshot::screenshot_main},
    {"editor", x11_editor_screenshot::screenshot_main},
    {"keymap_window", x11_keymap_window_screenshot::screenshot_main},
    {"message_box_place", x11_message_box_place_screenshot::screenshot_main},
    {"quick_chart", x11_quick_chart_screenshot::screenshot_main},
    {"reused_dialog_place", x11_reused_dialog_place_screenshot::screenshot_main},
    {"session_colours", x11_session_colours_screenshot::screenshot_main},
    {"session_font_sizes", x11_session_font_sizes_screenshot::screenshot_main},
    {"text_window", x11_text_window_screenshot::screenshot_main},
    {"title_width", x11_title_width_screenshot::screenshot_main},
    {"wi_chart", x11_wi_chart_screenshot::screenshot_main},
    {"wi_controls", x11_wi_controls_screenshot::screenshot_main},
    {"wi_drawing", x11_wi_drawing_screenshot::screenshot_main},
    {"wi_grid", x11_wi_grid_screenshot::screenshot_main},
    {"wi_image", x11_wi_image_screenshot::screenshot_main},
    {"wi_movie", x11_wi_movie_screenshot::screenshot_main},
    {"wi_picture_drawing", x11_wi_picture_drawing_screenshot::screenshot_main},
    {"wi_richedit_browser", x11_wi_richedit_browser_screenshot::screenshot_main},
    {"wi_tool_controls", x11_wi_tool_controls_screenshot::screenshot_main},
    {"wi_window", x11_wi_window_screenshot::screenshot_main},
    {"wi_window_states", x11_wi_window_states_screenshot::screenshot_main},
    {"window_list", x11_window_list_screenshot::screenshot_main},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2)
    for (const Entry& e : kEntries)
      if (std::strcmp(argv[1], e.name) == 0) {
        // The entry's arguments follow the program's name, as if it were a program of its own.
        argv[1] = argv[0];
        return e.run(argc - 1, argv + 1);
      }
  std::fprintf(stderr, "usage: %s ENTRY [ARGUMENT]... (ENTRY one of:", argv[0]);
  for (const Entry& e : kEntries) std::fprintf(stderr, " %s", e.name);
  std::fprintf(stderr, ")\n");
  return 2;
}
