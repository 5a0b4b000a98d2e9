/*
 * Builds ⎕WI menu objects on Qt. A Menu under a Window becomes an action on the window's menu bar,
 * which is made on first use. A Menu under a Menu becomes an action in that menu's submenu. A Menu
 * under the System object owns a popup QMenu that is shown at a point. A click keeps the check
 * mark and radio group, raises onClick, then folds the positions along the menu chain into one
 * code and raises onMenu on the top menu's owner. Images for entries come from the top menu: a
 * popup's own image list, or the window's menu image list.
 */
#include "wi/qwi_menu.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "platform/message_box.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/qwi_button.h"
#include "wi/qwi_window.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// Bounds for text read by SetProperty: the caption buffer holds kMaxCaption characters plus the
// terminator, and the image list name is handed to Attach.
constexpr int kMaxCaption = 255;
constexpr int kMaxImageListName = 359;

// The menu bar's style: an entry with an image shows the image and then its
// caption (Qt's own styles show the image alone); everything else is the
// application's style.
class TMenuBarStyle : public QProxyStyle {
 public:
  static constexpr int kGap = 4;  // pixels between image and caption

  // Only a menu bar entry with both an image and a caption is widened. Example: a 16×16 image and
  // a caption measuring 40×14 give 16+4+40 = 60 wide and 16 high, before the base style adds its
  // margins.
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuBarItem || !WithBoth(item)) return QProxyStyle::sizeFromContents(type, option, size, widget);
    // TextShowMnemonic keeps an '&' marker from counting as a drawn character, matching how the
    // caption is drawn below.
    const QSize text = item->fontMetrics.size(Qt::TextShowMnemonic, item->text);
    const QSize both(size.width() + kGap + text.width(), std::max(size.height(), text.height()));
    return QProxyStyle::sizeFromContents(type, option, both, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuBarItem || !WithBoth(item)) return QProxyStyle::drawControl(element, option, painter, widget);
    // The entry's ground (and its highlight) as the style draws it, then
    // the image and the caption side by side, centred together.
    QStyleOptionMenuItem ground = *item;
    // Without the icon and text, the base style paints only the entry's background and highlight,
    // so nothing is drawn twice.
    ground.icon = QIcon();
    ground.text.clear();
    QProxyStyle::drawControl(element, &ground, painter, widget);
    const bool enabled = item->state & State_Enabled;
    // The highlighted text colour is used only while the entry is selected and pressed, and only
    // when it is enabled.
    const bool active = (item->state & State_Selected) && (item->state & State_Sunken);
    const int extent = pixelMetric(PM_SmallIconSize, option, widget);
    // The pixmap is asked for at the widget's device pixel ratio so it stays sharp on high-density
    // screens, and in disabled mode when the entry is disabled.
    const QPixmap image = item->icon.pixmap(QSize(extent, extent), widget ? widget->devicePixelRatioF() : 1.0,
                                            enabled ? QIcon::Normal : QIcon::Disabled);
    // Device-independent size keeps layout in logical pixels however dense the pixmap is.
    const QSize image_size = image.deviceIndependentSize().toSize();
    const int text_width = item->fontMetrics.size(Qt::TextShowMnemonic, item->text).width();
    const QRect r = item->rect;
    // Centres image, gap and caption as one block. Example: rect width 100, image 16, caption 40
    // gives left = r.left() + (100 − 60)/2 = r.left() + 20.
    const int left = r.left() + (r.width() - (image_size.width() + kGap + text_width)) / 2;
    painter->drawPixmap(QPoint(left, r.top() + (r.height() - image_size.height()) / 2), image);
    int alignment = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
    // The underline under the mnemonic letter is hidden when the style says shortcuts are not
    // underlined.
    if (!styleHint(SH_UnderlineShortcut, option, widget)) alignment |= Qt::TextHideMnemonic;
    const QRect text_rect(left + image_size.width() + kGap, r.top(), text_width, r.height());
    drawItemText(painter, text_rect, alignment, item->palette, enabled, item->text,
                 active && enabled ? QPalette::HighlightedText : QPalette::ButtonText);
  }

 private:
  // A null item, when the option is not a menu item, counts as not having both, so the base style
  // handles it.
  static bool WithBoth(const QStyleOptionMenuItem* item) {
    return item && !item->icon.isNull() && !item->text.isEmpty();
  }
};

