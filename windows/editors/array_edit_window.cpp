// The array editor's window: building it and its value panel, opening a
// name's value, fixing and closing, the object-instance hook and the
// installer. The grid and its cells, the element editor, the value
// changes and the File menu with text mode are in array_edit_*.cpp.
#include "windows/editors/array_edit_window.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <initializer_list>

#include "components/rich_edit.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/utilities.h"
#include "host/values.h"
#include "platform/message_box.h"
#include "windows/editors/array_edit_shared.h"
#include "windows/shell.h"

namespace zema {

namespace array_edit {

// Hook that the "Edit I&nstance.." button calls with this editor and the current cell's object
// reference. It stays null until set_instance_editor sets it, and while it is null a click on the
// button does nothing.
void (*g_instance_editor)(TAPLGeneralEditWin* from, std::int32_t object) = nullptr;

}  // namespace array_edit

using namespace array_edit;

namespace {

// Maps each display-font byte through fontin, one byte to one character, so the result has the
// same length. Name checks and symbol lookups use this internal form, while error boxes keep
// showing the display name.
std::string internal_of(const std::string& display) {
  std::string s(display.size(), '\0');
  for (std::size_t i = 0; i < display.size(); ++i) s[i] = static_cast<char>(fontin(static_cast<std::uint8_t>(display[i])));
  return s;
}

}  // namespace

// ---------------------------------------------------------------- the window

TAPLGeneralEditWin::TAPLGeneralEditWin(QWidget* owner) : TAPLEditWin(owner) {
  setMinimumWidth(400);
  // The value panel is built hidden here, before any value opens. The menu wiring below only
  // connects to widgets that already exist.
  BuildValuePanel();
  // The Edit menu's commands act on the grid in grid mode.
  auto rewire = [this](QAction* a, void (TAPLShellText::*text_handler)(), void (TAPLGeneralEditWin::*grid_handler)()) {
    // A null slot with this window as receiver removes all of its slots on that signal. Without
    // this, both the old text handler and the new dispatcher would fire on one click.
    QObject::disconnect(a, &QAction::triggered, this, nullptr);
    QObject::connect(a, &QAction::triggered, this, [this, text_handler, grid_handler] {
      if (grid_mode) {
        if (grid_handler) (this->*grid_handler)();
      } else {
        (this->*text_handler)();
      }
    });
  };
  // In text mode, with no typing left to undo, Undo takes back the editor's
  // own last change (a restructure) as in grid mode.
  QObject::disconnect(EditUndoItem, &QAction::triggered, this, nullptr);
  // There are three cases: grid mode always uses the grid undo; text mode uses it only once the
  // text has no typing left to undo; a function's text (neither mode) always uses the text undo.
  QObject::connect(EditUndoItem, &QAction::triggered, this, [this] {
    if (grid_mode || (text_mode && !CanUndo()))
      GridUndoItemClick();
    else
      TAPLShellText::EditUndoItemClick();
  });
  rewire(EditCopyItem, &TAPLShellText::EditCopyItemClick, &TAPLGeneralEditWin::GridCopyItemClick);
  rewire(EditPasteItem, &TAPLShellText::EditPasteItemClick, &TAPLGeneralEditWin::GridPasteItemClick);
  rewire(EditSelectAllItem, &TAPLShellText::EditSelectAllItemClick, &TAPLGeneralEditWin::GridSelectAllItemClick);
  rewire(EditCutItem, &TAPLShellText::EditCutItemClick, &TAPLGeneralEditWin::GridCutItemClick);
  rewire(EditDeleteItem, &TAPLShellText::EditDeleteItemClick, &TAPLGeneralEditWin::GridDeleteItemClick);
  rewire(EditCopyUniItem, &TAPLShellText::EditCopyUniItemClick, &TAPLGeneralEditWin::GridCopyUniItemClick);
  rewire(EditPasteUniItem, &TAPLShellText::EditPasteUniItemClick, &TAPLGeneralEditWin::GridPasteUniItemClick);
  // This is added next to any existing aboutToShow connections rather than replacing them, so
  // GridEditMenuClick runs each time the menu is about to open.
  QObject::connect(EditMenu, &QMenu::aboutToShow, this, [this] { GridEditMenuClick(); });
  // The File menu's commands read and write values in grid mode.
  for (QAction* a : {InserttextfileItem, SaveTextFileItem, PrintWindowItem})
    QObject::disconnect(a, &QAction::triggered, this, nullptr);
  // Unlike the Edit items, these always go to this class's own handlers in every mode, so any
  // choice between grid and text behaviour has to happen inside those handlers.
  QObject::connect(InserttextfileItem, &QAction::triggered, this, [this] { InserttextfileItemClick(); });
  QObject::connect(SaveTextFileItem, &QAction::triggered, this, [this] { SaveTextFileItemClick(); });
  QObject::connect(PrintWindowItem, &QAction::triggered, this, [this] { PrintWindowItemClick(); });
  QObject::connect(FileMenu, &QMenu::aboutToShow, this, [this] { FileMenuClick(); });
  // In an element editor the explorer item is disabled on every showing of the menu. Nothing here
  // enables it again.
  QObject::connect(ToolsMenu, &QMenu::aboutToShow, this, [this] {
    if (element_editor) SpecialWSExplorerItem->setEnabled(false);
  });
  // Keyboard help is turned off in an element editor, and context help is turned off while the
  // grid is shown.
  QObject::connect(HelpMenu, &QMenu::aboutToShow, this, [this] {
    if (element_editor) HelpKeyboardItem->setEnabled(false);
    if (grid_mode) HelpContextItem->setEnabled(false);
  });
  // In an element editor every action of the Window menu is disabled on each showing.
  QObject::connect(WindowMenu, &QMenu::aboutToShow, this, [this] {
    if (element_editor)
      for (QAction* a : WindowMenu->actions()) a->setEnabled(false);
  });
}

// The grid is not deleted here. Its back-pointer is cleared so that nothing the grid does during
// the rest of the teardown calls into this half-destroyed editor.
TAPLGeneralEditWin::~TAPLGeneralEditWin() {
  if (grid) grid->editor = nullptr;
}

void TAPLGeneralEditWin::BuildValuePanel() {
  // The central widget's layout must be a QVBoxLayout. The static_cast does not check this.
  auto* column = static_cast<QVBoxLayout*>(centralWidget()->layout());
  PanelVarEdit = new QWidget(centralWidget());
  auto* panel = new QVBoxLayout(PanelVarEdit);
  panel->setContentsMargins(4, 4, 4, 4);
  panel->setSpacing(4);

  auto* top = new QHBoxLayout();
  QFont blue_font(QStringLiteral("Helvetica"));
  blue_font.setPixelSize(13);
  auto label = [this](const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), PanelVarEdit);
    return l;
  };
  // Captures blue_font by reference, so it may only be called inside this function. Each value
  // label takes the 13-pixel font and draws its text in kBlue.
  auto value_label = [&] {
    auto* l = new QLabel(PanelVarEdit);
    l->setFont(blue_font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, kBlue);
    l->setPalette(p);
    return l;
  };
  LabelType = label("Array Type:");
  TextType = value_label();
  LabelRank = label("Rank:");
  TextRank = value_label();
  LabelShape = label("Shape:");
  TextShape = value_label();
  ButtonChange = new QPushButton(QStringLiteral("&Restructure..."), PanelVarEdit);
  QObject::connect(ButtonChange, &QPushButton::clicked, this, [this] { ButtonChangeClick(); });
  // Puts the three label/value pairs in one row with a 16-pixel gap after the type's and the
  // rank's values. The stretch then pushes "&Restructure..." to the right edge.
  for (QWidget* w : {static_cast<QWidget*>(LabelType), static_cast<QWidget*>(TextType),
                     static_cast<QWidget*>(LabelRank), static_cast<QWidget*>(TextRank),
                     static_cast<QWidget*>(LabelShape), static_cast<QWidget*>(TextShape)}) {
    top->addWidget(w);
    if (w == TextType || w == TextRank) top->addSpacing(16);
  }
  top->addStretch(1);
  top->addWidget(ButtonChange);
  panel->addLayout(top);

  // TabControl is the outermost axis area. grid_holder starts as its layout, so with no axis
  // strips the grid goes straight in here. It stays hidden until PopulateEditControls shows it.
  TabControl = new QWidget(PanelVarEdit);
  auto* tabs = new QVBoxLayout(TabControl);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(0);
  grid_holder = tabs;
  axis_areas.push_back(TabControl);
  panel->addWidget(TabControl, 1);
  TabControl->hide();

  GroupBoxElement = new QGroupBox(QStringLiteral("Selected Element "), PanelVarEdit);
  auto* box = new QHBoxLayout(GroupBoxElement);
  // value_label parents the label to PanelVarEdit, so it is moved into the group box before being
  // laid out there.
  LabelElementType = value_label();
  LabelElementType->setParent(GroupBoxElement);
  box->addWidget(LabelElementType, 1);
  ButtonInsert = new QPushButton(QStringLiteral("&Insert..."), GroupBoxElement);
  ButtonDelete = new QPushButton(QStringLiteral("&Delete..."), GroupBoxElement);
  ButtonElementEdit = new QPushButton(QStringLiteral("&Edit Element..."), GroupBoxElement);
  ButtonInstanceEdit = new QPushButton(QStringLiteral("Edit I&nstance.."), GroupBoxElement);
  // The button starts disabled; its enabled state is changed per cell elsewhere.
  ButtonInstanceEdit->setEnabled(false);
  QObject::connect(ButtonInsert, &QPushButton::clicked, this, [this] { ButtonInsertClick(); });
  QObject::connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
  // Qt::TabFocus lets these buttons take focus by Tab only, so clicking one leaves the focus where
  // it was.
  for (QPushButton* b : {ButtonInsert, ButtonDelete, ButtonElementEdit, ButtonInstanceEdit}) {
    b->setFocusPolicy(Qt::TabFocus);
    box->addWidget(b);
  }
  QObject::connect(ButtonElementEdit, &QPushButton::clicked, this, [this] { ButtonElementEditClick(); });
  QObject::connect(ButtonInstanceEdit, &QPushButton::clicked, this, [this] {
    // A cell still being typed in is committed first; a refused text stops.
    if (!CloseInplaceEdit()) return;
    // CurrentInstance() with no argument reads the current cell. Only a positive reference is
    // handed to the hook.
    if (g_instance_editor && CurrentInstance() > 0) g_instance_editor(this, CurrentInstance());
  });
  panel->addWidget(GroupBoxElement);

  NoDataLabel = new QLabel(PanelVarEdit);
  NoDataLabel->hide();

  // The panel goes in before the column's last item with stretch 1, and stays hidden until a value
  // is shown.
  column->insertWidget(column->count() - 1, PanelVarEdit, 1);
  PanelVarEdit->hide();
}

