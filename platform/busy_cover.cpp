/*
 * A widget that is a child of the control's window, one for each control, is laid over the control
 * while it is busy and shows the wait cursor. set_busy_cover finds an existing cover among the
 * window's direct children by its control and makes one only when asked for busy. The cover
 * watches the control's move, resize, show and hide events through an event filter, and Follow
 * recomputes its geometry and visibility. Its empty mouse overrides leave those events accepted,
 * so they go no further to the window.
 */
#include "platform/busy_cover.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace zema {

namespace {

// Transparent (it paints nothing), never focused, and the end of every mouse
// event that reaches it.
class BusyCover : public QWidget {
 public:
  explicit BusyCover(QWidget* control) : QWidget(control->window()), control_(control) {
    setCursor(Qt::WaitCursor);
    setFocusPolicy(Qt::NoFocus);
    hide();
    control->installEventFilter(this);
  }
  const QWidget* Control() const { return control_; }
  void SetBusy(bool busy) {
    busy_ = busy;
    Follow();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == control_) {
      switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: Follow(); break;
        default: break;
      }
    }
    return false;
  }
  void mousePressEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent*) override {}
  void mouseDoubleClickEvent(QMouseEvent*) override {}
  void wheelEvent(QWheelEvent*) override {}
  void contextMenuEvent(QContextMenuEvent*) override {}

 private:
  void Follow() {
    QWidget* window = parentWidget();
    // control_ is a QPointer, so a deleted control leaves the cover hidden.
    const bool cover = busy_ && control_ && window && control_->isVisibleTo(window);
    if (cover) {
      // mapTo gives the control's origin in the window's coordinates, because the cover's parent
      // is the window.
      setGeometry(QRect(control_->mapTo(window, QPoint(0, 0)), control_->size()));
      raise();
    }
    setVisible(cover);
  }
  QPointer<QWidget> control_;
  bool busy_ = false;
};

}  // namespace

void set_busy_cover(QWidget* control, bool busy) {
  if (!control || control->isWindow()) return;
  BusyCover* cover = nullptr;
  for (QWidget* child : control->window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    auto* c = dynamic_cast<BusyCover*>(child);
    if (c && c->Control() == control) cover = c;
  }
  if (!cover) {
    if (!busy) return;
    cover = new BusyCover(control);
  }
  cover->SetBusy(busy);
}

}  // namespace zema
