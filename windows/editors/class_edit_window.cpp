/*
 * Runs the class editor: a tree of a class's members beside the general editor's text body and
 * value panel, plus a mode for editing one instance's properties. read_class_members decodes the
 * task's six-column nested member matrix into rows. OutputClassDetails prints the class summary
 * from those rows, and PopulateTree files the same rows under lazily made group nodes. Choosing a
 * node goes through TreeViewObjectsChange, which asks QueryLeaveMember about unsaved changes
 * first. It then shows the summary, opens the member through the inherited editor, or shows an
 * external method's description. refill_guard is shared state that makes selection handlers do
 * nothing while the tree is rebuilt. Refresh reacts to task messages by reloading when the class's
 * fix time changes, or closing when the class is gone.
 */
#include "windows/editors/class_edit_window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/utilities.h"
#include "host/values.h"
#include "platform/busy_cover.h"
#include "platform/executable_dates.h"
#include "platform/message_box.h"
#include "windows/editors/class_dialogs.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"

namespace zema {

namespace {

// Cap on class and member names, applied wherever a name is cut with substr.
constexpr std::size_t kClassNameMax = 100;
// Workspace-state bits; Idle reports busy while any of them is set.
constexpr int kBusyBits = 0x6004;
constexpr std::int32_t kBlack = 0;
constexpr std::int32_t kGrey = 0x00808080;

// Shows `text` (display-font characters: it may hold workspace names).
void class_error_box(const std::string& text) { ShowMessageBox(font_text_to_utf8(text), "ZEMA Error", 16); }

// Maps each display-font byte through fontin one for one, so the result has the same length;
// symbol lookups and name checks use this internal form.
std::string class_internal_of(const std::string& display) {
  std::string s(display.size(), '\0');
  for (std::size_t i = 0; i < display.size(); ++i) s[i] = static_cast<char>(fontin(static_cast<std::uint8_t>(display[i])));
  return s;
}

QString shown(const std::string& display) { return font_text_to_unicode(display); }
// Converts Qt text back to display-font bytes, the form stored in edited_class and compared with
// member names.
std::string display_of(const QString& s) { return unicode_to_font_text(s); }

// The comment symbol in display-font code.
char lamp_char() {
  // The glyph goes to internal form and then out to display font; if the conversion yields
  // nothing, the answer is '\0'.
  const std::string internal = utf8_to_internal("⍝");
  return internal.empty() ? '\0' : static_cast<char>(fontout(static_cast<std::uint8_t>(internal[0])));
}

// A class's header text: up to its first carriage return, ";" or "{".
std::string header_of(APLTask* task, const std::string& class_name) {
  std::string text;
  FixTime time;
  // GetObject's result is not checked: on failure the text stays empty and so does the header.
  task->GetObject(class_name, false, &text, &time);
  // '\n' ends the header too; for example "Point;x{" gives "Point". When nothing matches, the
  // whole text is kept, cut to 1999 characters.
  const std::size_t end = text.find_first_of("\r\n;{");
  text = text.substr(0, std::min<std::size_t>(end, 1999));
  return text;
}

// Item `i` of the nested image `image` (`size` bytes) as an image lying
// whole within it, or null.
const std::uint8_t* item_image(const std::uint8_t* image, std::size_t size, std::uint64_t i) {
  const ArrayImage v(image);
  // Item offsets are 4-byte entries at data(); entry i ends at data_offset + 4(i+1), so with
  // data_offset 16 and i 5 the image must hold at least 40 bytes.
  if (v.data_offset() + 4 * (i + 1) > size) return nullptr;
  std::uint32_t at;
  std::memcpy(&at, v.data() + 4 * i, 4);
  // The offset is counted from the image's start; it must point past the header and leave room for
  // the item's own header.
  if (at < kArrayShapeOffset || std::uint64_t(at) + kArrayShapeOffset > size) return nullptr;
  const std::uint8_t* item = image + at;
  const ArrayImage it(item);
  std::uint32_t item_size;
  // The item's total size is bytes 4 to 7 of its header; memcpy reads them whatever their
  // alignment.
  std::memcpy(&item_size, item + 4, 4);
  // Rank above 2, a size running past the image, or a header longer than the item all reject the
  // item.
  if (it.rank() > 2 || item_size > size - at || it.data_offset() > item_size) return nullptr;
  const std::uint64_t n = it.count();
  std::uint64_t bytes;
  // Payload size by type: booleans pack 32 to a 4-byte word, so 33 of them need 8 bytes. Integers
  // take 4 bytes, floats 8 and characters 1. Other types, nested ones included, are rejected.
  switch (it.type()) {
    case kImageBool: bytes = (n + 31) / 32 * 4; break;
    case kImageInt: bytes = 4 * n; break;
    case kImageFloat: bytes = 8 * n; break;
    case kImageChar: bytes = n; break;
    default: return nullptr;
  }
  // The payload must fit between the item's header and its stated size.
  return bytes > item_size - it.data_offset() ? nullptr : item;
}

// A text item (a character scalar or vector) as display-font characters,
// at most `max` of them; anything else is empty.
std::string item_text(const std::uint8_t* item, std::size_t max) {
  if (!item) return {};
  const ArrayImage it(item);
  // Only character scalars and vectors give text; a matrix or a number gives an empty string.
  if (it.type() != kImageChar || it.rank() > 1) return {};
  const std::size_t n = std::min<std::uint64_t>(it.count(), max);
  std::string text(n, '\0');
  // Each byte goes out through fontout, so the text is in display font like every other name here.
  for (std::size_t k = 0; k < n; ++k) text[k] = static_cast<char>(fontout(it.data()[k]));
  return text;
}

// A number item as an integer; 0 when it is none.
int item_number(const std::uint8_t* item) {
  std::int32_t n = 0;
  // A missing item, or one get_one_integer refuses, reads as 0, so an unreadable attribute looks
  // like "no bits set".
  if (!item || get_one_integer(item, &n) != 0) return 0;
  return n;
}

}  // namespace

// Answers false for no task or symbol, for a list shorter than its header, or for one that is not
// rank 2 or not nested. rows is always emptied first, so a failure leaves no rows.
bool read_class_members(APLTask* task, SymbolEntry class_symbol, std::vector<ClassMemberRow>* rows) {
  rows->clear();
  if (!task || !class_symbol) return false;
  const std::vector<std::uint8_t> list = task->GetClassMemberList(class_symbol);
  if (list.size() < kArrayShapeOffset) return false;
  const ArrayImage matrix(list.data());
  if (matrix.rank() != 2 || list.size() < matrix.data_offset()) return false;
  const std::uint32_t count = matrix.length(0);
  // A matrix without exactly six columns, or with no rows, counts as success with no rows.
  if (matrix.length(1) != 6 || count == 0) return true;
  if (matrix.type() != kImageNested) return false;
  for (std::uint32_t r = 0; r < count; ++r) {
    // Items are stored row-major, so row r column c is item 6r + c; for example row 2 column 4 is
    // item 16.
    const auto item = [&](int column) { return item_image(list.data(), list.size(), std::uint64_t(r) * 6 + column); };
    ClassMemberRow row;
    // Columns: name, defining class, kind, attributes, access, description.
    row.name = item_text(item(0), kClassNameMax);
    row.defining_class = item_text(item(1), kClassNameMax);
    row.kind = item_number(item(2));
    row.attributes = item_number(item(3));
    row.access = item_number(item(4));
    row.description = item_text(item(5), 1999);
    // Only kind 3 is looked up by its full "Class.member" name. named records that the lookup
    // succeeded, and external is set only for named rows whose flags have bit 0x20.
    if (row.kind == 3) {
      FullNameInformation info;
      row.named = task->GetFullNameInformation(row.defining_class + "." + row.name, &info) == 0;
      row.external = row.named && (info.flags & 0x20) != 0;
    }
    rows->push_back(std::move(row));
  }
  return true;
}

void OutputClassDetails(TAPLShellText* target, SymbolEntry class_symbol, const std::string& class_name) {
  APLTask* task = target->Task();
  // Without a symbol or task, or with no source text, the text body is hidden instead of left
  // stale.
  if (!class_symbol || !task) {
    target->Contents->hide();
    return;
  }
  std::string text;
  FixTime time;
  // The fix time read here dates the footer; header_of fetches the source a second time for the
  // header.
  task->GetObject(class_name, false, &text, &time);
  if (text.empty()) {
    target->Contents->hide();
    return;
  }
  // Colours are read on every call, so a preference change shows when AcceptMsg redraws the
  // summary.
  const std::int32_t class_colour = pref_number("syntax_class_color");
  const std::int32_t method_colour = pref_number("syntax_method_color");
  const std::int32_t property_colour = pref_number("syntax_property_color");
  const std::int32_t comment_colour = pref_number("syntax_comment_color");
  const std::int32_t kind_colour = pref_number("session_system_message_color");
  auto out = [target](const std::string& s, std::int32_t colour) { target->OutputText(s.c_str(), colour); };
  out("Class ", kBlack);
  out(header_of(task, class_name), class_colour);

  std::vector<ClassMemberRow> rows;
  read_class_members(task, class_symbol, &rows);
  std::size_t width = 0;
  // Names are padded to the longest one so the kind column lines up; with "x" and "radius", "x"
  // gets five blanks.
  for (const ClassMemberRow& r : rows) width = std::max(width, r.name.size());
  struct Pass {
    const char* own;
    const char* inherited;
  };
  const Pass passes[3] = {{"Constructor in ", "Constructor inherited from "},
                          {"Methods in ", "Methods inherited from "},
                          {"Properties in ", "Properties inherited from "}};
  // Pass 0 takes kind 10, pass 1 kinds 3 and 4, and pass 2 kind 2; rows of any other kind are
  // never printed.
  for (int pass = 0; pass < 3; ++pass) {
    std::string remembered;
    for (const ClassMemberRow& r : rows) {
      const bool in_pass = pass == 0 ? r.kind == 10 : pass == 1 ? (r.kind == 3 || r.kind == 4) : r.kind == 2;
      if (!in_pass) continue;
      // A heading is written whenever the defining class differs from the previous row's in this
      // pass, so a class listed in two separate runs gets two headings.
      if (r.defining_class != remembered) {
        remembered = r.defining_class;
        // Rows defined by the edited class itself get the "in" heading; all others get "inherited
        // from".
        out(std::string("\r\n\r\n") + (r.defining_class == class_name ? passes[pass].own : passes[pass].inherited),
            kBlack);
        out(r.defining_class, class_colour);
        out(":", kBlack);
      }
      out("\r\n  ", kBlack);
      std::string padded = r.name;
      padded.resize(width, ' ');
      out(padded, r.kind == 2 ? property_colour : method_colour);
      std::string kind;
      bool description = true;
      if (r.kind == 2) {
        // Attribute bit 2 picks Class over Instance, and access 1 picks R/O; for example
        // attributes 3 with access 1 prints " R/O Class    " and then "Private ".
        const bool wide = (r.attributes & 2) != 0;
        kind = r.access == 1 ? (wide ? " R/O Class    " : " R/O Instance ") : (wide ? " R/W Class    " : " R/W Instance ");
      } else if (r.kind == 3) {
        // External methods show no description column.
        kind = r.external ? " External     " : " Function     ";
        description = !r.external;
      } else if (r.kind == 4) {
        kind = " Operator     ";
      } else {
        kind = " Constructor  ";
      }
      // Attribute bit 1 marks the member Private; without it the member is Public.
      out(kind + ((r.attributes & 1) ? "Private " : "Public  "), kind_colour);
      if (description && !r.description.empty()) out(r.description, comment_colour);
    }
  }
  // A date the task gives out of range is not shown.
  if (time.year != 0 && time.month >= 1 && time.month <= 12 && time.day >= 1 && time.day <= 31) {
    DateTimeRecord when{};
    when.year = static_cast<std::uint16_t>(time.year);
    when.month = static_cast<std::uint16_t>(time.month);
    when.day = static_cast<std::uint16_t>(time.day);
    when.hour = static_cast<std::uint16_t>(time.hour);
    when.minute = static_cast<std::uint16_t>(time.minute);
    when.second = static_cast<std::uint16_t>(time.second);
    // An empty local date drops the whole footer; the clock is added only when it too is
    // non-empty.
    const std::string date = get_local_date_string(when);
    if (!date.empty()) {
      out("\r\n\r\nClass last modified " + date, kGrey);
      const std::string clock = get_local_time_string(when);
      if (!clock.empty()) out(" " + clock, kGrey);
    }
  }
  out("\r\n", kBlack);
  // After writing, the caret and view return to the first line.
  target->Contents->SetInsertionPoint(0, false);
  target->Contents->ScrollImageTo(0, 0, false);
  target->Contents->AdjustScrollBars();
}

// ---------------------------------------------------------------- the window

TAPLClassOrGeneralEditWin::TAPLClassOrGeneralEditWin(QWidget* owner) : TAPLGeneralEditWin(owner) {
  resize(719, 431);
  // The window's titles come from Retitle and SetWindowTitle here; ShowSelectedMember also holds
  // owns_title false across the inherited open.
  owns_title = false;
  // The tree left of a splitter; the text body and the value panel right.
  auto* column = static_cast<QVBoxLayout*>(centralWidget()->layout());
  PanelTreeEdit = new QWidget(centralWidget());
  PanelTreeEdit->setToolTip(QStringLiteral("Click on name to edit, or right-click here for new"));
  auto* panel_layout = new QHBoxLayout(PanelTreeEdit);
  panel_layout->setContentsMargins(0, 0, 0, 0);
  TreeEditSplitter = new QSplitter(Qt::Horizontal, PanelTreeEdit);
  panel_layout->addWidget(TreeEditSplitter);
  TreeViewObjects = new QTreeWidget(TreeEditSplitter);
  TreeViewObjects->setHeaderHidden(true);
  TreeViewObjects->setIndentation(19);
  TreeViewObjects->setFont(apl_dialog_font());
  TreeViewObjects->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* right = new QWidget(TreeEditSplitter);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->setSpacing(0);
  int at = -1;
  // Walking backwards keeps lower indices valid as items are taken out. Inserting each at index 0
  // of the right column keeps their original top-to-bottom order. at ends as the lowest index
  // taken.
  for (int i = column->count() - 1; i >= 0; --i) {
    QLayoutItem* item = column->itemAt(i);
    const bool body = item->layout() && item->layout()->indexOf(Contents) >= 0;
    if (body || item->widget() == PanelVarEdit) {
      at = i;
      column->takeAt(i);
      if (body) {
        QLayout* row = item->layout();
        // The row layout is detached from its old parent before it joins the right column's
        // layout.
        row->setParent(nullptr);
        right_layout->insertLayout(0, row, 1);
      } else {
        right_layout->insertWidget(0, PanelVarEdit, 1);
        // Only the layout item that wrapped PanelVarEdit is deleted; the widget itself now lives
        // in right_layout.
        delete item;
      }
    }
  }
  // The value panel heads the body (ShowTextBody keeps that order).
  column->insertWidget(std::max(at, 0), PanelTreeEdit, 1);
  TreeEditSplitter->setStretchFactor(0, 0);
  TreeEditSplitter->setStretchFactor(1, 1);
  // The tree starts 105 pixels wide; the stretch factors let only the right side grow when the
  // window is resized.
  TreeEditSplitter->setSizes({105, 600});
  // Switching the current node is what loads a member, a summary or an external method.
  QObject::connect(TreeViewObjects, &QTreeWidget::currentItemChanged, this,
                   [this](QTreeWidgetItem* node, QTreeWidgetItem*) { TreeViewObjectsChange(node); });
  // A node unselected (Ctrl+click) leaves no node chosen.
  QObject::connect(TreeViewObjects, &QTreeWidget::itemSelectionChanged, this, [this] {
    // The check for a non-empty tree keeps a cleared tree from being taken as a deselection.
    if (TreeViewObjects->selectedItems().isEmpty() && TreeViewObjects->topLevelItemCount() > 0)
      TreeViewObjectsChange(nullptr);
  });

  // The tree's popup.
  ClassPopupMenu = new QMenu(this);
  PopNewConstructorItem = ClassPopupMenu->addAction(QStringLiteral("New &Constuctor"));
  PopNewMethodItem = ClassPopupMenu->addAction(QStringLiteral("New &Method..."));
  PopNewPropertyItem = ClassPopupMenu->addAction(QStringLiteral("New &Property..."));
  QObject::connect(PopNewConstructorItem, &QAction::triggered, this, [this] { NewConstructorItemClick(); });
  QObject::connect(PopNewMethodItem, &QAction::triggered, this, [this] { NewMethodItemClick(); });
  QObject::connect(PopNewPropertyItem, &QAction::triggered, this, [this] { NewPropertyItemClick(); });
  // The popup's enabled states are worked out each time it opens.
  QObject::connect(ClassPopupMenu, &QMenu::aboutToShow, this, [this] { ClassPopupMenuPopup(); });
  // The click point is mapped to global coordinates so the popup opens under the pointer.
  QObject::connect(TreeViewObjects, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& at_point) { ClassPopupMenu->popup(TreeViewObjects->mapToGlobal(at_point)); });