void TAPLGeneralEditWin::ShowTextBody(bool text) {
  Contents->setVisible(text);
  LineNums->setVisible(text);
  PanelVarEdit->setVisible(!text);
  // In the layout that holds the value panel and the text's row (the
  // window's column, or the class editor's right-hand side): the panel
  // heads the text, so that a character array's type, rank and shape
  // labels and its axis tabs stand above its text as above a grid; the
  // text's row gives up its share of the height to the panel in grid mode.
  auto* holder = qobject_cast<QBoxLayout*>(PanelVarEdit->parentWidget()->layout());
  // If the parent layout is not a box layout, only the visibility changes above apply.
  if (!holder) return;
  int row = -1, panel = -1;
  // Finds two positions: the item whose sub-layout contains Contents (the text's row) and the
  // panel's own item.
  for (int i = 0; i < holder->count(); ++i) {
    QLayoutItem* item = holder->itemAt(i);
    if (item->layout() && item->layout()->indexOf(Contents) >= 0) row = i;
    if (item->widget() == PanelVarEdit) panel = i;
  }
  // When the panel sits below the row, it is moved above it. takeAt returns only the layout item,
  // so deleting it leaves the widget alive. Example: row 1 and panel 3 become panel 1 and row 2. A
  // later call finds the panel already above and moves nothing.
  if (row >= 0 && panel > row) {
    delete holder->takeAt(panel);
    holder->insertWidget(row, PanelVarEdit);
    panel = row++;
  }
  // Text mode gives the row stretch 1 and the panel 0; grid mode gives the row 0 and the panel 1.
  if (row >= 0) holder->setStretch(row, text ? 1 : 0);
  if (panel >= 0) holder->setStretch(panel, text ? 0 : 1);
}