// The window's menu bar, made (at the top of the form, never native) on
// first use.
QMenuBar* window_menu_bar(QWidget* form) {
  if (!form) return nullptr;
  // Only a direct child bar is reused, so repeated calls on the same form return the same bar.
  if (auto* bar = form->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) return bar;
  auto* bar = new QMenuBar(form);
  // A native bar would leave the form; this one stays inside it.
  bar->setNativeMenuBar(false);
  // setStyle does not take ownership, so the style is parented to the bar and deleted with it.
  auto* style = new TMenuBarStyle;
  style->setParent(bar);
  bar->setStyle(style);
  QLayout* layout = form->layout();
  // A form without a layout gets a zero-margin vertical one, because setMenuBar needs a layout to
  // place the bar above the other items.
  if (!layout) {
    layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  layout->setMenuBar(bar);
  // A child added to a form that is already shown stays hidden until shown, and raise puts it over
  // sibling widgets.
  bar->show();
  bar->raise();
  return bar;
}

// Modifier sum: 1 Shift, 2 Ctrl, 4 Alt.
Qt::KeyboardModifiers modifiers_of(std::int32_t sum) {
  // Example: a sum of 3 gives Shift+Ctrl, and 6 gives Ctrl+Alt. Bits above 4 are ignored.
  Qt::KeyboardModifiers m;
  if (sum & 1) m |= Qt::ShiftModifier;
  if (sum & 2) m |= Qt::ControlModifier;
  if (sum & 4) m |= Qt::AltModifier;
  return m;
}

std::int32_t sum_of(Qt::KeyboardModifiers m) {
  // The inverse of modifiers_of. Any modifier other than Shift, Ctrl or Alt adds nothing.
  return (m & Qt::ShiftModifier ? 1 : 0) + (m & Qt::ControlModifier ? 2 : 0) + (m & Qt::AltModifier ? 4 : 0);
}

// One character of a shortcut value, upper-cased: its key code.
int shortcut_key(const void* value, std::int32_t* key) {
  char c[2];
  if (const int rc = get_translated_text(value, c, 1)) return rc;
  // A text with no character is a domain error.
  if (c[0] == 0) return kDomainError;
  // The capital of the character in the display font (e acute gives E acute,
  // the key code the toolkit reports for that key), taken only when it is a
  // display character of its own; a character without one stays as it is.
  const std::string_view one(c, 1);
  const QString own = font_text_to_unicode(one);
  const QString upper = own.toUpper();
  // When upper-casing changes nothing, no reverse lookup is made. back stays empty, exact is
  // false, and the original character is kept.
  const std::string back = upper == own ? std::string() : unicode_to_font_text(upper);
  // The upper-case form is used only if it maps to exactly one display character that maps back to
  // the same Unicode text.
  const bool exact = back.size() == 1 && font_text_to_unicode(back) == upper;
  *key = static_cast<unsigned char>(exact ? back[0] : c[0]);
  return 0;
}

// The toolkit's key for a shortcut's key code: a display character (128 …
// 255) by its Unicode character, which is what the toolkit reports for that
// key (À is 208 in the display font and 0xC0 to the toolkit, which takes
// 208 for Ð); any other code as it is.
int toolkit_key(std::int32_t code) {
  // Codes outside 128…255, such as ASCII letters or key numbers given directly, pass through
  // unchanged.
  if (code < 128 || code > 255) return code;
  const char c = static_cast<char>(code);
  const QString u = font_text_to_unicode(std::string_view(&c, 1));
  // A display character that does not map to exactly one Unicode character keeps its own code.
  return u.size() == 1 ? u[0].unicode() : code;
}

}  // namespace