  // The File menu's class commands, before the fix command.
  QAction* before = EditFixItem;
  NewMemberItem = new QMenu(QStringLiteral("&New"), FileMenu);
  NewConstructorItem = NewMemberItem->addAction(QStringLiteral("&Constructor"));
  NewMethodItem = NewMemberItem->addAction(QStringLiteral("&Method..."));
  NewMethodItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  NewPropertyItem = NewMemberItem->addAction(QStringLiteral("&Property..."));
  FileMenu->insertMenu(before, NewMemberItem);
  ReparentItem = new QAction(QStringLiteral("&Reparent Class..."), FileMenu);
  FileMenu->insertAction(before, ReparentItem);
  ClassSepLine = FileMenu->insertSeparator(before);
  EditFixItem->setText(QStringLiteral("&Save (fix) in Class"));
  EraseItem = new QAction(QStringLiteral("&Erase from Class..."), FileMenu);
  Print2Item = new QMenu(QStringLiteral("&Print"), FileMenu);
  PrintWindow2Item = Print2Item->addAction(QStringLiteral("Print &Window..."));
  PrintClassItem = Print2Item->addAction(QStringLiteral("Print &Class..."));
  const QList<QAction*> actions = FileMenu->actions();
  const int fix_at = static_cast<int>(actions.indexOf(EditFixItem));
  // Erase and the print submenu go just after the fix command; if fix is last or absent, a null
  // `before` appends them at the end.
  QAction* after_fix = fix_at >= 0 && fix_at + 1 < actions.size() ? actions[fix_at + 1] : nullptr;
  FileMenu->insertAction(after_fix, EraseItem);
  FileMenu->insertMenu(after_fix, Print2Item);
  if (PrintWindowItem) {
    // Ctrl+P moves to the print submenu's window item.
    PrintWindow2Item->setShortcut(PrintWindowItem->shortcut());
    PrintWindowItem->setShortcut(QKeySequence());
    PrintWindowItem->setVisible(false);
  }
  // Adding the actions to the window keeps their shortcuts, such as Ctrl+M, working while the
  // menus are closed.
  for (QAction* a : {NewConstructorItem, NewMethodItem, NewPropertyItem, ReparentItem, EraseItem, PrintWindow2Item,
                     PrintClassItem})
    addAction(a);
  QObject::connect(NewConstructorItem, &QAction::triggered, this, [this] { NewConstructorItemClick(); });
  QObject::connect(NewMethodItem, &QAction::triggered, this, [this] { NewMethodItemClick(); });
  QObject::connect(NewPropertyItem, &QAction::triggered, this, [this] { NewPropertyItemClick(); });
  QObject::connect(ReparentItem, &QAction::triggered, this, [this] { ReparentItemClick(); });
  QObject::connect(EraseItem, &QAction::triggered, this, [this] { EraseItemClick(); });
  QObject::connect(PrintWindow2Item, &QAction::triggered, this, [this] { PrintWindowItemClick(); });
  QObject::connect(PrintClassItem, &QAction::triggered, this, [this] { PrintClassItemClick(); });
  // After the inherited handlers have set their states.
  QObject::connect(FileMenu, &QMenu::aboutToShow, this, [this] { ClassFileMenuClick(); });
  QObject::connect(AttributesMenu, &QMenu::aboutToShow, this, [this] { ClassAttributesMenuClick(); });
  // The Attributes menu opens on every node: what it offers is decided as it
  // opens (the scope of an external method chosen straight from the
  // summary too). Only an instance editor turns it off.
  if (AttributesMenu) AttributesMenu->setEnabled(true);
  // The status header starts empty; showing a view later sets it.
  StatusHdr->clear();
}

