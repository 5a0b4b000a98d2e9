/*
 * Maps the Selector and Page ⎕WI objects onto a QTabWidget and its pages. A Selector owns the tab
 * widget and an image list. The widget's currentChanged signal drives OnPageChanged, which records
 * the shown page, raises the Selector's onChange, then each Page's onHide and onShow. A Page whose
 * parent's control is a QTabWidget becomes a tab, and reads and writes its caption, order, icon
 * and visibility through its index there; under any other parent it is a plain widget left to
 * QwiVisctrl. ShowTabImages makes every Page refresh its icon whenever the shared list is
 * attached, changed or discarded.
 */
#include "wi/qwi_selector.h"

#include <QIcon>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// Longest caption read; the buffer adds one byte for the terminator.
constexpr int kSelectorMaxCaption = 255;

}  // namespace

// ---- Selector ----

QwiSelector::QwiSelector(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Selector;
  auto* t = new QTabWidget(HolderFor(parent));
  ShowBuilt(t);
  font_ = t->font();
  SetControl(t);
  WatchControl();
  // Using the widget as the context object ends the connection when the widget is destroyed.
  QObject::connect(t, &QTabWidget::currentChanged, t, [this](int index) { OnPageChanged(index); });
}

void QwiSelector::OnPageChanged(int index) {
  QTabWidget* t = tabs();
  QWidget* left = shown_page_;
  // shown_page_ is updated even while closed, so the next change compares against the right page.
  shown_page_ = t ? t->widget(index) : nullptr;
  // A closed Selector (one being deleted among them) reports nothing.
  if (!opened_) return;
  if (hooked(wi_event::onChange)) OnChangeHandler();
  // Only pointers are compared: the page left may be going away, and a
  // page being deleted is no longer among the children.
  for (QwiObj* c : children_) {
    auto* page = dynamic_cast<QwiPage*>(c);
    if (!page || !c->control()) continue;
    if (c->control() == left && left != shown_page_) page->OnHideHandler();
  }
  for (QwiObj* c : children_) {
    auto* page = dynamic_cast<QwiPage*>(c);
    if (page && c->control() && c->control() == shown_page_ && left != shown_page_) page->OnShowHandler();
  }
}

QTabWidget* QwiSelector::tabs() const { return qobject_cast<QTabWidget*>(control_); }

void QwiSelector::DiscardImageListPointers(QwiImageList* list) {
  // The images are redrawn only when Discard reports that the list was the attached one.
  if (image_list_.Discard(list)) ShowTabImages();
}

void QwiSelector::ImageListChanged(QwiImageList* list) {
  if (image_list_.get() == list) ShowTabImages();
}

void QwiSelector::ShowTabImages() {
  // The images are shown at the list's own size.
  QTabWidget* t = tabs();
  // The icon size is set before the pages set their icons.
  if (t && image_list_.get()) t->setIconSize(image_list_.get()->ImageSize());
  for (QwiObj* c : children_)
    if (auto* page = dynamic_cast<QwiPage*>(c)) page->ShowTabImage();
}

void QwiSelector::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::style, wi_id::value, wi_id::imagelist, wi_id::tabrows, wi_id::font})
    flags.properties[std::size_t(id)] = 1;
  flags.events[wi_event::onChange] = 1;
}

void QwiSelector::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiSelector::HookCallback(int event) {
  if (event != wi_event::onChange) return QwiVisctrl::HookCallback(event);
  Hook(wi_event::onChange);
}