// The parent's class picks the container. Window uses the menu bar, Menu uses the parent's submenu
// (made on demand), and System uses a popup of its own with no action. Under any other parent
// neither exists, so properties needing them return kDomainError.
QwiMenu::QwiMenu(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::Menu;
  QWidget* container = nullptr;
  if (parent) {
    switch (parent->class_id()) {
      case qwi_class::Window: container = window_menu_bar(qobject_cast<QWidget*>(parent->control())); break;
      case qwi_class::Menu: container = static_cast<QwiMenu*>(parent)->ChildMenu(); break;
      case qwi_class::System:
        popup_ = new QMenu;
        // The popup is the connection's context, so the handler is disconnected when the popup is
        // destroyed.
        QObject::connect(popup_, &QMenu::aboutToShow, popup_, [this] { OnPopupHandler(); });
        break;
      default: break;
    }
  }
  if (container) {
    item_ = new QAction(container);
    // SetCaption writes to item_, so it must follow the action's creation.
    SetCaption(qwi_initial_caption(name));
    container->addAction(item_);
    // An item of the window's menu bar takes room from the client area:
    // its controls dock again.
    if (auto* window = dynamic_cast<QwiVisbase*>(parent); window && parent->class_id() == qwi_class::Window)
      window->AlignChildren();
    visible_ = true;
    show_when_opened_ = true;
    // The connection's context is item_, so clicks stop reaching this object once the action is
    // gone.
    QObject::connect(item_, &QAction::triggered, item_, [this] { OnClickHandler(); });
  }
}

void QwiMenu::SetCaption(const QString& caption) {
  caption_ = caption;
  // The caption "-" makes a separator, which is a line alone: the action
  // keeps no text, which a style would draw beside the line.
  const bool separator = caption == QStringLiteral("-");
  item_->setSeparator(separator);
  item_->setText(separator ? QString() : caption);
}

// The submenu goes first. Each pointer is deleted through data(), and deleting a null pointer does
// nothing.
QwiMenu::~QwiMenu() {
  delete submenu_.data();
  delete item_.data();
  delete popup_.data();
}

void QwiMenu::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::caption, wi_id::visible, wi_id::value, wi_id::separator, wi_id::shortcut, wi_id::order,
                 wi_id::style, wi_id::group, wi_id::imageindex, wi_id::popup, wi_id::imagelist, wi_id::menuimagelist,
                 wi_id::enabled, wi_id::click})
    flags.properties[std::size_t(id)] = 1;
  for (int ev : {wi_event::onPopup, wi_event::onClick}) flags.events[std::size_t(ev)] = 1;
}

// Base-class properties are set first, then this level's.
void QwiMenu::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

// A popup receives its child menus directly. An action gets a submenu made when its first child
// asks for one. With neither, null is returned and the child gets no action.
QMenu* QwiMenu::ChildMenu() {
  if (popup_) return popup_;
  if (!item_) return nullptr;
  if (!submenu_) {
    submenu_ = new QMenu;
    item_->setMenu(submenu_);
  }
  return submenu_;
}

// The action's parent is the bar or menu it was created in, which is the widget its position is
// counted in.
QWidget* QwiMenu::Container() const {
  if (!item_) return nullptr;
  return qobject_cast<QWidget*>(item_->parent());
}

// One-based among all the container's actions, separators and hidden entries included. Zero when
// there is no container.
int QwiMenu::Position() const {
  QWidget* c = Container();
  return c ? static_cast<int>(c->actions().indexOf(item_.data())) + 1 : 0;
}

void QwiMenu::ShowCheck() {
  if (!item_) return;
  // An entry is checkable when checked, in a group, or of style 1, so a plain unchecked entry
  // shows no mark area.
  item_->setCheckable(checked_ || group_ != 0 || (style_ & 1));
  item_->setChecked(checked_);
}

