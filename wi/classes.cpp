/*
 * Turns a ⎕WI class id into a new object of the matching Qwi class, and registers that builder for
 * each id it knows. make_visual is the single builder for every id: it switches on the id to pick
 * the class and gives each new object the task, its name and its parent. kBuiltClasses holds the
 * same 48 ids as the switch's cases. register_qwi_visual_classes ties each of them to make_visual
 * through QwiObj::RegisterClass, and qwi_built_classes hands out the same list read-only. The
 * console driver calls the registration before it makes the task's QwiSystem.
 */
#include "wi/classes.h"

#include "wi/qwi_bevel.h"
#include "wi/qwi_browser.h"
#include "wi/qwi_button.h"
#include "wi/qwi_chart.h"
#include "wi/qwi_check.h"
#include "wi/qwi_combo.h"
#include "wi/qwi_dialogs.h"
#include "wi/qwi_edit.h"
#include "wi/qwi_frame.h"
#include "wi/qwi_grid.h"
#include "wi/qwi_http.h"
#include "wi/qwi_icon.h"
#include "wi/qwi_image.h"
#include "wi/qwi_imagelist.h"
#include "wi/qwi_label.h"
#include "wi/qwi_list.h"
#include "wi/qwi_mail.h"
#include "wi/qwi_menu.h"
#include "wi/qwi_movie.h"
#include "wi/qwi_obj.h"
#include "wi/qwi_picture.h"
#include "wi/qwi_printer.h"
#include "wi/qwi_progress.h"
#include "wi/qwi_richedit.h"
#include "wi/qwi_selector.h"
#include "wi/qwi_shapes.h"
#include "wi/qwi_socket.h"
#include "wi/qwi_timer.h"
#include "wi/qwi_toolbutton.h"
#include "wi/qwi_trackbar.h"
#include "wi/qwi_tree.h"
#include "wi/qwi_window.h"

