/*
 * Keeps editable multi-line text for the ⎕WI Edit control and the Document window in one QwiMemo,
 * a QPlainTextEdit that applies `limit` to typing and pasting and lets Enter and Tab travel on
 * when it does not take them. Both classes answer and write text, selection and the clipboard and
 * undo actions through memo_get and memo_set, and their own Get and Set methods handle only what
 * is left. MemoForwarder hands the memo's key and mouse events to the ⎕WI event filter as events
 * of the tagged widget. Each class links textChanged to an EditChangeHandler, and user_change
 * tells user edits from program writes by the memo's `writing` count and the document's modified
 * flag. memo_set raises `writing` around a write and then clears the flag, so only later user
 * edits raise onChange.
 */
#include "wi/qwi_edit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/value_forms.h"
#include "wi/widget_values.h"

namespace zema {

QObject* qwi_event_filter();

namespace {

// Style bits of an Edit.
constexpr int kCentre = 1, kRight = 2, kWrapA = 4, kVScroll = 16, kWrapB = 32, kHScroll = 64, kReadOnly = 4096,
              kWantReturns = 8192, kWantTabs = 131072;

// Hands the memo's key and mouse events to the ⎕WI event filter as events
// of `target` (the tagged widget), mouse positions in its coordinates.
class MemoForwarder : public QObject {
 public:
  // Made a child of `target`, so Qt deletes the forwarder together with the widget it serves.
  explicit MemoForwarder(QWidget* target) : QObject(target), target_(target) {}
  // Returns false in every case except a forwarded mouse event that the filter took, so the memo
  // goes on handling its own keys and clicks.
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        // Key events come to the memo itself, not to its viewport. They are reported for the
        // target, and the memo still types them.
        if (watched == target_) qwi_event_filter()->eventFilter(target_, e);
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        // The memo's own mouse events are dropped here because its viewport reports the same press
        // or move, which would otherwise reach the filter twice.
        if (watched == target_) return false;  // the viewport reports them
        const auto* m = static_cast<QMouseEvent*>(e);
        // Turns viewport coordinates into the target's. For example, a viewport placed at (1,1)
        // inside the memo turns a click at (10,5) into (11,6).
        const QPointF p = static_cast<QWidget*>(watched)->mapTo(target_, m->position().toPoint());
        // A copy is built because the original holds viewport coordinates. The scene and global
        // positions, button, buttons and modifiers are carried over unchanged.
        QMouseEvent copy(m->type(), p, m->scenePosition(), m->globalPosition(), m->button(), m->buttons(),
                         m->modifiers());
        // What the filter takes (the moves and release of a drag from the
        // memo) the memo does not see.
        return qwi_event_filter()->eventFilter(target_, &copy);
      }
      default: return false;
    }
  }

 private:
  QWidget* target_;
};