void QwiMenu::ClearGroupSiblings() {
  // Group 0 means no group. Only Menu siblings under the same parent with the same group are
  // cleared.
  if (!parent_ || group_ == 0) return;
  for (QwiObj* c : parent_->children()) {
    if (c == this || c->class_id() != qwi_class::Menu) continue;
    auto* m = static_cast<QwiMenu*>(c);
    if (m->group_ == group_ && m->checked_) {
      m->checked_ = false;
      m->ShowCheck();
    }
  }
}

void QwiMenu::OnClickHandler() {
  // The action may have toggled its own mark: the mark is ours to keep.
  if (style_ & 1) {
    checked_ = !checked_;
    if (checked_) ClearGroupSiblings();
  }
  ShowCheck();
  CheckUserEvent(wi_event::onClick);
  // Positions below the top menu are weighted 1, 100, 10000 … from the clicked item upward.
  // Example: item 3 of a submenu that is entry 2 of top entry 4 gives code 3 + 2×100 = 203 and
  // top_number 4.
  std::int32_t code = 0, weight = 1;
  const QwiObj* m = this;
  while (m->parent() && m->parent()->class_id() == qwi_class::Menu) {
    code += static_cast<const QwiMenu*>(m)->Position() * weight;
    weight *= 100;
    m = m->parent();
  }
  const auto* top = static_cast<const QwiMenu*>(m);
  // A popup's top number is 0, since it has no place on a bar.
  const std::int32_t top_number = top->popup_ ? 0 : top->Position();
  // The owner is the top menu's parent: the window, or the System object for a popup.
  if (QwiObj* owner = top->parent()) owner->CheckUserEvent(wi_event::onMenu, top_number, code, 0, 0);
}

void QwiMenu::OnPopupHandler() { CheckUserEvent(wi_event::onPopup); }

void QwiMenu::DiscardImageListPointers(QwiImageList* list) {
  // Entries are redrawn only when Discard reports that the attachment changed.
  if (image_list_.Discard(list)) ShowImages(this);
}

void QwiMenu::ImageListChanged(QwiImageList* list) {
  if (image_list_.get() == list) ShowImages(this);
}

// Redraws every descendant menu, depth first. The owner itself is not redrawn.
void QwiMenu::ShowImages(QwiObj* owner) {
  for (QwiObj* c : owner->children()) {
    if (c->class_id() != qwi_class::Menu) continue;
    auto* m = static_cast<QwiMenu*>(c);
    m->ShowImage();
    ShowImages(m);
  }
}

// Climbs to the top menu. A popup supplies its own list, a window's menu uses the window's menu
// image list, and anything else has no images.
QwiImageList* QwiMenu::ImageSource() const {
  const QwiObj* m = this;
  while (m->parent() && m->parent()->class_id() == qwi_class::Menu) m = m->parent();
  const auto* top = static_cast<const QwiMenu*>(m);
  if (top->popup_) return top->image_list_.get();
  if (auto* window = dynamic_cast<QwiWindow*>(top->parent())) return window->menu_image_list();
  return nullptr;
}

void QwiMenu::ShowImage() {
  if (!item_) return;
  // The image index is one-based: index 3 takes Image(2). An index below 1 clears the icon.
  QwiImageList* list = image_number_ >= 1 ? ImageSource() : nullptr;
  const QPixmap image = list ? list->Image(image_number_ - 1) : QPixmap();
  item_->setIcon(image.isNull() ? QIcon() : QIcon(image));
}

void QwiMenu::ShowPopupAt(const QPoint& at) {
  if (!popup_) return;
  // Where no screen shows it, nobody could close a modal popup: it is shown
  // and left open, and the request returns.
  if (no_screen()) popup_->popup(at);
  else popup_->exec(at);
}