bool TAPLGeneralEditWin::CanFixNow() const { return fix_while_waiting || TaskReadyForFix(); }

// ---------------------------------------------------------------- opening

int TAPLGeneralEditWin::OpenEditWindow(const std::string& name_in, int kind, APLShell* shell) {
  owner_shell = shell;
  APLTask* task = shell ? shell->task() : nullptr;
  // Longer names are cut to kMaxName characters without a message, before validation.
  const std::string name = name_in.substr(0, kMaxName);
  const std::string internal = internal_of(name);
  if (!check_valid_name_for_symbol(internal.c_str(), true)) {
    error_box("Could not open " + name + " - invalid name");
    return kDefnError;
  }
  // With no shell or task, the name opens in the base editor with no class, instance or value
  // handling. The AskCreateClass call below therefore always has a shell.
  if (!task) return TAPLEditWin::OpenEditWindow(name, kind, shell);
  // These flags are cleared so a reused window does not keep a previous name's class or instance
  // state.
  is_class_member = instance_property = false;
  std::string member;
  const std::size_t dot = internal.find('.');
  if (dot != std::string::npos) {
    const std::string owner = internal.substr(0, dot);
    const SymbolEntry e = task->FindSymbol(owner);
    // An owner with no symbol entry is treated as undefined, which leads to the create-class
    // question.
    const int type = e ? symbol_type_of(task->GetSymbolType(e)) : int{SYM_UNDEF};
    FullNameInformation info;
    if (type == SYM_CLASS) {
      is_class_member = true;
      class_name = owner;
    } else if (type == SYM_VAR && task->GetFullNameInformation(name, &info) == 0 && info.type == SYM_VAR && info.instance > 0) {
      instance_property = true;
      instance_object = info.instance;
      member = name.substr(name.rfind('.') + 1);
    } else if (type == SYM_UNDEF) {
      // The owner has no value: the person is asked whether to make it a
      // class (NONCE ERROR in a program without the class dialogs).
      if (const int rc = shell->AskCreateClass(name.substr(0, dot).c_str())) return rc;
      is_class_member = true;
      class_name = owner;
    } else {
      // A name whose owner is no class and holds no instance.
      error_box("Cannot edit - " + name.substr(0, dot) + " is not a class definition");
      return kDomainError;
    }
  }
  // ⎕IO is read once at open and used for index display from then on.
  index_origin = task->GetQuadIO();

  WsObject object = 0;
  bool has_value_kind = true;
  if (instance_property) {
    object = task->GetNamedInstanceProperty(member, instance_object);
    // Instance properties always take the value path, whatever kind the caller passed.
    kind = 4;
  } else if (is_class_member) {
    int member_type = 0;
    object = task->GetNamedClassProperty(name.substr(0, dot), name.substr(dot + 1), &member_type);
    // Member types other than these, and types 15 and 0xFF when kind is not 1, open in the text
    // editor below.
    if (member_type == 3 || (member_type == 15 && kind == 1) || (member_type == 0xFF && kind == 1))
      kind = 4;
    else
      has_value_kind = false;
    // The member's attributes are kept so that sup_fix can write them back if they change.
    member_attributes = static_cast<std::uint8_t>(task->GetMemberDetails(name));
  } else {
    const SymbolEntry e = task->FindSymbol(internal);
    if (e) {
      const int type = symbol_type_of(task->GetSymbolType(e));
      // A class opens in the text editor until the class editor takes it.
      if (is_function_type(type) || type == SYM_CLASS)
        kind = 0;
      else if (type == SYM_VAR)
        kind = 1;
      else if (type != SYM_UNDEF) {
        error_box("Can not edit " + name + " - not an editable variable, function or operator");
        return kDomainError;
      }
      // An undefined name skips this block, so object stays 0. With kind 1 it then opens as an
      // empty vector (no_value); with kind 0 it opens as text.
      if (kind != 0 && type != SYM_UNDEF) {
        if (!task->CanEditSymbol(e)) {
          error_box("Could not open " + name + " - variable is not editable");
          return kDefnError;
        }
        object = task->GetSymbolWSEntry(e);
      }
    }
    has_value_kind = kind != 0 && kind != 3;
  }
  if (!has_value_kind || kind == 0 || kind == 3) {
    ShowTextBody(true);
    return TAPLEditWin::OpenEditWindow(name, kind, shell);
  }

  // A zeroed 24-byte buffer that return_empty_vector fills for a name with no value. SetupArrayEtc
  // copies from it before this function returns.
  std::uint8_t empty[24] = {};
  const std::uint8_t* value = object ? task->ValueData(object) : nullptr;
  no_value = value == nullptr;
  if (no_value) {
    return_empty_vector(empty);
    value = empty;
  }
  // A character value that cannot be taken as a copy (a server's text
  // answer) opens as the text the task gives for the name.
  if (ArrayImage(value).type() == kArrayChar && !element_editor) {
    ArrayValue probe;
    // The word at byte offset 4 of the value is passed as the length bound for the copy, here and
    // in SetupArrayEtc below.
    if (take_array_copy(value, word(value, 4), &probe) == kDomainError) {
      ShowTextBody(true);
      return TAPLEditWin::OpenEditWindow(name, kind, shell);
    }
  }
  object_name = name;
  int r = SetupArrayEtc(name, value, word(value, 4));
  // ShowCopy runs only after a successful setup. Any non-zero code returns before the window is
  // added to the shell.
  if (r == 0) r = ShowCopy();
  if (r != 0) return r;
  AttributesMenu->setEnabled(is_class_member);
  // The saved desktop position is looked up by object_name, and only for windows that own their
  // title.
  if (owns_title) RestoreDesktopPosition(object_name);
  shell->AddWindowToShell(this);
  return 0;
}