int QwiSelector::GetProperty(int id, void* result, int size) {
  QTabWidget* t = tabs();
  switch (id) {
    case wi_id::style: return return_integer_scalar(result, style_);
    case wi_id::value: {
      // The toolkit keeps its current index on a tab it has hidden when no
      // other is visible: then no page is shown.
      const int i = t ? t->currentIndex() : -1;
      // A hidden current tab reads as 0; otherwise the answer is 1-origin, so index 2 gives 3.
      return return_integer_scalar(result, i >= 0 && t->isTabVisible(i) ? i + 1 : 0);
    }
    // tabrows is listed as valid but refused for both reading and writing.
    case wi_id::tabrows: return kDomainError;
    case wi_id::imagelist: return qwi_return_text(result, size, image_list_.Name());
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiSelector::SetProperty(int id, const void* value) {
  QTabWidget* t = tabs();
  switch (id) {
    case wi_id::style: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      // Only bits 1, 8 and 16 are kept. Bit 1 sets document mode and bit 16 stops the tabs from
      // expanding, so 17 does both; bit 8 is stored but not applied.
      style_ = v & (1 | 8 | 16);
      if (t) {
        t->setDocumentMode(style_ & 1);
        t->tabBar()->setExpanding(!(style_ & 16));
      }
      return 0;
    }
    case wi_id::value: {
      std::int32_t n;
      if (!value || get_one_integer(value, &n)) return kDomainError;
      // n is 1-origin and must name an existing tab.
      if (!t || n < 1 || n > t->count()) return kDomainError;
      t->setCurrentIndex(n - 1);
      return 0;
    }
    case wi_id::tabrows: return kDomainError;
    case wi_id::imagelist: {
      if (const int rc = image_list_.Attach(value, 359)) return rc;
      ShowTabImages();
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

// ---- Page ----

QwiPage::QwiPage(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Page;
  // The Page becomes a tab only when the parent's control is a QTabWidget.
  QTabWidget* t = parent ? qobject_cast<QTabWidget*>(parent->control()) : nullptr;
  QWidget* page = nullptr;
  if (t) {
    // The page control shows and hides the page; the Page shows and hides
    // its tab.
    show_when_opened_ = false;
    page = new QWidget(t);
    t->addTab(page, qwi_initial_caption(name));
  } else {
    // Under a Frame, another Page or a window the Page is a plain area on
    // its parent's control, shown and hidden as any control is.
    page = new QWidget(HolderFor(parent));
    ShowBuilt(page);
  }
  font_ = page->font();
  SetControl(page);
  WatchControl();
}

QTabWidget* QwiPage::Tabs() const { return parent_ ? qobject_cast<QTabWidget*>(parent_->control()) : nullptr; }

// Returns -1 outside a tab widget, or when the page is not among the widget's tabs.
int QwiPage::Index() const {
  QTabWidget* t = Tabs();
  QWidget* w = widget();
  return t && w ? t->indexOf(w) : -1;
}

void QwiPage::ShowTabImage() {
  QTabWidget* t = Tabs();
  const int index = Index();
  if (!t || index < 0) return;
  auto* selector = dynamic_cast<QwiSelector*>(parent_);
  // The image number is 1-origin; 0 or less, no Selector, or a missing image gives an empty icon.
  QwiImageList* list = selector && image_number_ >= 1 ? selector->image_list() : nullptr;
  const QPixmap image = list ? list->Image(image_number_ - 1) : QPixmap();
  t->setTabIcon(index, image.isNull() ? QIcon() : QIcon(image));
}

void QwiPage::ShowTab(bool show) {
  // A no-op for a Page that is not a tab.
  if (QTabWidget* t = Tabs(); t && Index() >= 0) t->setTabVisible(Index(), show);
}

void QwiPage::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::order, wi_id::font, wi_id::imageindex}) flags.properties[std::size_t(id)] = 1;
}

void QwiPage::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiPage::HookCallback(int event) {
  if (event != wi_event::onShow && event != wi_event::onHide) return QwiVisctrl::HookCallback(event);
  Hook(event);
}

void QwiPage::OnShowHandler() {
  // Events are raised only once the Page is opened and the event is connected; the same holds for
  // onHide.
  if (opened_ && hooked(wi_event::onShow)) CheckUserEvent(wi_event::onShow);
}

void QwiPage::OnHideHandler() {
  if (opened_ && hooked(wi_event::onHide)) CheckUserEvent(wi_event::onHide);
}

int QwiPage::GetProperty(int id, void* result, int size) {
  QTabWidget* t = Tabs();
  const int index = Index();
  switch (id) {
    case wi_id::caption: {
      // A Page that is not a tab reads an empty caption.
      const QString label = t && index >= 0 ? t->tabText(index) : QString();
      return return_translated_text(result, unicode_to_font_text(label).c_str(), size);
    }
    // 1-origin position; a Page that is not a tab reads 0.
    case wi_id::order: return return_integer_scalar(result, index + 1);
    case wi_id::imageindex: return return_integer_scalar(result, image_number_);
    case wi_id::hide:
      if (!t) return QwiVisctrl::GetProperty(id, result, size);
      // Hide as a method always records the Page as invisible, but changes the tab only once the
      // Page is opened.
      visible_ = false;
      if (opened_) ShowTab(false);
      mark_set(6);
      return return_empty_matrix(result);
    case wi_id::show:
      if (!t) return QwiVisctrl::GetProperty(id, result, size);
      visible_ = true;
      if (opened_) ShowTab(true);
      return return_empty_matrix(result);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiPage::SetProperty(int id, const void* value) {
  QTabWidget* t = Tabs();
  const int index = Index();
  switch (id) {
    case wi_id::caption: {
      char text[kSelectorMaxCaption + 1];
      if (!value) return kDomainError;
      if (const int rc = get_translated_text(value, text, kSelectorMaxCaption)) return rc;
      // The caption is still read and checked when the Page is not a tab, but it is not stored.
      if (t && index >= 0) t->setTabText(index, font_text_to_unicode(text));
      return 0;
    }
    case wi_id::order: {
      bool given;
      int position;
      if (const int rc = qwi_read_order(value, &given, &position)) return rc;
      // An order value that gives no position changes nothing.
      if (!given) return 0;
      if (!t || index < 0) return 0;
      // Out-of-range positions are clamped: position 9 among four tabs moves the tab to the last
      // place.
      const int to = std::clamp(position, 1, t->count()) - 1;
      t->tabBar()->moveTab(index, to);
      return 0;
    }
    case wi_id::imageindex: {
      std::int32_t n;
      if (!value || get_one_integer(value, &n)) return kDomainError;
      // Stored without a range check; ShowTabImage treats numbers below 1 as no icon.
      image_number_ = n;
      ShowTabImage();
      return 0;
    }
    case wi_id::visible: {
      if (!t) return QwiVisctrl::SetProperty(id, value);
      std::int32_t f;
      // Accepts ¯1, 0 or 1, and only 1 means visible. Hiding takes effect at once; showing waits
      // until the Page is opened.
      if (!value || get_one_integer(value, &f) || f < -1 || f > 1) return kDomainError;
      visible_ = f == 1;
      if (!visible_) ShowTab(false);
      else if (opened_) ShowTab(true);
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