TAPLClassOrGeneralEditWin::~TAPLClassOrGeneralEditWin() = default;

// Idle needs a task that is waiting for input with none of kBusyBits set; without a task the
// window is never idle.
bool TAPLClassOrGeneralEditWin::Idle() const {
  APLTask* task = Task();
  return task && task->IsAwaitingInput() && (task->GetWSState() & kBusyBits) == 0;
}

void TAPLClassOrGeneralEditWin::Retitle() {
  APLTask* task = Task();
  // For example "Edit MYWS: Class Point"; with no task the workspace part is empty.
  SetWindowTitle("Edit " + (task ? task->GetWSName() : std::string()) + ": Class " + edited_class);
}

int TAPLClassOrGeneralEditWin::OpenEditWindow(const std::string& name, int kind, APLShell* shell) {
  // An opener that chose the class editor (⎕EDIT's option 2, the edit
  // dialog's class list) has it judge the name: one with points is no
  // class name, whatever its first part holds.
  if (opening_member_) return TAPLGeneralEditWin::OpenEditWindow(name, kind, shell);
  // Any other open takes the name as a class name.
  return OpenClassEditWindow(name, shell);
}

int TAPLClassOrGeneralEditWin::OpenClassEditWindow(const std::string& name_in, APLShell* shell) {
  owner_shell = shell;
  APLTask* task = shell ? shell->task() : nullptr;
  // The name is cut to kClassNameMax before it is checked and looked up.
  edited_class = name_in.substr(0, kClassNameMax);
  const std::string internal = class_internal_of(edited_class);
  if (!check_valid_name_for_symbol(internal.c_str(), false)) {
    class_error_box("Could not open " + edited_class + " - invalid name");
    return kDefnError;
  }
  // Without a task the open fails with kDefnError and shows no message.
  if (!task) return kDefnError;
  edited_symbol = task->FindSymbol(internal);
  // A symbol that is not found counts as undefined.
  int type = edited_symbol ? symbol_type_of(task->GetSymbolType(edited_symbol)) : int{SYM_UNDEF};
  if (type == SYM_UNDEF) {
    // An undefined name is offered for creation through the shell; any nonzero answer, such as a
    // cancel, ends the open with that code, and otherwise the symbol is looked up again.
    const int r = shell->AskCreateClass(edited_class.c_str());
    if (r != 0) return r;
    edited_symbol = task->FindSymbol(internal);
    type = edited_symbol ? symbol_type_of(task->GetSymbolType(edited_symbol)) : int{SYM_UNDEF};
  }
  if (type != SYM_CLASS) {
    class_error_box("Cannot edit - " + edited_class + " is not a class definition");
    return kDomainError;
  }
  // The first top-level node is a group, so selecting it shows the summary; an empty tree shows
  // the summary directly.
  const int r = PopulateTree();
  if (QTreeWidgetItem* first = GetFirstTreeNode())
    SelectNode(first);
  else
    TreeViewObjectsChange(nullptr);
  int date = 0, time = 0;
  // The fix time is recorded so Refresh can tell a later fix from this state.
  task->GetFixTime(edited_class, &date, &time);
  class_fix_time = {date, time};
  Retitle();
  RestoreDesktopPosition(edited_class);
  // The window joins the shell only when the tree was built; PopulateTree's error code is still
  // returned.
  if (r == 0) shell->AddWindowToShell(this);
  return r;
}

