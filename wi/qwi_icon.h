// The ⎕WI Icon (class 5): one of the four standard 32 × 32 pictures (0 halt,
// 1 alert, 2 note, 3 question) shown on the parent. GUI thread.
#pragma once

#include <QImage>
#include <QLabel>

#include "wi/qwi_visbase.h"

namespace zema {

// The four standard pictures, each 32 × 32 with a transparent background,
// drawn once per process on first use and kept until the program ends.
struct TStandardImages {
  QImage Halt, Alert, Note, Question;
  // The process's instance (GUI thread).
  static const TStandardImages& instance();
  // Picture `index` 0–3 (table order), or null for another index.
  const QImage* image(int index) const;
};

class QwiIcon : public QwiVisbase {
 public:
  // Creates an empty picture control (32 × 32) on the parent's control.
  QwiIcon(APLTask* task, std::string_view name, QwiObj* parent);

  // icon (34): the index shown, −1 until set. Others: QwiVisbase.
  int GetProperty(int id, void* result, int size) override;
  // icon (34): a single integer 0–3 (else kDomainError, nothing changed) copies that
  // standard picture into the control.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // icon; withdraws caption.
  static void ValidAtThisLevel(QwiValidFlags& flags);

 private:
  std::int32_t icon_index_ = -1;
};

}  // namespace zema