int TAPLGeneralEditWin::SetupArrayEtc(const std::string& name, const std::uint8_t* value, std::size_t length) {
  ArrayValue copy;
  // The copy goes into a local first and is moved into the model only on success, so a failure
  // leaves the previous copy in place.
  const int r = take_array_copy(value, length, &copy);
  if (r == kFileIoError) {
    error_box("Could not edit " + name + " - out of memory");
    return kFileIoError;
  }
  if (r != 0) {
    error_box("Can not edit " + name + " - not an editable variable, function or operator");
    return kDomainError;
  }
  model.value = std::move(copy);
  // A freshly taken copy starts with an empty undo list and unmodified.
  model.ClearGridUndo();
  model.SetArrayModified(false);
  window_name = name;
  object_name = name;
  // Instance-edit windows keep the caption they already have.
  if (!instance_edit) {
    APLTask* task = Task();
    SetWindowTitle("Edit " + (task ? task->GetWSName() : std::string()) + ": " + name);
  }
  if (element_editor) EditFixItem->setEnabled(false);
  edit_kind = 1;
  window_kind = kind_variable_editor;
  return 0;
}

int TAPLGeneralEditWin::PopulateEditControls(const std::string& name) {
  const ArrayValue& v = model.value;
  TabControl->show();
  GroupBoxElement->show();
  ShowArrayLabels();
  SetTypeLabel();
  // The labels are already shown when the rank limit is checked. Past the limit the method returns
  // before grid_mode is set or the grid is built.
  if (v.rank() > kMaxEditRank) {
    error_box("Could not open " + name + " - rank is greater than " + std::to_string(kMaxEditRank));
    return kSystemLimit;
  }
  UpdateArrayDetails();
  grid_mode = true;
  text_mode = false;
  // The text body's selection callback is cleared, so caret moves in the hidden text no longer
  // update anything.
  Contents->OnSelectionChange = nullptr;
  ShowTextBody(false);
  // The grid must exist before its sizes are worked out from the font.
  SetupGrid();
  RethinkGridDimensions();
  return 0;
}