int TAPLClassOrGeneralEditWin::OpenInstanceEditWindow(const std::string& name, const std::string& class_name,
                                                      std::int32_t object, APLShell* shell) {
  owner_shell = shell;
  // The instance mode hides every command that changes the class, and relabels fix to save into
  // the instance.
  instance_edit = true;
  TreeViewObjects->setStyleSheet(QStringLiteral("QTreeWidget { background: #FFFFE0; }"));
  EraseItem->setVisible(false);
  ReparentItem->setVisible(false);
  NewMemberItem->menuAction()->setVisible(false);
  ClassSepLine->setVisible(false);
  EditFixItem->setText(QStringLiteral("&Save in Instance"));
  AttributesMenu->setEnabled(false);
  APLTask* task = shell ? shell->task() : nullptr;
  edited_class = class_name.substr(0, kClassNameMax);
  // With no task the symbol is 0, so the open fails with the "not a class definition" message.
  edited_symbol = task ? task->FindSymbol(class_internal_of(edited_class)) : 0;
  const int type = edited_symbol ? symbol_type_of(task->GetSymbolType(edited_symbol)) : int{SYM_UNDEF};
  if (type != SYM_CLASS) {
    class_error_box("Cannot edit - " + edited_class + " is not a class definition");
    return kDomainError;
  }
  // ShowSelectedMember reads property values from this instance.
  instance_object = object;
  // PopulateTree's result is ignored; the instance open always answers 0 after a class symbol is
  // found.
  PopulateTree();
  if (QTreeWidgetItem* first = GetFirstTreeNode())
    SelectNode(first);
  else
    TreeViewObjectsChange(nullptr);
  SetWindowTitle("Edit " + name + ": (Instance of " + edited_class + ")");
  return 0;
}

QTreeWidgetItem* TAPLClassOrGeneralEditWin::Group(QTreeWidgetItem** group, const char* caption) {
  // Each group node is made on first use; the field passed in remembers it, so later members join
  // the same group, and PopulateTree clears those fields when it empties the tree.
  if (!*group) {
    *group = new QTreeWidgetItem(TreeViewObjects, QStringList{QString::fromLatin1(caption)});
  }
  return *group;
}

void TAPLClassOrGeneralEditWin::SortAndExpand() {
  // Sorting orders groups and members by caption, so the order children are inserted in does not
  // matter.
  TreeViewObjects->sortItems(0, Qt::AscendingOrder);
  TreeViewObjects->expandAll();
}

void TAPLClassOrGeneralEditWin::SelectNode(QTreeWidgetItem* node) { TreeViewObjects->setCurrentItem(node); }