// Unpacks a colour number with red in the low byte, then green, then blue. For example, 33023 (255
// + 256·128) gives red 255, green 128, blue 0.
QColor rgb(std::int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Applies resolved colours to the memo: −2 is `default_text` for the
// foreground and the toolkit's text background for the background.
void apply_colours(QwiMemo* m, std::int32_t fg, std::int32_t bg, const QColor& default_text) {
  // A null memo, as after a Document has deleted it, is ignored.
  if (!m) return;
  QPalette pal = m->palette();
  // Any negative number, not only −2, selects the default: `default_text` for the text and a fresh
  // palette's Base colour for the background.
  pal.setColor(QPalette::Text, fg < 0 ? default_text : rgb(fg));
  pal.setColor(QPalette::Base, bg < 0 ? QPalette().color(QPalette::Base) : rgb(bg));
  m->setPalette(pal);
}

// The properties both classes read from the memo: true when `id` is one,
// its code in `*rc`.
bool memo_get(QwiMemo* m, int id, void* result, int size, int* rc) {
  // With a null memo each query still gets an answer: empty text, the pair (0 0), or 0 for
  // canundo. The actions do nothing and answer an empty matrix.
  switch (id) {
    case wi_id::text: *rc = m ? qwi_edit_return_text(m, result, size, false) : qwi_return_text(result, size,
        ""); return true;
    case wi_id::seltext: *rc = m ? qwi_edit_return_text(m, result, size, true) : qwi_return_text(result, size,
        ""); return true;
    case wi_id::selection: *rc = m ? qwi_edit_return_selection(m, result) : return_integer_pair(result, 0,
        0); return true;
    case wi_id::canundo: *rc = return_boolean_scalar(result,
        m && m->document()->isUndoAvailable() ? 1 : 0); return true;
    case wi_id::clear:
      // Removes only the selected text, and does nothing to a read-only memo. Either way the
      // answer is an empty matrix.
      if (m && !m->isReadOnly()) m->textCursor().removeSelectedText();
      *rc = return_empty_matrix(result);
      return true;
    case wi_id::copy:
      if (m) m->copy();
      *rc = return_empty_matrix(result);
      return true;
    case wi_id::cut:
      if (m) m->cut();
      *rc = return_empty_matrix(result);
      return true;
    case wi_id::paste:
      if (m) m->paste();
      *rc = return_empty_matrix(result);
      return true;
    case wi_id::undo:
      if (m) m->undo();
      *rc = return_empty_matrix(result);
      return true;
    default: return false;
  }
}

// The properties both classes write to the memo (text and selection).
bool memo_set(QwiMemo* m, int id, const void* value, int* rc) {
  // Any other id returns false, so the caller goes on to its class's own properties.
  if (id != wi_id::text && id != wi_id::seltext && id != wi_id::selection) return false;
  // A missing value is a domain error even when the memo is gone.
  if (!value) {
    *rc = kDomainError;
    return true;
  }
  // With no memo the write is taken with code 0 and has no effect.
  if (!m) {
    *rc = 0;
    return true;
  }
  if (id == wi_id::selection) {
    *rc = qwi_edit_set_selection(m, value);
    return true;
  }
  // The textChanged signals sent during the write see a nonzero `writing`, so user_change does not
  // report them. A count rather than a flag keeps nested writes covered.
  ++m->writing;
  *rc = qwi_edit_set_text(m, value, id == wi_id::seltext);
  --m->writing;
  // The write has set the document's modified flag. Clearing it here means the next user edit is
  // the first change user_change sees, even if the write returned an error code.
  m->document()->setModified(false);
  return true;
}

// A change notification of `m`: true for a user change (the modified flag
// set outside a program write); the flag is cleared.
bool user_change(QwiMemo* m) {
  // Only a change made with no program write under way, and that left the document modified,
  // counts. Clearing the flag readies the next one.
  if (!m || m->writing || !m->document()->isModified()) return false;
  m->document()->setModified(false);
  return true;
}

}  // namespace

// ---- the memo ----

QwiMemo::QwiMemo(QWidget* parent) : QPlainTextEdit(parent) {}