void TAPLGeneralEditWin::ShowArrayLabels() {
  // Hidden by whatever showed before (a class's summary): the shape's
  // label and text follow the rank (UpdateArrayDetails).
  for (QWidget* w : std::initializer_list<QWidget*>{LabelType, TextType, LabelRank, TextRank, ButtonChange}) w->show();
}

void TAPLGeneralEditWin::SetTypeLabel() {
  // An empty copy counts as type 0 and therefore shows "Numeric".
  const int type = model.value.empty() ? 0 : model.value.type();
  TextType->setText(type == kArrayChar     ? QStringLiteral("Character")
                    : type == kArrayObject ? QStringLiteral("Object ref")
                    : type == kArrayNested ? QStringLiteral("Nested/Mixed")
                                           : QStringLiteral("Numeric"));
}

void TAPLGeneralEditWin::UpdateArrayDetails() {
  const ArrayValue& v = model.value;
  // Example: shape 2 3 4 gives "3", "Shape:" and "2x3x4". A length-7 vector gives "1 (Vector)",
  // "Length:" and "7". A scalar hides both shape widgets.
  const int rank = v.rank();
  TextRank->setText(rank == 0   ? QStringLiteral("0 (Scalar)")
                    : rank == 1 ? QStringLiteral("1 (Vector)")
                    : rank == 2 ? QStringLiteral("2 (Matrix)")
                                : QString::number(rank));
  LabelShape->setVisible(rank != 0);
  TextShape->setVisible(rank != 0);
  LabelShape->setText(rank == 1 ? QStringLiteral("Length:") : QStringLiteral("Shape:"));
  QString shape;
  for (int i = 0; i < rank; ++i) shape += (i ? QStringLiteral("x%1") : QStringLiteral("%1")).arg(v.axis(i));
  TextShape->setText(shape);
  // Element editing needs at least one element. A scalar qualifies only if it is nested.
  ButtonElementEdit->setEnabled(!v.has_zero_axis() && !(rank == 0 && v.type() != kArrayNested));
}