int TAPLClassOrGeneralEditWin::PopulateTree() {
  // The tree is cleared under the guard so the resulting currentItemChanged does nothing; the
  // caller's guard value is then restored.
  const bool guard = refill_guard;
  refill_guard = true;
  TreeViewObjects->clear();
  // Clearing deleted these nodes, so their pointers and current_node are reset.
  properties_group = methods_group = external_group = constructor_group = classwide_group = nullptr;
  current_node = nullptr;
  refill_guard = guard;
  APLTask* task = Task();
  edited_symbol = task ? task->FindSymbol(class_internal_of(edited_class)) : 0;
  if (!edited_symbol) {
    class_error_box("Class not found");
    return kDefnError;
  }
  // The rows stay in members for this window after the tree is built.
  if (!read_class_members(task, edited_symbol, &members)) {
    class_error_box("Could not find class members of " + edited_class + " - WS FULL or not a valid class");
    return kDefnError;
  }
  refill_guard = true;
  for (const ClassMemberRow& r : members) {
    QTreeWidgetItem* group = nullptr;
    if (!instance_edit) {
      // In the class editor, inherited members are skipped. Kind 3 appears only when its full-name
      // lookup succeeded, and kinds not listed get no node.
      if (r.defining_class != edited_class) continue;
      if (r.kind == 2)
        group = Group(&properties_group, "Properties");
      else if (r.kind == 3 && r.named)
        group = r.external ? Group(&external_group, "External Methods") : Group(&methods_group, "Methods");
      else if (r.kind == 4)
        group = Group(&methods_group, "Methods");
      else if (r.kind == 10)
        group = Group(&constructor_group, "Constructor");
    } else if (r.kind == 2 && r.access != 1) {
      group = (r.attributes & 2) ? Group(&classwide_group, "Classwide Properties")
                                 : Group(&properties_group, "Instance Properties");
    }
    if (group) group->insertChild(0, new QTreeWidgetItem(QStringList{shown(r.name)}));
  }
  SortAndExpand();
  refill_guard = guard;
  return 0;
}

// Searches the children of every group by shown caption; group captions are never matched.
// Duplicate checks therefore cover all groups at once.
QTreeWidgetItem* TAPLClassOrGeneralEditWin::FindNamedNode(const std::string& name) const {
  const QString caption = shown(name);
  for (int g = 0; g < TreeViewObjects->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = TreeViewObjects->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i)
      if (group->child(i)->text(0) == caption) return group->child(i);
  }
  return nullptr;
}

QTreeWidgetItem* TAPLClassOrGeneralEditWin::GetFirstTreeNode() const {
  return TreeViewObjects->topLevelItemCount() ? TreeViewObjects->topLevelItem(0) : nullptr;
}

bool TAPLClassOrGeneralEditWin::QueryLeaveMember() {
  // The summary has nothing to save; an external method may have changed attributes.
  if (summary_shown && !external_shown) return true;
  // A cell's typed text counts only once it is in the copy: commit it
  // first, and stay when it is refused.
  if (grid_mode && !CloseInplaceEdit()) return false;
  // Grid mode tracks changes in the array model, text mode in the editor; attribute changes count
  // in both.
  const bool modified = (grid_mode ? model.array_modified : GetModifiedState()) || attributes_changed;
  // Once the class is gone nothing can be saved, so leaving is allowed without asking.
  if (!modified || class_gone) return true;
  const std::string n = member_name.empty() ? object_name : member_name;
  // Saving is possible when idle or with fix_while_waiting. Yes saves and stays when saving fails,
  // No discards, and Cancel stays.
  if (Idle() || fix_while_waiting) {
    const int answer = ShowMessageBox(font_text_to_utf8(n + " not saved\r\n\r\nChanges made to " + n +
                                                        " will be discarded unless it is\r\nsaved back in the "
                                                        "workspace.\r\nSave changes to " + n + " before closing?"),
                                      "ZEMA Warning", 51);
    if (answer == MB_CANCEL) return false;
    if (answer == MB_YES) return sup_fix() == 0;
    return true;
  }
  // While APL runs, the only choices are to abandon the changes or to stay.
  return ShowMessageBox(font_text_to_utf8(n + " not saved\r\n\r\n" + n +
                                          " cannot be saved while APL is executing.\r\nClose window and abandon "
                                          "changes?"),
                        "ZEMA Warning", 49) != MB_CANCEL;
}

void TAPLClassOrGeneralEditWin::TreeViewObjectsChange(QTreeWidgetItem* node) {
  if (refill_guard) return;
  // Painting of the text and gutter is frozen during the switch; each is restored to its previous
  // state and repainted only if it had been drawing.
  const bool contents_drawing = Contents->updatesEnabled(), gutter_drawing = LineNums->updatesEnabled();
  Contents->setUpdatesEnabled(false);
  LineNums->setUpdatesEnabled(false);
  TreeViewObjectsChangeSub(node);
  // After a switch the caret goes to the start, except for edit_kind 0 or 3 or a hidden text body.
  if (Contents->isVisible() && edit_kind != 0 && edit_kind != 3) Contents->SetInsertionPoint(0, false);
  Contents->setUpdatesEnabled(contents_drawing);
  LineNums->setUpdatesEnabled(gutter_drawing);
  if (contents_drawing) Contents->update();
  if (gutter_drawing) LineNums->update();
}

void TAPLClassOrGeneralEditWin::TreeViewObjectsChangeSub(QTreeWidgetItem* node) {
  if (refill_guard) return;
  // Showing the same node again (after a reparent) reopens the member, so
  // its changes are asked about too.
  if (!QueryLeaveMember()) {
    // A mouse press selects its node after making it current: the node of
    // what is shown is chosen again (current and selected) now and once
    // the press is over.
    const auto keep = [this](QTreeWidgetItem* shown_node) {
      if (shown_node != current_node) return;  // the tree was refilled meanwhile
      const bool guard = refill_guard;
      refill_guard = true;
      TreeViewObjects->setCurrentItem(shown_node);
      refill_guard = guard;
    };
    // The node is reselected now and once more after queued events, because a mouse press selects
    // its node after making it current.
    keep(current_node);
    QMetaObject::invokeMethod(this, [keep, shown_node = current_node] { keep(shown_node); }, Qt::QueuedConnection);
    return;
  }
  // Attribute changes and undo history belong to the member being left.
  attributes_changed = false;
  ClearUndo();
  if (!node) {
    ShowClassSummary();
    return;
  }
  current_node = node;
  QTreeWidgetItem* parent = node->parent();
  // A group node, or any top-level node, shows the summary.
  if (node->childCount() > 0 || !parent) {
    ShowClassSummary();
    summary_shown = true;
    return;
  }
  const std::string caption = display_of(node->text(0));
  if (parent == properties_group || parent == classwide_group || parent == methods_group ||
      parent == constructor_group) {
    // The member is named with its class, for example node "x" in class Point gives "Point.x".
    member_name = edited_class + "." + caption;
    Contents->SetReadOnly(false);
    PanelVarEdit->setVisible(true);
    // In the instance editor the only groups are the two property groups, so every instance node
    // opens as a property.
    const bool property = parent == properties_group || parent == classwide_group;
    ShowSelectedMember(property);
    window_kind = property ? kind_variable_editor : kind_function_editor;
  } else if (parent == external_group) {
    ShowExternalMethod(edited_class, caption);
  } else {
    ShowClassSummary();
    summary_shown = true;
    return;
  }
  // The instance editor keeps the title set when it opened.
  if (!instance_edit) Retitle();
}

