// The ⎕WI standard dialogs: MsgBox (class 39), OpenFile (40), SaveFile
// (41), ChooseDir (44), ChooseFont (45) and ChooseColor / ChooseColour
// (46). Each object keeps the settings of its dialog as properties; `show`
// builds the dialog, runs it modally and answers which button closed it,
// after which the choice is read from the properties. None wraps a control
// or raises an event of its own. GUI thread, like every object.
//
// Message boxes go through ShowMessageBox (platform/message_box.h), every
// other dialog through RunModal (windows/shell_window.h): tests answer both
// with their hooks, and where nothing can be seen nothing waits (the box
// answers its default button, a dialog is cancelled). The file dialogs are
// Qt's own (non-native) QFileDialog; texts cross to them only through
// components/display_text.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QFileDialog>
#include <QStringList>

#include "wi/qwi_obj.h"

class QCheckBox;

namespace zema {

// ---- MsgBox ----

// The box's title, text, buttons, icon and default button, kept in the
// flag layout ShowMessageBox takes.
class QwiMsgBox : public QwiObj {
 public:
  QwiMsgBox(APLTask* task, std::string_view name, QwiObj* parent);

  // Reads text (0), caption (8): the stored text, empty when never set;
  // style (13) 0–5, icon (34) ¯1–3, default (90) 1–4: the numbers that
  // stand for the stored flags. show (280): shows the box and answers the
  // button pressed: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No.
  int GetProperty(int id, void* result, int size) override;
  // Writes text (0), caption (8): a text of any length (the text reader's
  // codes; kFileIoError out of memory); style, icon, default: one integer of the
  // property's range, else kDomainError. A refused write keeps the field.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

  // The flag word `show` hands to ShowMessageBox.
  unsigned flags() const { return buttons_ | icon_ | default_; }

 private:
  std::string text_, caption_;  // display-font text
  unsigned buttons_ = 0;        // flags & 7
  unsigned icon_ = 0;           // flags & 0xF0
  unsigned default_ = 0;        // flags & 0x300
};

// ---- the file dialogs ----

// The options of an open or save dialog, one bit each.
namespace qwi_file_option {
constexpr unsigned AllowMultiSelect = 1u << 0, EnableSizing = 1u << 1, HideReadOnly = 1u << 2, ReadOnly = 1u << 3,
                   PathMustExist = 1u << 4, FileMustExist = 1u << 5, OverwritePrompt = 1u << 6;
}

// A "description|pattern|description|pattern…" filter (several patterns of
// one item separated by ";") as Qt's name filters, one per pair:
// "description (pattern pattern …)" ("pattern … (pattern …)" without a
// description). A description without a pattern takes "*"; blanks around
// the items are dropped; an empty filter gives none. A TFileDialog shows
// each without its last bracketed part: the description as written.
QStringList qwi_name_filters(const std::string& filter);

// The file dialog an OpenFile or SaveFile shows: Qt's non-native dialog
// whose accept checks what the options ask for itself, so that every
// question it puts (a file that does not exist, a file to be overwritten)
// goes through ShowMessageBox and none waits for a person. An OpenFile's
// dialog may carry the read-only check box.
class TFileDialog : public QFileDialog {
 public:
  TFileDialog(QWidget* parent, bool save, unsigned options);
  // The read-only check box (named "readOnly"), or null when hidden.
  QCheckBox* read_only_box() const { return read_only_; }
  // Accepts the names chosen when they meet the options: a folder typed
  // alone is entered instead; a file or path that must exist and does not
  // is refused with a message; an existing file to be overwritten is
  // confirmed first (Yes/No, No the default).
  void accept() override;

 private:
  bool save_;
  unsigned options_;
  QCheckBox* read_only_ = nullptr;
};

// OpenFile and SaveFile: the dialog's settings, kept between shows.
class QwiDlgFile : public QwiObj {
 public:
  QwiDlgFile(APLTask* task, std::string_view name, QwiObj* parent, bool save);