// ---------------------------------------------------------------- fixing and closing

int TAPLGeneralEditWin::sup_fix() {
  // A function's or operator's text uses the base fix.
  if (!grid_mode && !text_mode) return TAPLEditWin::sup_fix();
  // With an empty copy nothing is assigned, and 0 is answered.
  if (model.value.empty()) return 0;
  // The checks run in a fixed order, and each one stops the fix: task state, the pending cell
  // text, element editor, text commit, then rebuild.
  if (!CanFixNow()) {
    error_box("Error fixing object - function executing");
    return -1;
  }
  if (!CloseInplaceEdit()) return -1;
  // An element editor never fixes itself. Its parent takes the copy when the element editor
  // closes.
  if (element_editor) return -1;
  if (text_mode && !CommitEditText()) return -1;
  const int rebuilt = model.RebuildNest();
  if (rebuilt != 0) return rebuilt;
  APLTask* task = Task();
  std::string name = object_name;
  // An instance property is assigned by its member name inside instance_object. Any other name is
  // assigned in full with -1.
  if (instance_property) name = name.substr(name.rfind('.') + 1);
  const int r = task ? task->AssignVariable(model.value.block.data(), name, instance_property ? instance_object : -1)
                     : kFileIoError;
  // Without a task, r is kFileIoError, which falls through to the "DOMAIN ERROR" text.
  if (r != 0) {
    error_box(r == kWsFull ? "Cannot assign variable in workspace - WS FULL"
              : r == kDefnError     ? "Cannot assign variable in workspace - APL is in del editor"
                             : "Cannot assign variable in workspace - DOMAIN ERROR");
    return r;
  }
  // Attributes are written only after a successful assignment, and only for class members that are
  // not instance properties or instance edits.
  if (is_class_member && attributes_changed && !instance_property && !instance_edit) {
    task->SetMemberDetails(object_name, member_attributes);
    attributes_changed = false;
  }
  no_value = false;
  model.SetArrayModified(false);
  SetModifiedState(false);
  Contents->SetModified(false);
  model.ClearGridUndo();
  // The rebuilt copy may have a simpler type.
  SetTypeLabel();
  RethinkGridDimensions();
  // Every window of the shell hears about the fix.
  if (owner_shell) owner_shell->BroadcastMsg(kind_any, msg_object_fixed, 0, this);
  return 0;
}

void TAPLGeneralEditWin::AcceptMsg(int msg, int arg, void* ptr) {
  if (IsPreview()) return;
  // Whatever the base message handling does to the modified state is undone in grid mode, where
  // that state tracks the copy rather than the hidden text.
  const bool modified = GetModifiedState();
  TAPLEditWin::AcceptMsg(msg, arg, ptr);
  if (grid_mode) SetModifiedState(modified);
  // The axis tabs over text follow the font as those over the grid do.
  if ((grid_mode || text_mode) && msg == msg_font_changed) RethinkGridDimensions();
}

