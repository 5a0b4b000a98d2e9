/*
 * Implements the Combo control on a Qt combo box that starts editable. GetProperty and SetProperty
 * convert between the control's Unicode and the workspace's text forms: display-font text for the
 * item list, and display-font text passed through fontin for `text` and `seltext`. Every
 * SetProperty call holds `quiet_` through a Quiet guard for the whole write. The
 * currentTextChanged handler that HookStandardCallbacks installs checks that flag, so only user
 * edits reach OnChangeHandler. Changing the style can rebuild the edit field, so the length limit
 * and the mouse watch are applied to the new field again.
 */
#include "wi/qwi_combo.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <string>
#include <vector>

#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_list.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

std::string display_of(const QString& s) { return unicode_to_font_text(s); }

// The form that `text` and `seltext` reads return: the display-font text with each byte passed
// through fontin.
std::string combo_internal_of(const QString& s) {
  std::string t = display_of(s);
  for (char& c : t) c = static_cast<char>(fontin(static_cast<unsigned char>(c)));
  return t;
}

// Sets the flag for the life of a program write.
class Quiet {
 public:
  // The old value is restored on exit, so a nested guard leaves the outer write's flag still set.
  explicit Quiet(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~Quiet() { flag_ = old_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

// The edit field exists only while the box is editable; ApplyLimit and the `style` write depend on
// that.
QwiCombo::QwiCombo(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Combo;
  auto* c = new QComboBox(HolderFor(parent));
  c->setEditable(true);
  // Return in the edit field does not add the text to the items.
  c->setInsertPolicy(QComboBox::NoInsert);
  ShowBuilt(c);
  font_ = c->font();
  SetControl(c);
  WatchControl();
  WatchPart(c->lineEdit());  // the edit field takes the mouse over the text
}

// Null when the control is not a QComboBox; every caller checks for this.
QComboBox* QwiCombo::combo() const { return qobject_cast<QComboBox*>(control_); }

void QwiCombo::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::text, wi_id::list, wi_id::value, wi_id::style, wi_id::limit, wi_id::font, wi_id::selection,
                 wi_id::seltext})
    flags.properties[std::size_t(id)] = 1;
  flags.events[wi_event::onChange] = 1;
}

void QwiCombo::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiCombo::HookCallback(int event) {
  if (event == wi_event::onChange) Hook(wi_event::onChange);
  else QwiVisctrl::HookCallback(event);
}

void QwiCombo::HookStandardCallbacks() {
  QwiVisctrl::HookStandardCallbacks();
  // The connection's context is the box itself, so it ends when the box is destroyed. The signal
  // also fires on program writes, which the quiet_ test filters out.
  if (QComboBox* c = combo())
    QObject::connect(c, &QComboBox::currentTextChanged, c, [this] {
      if (!quiet_ && hooked(wi_event::onChange)) OnChangeHandler();
    });
}

// A limit of 0 or below gives 32767, so the stored value can be negative or zero and still read
// back as written.
void QwiCombo::ApplyLimit() {
  if (QComboBox* c = combo())
    if (QLineEdit* e = c->lineEdit()) e->setMaxLength(limit_ > 0 ? limit_ : 32767);
}