  // Reads caption (8), default (90), filter (91): texts; style (13): the
  // class's style bits rebuilt from the options; file (18): the chosen or
  // proposed name, or (OpenFile with several files allowed) a nested vector
  // of the files chosen, an empty vector when none (kWsFull when it does not
  // fit); filterindex (92): an integer. show (280): runs the dialog
  // (RunModal) and answers 1 confirmed, 0 cancelled; on confirmation the
  // names chosen, the filter index and the read-only box's state are kept.
  int GetProperty(int id, void* result, int size) override;
  // Writes caption, default, filter: texts of at most 1022 characters; file:
  // the same, where a name ending in "/" sets the starting folder and empties
  // the file name; style: one integer, every option set again from its bits;
  // filterindex: one integer. The text reader's codes, kDomainError for a style
  // or index that is no integer; a refused write keeps the setting.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

  bool save() const { return save_; }
  unsigned options() const { return options_; }

 private:
  int Show();
  int Style() const;
  bool save_;
  std::string title_, file_name_, initial_dir_, default_ext_, filter_;  // display-font text
  std::vector<std::string> files_;
  std::int32_t filter_index_ = 1;
  unsigned options_ = qwi_file_option::EnableSizing | qwi_file_option::HideReadOnly;
};

class QwiDlgOpen : public QwiDlgFile {
 public:
  QwiDlgOpen(APLTask* task, std::string_view name, QwiObj* parent);
};

class QwiDlgSave : public QwiDlgFile {
 public:
  QwiDlgSave(APLTask* task, std::string_view name, QwiObj* parent);
};

// ChooseDir: a caption and a folder.
class QwiDlgDirectory : public QwiObj {
 public:
  static constexpr int kMaxDirectory = 258;
  static constexpr int kMaxChosenDirectory = 260;  // a chosen folder is shorter
  QwiDlgDirectory(APLTask* task, std::string_view name, QwiObj* parent);

  // Reads caption (8), directory (19): texts, empty when never set. show
  // (280): a folder dialog (RunModal) titled by the caption, or "Select
  // Directory" without one, starting at the stored folder ("/" when none),
  // hidden folders not shown: 1 and the folder chosen kept when confirmed
  // (and shorter than kMaxChosenDirectory), else 0 and the folder unchanged.
  int GetProperty(int id, void* result, int size) override;
  // Writes caption (at most 1022 characters), directory (at most
  // kMaxDirectory): the text reader's codes; a refused write keeps both.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

 private:
  std::string caption_, directory_;  // display-font text
  bool has_caption_ = false;
};

// ---- colour and font ----

// ChooseColor / ChooseColour: the colour and the 16 custom colours of a
// colour dialog (QColorDialog, non-native).
class QwiDlgColour : public QwiObj {
 public:
  QwiDlgColour(APLTask* task, std::string_view name, QwiObj* parent);

  // Reads custom (93): 16 integers, slot A first, 0 for a slot not given;
  // show (280): runs the dialog (RunModal) on the current colour and the
  // custom colours: 1 and the colour chosen made the foreground (and the
  // custom colours kept) when confirmed, else 0 and nothing changed.
  // style (13): 12. color (14) is the base's.
  int GetProperty(int id, void* result, int size) override;
  // Writes color (14): a colour value; the foreground it resolves to
  // becomes the dialog's colour (black for the default) and the stored
  // foreground. custom (93): at most 16 integers (the list reader's codes;
  // 20 beyond 16), their low 24 bits kept for slots A, B, …; slots not
  // given read 0. style (13): 12.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

 private:
  std::int32_t colour_ = 0;  // the dialog's colour, a colour number
  std::array<std::int32_t, 16> custom_{};
};

// ChooseFont: a font dialog (QFontDialog, non-native) over the object's
// own font, which the common `font` property reads and writes.
class QwiDlgFont : public QwiObj {
 public:
  QwiDlgFont(APLTask* task, std::string_view name, QwiObj* parent);

  // Reads style (13): 0. show (280): runs the dialog (RunModal) on the
  // object's font: 1 and the font chosen made the object's (its colour the
  // stored foreground) when confirmed, else 0 and the font unchanged.
  int GetProperty(int id, void* result, int size) override;
  // Writes style (13): one integer, not kept (kDomainError otherwise); color
  // (14): a colour value whose resolved foreground becomes the font's colour
  // (black for the default) and the stored foreground; range (79): at most two
  // numbers, not kept (the list reader's codes). font and scale are the base's.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

 private:
  std::int32_t font_colour_ = 0;
};

}  // namespace zema