void TAPLClassOrGeneralEditWin::ShowSelectedMember(bool property) {
  window_kind = kind_any;
  summary_shown = external_shown = false;
  if (TabControl) TabControl->hide();
  model.value = ArrayValue{};
  model.ClearGridUndo();
  model.SetArrayModified(false);
  element_editor = read_only_cell = false;
  ResetEditor();
  // The member opens as text or as a value afresh.
  grid_mode = false;
  instance_property = false;
  is_class_member = false;
  // While set, OpenEditWindow passes the dotted member name to the general editor instead of
  // treating it as a class name.
  opening_member_ = true;
  if (instance_edit && property) {
    // An instance's property: the dotted name reaches the instance.
    instance_property = true;
    // The part after the last dot is the property's own name.
    const std::string member = member_name.substr(member_name.rfind('.') + 1);
    APLTask* task = Task();
    const WsObject object = task ? task->GetNamedInstanceProperty(member, instance_object) : 0;
    std::uint8_t empty[24] = {};
    const std::uint8_t* value = object ? task->ValueData(object) : nullptr;
    // A property with no value is shown as the empty vector that return_empty_vector writes into
    // the 24-byte local buffer.
    no_value = value == nullptr;
    if (no_value) {
      return_empty_vector(empty);
      value = empty;
    }
    // The value's length is bytes 4 to 7 of its header, the same place item_image reads an item's
    // size.
    std::uint32_t length = 0;
    std::memcpy(&length, value + 4, 4);
    // A character value shows as text, any other in the grid.
    if (SetupArrayEtc(member_name, value, length) == 0) ShowCopy();
  } else {
    // owns_title is held false across the inherited open and then restored.
    const bool ask_title = owns_title;
    owns_title = false;
    // The general editor opens properties with kind 1 and methods and constructors with kind 0.
    TAPLGeneralEditWin::OpenEditWindow(member_name, property ? 1 : 0, owner_shell);
    owns_title = ask_title;
  }
  opening_member_ = false;
  // A freshly opened member starts unmodified.
  SetModifiedState(false);
}

void TAPLClassOrGeneralEditWin::ShowExternalMethod(const std::string& class_name, const std::string& member) {
  summary_shown = false;
  external_shown = true;
  Contents->SetReadOnly(true);
  edit_kind = 1;
  window_kind = kind_variable_editor;
  object_name = member_name = class_name + "." + member;
  APLTask* task = Task();
  // The attributes are kept so the Attributes menu can show bit 1 as Private and sup_fix can write
  // them back.
  member_attributes = static_cast<std::uint8_t>(task ? task->GetMemberDetails(member_name) : 0);
  attributes_changed = false;
  std::string text, description;
  FixTime time;
  // When the task answers -1, a generic description is shown. Otherwise the description is the
  // text after the first comment symbol, up to 499 characters, and it is empty when there is none.
  const int r = task ? task->GetObject(member_name, true, &text, &time) : -1;
  if (r == -1) {
    description = "External method";
  } else {
    const std::size_t lamp = text.find(lamp_char());
    if (lamp != std::string::npos) description = text.substr(lamp + 1, 499);
  }
  Contents->Clear();
  OutputText(member.c_str(), 0x00FF0000);
  OutputText("\r\n", kBlack);
  OutputText(description.c_str(), kBlack);
  LineNums->hide();
  Contents->show();
  StatusHdr->setText(QStringLiteral("External fn"));
  SetModifiedState(false);
}

void TAPLClassOrGeneralEditWin::ShowClassSummary() {
  // Does nothing while the summary is already shown; callers that need a redraw clear
  // summary_shown first, as AcceptMsg and Refresh do.
  if (summary_shown) return;
  ResetEditor();
  if (TabControl) TabControl->hide();
  // The value-panel parts of a member view are hidden, whichever ones exist.
  for (QWidget* w : std::initializer_list<QWidget*>{LabelType, TextType, LabelRank, TextRank, LabelShape, TextShape,
                                                    static_cast<QWidget*>(ButtonChange), static_cast<QWidget*>(GroupBoxElement)})
    if (w) w->hide();
  grid_mode = false;
  PanelVarEdit->hide();
  Contents->show();
  LineNums->hide();
  Contents->SetReadOnly(true);
  // Drawing stays off until all the coloured output is written.
  Contents->setUpdatesEnabled(false);
  member_name.clear();
  edit_kind = 1;
  window_kind = kind_class_summary;
  Contents->Clear();
  Contents->SetNewColour(0);
  // The instance editor's summary is left blank.
  if (instance_edit) {
    StatusHdr->clear();
  } else {
    OutputClassDetails(this, edited_symbol, edited_class);
    StatusHdr->setText(QStringLiteral("Class"));
  }
  // The first line at the top, whatever was shown before.
  Contents->SetInsertionPoint(0, false);
  Contents->ScrollImageTo(0, 0, false);
  Contents->AdjustScrollBars();
  Contents->setUpdatesEnabled(true);
  Contents->SetReadOnly(true);
  SetModifiedState(false);
}

// ---------------------------------------------------------------- fixing and messages

int TAPLClassOrGeneralEditWin::sup_fix() {
  // The summary, and a view with no member, have nothing to save and answer 0; a vanished class
  // answers -1.
  if (summary_shown && !external_shown) return 0;
  if (member_name.empty() && !external_shown) return 0;
  if (class_gone) return -1;
  if (external_shown) {
    // An external method saves only its attributes. The flag is cleared even when SetMemberDetails
    // fails, and the task's result is returned.
    if (!attributes_changed) return 0;
    APLTask* task = Task();
    const int r = task ? task->SetMemberDetails(member_name, member_attributes) : kFileIoError;
    attributes_changed = false;
    return r;
  }
  return TAPLGeneralEditWin::sup_fix();
}

void TAPLClassOrGeneralEditWin::AcceptMsg(int msg, int arg, void* ptr) {
  // Preview windows ignore every message.
  if (IsPreview()) return;
  switch (msg) {
    case msg_prefs_changed:
      if (external_shown) return;
      // The summary is redrawn with the new colours by clearing summary_shown around the redraw; a
      // member view falls through to the inherited handler.
      if (summary_shown) {
        summary_shown = false;
        ShowClassSummary();
        summary_shown = true;
        return;
      }
      break;
    case msg_wsid_changed:
      // The class editor's title follows the workspace name.
      if (!instance_edit) Retitle();
      return;
    case msg_apl_busy:
      for (QWidget* w : std::initializer_list<QWidget*>{static_cast<QWidget*>(Contents), static_cast<QWidget*>(LineNums), static_cast<QWidget*>(TreeViewObjects)}) {
        w->setCursor(Qt::WaitCursor);
        w->setEnabled(false);
      }
      // Disabled, they would show no hourglass of their own.
      set_busy_cover(Contents, true);
      set_busy_cover(TreeViewObjects, true);
      return;
    case msg_apl_ready:
    case msg_object_fixed:
      // Both messages go to Refresh, which also undoes the busy state.
      Refresh(msg, ptr);
      return;
    default: break;
  }
  TAPLGeneralEditWin::AcceptMsg(msg, arg, ptr);
}