void QwiMemo::keyPressEvent(QKeyEvent* e) {
  // Return is the main keyboard key and Enter is the keypad key. Both count as Enter.
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  // Keys the memo does not take travel on to the window.
  const bool tab = (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && !(e->modifiers() & Qt::ControlModifier);
  // An ignored key event goes on to the parent widget. This is how Enter without want_returns, and
  // Tab when Tab changes focus, reach the window.
  if ((enter && !want_returns) || (tab && tabChangesFocus())) {
    e->ignore();
    return;
  }
  // The limit is checked only when it is positive and the memo is editable. Program writes go
  // through memo_set and never pass here.
  if (limit > 0 && !isReadOnly()) {
    const QString t = e->text();
    // Counts as an insertion: Enter (which gets here only with want_returns), Tab when Tab is
    // taken, and printable text typed without Ctrl. Backspace, Delete and cursor keys still work
    // at the limit.
    const bool inserts = enter || (e->key() == Qt::Key_Tab && !tabChangesFocus()) ||
                         (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier));
    const QTextCursor c = textCursor();
    // characterCount includes the final paragraph separator, hence the −1, and a selection will be
    // replaced, so its length is subtracted. For example, "abc" counts 4−1 = 3 characters, or 2
    // with "b" selected, so at limit 3 a key can still replace that "b".
    const qint64 length = document()->characterCount() - 1 - (c.selectionEnd() - c.selectionStart());
    if (inserts && length >= limit) {
      // Accepting the key swallows it, so it neither types nor travels on to the window.
      e->accept();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(e);
}

void QwiMemo::insertFromMimeData(const QMimeData* source) {
  // With no limit, no source or no text, the default insertion handles the data, including rich or
  // non-text formats.
  if (limit <= 0 || !source || !source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  QTextCursor c = textCursor();
  // The room left after replacing the selection. For example, with limit 5, text "abc" and nothing
  // selected, room is 2, so pasting "xyz" inserts "xy".
  const qint64 room = limit - (document()->characterCount() - 1 - (c.selectionEnd() - c.selectionStart()));
  // When there is no room, nothing is inserted and the selection stays.
  if (room <= 0) return;
  c.insertText(source->text().left(room));
  // Puts the memo's visible cursor after the inserted text.
  setTextCursor(c);
}

// ---- Edit ----

QwiEdit::QwiEdit(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Edit;
  // The memo starts as style 0 reports it: no wrap, Tab passing focus on, both scroll bars off,
  // and want_returns false.
  auto* m = new QwiMemo(HolderFor(parent));
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  m->setTabChangesFocus(true);
  m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ShowBuilt(m);
  font_ = m->font();
  SetControl(m);
  WatchControl();
  // Only the viewport is filtered, because it is where the mouse lands. The forwarder's target is
  // the memo.
  m->viewport()->installEventFilter(new MemoForwarder(m));
  // The memo is the context object, so the connection ends when the memo is destroyed.
  QObject::connect(m, &QPlainTextEdit::textChanged, m, [this] { EditChangeHandler(); });
}

// Null when control_ holds no QwiMemo. The shared helpers and apply_colours accept null, and the
// members below check it.
QwiMemo* QwiEdit::memo() const { return dynamic_cast<QwiMemo*>(control_); }

void QwiEdit::EditChangeHandler() {
  // user_change runs first, so the modified flag is cleared even when onChange is not hooked.
  if (user_change(memo()) && hooked(wi_event::onChange)) CheckUserEvent(wi_event::onChange, 0, 0, 0, 0);
}

void QwiEdit::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::text, wi_id::seltext, wi_id::selection, wi_id::style, wi_id::border, wi_id::canundo,
                 wi_id::font, wi_id::limit, wi_id::clear, wi_id::copy, wi_id::cut, wi_id::paste, wi_id::undo})
    flags.properties[std::size_t(id)] = 1;
  for (int ev : {wi_event::onChange, wi_event::onLimit}) flags.events[std::size_t(ev)] = 1;
}

void QwiEdit::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

// onLimit is accepted but hooks nothing. onChange is hooked here, and every other event goes to
// the control base class.
void QwiEdit::HookCallback(int event) {
  if (event == wi_event::onChange) Hook(wi_event::onChange);
  else if (event != wi_event::onLimit) QwiVisctrl::HookCallback(event);
}