int QwiMenu::GetProperty(int id, void* result, int size) {
  // Reading visible needs no action, since visible_ is stored; setting it below does need one.
  const bool needs_item = id == wi_id::caption || id == wi_id::enabled || id == wi_id::value ||
                          id == wi_id::separator || id == wi_id::order || id == wi_id::group || id == wi_id::shortcut ||
                          id == wi_id::imageindex;
  if (needs_item && !item_) return kDomainError;
  // Image lists and popup belong only to a System-owned popup.
  if ((id == wi_id::menuimagelist || id == wi_id::imagelist || id == wi_id::popup) && !popup_) return kDomainError;
  switch (id) {
    case wi_id::caption: return return_translated_text(result, unicode_to_font_text(caption_).c_str(), size);
    case wi_id::visible: return return_boolean_scalar(result, visible_);
    case wi_id::enabled: return return_boolean_scalar(result, item_->isEnabled());
    case wi_id::value: return return_boolean_scalar(result, checked_);
    // Any caption beginning with '-' reads as a separator, though only "-" alone is drawn as one.
    case wi_id::separator: return return_boolean_scalar(result, caption_.startsWith(QChar(u'-')));
    case wi_id::order: return return_integer_scalar(result, Position());
    case wi_id::group: return return_integer_scalar(result, group_);
    case wi_id::shortcut: {
      const QKeySequence seq = item_->shortcut();
      // With no key, the pair is 0 and the modifier sum stored when only modifiers were given.
      if (seq.isEmpty()) return return_integer_pair(result, 0, keyless_sum_);
      const QKeyCombination k = seq[0];
      // The stored code is returned rather than the toolkit key, so a display-font code reads back
      // as it was set.
      return return_integer_pair(result, shortcut_code_, sum_of(k.keyboardModifiers()));
    }
    case wi_id::style: return return_boolean_scalar(result, style_ & 1);
    case wi_id::imageindex: return return_integer_scalar(result, image_number_);
    case wi_id::menuimagelist:
    case wi_id::imagelist: return qwi_return_text(result, size, image_list_.Name());
    case wi_id::popup:
      // Reading popup shows it at the mouse pointer and returns an empty matrix.
      ShowPopupAt(QCursor::pos());
      return return_empty_matrix(result);
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiMenu::SetProperty(int id, const void* value) {
  const bool needs_item = id == wi_id::caption || id == wi_id::enabled || id == wi_id::value ||
                          id == wi_id::separator || id == wi_id::order || id == wi_id::group || id == wi_id::shortcut ||
                          id == wi_id::imageindex || id == wi_id::visible;
  if (needs_item && !item_) return kDomainError;
  if ((id == wi_id::menuimagelist || id == wi_id::imagelist || id == wi_id::popup) && !popup_) return kDomainError;
  switch (id) {
    case wi_id::caption: {
      char t[kMaxCaption + 1];
      if (!value) return kDomainError;
      if (const int rc = get_translated_text(value, t, kMaxCaption)) return rc;
      SetCaption(font_text_to_unicode(t));
      return 0;
    }
    case wi_id::visible: {
      std::int32_t f;
      // -1, 0 and 1 are accepted, but only 1 means visible. The action is shown only once opened_
      // is set; before that it is left as it is.
      if (!value || get_one_integer(value, &f) || f < -1 || f > 1) return kDomainError;
      visible_ = f == 1;
      if (!visible_) item_->setVisible(false);
      else if (opened_) item_->setVisible(true);
      return 0;
    }
    case wi_id::enabled: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      item_->setEnabled(f);
      return 0;
    }
    case wi_id::value: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      checked_ = f;
      if (checked_) ClearGroupSiblings();
      ShowCheck();
      return 0;
    }
    case wi_id::separator: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      // 0 changes nothing: an entry stops being a separator only when it gets a new caption.
      if (f) SetCaption(QStringLiteral("-"));
      return 0;
    }
    case wi_id::order: {
      bool given;
      int position;
      if (const int rc = qwi_read_order(value, &given, &position)) return rc;
      if (!given) return 0;
      QWidget* c = Container();
      QList<QAction*> actions = c->actions();
      const int count = static_cast<int>(actions.size());
      // Example: with three actions, moving the first to position 5 clamps to 3, so to = 2. The
      // list without the item has 2 entries, so nullptr appends it at the end.
      const int to = std::clamp(position, 1, count) - 1;
      actions.removeAll(item_.data());
      c->removeAction(item_);
      c->insertAction(to < static_cast<int>(actions.size()) ? actions[to] : nullptr, item_);
      return 0;
    }
    case wi_id::group: {
      std::int32_t g;
      // Groups run from 0 to 255, and joining a group while checked unchecks the other members.
      if (!value || get_one_integer(value, &g) || g < 0 || g > 255) return kDomainError;
      group_ = g;
      if (checked_) ClearGroupSiblings();
      ShowCheck();
      return 0;
    }
    case wi_id::shortcut: {
      if (!value) return kDomainError;
      // The sum defaults to 2 (Ctrl). A character 'S' gives Ctrl+S, the pair ('S' 5) gives
      // Shift+Alt+S, and one or two integers give code and sum. An empty vector changes nothing.
      std::int32_t key = 0, sum = 2;
      if (qwi_is_character(value)) {
        if (const int rc = shortcut_key(value, &key)) return rc;
      } else if (qwi_is_nested(value) && qwi_rank(value) == 1 && qwi_item_count(value) == 2) {
        if (const int rc = shortcut_key(qwi_nested_item(value, 0), &key)) return rc;
        if (get_one_integer(qwi_nested_item(value, 1), &sum)) return kDomainError;
      } else {
        std::int32_t v[2];
        int n = 0;
        if (const int rc = get_n_integers(value, v, 2, &n)) return rc;
        if (n == 0) return 0;
        key = v[0];
        if (n == 2) sum = v[1];
      }
      // Modifier bits are stripped from a numeric key. A code of 0 clears the shortcut but keeps
      // the modifier sum for reading back.
      const int code = key & ~static_cast<int>(Qt::KeyboardModifierMask);
      keyless_sum_ = code ? 0 : sum_of(modifiers_of(sum));
      shortcut_code_ = code;
      item_->setShortcut(code ? QKeySequence(QKeyCombination(modifiers_of(sum), static_cast<Qt::Key>(toolkit_key(code))))
                              : QKeySequence());
      return 0;
    }
    case wi_id::style: {
      std::int32_t s;
      // Style 1 makes the entry toggle its own mark on each click.
      if (!value || get_one_integer(value, &s) || (s != 0 && s != 1)) return kDomainError;
      style_ = s;
      ShowCheck();
      return 0;
    }
    case wi_id::imageindex: {
      std::int32_t n;
      if (!value || get_one_integer(value, &n)) return kDomainError;
      image_number_ = n;
      ShowImage();
      return 0;
    }
    case wi_id::menuimagelist:
    case wi_id::imagelist: {
      // Both names share one attachment, and every descendant is redrawn because they draw from
      // it.
      if (const int rc = image_list_.Attach(value, kMaxImageListName)) return rc;
      ShowImages(this);
      return 0;
    }
    case wi_id::popup: {
      double v[2];
      if (const int rc = qwi_exact_floats(value, v, 2)) return rc;
      double h, vert;
      GetObjectScale(&h, &vert, true);
      // The pair is (y x) in the object's units, scaled to pixels. NaN fails the comparison below,
      // so it is a domain error like any value of 1e9 or more.
      const double y = v[0] * vert, x = v[1] * h;
      if (!(std::fabs(y) < 1e9 && std::fabs(x) < 1e9)) return kDomainError;
      ShowPopupAt(QPoint(static_cast<int>(x), static_cast<int>(y)));
      return 0;
    }
    default: return QwiObj::SetProperty(id, value);
  }
}

}  // namespace zema