namespace zema {

namespace {

// The id alone chooses the class; task, name and parent pass unchanged to its constructor. The new
// object goes back as a plain pointer, and nothing here keeps hold of it.
QwiObj* make_visual(APLTask* task, std::string_view name, QwiObj* parent, int class_id) {
  switch (class_id) {
    // Window builds exactly QwiWindow, not a derived class. qwi_application_windows compares
    // typeid against QwiWindow to tell these objects from Dialog and Document, whose cases below
    // build their own classes. Building a derived class here would drop these forms from the
    // shell's window lists.
    case qwi_class::Window: return new QwiWindow(task, name, parent);
    case qwi_class::Document: return new QwiDocument(task, name, parent);
    case qwi_class::Edit: return new QwiEdit(task, name, parent);
    case qwi_class::Dialog: return new QwiDialog(task, name, parent);
    case qwi_class::Button: return new QwiButton(task, name, parent);
    case qwi_class::Check: return new QwiCheckBox(task, name, parent);
    case qwi_class::Radio: return new QwiRadioButton(task, name, parent);
    case qwi_class::Label: return new QwiLabel(task, name, parent);
    case qwi_class::Bevel: return new QwiBevel(task, name, parent);
    case qwi_class::Splitter: return new QwiSplitter(task, name, parent);
    case qwi_class::Icon: return new QwiIcon(task, name, parent);
    case qwi_class::Timer: return new QwiTimer(task, name, parent);
    case qwi_class::List: return new QwiListBox(task, name, parent);
    case qwi_class::Combo: return new QwiCombo(task, name, parent);
    case qwi_class::Progress: return new QwiProgressBar(task, name, parent);
    case qwi_class::Scroll: return new QwiScrollBar(task, name, parent);
    case qwi_class::Menu: return new QwiMenu(task, name, parent);
    case qwi_class::Frame: return new QwiFrame(task, name, parent);
    case qwi_class::Selector: return new QwiSelector(task, name, parent);
    case qwi_class::Page: return new QwiPage(task, name, parent);
    case qwi_class::Line: return new QwiLine(task, name, parent);
    case qwi_class::Rectangle: return new QwiRectangle(task, name, parent);
    case qwi_class::RoundRect: return new QwiRoundRect(task, name, parent);
    case qwi_class::Arc: return new QwiArc(task, name, parent);
    case qwi_class::Picture: return new QwiPicture(task, name, parent);
    case qwi_class::MsgBox: return new QwiMsgBox(task, name, parent);
    case qwi_class::OpenFile: return new QwiDlgOpen(task, name, parent);
    case qwi_class::SaveFile: return new QwiDlgSave(task, name, parent);
    case qwi_class::ChooseDir: return new QwiDlgDirectory(task, name, parent);
    case qwi_class::ChooseColour: return new QwiDlgColour(task, name, parent);
    case qwi_class::ChooseFont: return new QwiDlgFont(task, name, parent);
    case qwi_class::Printer: return new QwiPrinter(task, name, parent);
    case qwi_class::Image: return new QwiImage(task, name, parent);
    case qwi_class::Trackbar: return new QwiTrackBar(task, name, parent);
    case qwi_class::Spinner: return new QwiSpinner(task, name, parent);
    case qwi_class::ToolButton: return new QwiToolButton(task, name, parent);
    case qwi_class::Movie: return new QwiMovie(task, name, parent);
    case qwi_class::Imagelist: return new QwiImageList(task, name, parent);
    case qwi_class::Tree: return new QwiTreeView(task, name, parent);
    case qwi_class::Grid: return new QwiGrid(task, name, parent);
    case qwi_class::RichEdit: return new QwiRichEdit(task, name, parent);
    case qwi_class::Socket: return new QwiSocket(task, name, parent);
    case qwi_class::HTTPClient: return new QwiHTTPClient(task, name, parent);
    case qwi_class::Getmail: return new QwiGetMail(task, name, parent);
    case qwi_class::Sendmail: return new QwiSendMail(task, name, parent);
    case qwi_class::Chart: return new QwiChart(task, name, parent);
    case qwi_class::Series: return new QwiSeries(task, name, parent);
    case qwi_class::Browser: return new QwiBrowser(task, name, parent);
    // An id without a case gives null. Every id in kBuiltClasses has a case, so a registered id
    // always reaches one. A new class needs both a case here and an entry in the list. Without the
    // entry it is never registered; without the case it is registered but builds null.
    default: return nullptr;
  }
}

// Every class id make_visual builds.
constexpr int kBuiltClasses[] = {
    qwi_class::Window, qwi_class::Dialog, qwi_class::Document, qwi_class::Button, qwi_class::Timer,
    qwi_class::Check,  qwi_class::Radio,  qwi_class::Label,    qwi_class::Bevel,  qwi_class::Splitter,
    qwi_class::Icon,   qwi_class::Edit,
    qwi_class::List,   qwi_class::Combo,  qwi_class::Progress, qwi_class::Scroll,
    qwi_class::Menu,   qwi_class::Frame,  qwi_class::Selector, qwi_class::Page,
    qwi_class::Line,   qwi_class::Rectangle, qwi_class::RoundRect, qwi_class::Arc,
    qwi_class::Picture,
    qwi_class::MsgBox, qwi_class::OpenFile, qwi_class::SaveFile, qwi_class::ChooseDir,
    qwi_class::ChooseColour, qwi_class::ChooseFont,
    qwi_class::Printer,
    qwi_class::Image,
    qwi_class::Trackbar, qwi_class::Spinner, qwi_class::ToolButton,
    qwi_class::Movie,
    qwi_class::Imagelist,
    qwi_class::Tree,
    qwi_class::Grid,
    qwi_class::RichEdit,
    qwi_class::Socket, qwi_class::HTTPClient, qwi_class::Getmail, qwi_class::Sendmail,
    qwi_class::Chart, qwi_class::Series,
    qwi_class::Browser,
};

}  // namespace

// Walks kBuiltClasses rather than the switch, so the ids registered are exactly those listed
// there, each mapped to the same make_visual.
void register_qwi_visual_classes() {
  for (int id : kBuiltClasses) QwiObj::RegisterClass(id, make_visual);
}

// The array converts to a span of its 48 ids in the list's order, which differs from the switch's
// order. The array has static storage, so the span stays valid for the whole run.
std::span<const int> qwi_built_classes() { return kBuiltClasses; }

}  // namespace zema