void TAPLClassOrGeneralEditWin::Refresh(int msg, void* ptr) {
  APLTask* task = Task();
  const SymbolEntry symbol = task ? task->FindSymbol(class_internal_of(edited_class)) : 0;
  // The class counts as gone when its symbol is missing or undefined.
  const bool gone = !symbol || symbol_type_of(task->GetSymbolType(symbol)) == SYM_UNDEF;
  // enable reverses everything msg_apl_busy did and gives the text body its I-beam cursor again.
  auto enable = [this] {
    setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{static_cast<QWidget*>(Contents), static_cast<QWidget*>(LineNums), static_cast<QWidget*>(TreeViewObjects)}) {
      w->unsetCursor();
      w->setEnabled(true);
    }
    set_busy_cover(Contents, false);
    set_busy_cover(TreeViewObjects, false);
    if (Contents) Contents->setCursor(Qt::IBeamCursor);
  };
  if (gone) {
    // The class is gone, so nothing shown here can be saved any more: the
    // window closes at once, asking nothing, and drops what it holds (a
    // cell still being typed in too, unchecked).
    class_gone = true;
    if (grid_mode && grid) {
      if (QLineEdit* e = grid->InplaceEditor()) e->setModified(false);
      CloseInplaceEdit();
    }
    SetModifiedState(false);
    model.SetArrayModified(false);
    attributes_changed = false;
    close();
    return;
  }
  // A cell still being typed in is a change the reload would drop.
  const bool typing = grid_mode && pending_row >= 0;
  int date = 0, time_word = 0;
  task->GetFixTime(edited_class, &date, &time_word);
  const std::pair<int, int> time{date, time_word};
  // A fix counts as this window's own only when the message carries this window.
  const bool own_fix = msg == msg_object_fixed && ptr == this;
  // With the fix time unchanged and no own fix, nothing is reloaded.
  if (time == class_fix_time && !own_fix) {
    enable();
    return;
  }
  summary_shown = false;
  // Unsaved edits are kept by skipping the reload; class_fix_time is not updated, so a later
  // message tries again.
  if (GetModifiedState() || (grid_mode && (model.array_modified || typing))) {
    enable();
    return;
  }
  class_fix_time = time;
  QString caption;
  // Level 1 looks for a member node and level 0 for a group node with the same caption.
  int level = 1;
  const bool current_in_tree = current_node && current_node->treeWidget() == TreeViewObjects;
  if (current_in_tree) {
    caption = current_node->text(0);
    level = current_node->parent() ? 1 : 0;
    // After its own fix of a dotted name, the window looks for the name's last part, so a member
    // saved under a new name is found again; when the caption already matches, the tree is not
    // rebuilt.
    if (own_fix && object_name.find('.') != std::string::npos) {
      const QString last = shown(object_name.substr(object_name.rfind('.') + 1));
      if (caption == last) return;
      caption = last;
    }
  } else {
    caption.clear();
  }
  // The guard stays set through the rebuild, since PopulateTree restores the value it found, so
  // reselecting does not reload the member.
  refill_guard = true;
  PopulateTree();
  QTreeWidgetItem* found = nullptr;
  // For example member "area" under Methods is found again after the rebuild, and the view is
  // kept.
  for (int g = 0; !found && g < TreeViewObjects->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = TreeViewObjects->topLevelItem(g);
    if (level == 0 && group->text(0) == caption) found = group;
    for (int i = 0; !found && level == 1 && i < group->childCount(); ++i)
      if (group->child(i)->text(0) == caption) found = group->child(i);
  }
  if (found) {
    TreeViewObjects->setCurrentItem(found);
    current_node = found;
    refill_guard = false;
    // A reselected group needs its summary redrawn, since the class has changed.
    if (!found->parent()) {
      summary_shown = false;
      ShowClassSummary();
      summary_shown = true;
    }
  } else {
    refill_guard = false;
    if (QTreeWidgetItem* first = GetFirstTreeNode()) {
      // current_node is cleared first, and the first group is then shown explicitly, giving the
      // summary.
      current_node = nullptr;
      SelectNode(first);
      TreeViewObjectsChange(first);
    } else {
      ShowClassSummary();
      summary_shown = true;
    }
  }
  enable();
}

void TAPLClassOrGeneralEditWin::closeEvent(QCloseEvent* e) {
  if (class_gone) {
    // Clearing every modified flag keeps the inherited close from asking about changes that can no
    // longer be saved.
    SetModifiedState(false);
    Contents->SetModified(false);
    model.SetArrayModified(false);
    attributes_changed = false;
  }
  // Only the class editor saves its position, under the class name that OpenClassEditWindow
  // restores it from.
  if (!instance_edit && !edited_class.empty()) SaveDesktopPosition(edited_class);
  TAPLGeneralEditWin::closeEvent(e);
}

// ---------------------------------------------------------------- menus

void TAPLClassOrGeneralEditWin::ClassFileMenuClick() {
  const bool tree = TreeViewObjects->topLevelItemCount() > 0;
  const bool member = !summary_shown && !external_shown && tree && !member_name.empty();
  // Fix is only turned off here; when a member is shown, the inherited handler's state stands.
  if (!member) EditFixItem->setEnabled(false);
  InserttextfileItem->setEnabled(member);
  SaveTextFileItem->setEnabled(member);
  PrintWindow2Item->setEnabled(!is_printer_busy() && tree);
  const bool idle = Idle() && !instance_edit && !class_gone;
  // A class has at most one constructor, so the command is off once the Constructor group exists.
  NewConstructorItem->setEnabled(idle && !constructor_group);
  NewMethodItem->setEnabled(idle);
  NewPropertyItem->setEnabled(idle);
  ReparentItem->setEnabled(idle);
  // Erase also needs a member view rather than the summary.
  EraseItem->setEnabled(idle && !summary_shown && tree);
  PrintClassItem->setEnabled(idle && !is_printer_busy() && tree);
}

void TAPLClassOrGeneralEditWin::ClassPopupMenuPopup() {
  const bool idle = Idle() && !instance_edit && !class_gone;
  PopNewConstructorItem->setEnabled(idle && !constructor_group);
  PopNewMethodItem->setEnabled(idle);
  PopNewPropertyItem->setEnabled(idle);
}

void TAPLClassOrGeneralEditWin::ClassAttributesMenuClick() {
  // The summary, the instance editor, or no current node turns all three attribute submenus off.
  if (!TreeViewObjects->currentItem() || summary_shown || instance_edit) {
    for (QMenu* m : {ScopeItem, AccessItem, StorageItem}) m->setEnabled(false);
    return;
  }
  if (external_shown) {
    for (QMenu* m : {ScopeItem, AccessItem, StorageItem}) m->setEnabled(false);
    // For an external method only scope is offered, and only when idle; its checks come from
    // attribute bit 1.
    if (Idle()) {
      ScopeItem->setEnabled(true);
      PrivateItem->setCheckable(true);
      PublicItem->setCheckable(true);
      PrivateItem->setChecked((member_attributes & 1) != 0);
      PublicItem->setChecked((member_attributes & 1) == 0);
    }
  }
}