void TAPLGeneralEditWin::SpecialFontItemClick(int points) {
  TAPLEditWin::SpecialFontItemClick(points);
  if (grid_mode || text_mode) RethinkGridDimensions();
}

void TAPLGeneralEditWin::showEvent(QShowEvent* e) {
  TAPLEditWin::showEvent(e);
  // The focus goes to the grid only once the window is shown.
  if (grid_mode) FocusPrimaryControl();
}

void TAPLGeneralEditWin::closeEvent(QCloseEvent* e) {
  if (!grid_mode && !text_mode) {
    TAPLEditWin::closeEvent(e);
    return;
  }
  APLTask* task = Task();
  // A refused cell text keeps the window open.
  if (!CloseInplaceEdit()) {
    e->ignore();
    return;
  }
  // An element editor closes without a question and without saving its position. It rebuilds its
  // copy and accepts the close without calling any base closeEvent.
  if (element_editor) {
    // The typed text becomes the copy; the parent takes the copy once this
    // editor is hidden.
    if (text_mode && !CommitEditText()) {
      e->ignore();
      return;
    }
    model.ClearGridUndo();
    model.RebuildNest();
    e->accept();
    return;
  }
  // The close counts as a change if the copy was modified, the attributes changed, or, in text
  // mode, the text was modified.
  const bool changed = model.array_modified || attributes_changed || (text_mode && GetModifiedState());
  // No question is asked in a preview, without a task, or while the task is ending.
  if (!IsPreview() && task && changed && !task->ending) {
    std::string n = object_name;
    // Instance edits show only the part after the first dot; for example "obj.prop" shows "prop".
    // A name with no dot is kept whole.
    if (instance_edit) n = n.substr(n.find('.') == std::string::npos ? 0 : n.find('.') + 1);
    if (!MayCloseUnsaved(n, CanFixNow(), " will be discarded unless it is\r\nsaved back in the workspace.\r\n")) {
      e->ignore();
      FocusPrimaryControl();
      return;
    }
  }
  model.ClearGridUndo();
  FreeArrayMaybeDirty(&model.value);
  // The timer is stopped so a pending cell commit cannot fire after the copy has been freed.
  if (commit_timer) commit_timer->stop();
  if (owns_title) SaveDesktopPosition(object_name);
  // This goes to TAPLShellText's closeEvent directly, past TAPLEditWin's, which only the
  // function-text path above uses.
  TAPLShellText::closeEvent(e);
}

// ---------------------------------------------------------------- the instance hook and the installer

std::int32_t TAPLGeneralEditWin::CurrentInstance(std::uint64_t index) const {
  const ArrayValue& v = model.value;
  if (v.empty() || !grid) return 0;
  // The all-ones default means the current cell. A header cell (row or column inside the fixed
  // area) answers 0.
  if (index == ~std::uint64_t(0)) {
    if (grid->Row() < grid->FixedRows() || grid->Col() < grid->FixedCols()) return 0;
    index = GetLinearIndex(grid->Row(), grid->Col());
  }
  // An index past the last element answers 0.
  if (index >= v.count()) return 0;
  // A simple object array holds 4 bytes per reference, so element 3 is read at byte offset 12.
  if (v.type() == kArrayObject) return static_cast<std::int32_t>(word(v.data(), std::size_t(index) * 4));
  if (v.type() != kArrayNested) return 0;
  const std::uint8_t* p = v.item(index);
  if (!p) return 0;
  const ArrayImage item(p);
  // Only a nested element that is itself an object scalar gives a reference. An object vector
  // inside a nested array answers 0.
  return item.type() == kArrayObject && item.rank() == 0 ? static_cast<std::int32_t>(word(item.data(), 0)) : 0;
}

// This replaces any earlier hook. Passing null makes the button's click do nothing.
void set_instance_editor(void (*open)(TAPLGeneralEditWin* from, std::int32_t object)) { g_instance_editor = open; }

void install_array_editor() {
  // From now on the openers build this editor for every window they make.
  set_edit_window_maker([](QWidget* owner) -> TAPLEditWin* { return new TAPLGeneralEditWin(owner); });
}

}  // namespace zema