int QwiEdit::GetProperty(int id, void* result, int size) {
  QwiMemo* m = memo();
  int rc = 0;
  // caption reaches memo_get as id 0 rather than as itself, then falls through this switch's
  // default to the base class.
  if (memo_get(m, id == wi_id::caption ? 0 : id, result, size, &rc)) return rc;
  switch (id) {
    case wi_id::border: return return_integer_scalar(result, m && m->frameShape() != QFrame::NoFrame ? 1 : 0);
    case wi_id::limit: return return_integer_scalar(result, m ? m->limit : 0);
    // Rebuilds the style number from the widget. For example, a wrapping read-only memo answers 4
    // + 32 + 4096 = 4132.
    case wi_id::style: {
      if (!m) return return_integer_scalar(result, 0);
      std::int32_t v = 0;
      const Qt::Alignment a = m->document()->defaultTextOption().alignment();
      // Centre is tested before right, and left alignment sets neither bit.
      if (a & Qt::AlignHCenter) v |= kCentre;
      else if (a & Qt::AlignRight) v |= kRight;
      const bool wrap = m->lineWrapMode() != QPlainTextEdit::NoWrap;
      // Bit 4 is reported when the memo wraps or takes Enter, so style 4 written alone reads back
      // as 0 when want_returns is false.
      if (wrap || m->want_returns) v |= kWrapA;
      if (wrap) v |= kWrapB;
      if (m->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) v |= kVScroll;
      if (m->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) v |= kHScroll;
      if (m->isReadOnly()) v |= kReadOnly;
      if (m->want_returns) v |= kWantReturns;
      if (!m->tabChangesFocus()) v |= kWantTabs;
      return return_integer_scalar(result, v);
    }
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiEdit::SetProperty(int id, const void* value) {
  QwiMemo* m = memo();
  int rc = 0;
  if (memo_set(m, id == wi_id::caption ? 0 : id, value, &rc)) return rc;
  switch (id) {
    case wi_id::border: {
      std::int32_t v;
      if (!value) return kDomainError;
      if (const int e = get_one_boolean(value, &v)) return e;
      if (m) {
        m->setFrameShape(v ? QFrame::Box : QFrame::NoFrame);
        // The comma runs both calls, giving a plain one-pixel box whenever the border is on.
        if (v) m->setFrameShadow(QFrame::Plain), m->setLineWidth(1);
      }
      return 0;
    }
    case wi_id::limit: {
      std::int32_t v;
      if (!value) return kDomainError;
      if (const int e = get_one_integer(value, &v)) return e;
      // The limit is stored as given. Zero or a negative number means no limit, since the memo
      // checks only `limit > 0`.
      if (m) m->limit = v;
      return 0;
    }
    case wi_id::style: {
      std::int32_t v;
      if (!value) return kDomainError;
      if (const int e = get_one_integer(value, &v)) return e;
      if (!m) return 0;
      // Alignment 3 leaves the current alignment as it is. Otherwise 1 centres, 2 right-aligns and
      // 0 left-aligns.
      if ((v & 3) != 3) {
        QTextOption o = m->document()->defaultTextOption();
        o.setAlignment((v & 3) == 1 ? Qt::AlignHCenter : (v & 3) == 2 ? Qt::AlignRight : Qt::AlignLeft);
        m->document()->setDefaultTextOption(o);
      }
      // Wrapping needs both 4 and 32. Every attribute below is rewritten, so any bit left out
      // turns its attribute off.
      m->setLineWrapMode((v & kWrapA) && (v & kWrapB) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
      m->setVerticalScrollBarPolicy(v & kVScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      m->setHorizontalScrollBarPolicy(v & kHScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      m->setReadOnly(v & kReadOnly);
      m->want_returns = v & kWantReturns;
      m->setTabChangesFocus(!(v & kWantTabs));
      return 0;
    }
    case wi_id::color: {
      std::int32_t fg, bg;
      if (const int e = DecodeColourProperty(value, &fg, &bg)) return e;
      // Default text comes from a fresh palette, unlike a Document, whose default text is black.
      apply_colours(m, fg, bg, QPalette().color(QPalette::Text));
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

// ---- Document ----

QwiDocument::QwiDocument(APLTask* task, std::string_view name, QwiObj* parent) : QwiWindow(task, name, parent) {
  // The text fills the client area, below any menu bar.
  QWidget* area = ClientArea();
  // The memo lives in the client area, and a zero-margin layout makes it fill that area.
  memo_ = new QwiMemo(area);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(memo_);
  memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_->want_returns = true;
  memo_->setTabChangesFocus(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo_->setFrameShape(QFrame::NoFrame);
  // Focusing the window hands the focus to the memo.
  widget()->setFocusProxy(memo_);
  font_ = memo_->font();
  apply_colours(memo_, kQwiColourDefault, kQwiColourDefault, Qt::black);
  // The memo's key and mouse events are the window's.
  TagPart(memo_);
  // One forwarder watches both the memo (for keys) and its viewport (for the mouse), with the memo
  // as the target.
  auto* forwarder = new MemoForwarder(memo_);
  memo_->installEventFilter(forwarder);
  memo_->viewport()->installEventFilter(forwarder);
  QObject::connect(memo_, &QPlainTextEdit::textChanged, memo_, [this] { EditChangeHandler(); });
}

void QwiDocument::EditChangeHandler() {
  if (user_change(memo_) && hooked(wi_event::onChange)) CheckUserEvent(wi_event::onChange, 0, 0, 0, 0);
}

void QwiDocument::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::text, wi_id::seltext, wi_id::selection, wi_id::canundo, wi_id::font, wi_id::clear, wi_id::copy,
                 wi_id::cut, wi_id::paste, wi_id::undo})
    flags.properties[std::size_t(id)] = 1;
  for (int ev : {wi_event::onChange, wi_event::onClick}) flags.events[std::size_t(ev)] = 1;
}

void QwiDocument::ValidForClass(QwiValidFlags& flags) {
  QwiWindow::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiDocument::HookCallback(int event) {
  // onChange, onClick and onDblClick are hooked directly, and everything else goes to the window
  // base class.
  if (event == wi_event::onChange || event == wi_event::onClick || event == wi_event::onDblClick) Hook(event);
  else QwiWindow::HookCallback(event);
}

int QwiDocument::GetProperty(int id, void* result, int size) {
  int rc = 0;
  // Unlike Edit, the id goes to memo_get unchanged. caption is not among its cases, so it reaches
  // the window.
  if (memo_get(memo_, id, result, size, &rc)) return rc;
  return QwiWindow::GetProperty(id, result, size);
}

int QwiDocument::SetProperty(int id, const void* value) {
  int rc = 0;
  if (memo_set(memo_, id, value, &rc)) return rc;
  switch (id) {
    case wi_id::color: {
      // The window stores and checks the colour first. On error the memo keeps its colours.
      if (const int e = QwiWindow::SetProperty(id, value)) return e;
      std::int32_t fg, bg;
      DecodeColourProperty(nullptr, &fg, &bg);  // resolves the stored pair
      // Negative stored colours give black text and the toolkit's Base background.
      apply_colours(memo_, fg, bg, Qt::black);
      return 0;
    }
    case wi_id::font: {
      if (const int e = QwiWindow::SetProperty(id, value)) return e;
      // The window has just updated font_, and the memo is given the same font.
      if (memo_ && font_) memo_->setFont(*font_);
      return 0;
    }
    // Drawn over the text, on the memo's viewport.
    case wi_id::draw: return DrawOn(memo_ ? memo_->viewport() : nullptr, value);
    default: return QwiWindow::SetProperty(id, value);
  }
}

// The part tag and the window's focus proxy are cleared before the memo is deleted, so neither
// points at a destroyed widget. memo_ is then null, and later Get and Set calls take the helpers'
// null-memo answers.
void QwiDocument::DeleteYourself() {
  if (memo_) {
    TagPart(memo_, false);
    if (QWidget* f = widget()) f->setFocusProxy(nullptr);
    delete memo_;
    memo_ = nullptr;
  }
  QwiWindow::DeleteYourself();
}

}  // namespace zema
