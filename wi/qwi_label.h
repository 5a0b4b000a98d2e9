// The ⎕WI Label / Static (class 4): a text on its parent, sized to its text
// by default, with a `style` of bits for alignment, accelerator characters,
// word wrap, automatic sizing and transparency. GUI thread.
#pragma once

#include <QLabel>
#include <QString>

#include "wi/qwi_visbase.h"

namespace zema {

// A label that keeps its caption as given and shows it with or without
// accelerator characters (an "&" before a character marks it and is not
// shown; "&&" shows one "&"), resizing itself to the text while automatic
// sizing is on.
class TLabel : public QLabel {
 public:
  explicit TLabel(QWidget* parent);

  // The caption as given; setting it shows it and sizes the label.
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  bool show_accel_char() const { return show_accel_char_; }
  bool auto_size() const { return auto_size_; }
  bool transparent() const { return transparent_; }
  // Sets the four flags and word wrap together, shows the caption again
  // and sizes the label.
  void SetFlags(bool show_accel_char, bool word_wrap, bool auto_size, bool transparent);
  // With automatic sizing on: fits the label to its text (without word
  // wrap its width and height; with word wrap its height at the width the
  // program last gave it, widened to the widest word, so that no word is
  // cut).
  void AdjustBounds();

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void ShowCaption();
  // The width the widest word of the shown text needs (0 without words).
  int WidestWord() const;
  QString caption_;
  int given_width_ = 0;   // the width last given from outside
  int sized_width_ = -1;  // the width AdjustBounds last set
  bool show_accel_char_ = true;
  bool auto_size_ = true;
  bool transparent_ = false;
};

class QwiLabel : public QwiVisbase {
 public:
  // Creates the label on the parent's control: no word wrap, automatic
  // sizing, the name as caption (at most 255 characters).
  QwiLabel(APLTask* task, std::string_view name, QwiObj* parent);

  // caption (8); style (13): alignment 0 left, 1 centred, 2 right, +4
  // accelerators not shown, +8 no word wrap, +32 no automatic sizing, +128
  // transparent. Others: QwiVisbase.
  int GetProperty(int id, void* result, int size) override;
  // caption (8): a text of any length (the text reader's codes, kFileIoError
  // without memory); style (13): a single integer (else kDomainError) setting
  // every flag, the alignment unless bits 0–1 are 3; color (14): stored, the
  // foreground as text colour (−2 black), the background as control colour (−2
  // the window colour).
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // font, style.
  static void ValidAtThisLevel(QwiValidFlags& flags);

 private:
  TLabel* label() const;
};

}  // namespace zema