void TAPLClassOrGeneralEditWin::NewConstructorItemClick() {
  if (instance_edit) return;
  // With a constructor already present, that node is selected instead of making a second one.
  if (constructor_group && constructor_group->childCount() > 0) {
    SelectNode(constructor_group->child(0));
    return;
  }
  // The node is added under the guard so sorting does not switch views. Selecting it then opens it
  // as a member, and sup_fix saves it straight away.
  refill_guard = true;
  QTreeWidgetItem* group = Group(&constructor_group, "Constructor");
  auto* node = new QTreeWidgetItem(group, QStringList{shown(edited_class)});
  SortAndExpand();
  refill_guard = false;
  SelectNode(node);
  sup_fix();
}

void TAPLClassOrGeneralEditWin::NewMethodItemClick() {
  if (!instance_edit) AddNewMember(false);
}

void TAPLClassOrGeneralEditWin::NewPropertyItemClick() {
  if (!instance_edit) AddNewMember(true);
}

void TAPLClassOrGeneralEditWin::AddNewMember(bool property) {
  TAPLNewMemberDialog* dialog = nullptr;
  try {
    dialog = new TAPLNewMemberDialog(this);
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot open window", 2);
    return;
  }
  std::unique_ptr<TAPLNewMemberDialog> owned(dialog);
  dialog->setWindowTitle(property ? QStringLiteral("Create new property") : QStringLiteral("Create new method"));
  dialog->LabelEnter->setText(property ? QStringLiteral("Enter name for new property:")
                                       : QStringLiteral("Enter name for new method:"));
  // Anything but acceptance adds nothing.
  if (RunModal(dialog) != QDialog::Accepted) return;
  const std::string name = display_of(dialog->EditMemberName->text()).substr(0, kClassNameMax);
  const std::string internal = class_internal_of(name);
  // Names must be non-empty and valid as symbols in their internal form.
  if (name.empty() || !check_valid_name_for_symbol(internal.c_str(), false)) {
    class_error_box("Name not valid");
    return;
  }
  // The check covers every group, so a property cannot reuse a method's name.
  if (FindNamedNode(name)) {
    class_error_box("Name already in use as a member of this class");
    return;
  }
  QTreeWidgetItem* group = nullptr;
  if (property) {
    if (name == edited_class) {
      class_error_box("A property cannot have the same name as the class");
      return;
    }
    group = Group(&properties_group, "Properties");
  } else {
    // A method named like the class is filed as the constructor.
    group = name == edited_class ? Group(&constructor_group, "Constructor") : Group(&methods_group, "Methods");
  }
  refill_guard = true;
  // Selecting the new node opens it as a member, and sup_fix then saves it into the class.
  auto* node = new QTreeWidgetItem(group, QStringList{shown(name)});
  SortAndExpand();
  refill_guard = false;
  SelectNode(node);
  sup_fix();
}

void TAPLClassOrGeneralEditWin::PrintClassItemClick() {
  if (instance_edit || !owner_shell) return;
  // The wait cursor covers the whole print run.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TAPLPrinter::PrintClass(edited_class.c_str(), dynamic_cast<TAPLSessionWin*>(owner_shell->session_window));
  QApplication::restoreOverrideCursor();
}

void TAPLClassOrGeneralEditWin::ReparentItemClick() {
  if (instance_edit) return;
  std::unique_ptr<TAPLCreateClassDialog> dialog;
  try {
    dialog = std::make_unique<TAPLCreateClassDialog>(this);
  } catch (const std::bad_alloc&) {
    out_of_memory("Can't create dialog", 2);
    return;
  }
  // The dialog opens in its reparent form with the class name fixed; its Populate result is not
  // checked.
  dialog->Populate(edited_class.c_str(), true);
  if (RunModal(dialog.get()) != QDialog::Accepted) return;
  // ReparentClass shows its own message on failure.
  dialog->ReparentClass();
  // Clearing summary_shown and re-showing the current node redraws the summary with the new
  // parent, or reopens the member.
  summary_shown = false;
  QTreeWidgetItem* node = TreeViewObjects->currentItem();
  current_node = node;
  TreeViewObjectsChange(node);
}

void TAPLClassOrGeneralEditWin::EraseItemClick() {
  if (instance_edit) return;
  QTreeWidgetItem* node = TreeViewObjects->currentItem();
  // Only member nodes can be erased, never groups.
  if (!node || !node->parent() || node->childCount() > 0) return;
  const std::string caption = display_of(node->text(0));
  if (ShowMessageBox(font_text_to_utf8("Do you want to erase " + caption +
                                       " from the class definition? (This operation cannot be undone)"),
                     "ZEMA Warning", 52) != MB_YES)
    return;
  APLTask* task = Task();
  if (!task || task->EraseNamedMember(edited_class, caption) != 0) {
    class_error_box("Error erasing class member");
    return;
  }
  // The member is gone: nothing of it is left to save, a cell's typed
  // text neither.
  pending_col = pending_row = -1;
  pending_text.clear();
  SetModifiedState(false);
  model.SetArrayModified(false);
  attributes_changed = false;
  summary_shown = false;
  QTreeWidgetItem* group = node->parent();
  // The group becomes current before the node is deleted, so the tree never points at a deleted
  // item.
  SelectNode(group);
  delete node;
  // An emptied group is removed by rebuilding the whole tree.
  if (group->childCount() == 0) {
    refill_guard = true;
    PopulateTree();
    refill_guard = false;
    current_node = nullptr;
  }
}

void install_class_editor() {
  // Class edit windows are made as this class from now on.
  set_class_edit_window_maker([](QWidget* owner) -> TAPLEditWin* { return new TAPLClassOrGeneralEditWin(owner); });
  set_instance_editor([](TAPLGeneralEditWin* from, std::int32_t object) {
    APLTask* task = from->Task();
    std::string class_name;
    // Objects whose class name the task cannot give are refused with a message.
    if (!task || task->GetObjectClassName(object, &class_name) != 0) {
      class_error_box("Cannot edit instance - not an internal object");
      return;
    }
    auto* w = new TAPLClassOrGeneralEditWin(from);
    // The editor gets its own top-level window while its opener is its parent.
    w->setWindowFlag(Qt::Window, true);
    // Closing only hides it: it stays owned by its opener, and is freed
    // with it, so that its modal run never outlives it.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    std::string name = from->MakeUpNameForElement(kClassNameMax + 1);
    if (w->OpenInstanceEditWindow(name, class_name, object, from->owner_shell) != 0) {
      class_error_box("Cannot edit instance - error fetching instance data");
      // A window that failed to open is deleted at once.
      delete w;
      return;
    }
    // The instance window opens 20 pixels down and right of its opener.
    w->move(from->pos() + QPoint(20, 20));
    // The instance editor runs modally until it is closed.
    RunModalWindow(w);
  });
}

}  // namespace zema