int QwiCombo::GetProperty(int id, void* result, int size) {
  QComboBox* c = combo();
  QLineEdit* e = c ? c->lineEdit() : nullptr;
  switch (id) {
    case wi_id::text: return qwi_return_text(result, size, c ? combo_internal_of(c->currentText()) : std::string());
    case wi_id::seltext: return qwi_return_text(result, size, e ? combo_internal_of(e->selectedText()) : std::string());
    case wi_id::selection: {
      int start = 0, length = 0;
      if (e) {
        // Without a selection the start is the cursor position and the length is 0. For example, a
        // cursor after the third character gives 3 0.
        start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        length = e->hasSelectedText() ? e->selectionLength() : 0;
      }
      return return_integer_pair(result, start, length);
    }
    case wi_id::list: {
      // The items are read as one text, each item ending in a line feed,
      // and that text is split into lines: a line feed, a carriage return
      // or a CR LF pair inside an item ends a line there too.
      std::vector<std::string> lines;
      try {
        std::string all;
        if (c)
          for (int i = 0; i < c->count(); ++i) all += display_of(c->itemText(i)) + '\n';
        std::string line;
        for (std::size_t k = 0; k < all.size(); ++k) {
          const char ch = all[k];
          if (ch != '\n' && ch != '\r') {
            line += ch;
            continue;
          }
          lines.push_back(line);
          line.clear();
          // A CR LF pair counts as one break. Items "x" and "y\rz" give the text "x\ny\rz\n",
          // which yields the lines x, y and z. Because the text always ends in a line feed, no
          // partial line is left over.
          if (ch == '\r' && k + 1 < all.size() && all[k + 1] == '\n') ++k;
        }
      } catch (const std::bad_alloc&) {
        return kWsFull;
      }
      return qwi_return_list(result, size, lines);
    }
    case wi_id::value: {
      if (!c || c->currentIndex() < 0) return return_empty_vector(result);
      // Counted from 1: the control's index 2 is returned as 3.
      const std::int32_t n = c->currentIndex() + 1;
      return qwi_return_integers(result, size, &n, 1);
    }
    // 2 for a drop-down list whose text cannot be edited, 0 for an editable box, matching the
    // values the `style` write tests.
    case wi_id::style: return return_integer_scalar(result, c && !c->isEditable() ? 2 : 0);
    case wi_id::limit: return return_integer_scalar(result, limit_);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiCombo::SetProperty(int id, const void* value) {
  QComboBox* c = combo();
  if (!c) return QwiVisctrl::SetProperty(id, value);
  QLineEdit* e = c->lineEdit();
  Quiet quiet(quiet_);
  switch (id) {
    case wi_id::text:
    case wi_id::seltext: {
      // Room for 1023 characters and the terminating null.
      char t[1024];
      if (!value) return kDomainError;
      if (const int rc = get_translated_text(value, t, 1023)) return rc;
      const QString s = font_text_to_unicode(t);
      if (id == wi_id::seltext) {
        // insert replaces the selected text, or inserts at the cursor when nothing is selected.
        if (e) e->insert(s);
      } else if (c->isEditable()) {
        c->setEditText(s);
      } else {
        // findText gives -1 for a text no item has, which leaves no item picked.
        c->setCurrentIndex(c->findText(s));
      }
      return 0;
    }
    case wi_id::selection: {
      std::int32_t v[2] = {0, 0};
      int n = 0;
      if (!value) return kDomainError;
      if (const int rc = get_n_integers(value, v, 2, &n)) return rc;
      if (n == 0) return kLengthError;  // the start is not optional
      if (!e) return 0;
      const int text_length = static_cast<int>(e->text().size());
      const int start = std::clamp(v[0], 0, text_length);
      // The start is clamped into the text, then the length is cut to what follows the start. Text
      // of length 5 with 7 2 gives start 5 and length 0, so only the cursor moves. A negative
      // length has its sign bit cleared, so ¯1 becomes a very large length and is cut to the rest
      // of the text.
      const int length = std::min(n == 2 ? v[1] & 0x7FFFFFFF : 0, text_length - start);
      if (length > 0) e->setSelection(start, length);
      else e->setCursorPosition(start);
      return 0;
    }
    case wi_id::list: {
      std::vector<std::string> items;
      if (const int rc = qwi_read_list(value, &items)) return rc;
      QStringList list;
      list.reserve(static_cast<qsizetype>(items.size()));
      for (const std::string& s : items) list.push_back(font_text_to_unicode(s));
      // Saved first because clear also empties the edit text.
      const QString text = c->currentText();
      c->clear();
      c->addItems(list);
      // No item is picked; an edit text stays as it was.
      c->setCurrentIndex(-1);
      if (c->isEditable()) c->setEditText(text);
      return 0;
    }
    case wi_id::value: {
      std::int32_t n[1];
      int got = 0;
      if (!value || get_n_integers(value, n, 1, &got)) return kDomainError;
      if (got == 0) {
        c->setCurrentIndex(-1);
        return 0;
      }
      // Handed to the control as it is (an item it lacks selects none); 0
      // and below mean none, as an empty value does.
      c->setCurrentIndex(n[0] > 0 ? n[0] - 1 : -1);
      return 0;
    }
    case wi_id::style: {
      std::int32_t s;
      // Only the low two bits count: 0 makes the box editable and 2 makes it a drop-down list.
      // Values 1 and 3, or a style the box already has, change nothing.
      if (!value || get_one_integer(value, &s)) return kDomainError;
      if ((s & 3) == 0 && !c->isEditable()) {
        // Turning editing on creates a new edit field, so the insert policy, the limit and the
        // watch are all set on it again.
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        ApplyLimit();
        WatchPart(c->lineEdit());  // a new edit field
      } else if ((s & 3) == 2 && c->isEditable()) {
        c->setEditable(false);
      }
      return 0;
    }
    case wi_id::limit: {
      std::int32_t n;
      if (!value || get_one_integer(value, &n)) return kDomainError;
      limit_ = n;  // read back as written; no bound on the text unless positive
      ApplyLimit();
      return 0;
    }
    case wi_id::color: return SetTextColours(c, value);
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
