// The array editor: opening a name's value, the value panel, the grid with
// its axis tabs, cell editing with the deferred commit, the element editor,
// undo, the clipboard, fixing and closing.
#include "windows/editors/array_edit_window.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "host/array_export.h"
#include "host/charset.h"
#include "host/task.h"
#include "host/utilities.h"
#include "host/values.h"
#include "platform/array_clipboard.h"
#include "platform/message_box.h"
#include "windows/editors/array_dialogs.h"
#include "windows/printing.h"
#include "windows/shell.h"

namespace zema {

namespace {

constexpr int kMaxName = 100;
constexpr int kBusyBits = 0x6004;
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kNumericBack(0xFF, 0xFF, 0xFF);
const QColor kCharBack(0xFF, 0xFF, 0xE0);
const QColor kOtherBack(0xF0, 0xF0, 0xFF);

void error_box(const std::string& text) { ShowMessageBox(text, "ZEMA Error", 16); }

// Opens the instance editor on an object reference (set_instance_editor).
void (*g_instance_editor)(TAPLGeneralEditWin* from, std::int32_t object) = nullptr;

std::string internal_of(const std::string& display) {
  std::string s(display.size(), '\0');
  for (std::size_t i = 0; i < display.size(); ++i) s[i] = static_cast<char>(fontin(static_cast<std::uint8_t>(display[i])));
  return s;
}

std::string display_of_internal(const std::uint8_t* p, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(fontout(p[i]));
  return s;
}

std::uint32_t word(const std::uint8_t* p, std::size_t off) {
  std::uint32_t w;
  std::memcpy(&w, p + off, 4);
  return w;
}

int item_rank(const std::uint8_t* p) {
  std::uint16_t r4;
  std::memcpy(&r4, p + 10, 2);
  return r4 / 4;
}

}  // namespace

// ---------------------------------------------------------------- the grid

MArrayGrid::~MArrayGrid() {
  HideEditor();
  hide();
}

void MArrayGrid::keyPressEvent(QKeyEvent* e) {
  if (editor && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && editor->read_only_cell) {
    if (editor->ButtonElementEdit->isEnabled()) editor->ButtonElementEditClick();
    return;
  }
  MStringGrid::keyPressEvent(e);
}

void MArrayGrid::mousePressEvent(QMouseEvent* e) {
  int c = -1, r = -1;
  if (editor && e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier) &&
      MouseToCell(e->position().toPoint(), &c, &r) && r >= FixedRows() && c >= FixedCols()) {
    // Shift-click: each edge of the selection moves only outward.
    setFocus();
    const QRect s = Selection();
    const int left = std::min(s.left(), c), right = std::max(s.right(), c);
    const int top = std::min(s.top(), r), bottom = std::max(s.bottom(), r);
    if (!editor->CloseInplaceEdit()) return;
    SetSelection(left, top, right, bottom);
    editor->OnCellSelectHandler(Col(), Row());
    editor->selection_rect = Selection();
    return;
  }
  MStringGrid::mousePressEvent(e);
  if (editor) editor->selection_rect = Selection();
}

void MArrayGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  int c = -1, r = -1;
  if (editor && MouseToCell(e->position().toPoint(), &c, &r) && r >= FixedRows() && c >= FixedCols()) {
    if (editor->ButtonElementEdit->isEnabled()) editor->ButtonElementEditClick();
    return;
  }
  MStringGrid::mouseDoubleClickEvent(e);
}

// ---------------------------------------------------------------- the window

TAPLGeneralEditWin::TAPLGeneralEditWin(QWidget* owner) : TAPLEditWin(owner) {
  setMinimumWidth(400);
  BuildValuePanel();
  // The Edit menu's commands act on the grid in grid mode.
  auto rewire = [this](QAction* a, void (TAPLShellText::*text_handler)(), void (TAPLGeneralEditWin::*grid_handler)()) {
    QObject::disconnect(a, &QAction::triggered, this, nullptr);
    QObject::connect(a, &QAction::triggered, this, [this, text_handler, grid_handler] {
      if (grid_mode) {
        if (grid_handler) (this->*grid_handler)();
      } else {
        (this->*text_handler)();
      }
    });
  };
  rewire(EditUndoItem, &TAPLShellText::EditUndoItemClick, &TAPLGeneralEditWin::GridUndoItemClick);
  rewire(EditCopyItem, &TAPLShellText::EditCopyItemClick, &TAPLGeneralEditWin::GridCopyItemClick);
  rewire(EditPasteItem, &TAPLShellText::EditPasteItemClick, &TAPLGeneralEditWin::GridPasteItemClick);
  rewire(EditSelectAllItem, &TAPLShellText::EditSelectAllItemClick, &TAPLGeneralEditWin::GridSelectAllItemClick);
  rewire(EditCutItem, &TAPLShellText::EditCutItemClick, &TAPLGeneralEditWin::GridCutItemClick);
  rewire(EditDeleteItem, &TAPLShellText::EditDeleteItemClick, &TAPLGeneralEditWin::GridDeleteItemClick);
  rewire(EditCopyUniItem, &TAPLShellText::EditCopyUniItemClick, &TAPLGeneralEditWin::GridCopyUniItemClick);
  rewire(EditPasteUniItem, &TAPLShellText::EditPasteUniItemClick, &TAPLGeneralEditWin::GridPasteUniItemClick);
  QObject::connect(EditMenu, &QMenu::aboutToShow, this, [this] { GridEditMenuClick(); });
  // The File menu's commands read and write values in grid mode.
  for (QAction* a : {InserttextfileItem, SaveTextFileItem, PrintWindowItem})
    QObject::disconnect(a, &QAction::triggered, this, nullptr);
  QObject::connect(InserttextfileItem, &QAction::triggered, this, [this] { InserttextfileItemClick(); });
  QObject::connect(SaveTextFileItem, &QAction::triggered, this, [this] { SaveTextFileItemClick(); });
  QObject::connect(PrintWindowItem, &QAction::triggered, this, [this] { PrintWindowItemClick(); });
  QObject::connect(FileMenu, &QMenu::aboutToShow, this, [this] { FileMenuClick(); });
  QObject::connect(ToolsMenu, &QMenu::aboutToShow, this, [this] {
    if (element_editor) SpecialWSExplorerItem->setEnabled(false);
  });
  QObject::connect(HelpMenu, &QMenu::aboutToShow, this, [this] {
    if (element_editor) HelpKeyboardItem->setEnabled(false);
    if (grid_mode) HelpContextItem->setEnabled(false);
  });
  QObject::connect(WindowMenu, &QMenu::aboutToShow, this, [this] {
    if (element_editor)
      for (QAction* a : WindowMenu->actions()) a->setEnabled(false);
  });
}

TAPLGeneralEditWin::~TAPLGeneralEditWin() {
  if (grid) grid->editor = nullptr;
}

void TAPLGeneralEditWin::BuildValuePanel() {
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
  for (QWidget* w : {static_cast<QWidget*>(LabelType), static_cast<QWidget*>(TextType),
                     static_cast<QWidget*>(LabelRank), static_cast<QWidget*>(TextRank),
                     static_cast<QWidget*>(LabelShape), static_cast<QWidget*>(TextShape)}) {
    top->addWidget(w);
    if (w == TextType || w == TextRank) top->addSpacing(16);
  }
  top->addStretch(1);
  top->addWidget(ButtonChange);
  panel->addLayout(top);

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
  LabelElementType = value_label();
  LabelElementType->setParent(GroupBoxElement);
  box->addWidget(LabelElementType, 1);
  ButtonInsert = new QPushButton(QStringLiteral("&Insert..."), GroupBoxElement);
  ButtonDelete = new QPushButton(QStringLiteral("&Delete..."), GroupBoxElement);
  ButtonElementEdit = new QPushButton(QStringLiteral("&Edit Element..."), GroupBoxElement);
  ButtonInstanceEdit = new QPushButton(QStringLiteral("Edit I&nstance.."), GroupBoxElement);
  ButtonInstanceEdit->setEnabled(false);
  QObject::connect(ButtonInsert, &QPushButton::clicked, this, [this] { ButtonInsertClick(); });
  QObject::connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
  for (QPushButton* b : {ButtonInsert, ButtonDelete, ButtonElementEdit, ButtonInstanceEdit}) {
    b->setFocusPolicy(Qt::TabFocus);
    box->addWidget(b);
  }
  QObject::connect(ButtonElementEdit, &QPushButton::clicked, this, [this] { ButtonElementEditClick(); });
  QObject::connect(ButtonInstanceEdit, &QPushButton::clicked, this, [this] {
    if (g_instance_editor && CurrentInstance() > 0) g_instance_editor(this, CurrentInstance());
  });
  panel->addWidget(GroupBoxElement);

  NoDataLabel = new QLabel(PanelVarEdit);
  NoDataLabel->hide();

  column->insertWidget(column->count() - 1, PanelVarEdit, 1);
  PanelVarEdit->hide();
}

void TAPLGeneralEditWin::ShowTextBody(bool text) {
  Contents->setVisible(text);
  LineNums->setVisible(text);
  PanelVarEdit->setVisible(!text);
  // The text's row gives up its share of the height to the value panel.
  auto* column = static_cast<QVBoxLayout*>(centralWidget()->layout());
  for (int i = 0; i < column->count(); ++i) {
    QLayout* row = column->itemAt(i)->layout();
    if (row && row->indexOf(Contents) >= 0) column->setStretch(i, text ? 1 : 0);
    if (column->itemAt(i)->widget() == PanelVarEdit) column->setStretch(i, text ? 0 : 1);
  }
}

bool TAPLGeneralEditWin::CanFixNow() const {
  if (fix_while_waiting) return true;
  APLTask* task = Task();
  return task && task->IsAwaitingInput() && (task->GetWSState() & kBusyBits) == 0;
}

// ---------------------------------------------------------------- opening

int TAPLGeneralEditWin::OpenEditWindow(const std::string& name_in, int kind, APLShell* shell) {
  owner_shell = shell;
  APLTask* task = shell ? shell->task() : nullptr;
  const std::string name = name_in.substr(0, kMaxName);
  const std::string internal = internal_of(name);
  if (!check_valid_name_for_symbol(internal.c_str(), true)) {
    error_box("Could not open " + name + " - invalid name");
    return 112;
  }
  if (!task) return TAPLEditWin::OpenEditWindow(name, kind, shell);
  is_class_member = instance_property = false;
  std::string member;
  const std::size_t dot = internal.find('.');
  if (dot != std::string::npos) {
    const std::string owner = internal.substr(0, dot);
    const SymbolEntry e = task->FindSymbol(owner);
    const int type = e ? (task->GetSymbolType(e) & 0x7F) : 15;
    FullNameInformation info;
    if (type == 16) {
      is_class_member = true;
      class_name = owner;
    } else if (type == 3 && task->GetFullNameInformation(name, &info) == 0 && info.type == 3 && info.instance > 0) {
      instance_property = true;
      instance_object = info.instance;
      member = name.substr(name.rfind('.') + 1);
    } else if (type == 15) {
      // The owner has no value: the person is asked whether to make it a
      // class (NONCE ERROR in a program without the class dialogs).
      if (const int rc = shell->AskCreateClass(name.substr(0, dot).c_str())) return rc;
      is_class_member = true;
      class_name = owner;
    } else {
      // A name whose owner is no class and holds no instance.
      error_box("Cannot edit - " + name.substr(0, dot) + " is not a class definition");
      return 12;
    }
  }
  index_origin = task->GetQuadIO();

  WsObject object = 0;
  bool has_value_kind = true;
  if (instance_property) {
    object = task->GetNamedInstanceProperty(member, instance_object);
    kind = 4;
  } else if (is_class_member) {
    int member_type = 0;
    object = task->GetNamedClassProperty(name.substr(0, dot), name.substr(dot + 1), &member_type);
    if (member_type == 3 || (member_type == 15 && kind == 1) || (member_type == 0xFF && kind == 1))
      kind = 4;
    else
      has_value_kind = false;
    member_attributes = static_cast<std::uint8_t>(task->GetMemberDetails(name));
  } else {
    const SymbolEntry e = task->FindSymbol(internal);
    if (e) {
      const int type = task->GetSymbolType(e) & 0x7F;
      // A class opens in the text editor until the class editor takes it.
      if (type <= 2 || (type >= 11 && type <= 14) || type == 16)
        kind = 0;
      else if (type == 3)
        kind = 1;
      else if (type != 15) {
        error_box("Can not edit " + name + " - not an editable variable, function or operator");
        return 12;
      }
      if (kind != 0 && type != 15) {
        if (!task->CanEditSymbol(e)) {
          error_box("Could not open " + name + " - variable is not editable");
          return 112;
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

  std::uint8_t empty[24] = {};
  const std::uint8_t* value = object ? task->ValueData(object) : nullptr;
  no_value = value == nullptr;
  if (no_value) {
    return_empty_vector(empty);
    value = empty;
  }
  // A character value that cannot be taken as a copy (a server's text
  // answer) opens as the text the task gives for the name.
  if (value[8] == kArrayChar && !element_editor) {
    ArrayValue probe;
    if (take_array_copy(value, word(value, 4), &probe) == 12) {
      ShowTextBody(true);
      return TAPLEditWin::OpenEditWindow(name, kind, shell);
    }
  }
  object_name = name;
  int r = SetupArrayEtc(name, value, word(value, 4));
  if (r == 0) r = ShowCopy();
  if (r != 0) return r;
  AttributesMenu->setEnabled(is_class_member);
  if (owns_title) RestoreDesktopPosition(object_name);
  shell->AddWindowToShell(this);
  return 0;
}

int TAPLGeneralEditWin::SetupArrayEtc(const std::string& name, const std::uint8_t* value, std::size_t length) {
  ArrayValue copy;
  const int r = take_array_copy(value, length, &copy);
  if (r == 68) {
    error_box("Could not edit " + name + " - out of memory");
    return 68;
  }
  if (r != 0) {
    error_box("Can not edit " + name + " - not an editable variable, function or operator");
    return 12;
  }
  model.value = std::move(copy);
  model.ClearGridUndo();
  model.SetArrayModified(false);
  window_name = name;
  object_name = name;
  if (!instance_edit && !element_editor) {
    APLTask* task = Task();
    SetWindowTitle("Edit " + (task ? task->GetWSName() : std::string()) + ": " + name);
  } else if (element_editor) {
    SetWindowTitle(name);
    EditFixItem->setEnabled(false);
  }
  edit_kind = 1;
  window_kind = kind_variable_editor;
  return 0;
}

int TAPLGeneralEditWin::PopulateEditControls(const std::string& name) {
  const ArrayValue& v = model.value;
  TabControl->show();
  GroupBoxElement->show();
  SetTypeLabel();
  if (v.rank() > kMaxEditRank) {
    error_box("Could not open " + name + " - rank is greater than " + std::to_string(kMaxEditRank));
    return 104;
  }
  UpdateArrayDetails();
  grid_mode = true;
  text_mode = false;
  Contents->OnSelectionChange = nullptr;
  ShowTextBody(false);
  SetupGrid();
  RethinkGridDimensions();
  return 0;
}

void TAPLGeneralEditWin::SetTypeLabel() {
  const int type = model.value.empty() ? 0 : model.value.type();
  TextType->setText(type == kArrayChar     ? QStringLiteral("Character")
                    : type == kArrayObject ? QStringLiteral("Object ref")
                    : type == kArrayNested ? QStringLiteral("Nested/Mixed")
                                           : QStringLiteral("Numeric"));
}

void TAPLGeneralEditWin::UpdateArrayDetails() {
  const ArrayValue& v = model.value;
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
  ButtonElementEdit->setEnabled(!v.has_zero_axis() && !(rank == 0 && v.type() != kArrayNested));
}

// ---------------------------------------------------------------- the grid and axis tabs

void TAPLGeneralEditWin::ResetEditor() {
  if (commit_timer) commit_timer->stop();
  pending_col = pending_row = -1;
  pending_text.clear();
  NoDataLabel->setParent(PanelVarEdit);
  NoDataLabel->hide();
  delete grid;
  grid = nullptr;
  for (QTabBar* b : axis_tabs) delete b;
  axis_tabs.clear();
  for (std::size_t i = axis_areas.size(); i-- > 1;) delete axis_areas[i];
  axis_areas.resize(1);
  grid_holder = static_cast<QVBoxLayout*>(TabControl->layout());
}

QWidget* TAPLGeneralEditWin::BuildAxisStrips() {
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  // One strip per leading axis, each holding the next.
  const int strips = rank >= 3 ? rank - 2 : 0;
  QWidget* area = TabControl;
  for (int i = 0; i < strips; ++i) {
    auto* bar = new QTabBar(area);
    bar->setExpanding(false);
    bar->setDrawBase(true);
    bar->setFont(Contents->font());
    QPalette p = bar->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    bar->setPalette(p);
    grid_holder->addWidget(bar);
    axis_tabs.push_back(bar);
    auto* inner = new QWidget(area);
    auto* inner_layout = new QVBoxLayout(inner);
    inner_layout->setContentsMargins(0, 0, 0, 0);
    inner_layout->setSpacing(0);
    grid_holder->addWidget(inner, 1);
    axis_areas.push_back(inner);
    grid_holder = inner_layout;
    area = inner;
  }
  axis_first.assign(std::size_t(strips), 0);
  for (int i = 0; i < strips; ++i) {
    FillAxisTabs(std::size_t(i), 0);
    QObject::connect(axis_tabs[std::size_t(i)], &QTabBar::currentChanged, this, [this, i](int) { TabControlChange(i); });
  }
  return area;
}

void TAPLGeneralEditWin::SetupGrid() {
  ResetEditor();
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  QWidget* area = BuildAxisStrips();
  grid = new MArrayGrid(area);
  grid->editor = this;
  grid->setFont(Contents->font());
  grid_holder->addWidget(grid, 1);
  int rows = 1, fixed_rows = 0, cols = 1, fixed_cols = 0;
  if (rank == 1) {
    rows = 2, fixed_rows = 1, cols = int(v.axis(0)), fixed_cols = 0;
  } else if (rank >= 2) {
    rows = int(v.axis(rank - 2)) + 1, fixed_rows = 1, cols = int(v.axis(rank - 1)) + 1, fixed_cols = 1;
  }
  const bool has_data = !v.has_zero_axis();
  if (rank >= 2 && v.axis(rank - 2) == 0) rows = 0, fixed_rows = 0;
  if (rank >= 1 && v.axis(rank - 1) == 0) cols = 0, fixed_cols = 0;
  grid->SetFixedRows(0);
  grid->SetFixedCols(0);
  grid->SetRowCount(rows);
  grid->SetColCount(cols);
  grid->SetFixedRows(fixed_rows);
  grid->SetFixedCols(fixed_cols);
  for (auto o : {MStringGrid::Editing, MStringGrid::RangeSelect, MStringGrid::Tabs, MStringGrid::ColSizing,
                 MStringGrid::RowSizing, MStringGrid::DrawFocusSelected, MStringGrid::ThumbTracking,
                 MStringGrid::RowMoving, MStringGrid::ColMoving})
    grid->SetOption(o, true);
  grid->row_moved = [this](int from, int to) { OnRowMovedHandler(from, to); };
  grid->col_moved = [this](int from, int to) { OnColMovedHandler(from, to); };
  grid->SetScrollBars(MStringGrid::ScrollBars::Both);
  grid->SetGridColour(Qt::white);
  grid->SetFixedColour(palette().color(QPalette::Button));
  grid->SetSelection(fixed_cols, fixed_rows, fixed_cols, fixed_rows);
  selection_rect = grid->Selection();
  grid->draw_cell = [this](QPainter& p, int c, int r, const QRect& rect, MStringGrid::CellState s) {
    DrawCellContents(p, c, r, rect, s);
  };
  grid->get_edit_text = [this](int c, int r) { return OnGetEditTextHandler(c, r); };
  grid->set_edit_text = [this](int c, int r, const QString& t) { OnEditLunacyHandler(c, r, t); };
  grid->may_select_cell = [this](int c, int r) { return OnCellSelectHandler(c, r); };
  if (!commit_timer) {
    commit_timer = new QTimer(this);
    commit_timer->setInterval(50);
    QObject::connect(commit_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  }
  commit_timer->stop();
  pending_col = pending_row = -1;
  pending_text.clear();
  grid->setVisible(has_data);
  if (!has_data) {
    NoDataLabel->setParent(area);
    NoDataLabel->setFont(LabelType->font());
    NoDataLabel->setText(no_value ? QStringLiteral("There is no data to display (no value assigned to name)")
                                  : QStringLiteral("There is no data to display because one or more dimensions have "
                                                   "zero length"));
    NoDataLabel->adjustSize();
    NoDataLabel->move(20, 50);
    NoDataLabel->show();
  }
  ButtonInsert->setEnabled(has_data);
  ButtonDelete->setEnabled(has_data);
  OnCellSelectHandler(grid->Col(), has_data ? grid->Row() : -1);
}

void TAPLGeneralEditWin::RethinkGridDimensions() {
  if (model.value.empty()) return;
  const QFont font = Contents->font();
  const QFontMetrics m(font);
  const int h = std::abs(m.height());
  const bool wide = model.value.type() == kArrayFloat || model.value.rank() == 0;
  if (grid) {
    grid->setFont(font);
    grid->SetDefaultColWidth(m.horizontalAdvance(wide ? QStringLiteral("-0.123456789012E-999")
                                                      : QStringLiteral("1234567890")));
    int row_height = h + h / 3;
    if (model.value.type() == kArrayNested) row_height = row_height * 3 / 2;
    grid->SetDefaultRowHeight(row_height);
  }
  for (QTabBar* bar : axis_tabs) {
    bar->setFont(font);
    int widest = 0;
    for (int i = 0; i < bar->count(); ++i) widest = std::max(widest, m.horizontalAdvance(bar->tabText(i) + "  "));
    bar->setStyleSheet(QStringLiteral("QTabBar::tab { height: %1px; min-width: %2px; }").arg(h + h / 2).arg(widest));
  }
}

std::uint32_t TAPLGeneralEditWin::AxisIndex(std::size_t strip) const {
  return axis_first[strip] + std::uint32_t(std::max(0, axis_tabs[strip]->currentIndex()));
}

void TAPLGeneralEditWin::FillAxisTabs(std::size_t strip, std::uint32_t index) {
  QTabBar* bar = axis_tabs[strip];
  const std::uint32_t length = model.value.axis(int(strip));
  // A long axis shows a window of its tabs around the chosen index (a tab
  // bar grows slower than linearly with its tabs).
  std::uint32_t first = 0;
  if (length > kAxisTabWindow)
    first = std::min(index > kAxisTabWindow / 2 ? index - kAxisTabWindow / 2 : 0, length - kAxisTabWindow);
  const int count = int(std::min(length, kAxisTabWindow));
  const int rank = model.value.rank();
  const bool blocked = bar->blockSignals(true);
  while (bar->count() > count) bar->removeTab(bar->count() - 1);
  while (bar->count() < count) bar->addTab(QString());
  for (int m = 0; m < count; ++m) {
    QString caption = QStringLiteral("[");
    for (std::size_t j = 0; j < strip; ++j) caption += QStringLiteral("%1;").arg(AxisIndex(j) + index_origin);
    caption += QString::number(index_origin + std::int64_t(first) + m);
    caption += QString(rank - 1 - int(strip), QLatin1Char(';'));
    caption += QLatin1Char(']');
    bar->setTabText(m, caption);
  }
  axis_first[strip] = first;
  bar->setCurrentIndex(int(index - first));
  bar->blockSignals(blocked);
}

void TAPLGeneralEditWin::TabControlChange(int strip) {
  if (text_mode) {
    // The plane shown goes into the copy before the next one is loaded.
    CommitEditText();
    for (std::size_t l = std::size_t(strip) + 1; l < axis_tabs.size(); ++l) FillAxisTabs(l, AxisIndex(l));
    current_plane = PlaneStart();
    LoadPlaneText(current_plane);
    ContentsSelectionChange();
    return;
  }
  if (!grid) return;
  if (!CloseInplaceEdit()) return;
  // A window of a long axis follows the choice to its edge.
  const std::size_t k = std::size_t(strip);
  const int at = axis_tabs[k]->currentIndex();
  if (model.value.axis(strip) > kAxisTabWindow && (at == 0 || at == axis_tabs[k]->count() - 1))
    FillAxisTabs(k, AxisIndex(k));
  // The strips inside the one that changed take new captions.
  for (std::size_t l = k + 1; l < axis_tabs.size(); ++l) FillAxisTabs(l, AxisIndex(l));
  OnCellSelectHandler(grid->Col(), grid->Row());
  grid->InvalidateGrid();
}

void TAPLGeneralEditWin::FocusPrimaryControl() {
  if (grid && !grid->isHidden())
    grid->setFocus();
  else if (Contents->isVisible())
    Contents->setFocus();
}

std::uint64_t TAPLGeneralEditWin::GetLinearIndex(int row, int col) const {
  if (!grid) return 0;
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  const std::uint64_t r = std::uint64_t(std::max(0, row - grid->FixedRows()));
  const std::uint64_t c = std::uint64_t(std::max(0, col - grid->FixedCols()));
  if (rank == 0) return 0;
  if (rank == 1) return c;
  std::uint64_t index = c + r * v.axis(rank - 1);
  for (std::size_t k = 0; k < axis_tabs.size(); ++k) {
    std::uint64_t product = 1;
    for (int j = int(k) + 1; j < rank; ++j) product *= v.axis(j);
    index += std::uint64_t(AxisIndex(k)) * product;
  }
  return index;
}

CellClass TAPLGeneralEditWin::ElementText(std::uint64_t index, char* buffer, std::size_t size,
                                          std::string* text) const {
  const ArrayValue& v = model.value;
  text->clear();
  (void)buffer, (void)size;
  switch (v.type()) {
    case kArrayBoolean:
    case kArrayInteger:
    case kArrayFloat: *text = format_flt(v.number(index)); return CellClass::Numeric;
    case kArrayObject:
      *text = word(v.data(), std::size_t(index) * 4) == 0 ? "[Null Object]" : "[Object]";
      return CellClass::Other;
    case kArrayChar: text->assign(1, static_cast<char>(fontout(v.data()[index]))); return CellClass::Character;
    case kArrayNested: {
      const std::uint8_t* p = v.item(index);
      std::uint32_t n = 0;
      if (is_numeric_scalar(p)) {
        *text = format_flt(scalar_number(p));
        return CellClass::Numeric;
      }
      if (is_char_scalar(p)) {
        text->assign(1, static_cast<char>(fontout(p[12])));
        return CellClass::Character;
      }
      if (is_short_text(p, &n)) {
        *text = display_of_internal(p + 16, n);
        return CellClass::Character;
      }
      *text = "<Array>";
      return CellClass::Other;
    }
    default: *text = "<Array>"; return CellClass::Other;
  }
}

TAPLGeneralEditWin::CellLook TAPLGeneralEditWin::CellDisplay(int col, int row, const QFontMetrics& m,
                                                              int width) const {
  CellLook look;
  if (!grid || model.value.empty()) return look;
  const int fr = grid->FixedRows(), fc = grid->FixedCols();
  std::string text;
  if (row < fr || col < fc) {
    look.header = true;
    if (row >= fr) {
      look.text = QString::number(index_origin + row - fr);
      look.blue = row == grid->Row();
    } else if (col >= fc) {
      look.text = QString::number(index_origin + col - fc);
      look.blue = col == grid->Col();
    }
    return look;
  }
  char buffer[64];
  look.cls = ElementText(GetLinearIndex(row, col), buffer, sizeof buffer, &text);
  look.text = font_text_to_unicode(text);
  if (look.cls == CellClass::Numeric) {
    // A number too wide for its cell is cut to a prefix and "...", in at
    // most ten passes.
    const int room = width - 4;
    if (m.horizontalAdvance(look.text) > room) {
      QString s = look.text;
      for (int pass = 0; pass < 10; ++pass) {
        const QString dotted = s + QStringLiteral("...");
        if (m.horizontalAdvance(dotted) <= room || dotted.size() <= 4) {
          s = dotted;
          break;
        }
        s = dotted.left(dotted.size() - 4);
      }
      look.text = s;
    }
  }
  return look;
}

void TAPLGeneralEditWin::DrawCellContents(QPainter& p, int col, int row, const QRect& rect,
                                          MStringGrid::CellState state) {
  if (!grid || model.value.empty()) return;
  const QFontMetrics m(p.font());
  const CellLook look = CellDisplay(col, row, m, rect.width());
  if (look.header) {
    p.fillRect(rect, palette().color(QPalette::Button));
    p.setPen(look.blue ? kBlue : QColor(Qt::black));
    p.drawText(rect, Qt::AlignCenter, look.text);
    return;
  }
  if (!state.selected) {
    p.fillRect(rect, look.cls == CellClass::Numeric     ? kNumericBack
                     : look.cls == CellClass::Character ? kCharBack
                                                        : kOtherBack);
    p.setPen(Qt::black);
  }
  p.setBrush(Qt::NoBrush);
  if (look.cls == CellClass::Numeric)
    p.drawText(rect.adjusted(0, 2, -4, 0), Qt::AlignRight | Qt::AlignTop, look.text);
  else
    p.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, look.text);
}

// ---------------------------------------------------------------- cells

void TAPLGeneralEditWin::AllowEdit(bool flag) {
  if (grid) grid->SetOption(MStringGrid::Editing, flag);
  read_only_cell = !flag;
}

bool TAPLGeneralEditWin::EditingInPlace() const {
  return grid && grid->InplaceEditor() && grid->InplaceEditor()->isVisible();
}

bool TAPLGeneralEditWin::OnCellSelectHandler(int col, int row) {
  if (!grid || grid->isHidden() || row < 0 || col < 0 || model.value.empty()) {
    LabelElementType->clear();
    StatusHdr->clear();
    ButtonInstanceEdit->setEnabled(false);
    return false;
  }
  selection_rect = grid->Selection();
  CloseInplaceEdit();
  DescribeCell(col, row);
  return true;
}

void TAPLGeneralEditWin::DescribeCell(int col, int row) {
  if (!grid || model.value.empty() || row < 0 || col < 0) return;
  const ArrayValue& v = model.value;
  const std::uint64_t index = GetLinearIndex(row, col);
  bool editable = false;
  QString label;
  switch (v.type()) {
    case kArrayBoolean:
    case kArrayInteger:
    case kArrayFloat:
      editable = true;
      label = QStringLiteral("Numeric Scalar");
      break;
    case kArrayObject: label = QStringLiteral("Object ref"); break;
    case kArrayChar: label = QStringLiteral("Character Scalar"); break;
    case kArrayNested: {
      const std::uint8_t* p = v.item(index);
      std::uint32_t n = 0;
      if (!p) break;
      editable = is_char_scalar(p) || is_numeric_scalar(p) || is_short_text(p, &n);
      const int t = p[8];
      if (t == kArrayBoolean || t == kArrayInteger || t == kArrayFloat)
        label = QStringLiteral("Numeric ");
      else if (t == kArrayChar)
        label = QStringLiteral("Character ");
      else if (t == kArrayObject)
        label = QStringLiteral("Object ref, ");
      const int r = item_rank(p);
      if (r == 0)
        label += QStringLiteral("Scalar");
      else if (r == 1 && word(p, 12) == 0)
        label += QStringLiteral("Empty Vector");
      else if (r == 1)
        label += QStringLiteral("Vector, length = %1").arg(word(p, 12));
      else if (r == 2)
        label += QStringLiteral("Matrix, %1 x %2").arg(word(p, 12)).arg(word(p, 16));
      else
        label += QStringLiteral("Rank %1").arg(r);
      break;
    }
    default: break;
  }
  AllowEdit(editable);
  ButtonInstanceEdit->setEnabled(g_instance_editor && !instance_edit && CurrentInstance(index) > 0);
  LabelElementType->setText(label);
  // The element's index in the task's origin.
  QString status;
  const int rank = v.rank();
  if (rank == 1) {
    status = QStringLiteral("[%1]").arg(index_origin + col - grid->FixedCols());
  } else if (rank >= 2) {
    status = QStringLiteral("[");
    for (std::size_t k = 0; k < axis_tabs.size(); ++k) status += QStringLiteral("%1;").arg(AxisIndex(k) + index_origin);
    status += QStringLiteral("%1;%2]").arg(index_origin + row - grid->FixedRows()).arg(index_origin + col - grid->FixedCols());
  }
  StatusHdr->setText(status);
  grid->InvalidateGrid();
}

QString TAPLGeneralEditWin::OnGetEditTextHandler(int col, int row) {
  const ArrayValue& v = model.value;
  if (v.empty()) return {};
  const std::uint64_t index = GetLinearIndex(row, col);
  const int type = v.type();
  if (type == kArrayBoolean || type == kArrayInteger || type == kArrayFloat)
    return font_text_to_unicode(format_flt(v.number(index)));
  if (type != kArrayNested) return {};
  const std::uint8_t* p = v.item(index);
  std::uint32_t n = 0;
  if (is_char_scalar(p)) return font_text_to_unicode(std::string(1, static_cast<char>(fontout(p[12]))));
  if (is_short_text(p, &n)) return font_text_to_unicode(display_of_internal(p + 16, n));
  if (is_numeric_scalar(p)) return font_text_to_unicode(format_flt(scalar_number(p)));
  return {};
}

void TAPLGeneralEditWin::OnEditLunacyHandler(int col, int row, const QString& text) {
  QLineEdit* e = grid ? grid->InplaceEditor() : nullptr;
  if (!e || !e->isModified()) return;
  if (pending_row >= 0 && (pending_row != row || pending_col != col)) {
    const std::string old = pending_text;
    const int c = pending_col, r = pending_row;
    pending_col = pending_row = -1;
    OnEditChangedHandler(c, r, old);
  }
  pending_col = col;
  pending_row = row;
  pending_text = unicode_to_font_text(text);
  commit_timer->start();
}

void TAPLGeneralEditWin::OnTimer() {
  QLineEdit* e = grid ? grid->InplaceEditor() : nullptr;
  if (!e || !e->isVisible() || grid->Row() != pending_row || grid->Col() != pending_col) CloseInplaceEdit();
}

bool TAPLGeneralEditWin::CloseInplaceEdit() {
  QLineEdit* e = grid ? grid->InplaceEditor() : nullptr;
  if (!e) return true;
  if (pending_row < 0) {
    grid->HideEditor();
    return true;
  }
  if (commit_timer) commit_timer->stop();
  bool result = true;
  const int c = pending_col, r = pending_row;
  const std::string text = pending_text;
  pending_col = pending_row = -1;
  pending_text.clear();
  if (e->isModified()) {
    e->setModified(false);
    entry_accepted = true;
    OnEditChangedHandler(c, r, text);
    result = entry_accepted;
  }
  grid->HideEditor();
  grid->DoInvalidateCell(c, r);
  return result;
}

void TAPLGeneralEditWin::OnEditChangedHandler(int col, int row, const std::string& text) {
  OnEditChangedHandlerSub(col, row, text);
  // The element box follows the committed value.
  if (grid) DescribeCell(grid->Col(), grid->Row());
}

void TAPLGeneralEditWin::OnEditChangedHandlerSub(int col, int row, const std::string& text) {
  entry_accepted = true;
  if (model.value.empty()) return;
  const std::uint64_t index = GetLinearIndex(row, col);
  double x = 0;
  const bool number = parse_cell_number(text, &x);
  const int type = model.value.type();
  if (type == kArrayBoolean || type == kArrayInteger || type == kArrayFloat) {
    if (!number) {
      error_box("Not a valid numeric scalar.\r\n(Use 'Restructure..' or 'Edit Element..' to change the array to "
                "nested/mixed)");
      entry_accepted = false;
      return;
    }
    if (model.PokeNumericValue(x, index, false) != 0) {
      out_of_memory("Could not save value into array", 2);
      entry_accepted = false;
      return;
    }
    if (model.record_failed) out_of_memory("Cannot allocate memory to record change", 2);
  } else if (type == kArrayObject) {
    error_box("Press the 'Edit Element..' button if you want to change this element");
    return;
  } else if (type == kArrayNested) {
    const std::size_t records = model.undo.size();
    if (!model.CreateGridUndo(2, index)) out_of_memory("Cannot allocate memory to record change", 2);
    const std::uint8_t* old = model.value.item(index);
    ArrayBytes item;
    try {
      if (number)
        item = make_number_item(x);
      else if (text.size() == 1 && is_char_scalar(old))
        item = make_char_scalar(fontin(static_cast<std::uint8_t>(text[0])));
      else {
        item = make_char_vector(text);
        for (std::size_t i = 0; i < text.size(); ++i) item[16 + i] = fontin(item[16 + i]);
      }
    } catch (const std::bad_alloc&) {
      if (model.undo.size() > records) model.undo.pop_front();
      out_of_memory("Cannot save string", 2);
      entry_accepted = false;
      return;
    }
    if (model.ReplaceItem(index, std::move(item)) != 0) {
      if (model.undo.size() > records) model.undo.pop_front();
      out_of_memory("Cannot get memory to save value", 2);
      entry_accepted = false;
      return;
    }
  } else {
    entry_accepted = false;
    return;
  }
  model.SetArrayModified(true);
  SetModifiedState(true);
  if (grid) grid->DoInvalidateCell(col, row);
}

void TAPLGeneralEditWin::SelectCell(std::uint64_t index) {
  if (!grid) return;
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  std::vector<std::uint64_t> coords(std::size_t(rank), 0);
  for (int j = rank - 1; j >= 0; --j) {
    if (v.axis(j) == 0) return;
    coords[std::size_t(j)] = index % v.axis(j);
    index /= v.axis(j);
  }
  int col = grid->FixedCols(), row = grid->FixedRows();
  if (rank == 1) {
    col += int(coords[0]);
  } else if (rank >= 2) {
    row += int(coords[std::size_t(rank - 2)]);
    col += int(coords[std::size_t(rank - 1)]);
    bool changed = false;
    for (std::size_t k = 0; k < axis_tabs.size(); ++k) {
      if (AxisIndex(k) == coords[k] && !changed) continue;
      FillAxisTabs(k, std::uint32_t(coords[k]));
      changed = true;
    }
    if (changed) TabControlChange(0);
  }
  if (!grid->SetCurrent(col, row) || (grid->Row() == row && grid->Col() == col)) OnCellSelectHandler(col, row);
  selection_rect = grid->Selection();
  grid->setFocus();
}

std::string TAPLGeneralEditWin::MakeUpNameForElement(std::size_t size) const {
  std::string index;
  const int rank = model.value.rank();
  if (grid && rank >= 1) {
    char b[32];
    if (element_editor) index += ':';
    if (rank == 1) {
      std::snprintf(b, sizeof b, "[%d]", index_origin + grid->Col() - grid->FixedCols());
      index += b;
    } else {
      index += '[';
      for (std::size_t k = 0; k < axis_tabs.size(); ++k) {
        std::snprintf(b, sizeof b, "%d;", int(AxisIndex(k)) + index_origin);
        index += b;
      }
      std::snprintf(b, sizeof b, "%d;%d]", index_origin + grid->Row() - grid->FixedRows(),
                    index_origin + grid->Col() - grid->FixedCols());
      index += b;
    }
  } else if (element_editor && rank >= 1) {
    index += ':';
  }
  std::string name = window_name + index;
  if (name.size() + 1 > size) return "Element";
  return name;
}

// ---------------------------------------------------------------- the element editor

void TAPLGeneralEditWin::ButtonElementEditClick() {
  if (!CloseInplaceEdit()) return;
  if (!grid || grid->Row() < grid->FixedRows() || grid->Col() < grid->FixedCols() || model.value.empty()) return;
  const ArrayValue& v = model.value;
  if (v.rank() == 0 && v.type() != kArrayNested) return;
  const std::uint64_t index = GetLinearIndex(grid->Row(), grid->Col());
  ArrayBytes element;
  try {
    switch (v.type()) {
      case kArrayNested: {
        const std::uint8_t* p = v.item(index);
        if (!p) return;
        element.assign(p, p + word(p, 4));
        break;
      }
      case kArrayObject:
        element = make_integer_scalar(static_cast<std::int32_t>(word(v.data(), std::size_t(index) * 4)));
        element[8] = kArrayObject;
        break;
      case kArrayBoolean:
        element = make_integer_scalar(v.number(index) != 0 ? std::int32_t(0x80000000u) : 0);
        element[8] = kArrayBoolean;
        break;
      case kArrayInteger: element = make_integer_scalar(static_cast<std::int32_t>(v.number(index))); break;
      case kArrayFloat: element = make_float_scalar(v.number(index)); break;
      case kArrayChar: element = make_char_scalar(v.data()[index]); break;
      default: return;
    }
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot open edit window", 2);
    return;
  }
  TAPLGeneralEditWin* sub = nullptr;
  try {
    sub = new TAPLGeneralEditWin(this);
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot open edit window", 2);
    return;
  }
  sub->setAttribute(Qt::WA_DeleteOnClose, false);
  sub->element_editor = true;
  sub->index_origin = index_origin;
  sub->owner_shell = owner_shell;
  sub->owns_title = false;
  sub->Contents->setFont(Contents->font());
  sub->Contents->SetFontSize(Contents->font().pointSize());
  const std::string name = MakeUpNameForElement(kMaxName + 1);
  if (sub->SetupArrayEtc(name, element.data(), element.size()) != 0 || sub->PopulateEditControls(name) != 0) {
    delete sub;
    return;
  }
  sub->move(pos() + QPoint(20, 20));
  RunModalWindow(sub);
  if (sub->model.array_modified) ElementWriteBack(sub, index);
  delete sub;
  if (!grid) return;
  grid->DoInvalidateCell(grid->Col(), grid->Row());
  OnCellSelectHandler(grid->Col(), grid->Row());
}

void TAPLGeneralEditWin::ElementWriteBack(TAPLGeneralEditWin* sub, std::uint64_t index) {
  ArrayValue& result = sub->model.value;
  if (result.empty()) return;
  const int type = model.value.type();
  // The item replaced, or the change undone by its own record (when one was
  // made) and reported.
  auto replace = [&](bool recorded) {
    // A larger item takes over the element editor's block.
    if (model.ReplaceItem(index, std::move(result.block)) == 0) return true;
    out_of_memory("Cannot save changed element array", 2);
    std::uint64_t i;
    int k;
    if (recorded) model.UndoLast(&i, &k);
    return false;
  };
  if (type == kArrayNested) {
    const bool recorded = model.CreateGridUndo(2, index) != nullptr;
    if (!recorded) out_of_memory("Cannot allocate memory to record change", 2);
    if (!replace(recorded)) return;
  } else if ((type == kArrayBoolean || type == kArrayInteger || type == kArrayFloat) &&
             is_numeric_scalar(result.block.data())) {
    if (model.PokeNumericValue(scalar_number(result.block.data()), index, false) != 0) {
      out_of_memory("Cannot save changed element array", 2);
      return;
    }
    if (model.record_failed) out_of_memory("Cannot allocate memory to record change", 2);
  } else {
    // The copy turns nested: converted first, so that a failure leaves the
    // copy and the undo list as they were; then the whole-array record
    // takes the old copy, and the converted one is installed.
    ArrayModel converted;
    try {
      converted.value.block = model.value.block;
    } catch (const std::bad_alloc&) {
      out_of_memory("Error converting array to nested", 2);
      return;
    }
    if (converted.ConvertToNest() != 0) {
      out_of_memory("Error converting array to nested", 2);
      return;
    }
    if (!model.CreateGridUndo(3, index)) {
      out_of_memory("Error creating undo record", 2);
      return;
    }
    model.Install(std::move(converted.value));
    if (!replace(true)) return;
    TextType->setText(QStringLiteral("Nested/Mixed"));
    RethinkGridDimensions();
  }
  model.SetArrayModified(true);
  SetModifiedState(true);
}

// ---------------------------------------------------------------- undo and the clipboard

void TAPLGeneralEditWin::GridUndoItemClick() {
  QLineEdit* e = grid ? grid->InplaceEditor() : nullptr;
  if (EditingInPlace() && e->isModified()) {
    e->undo();
    return;
  }
  std::uint64_t index = 0;
  int kind = 0;
  const int r = model.UndoLast(&index, &kind);
  if (r == -1) return;
  if (r == 1) error_box("Cannot undo - Internal error 'Expecting numeric array type'");
  if (r == 2) error_box("Cannot undo - Internal error 'Expecting nested array type'");
  RefreshAfterUndo(index, kind);
}

void TAPLGeneralEditWin::RefreshAfterUndo(std::uint64_t index, int kind) {
  if (kind == 3) {
    UpdateArrayDetails();
    ShowCopy();
  }
  SetModifiedState(model.array_modified);
  if (grid && !grid->isHidden() && model.value.type() != kArrayChar) SelectCell(index);
  if (grid) grid->InvalidateGrid();
}

// Cut and Delete act only on the text of a cell edited in place; the
// Unicode copy and paste likewise (the in-place editor holds Unicode text,
// turned into the display font when it is committed).
void TAPLGeneralEditWin::GridCutItemClick() {
  if (EditingInPlace()) grid->InplaceEditor()->cut();
}

void TAPLGeneralEditWin::GridDeleteItemClick() {
  if (EditingInPlace()) grid->InplaceEditor()->del();
}

void TAPLGeneralEditWin::GridCopyUniItemClick() {
  if (EditingInPlace()) grid->InplaceEditor()->copy();
}

void TAPLGeneralEditWin::GridPasteUniItemClick() {
  if (EditingInPlace()) grid->InplaceEditor()->paste();
}

void TAPLGeneralEditWin::GridSelectAllItemClick() {
  if (EditingInPlace()) {
    grid->InplaceEditor()->selectAll();
    return;
  }
  if (!grid || grid->isHidden()) return;
  grid->SetSelection(grid->FixedCols(), grid->FixedRows(), grid->ColCount() - 1, grid->RowCount() - 1);
  selection_rect = grid->Selection();
  OnCellSelectHandler(grid->Col(), grid->Row());
}

void TAPLGeneralEditWin::GridCopyItemClick() {
  if (EditingInPlace()) {
    grid->InplaceEditor()->copy();
    return;
  }
  if (!grid || grid->isHidden() || model.value.empty()) return;
  const ArrayValue& v = model.value;
  const int type = v.type();
  if (type == kArrayObject || type == kArrayChar) return;
  const QRect s = grid->Selection();
  const std::uint32_t rows = std::uint32_t(s.bottom() - s.top() + 1), cols = std::uint32_t(s.right() - s.left() + 1);
  const std::uint32_t shape[2] = {rows, cols};
  try {
    ArrayBytes out;
    if (type == kArrayNested) {
      std::uint64_t bytes = 4ull * rows * cols;
      for (int r = s.top(); r <= s.bottom(); ++r)
        for (int c = s.left(); c <= s.right(); ++c) bytes += v.item_size(GetLinearIndex(r, c));
      if (bytes > 0x7FFFFFF0u) throw std::bad_alloc();
      out = make_array_block(kArrayNested, 2, shape, std::size_t(bytes));
      std::size_t table = 20, at = 20 + 4 * std::size_t(rows) * cols;
      for (int r = s.top(); r <= s.bottom(); ++r)
        for (int c = s.left(); c <= s.right(); ++c) {
          const std::uint8_t* p = v.item(GetLinearIndex(r, c));
          const std::uint32_t n = word(p, 4);
          std::memcpy(out.data() + at, p, n);
          std::memset(out.data() + at, 0, 4);
          const auto off = static_cast<std::uint32_t>(at);
          std::memcpy(out.data() + table, &off, 4);
          table += 4;
          at += n;
        }
    } else {
      out = make_array_block(kArrayFloat, 2, shape, 8 * std::size_t(rows) * cols);
      std::size_t at = 20;
      for (int r = s.top(); r <= s.bottom(); ++r)
        for (int c = s.left(); c <= s.right(); ++c) {
          const double x = v.number(GetLinearIndex(r, c));
          std::memcpy(out.data() + at, &x, 8);
          at += 8;
        }
    }
    char message[kExportMessageSize] = {};
    write_array_to_clipboard(out.data(), nullptr, message);
  } catch (const std::bad_alloc&) {
    out_of_memory("Could not allocate memory for clipboard copy", 2);
  }
}

void TAPLGeneralEditWin::GridPasteItemClick() {
  if (EditingInPlace()) {
    grid->InplaceEditor()->paste();
    return;
  }
  if (!grid) return;
  std::vector<std::uint8_t> array;
  char message[kExportMessageSize] = {};
  if (get_array_from_clipboard(&array, message) != 0 || array.size() < 12) return;
  InsertArrayIntoGrid(array.data());
}

void TAPLGeneralEditWin::GridEditMenuClick() {
  if (!grid_mode) {
    if (!model.undo.empty()) EditUndoItem->setEnabled(true);
    return;
  }
  QLineEdit* e = EditingInPlace() ? grid->InplaceEditor() : nullptr;
  if (e && e->isModified())
    EditUndoItem->setEnabled(e->isUndoAvailable());
  else
    EditUndoItem->setEnabled(!model.undo.empty());
  const bool selected_text = e && e->hasSelectedText();
  EditCutItem->setEnabled(selected_text);
  EditDeleteItem->setEnabled(selected_text);
  EditCopyItem->setEnabled(e ? selected_text : true);
  EditCopyUniItem->setEnabled(selected_text);
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  const bool has_text = clip && clip->hasText();
  EditPasteItem->setEnabled(e ? has_text : clipboard_has_array());
  EditPasteUniItem->setEnabled(e && has_text);
  EditSelectAllItem->setEnabled(true);
  for (QAction* a : {EditFindItem, EditFindNextItem, EditFindSelectionItem, EditReplaceItem, EditIndentItem})
    a->setEnabled(false);
  if (element_editor)
    for (QAction* a : {OpenEditItem, EditDisplayItem, EditChartItem, SearchMenuItem}) a->setEnabled(false);
}

int TAPLGeneralEditWin::ExpandArray(std::uint32_t rows, std::uint32_t cols) {
  const ArrayValue& old = model.value;
  const int rank = old.rank();
  const std::uint32_t old_rows = rank >= 2 ? old.axis(rank - 2) : 1, old_cols = rank >= 1 ? old.axis(rank - 1) : 1;
  const std::uint32_t shape[2] = {std::max(rows, old_rows), std::max(cols, old_cols)};
  const std::uint64_t n = std::uint64_t(shape[0]) * shape[1];
  const int type = old.type();
  try {
    ArrayValue v;
    if (type == kArrayNested) {
      // New cells hold the number 0.
      std::uint64_t bytes = 4 * n;
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::int64_t o = old_offset_from_new_offset(i, 2, shape, old);
        bytes += o >= 0 ? old.item_size(std::uint64_t(o)) : 16;
      }
      if (bytes > 0x7FFFFFF0u) return 68;
      v.block = make_array_block(kArrayNested, 2, shape, std::size_t(bytes));
      std::size_t at = 20 + 4 * std::size_t(n);
      const ArrayBytes zero = make_integer_scalar(0);
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::int64_t o = old_offset_from_new_offset(i, 2, shape, old);
        const std::uint8_t* p = o >= 0 ? old.item(std::uint64_t(o)) : zero.data();
        const std::uint32_t size = word(p, 4);
        std::memcpy(v.block.data() + at, p, size);
        const auto off = static_cast<std::uint32_t>(at);
        std::memcpy(v.block.data() + 20 + 4 * i, &off, 4);
        at += size;
      }
      v.block.resize(at);
      const auto total = static_cast<std::uint32_t>(at);
      std::memcpy(v.block.data() + 4, &total, 4);
    } else {
      const std::uint64_t bytes = type == kArrayBoolean ? (n + 31) / 32 * 4 : type == kArrayFloat ? 8 * n : 4 * n;
      if (bytes > 0x7FFFFFF0u) return 68;
      v.block = make_array_block(type, 2, shape, std::size_t(bytes));
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::int64_t o = old_offset_from_new_offset(i, 2, shape, old);
        if (o >= 0) CopyElement(old, std::uint64_t(o), &v, i);
      }
    }
    model.Install(std::move(v));
    return 0;
  } catch (const std::bad_alloc&) {
    return 68;
  }
}

void TAPLGeneralEditWin::InsertArrayIntoGrid(const std::uint8_t* src) {
  if (!grid || model.value.empty() || !CloseInplaceEdit()) return;
  const int src_rank = item_rank(src);
  const int src_type = src[8];
  if (src_rank > 2) {
    error_box("Cannot insert array into grid - rank is more than 2");
    return;
  }
  // The source's rows and columns; character text is one item per row.
  std::uint32_t rows = 1, cols = 1;
  if (src_rank == 1) cols = word(src, 12);
  if (src_rank == 2) rows = word(src, 12), cols = word(src, 16);
  const bool text_source = src_type == kArrayChar;
  if (text_source) cols = 1;
  if (rows == 0 || cols == 0) return;
  const QRect s = grid->Selection();
  const std::uint32_t anchor_row = std::uint32_t(std::max(0, s.top() - grid->FixedRows()));
  const std::uint32_t anchor_col = std::uint32_t(std::max(0, s.left() - grid->FixedCols()));
  const int rank = model.value.rank();
  const std::uint32_t grid_rows = rank >= 2 ? model.value.axis(rank - 2) : 1;
  const std::uint32_t grid_cols = rank >= 1 ? model.value.axis(rank - 1) : 1;
  const bool fits = std::uint64_t(anchor_row) + rows <= grid_rows && std::uint64_t(anchor_col) + cols <= grid_cols;
  bool enlarge = false;
  if (!fits) {
    if (rank >= 3)
      error_box("Array is too large to insert into current array at current position - extra data will be ignored");
    else
      enlarge = true;
  }
  const std::uint64_t anchor_index = GetLinearIndex(s.top(), s.left());
  if (!model.CreateGridUndo(3, anchor_index)) {
    out_of_memory("Error creating undo record", 2);
    return;
  }
  auto fail = [this](const char* text) {
    out_of_memory(text, 2);
    std::uint64_t i;
    int k;
    model.UndoLast(&i, &k);
    PopulateEditControls(window_name);
  };
  // The copy, from the record's: enlarged, or laid out afresh.
  const ArrayValue& saved = model.undo.front().saved_array;
  try {
    ArrayValue dup;
    dup.block = saved.laid_out();
    model.value = std::move(dup);
  } catch (const std::bad_alloc&) {
    fail("Cannot complete insertion - out of memory");
    return;
  }
  if (enlarge && ExpandArray(anchor_row + rows, anchor_col + cols) != 0) {
    fail("Could not allocate memory to expand array");
    return;
  }
  if ((text_source || src_type == kArrayNested) && model.value.type() != kArrayNested) {
    if (model.ConvertToNest() != 0) {
      fail("Error converting array to nested");
      return;
    }
    TextType->setText(QStringLiteral("Nested/Mixed"));
  }
  if (enlarge || model.value.type() != model.undo.front().saved_array.type()) {
    UpdateArrayDetails();
    PopulateEditControls(window_name);
  }
  const ArrayValue& v = model.value;
  const int new_rank = v.rank();
  const std::uint32_t new_rows = new_rank >= 2 ? v.axis(new_rank - 2) : 1;
  const std::uint32_t new_cols = new_rank >= 1 ? v.axis(new_rank - 1) : 1;
  std::uint64_t plane = 0;
  for (std::size_t k = 0; k < axis_tabs.size(); ++k) {
    std::uint64_t product = 1;
    for (int j = int(k) + 1; j < new_rank; ++j) product *= v.axis(j);
    plane += std::uint64_t(AxisIndex(k)) * product;
  }
  const std::size_t src_data = 12 + 4 * std::size_t(src_rank);
  const std::uint32_t src_cols = src_rank == 0 ? 1 : word(src, 12 + 4 * std::size_t(src_rank - 1));
  for (std::uint32_t i = 0; i < rows; ++i) {
    for (std::uint32_t j = 0; j < cols; ++j) {
      const std::uint32_t tr = anchor_row + i, tc = anchor_col + j;
      if (tr >= new_rows || tc >= new_cols) continue;
      const std::uint64_t target = plane + std::uint64_t(tr) * new_cols + tc;
      const std::uint64_t k = std::uint64_t(i) * cols + j;
      if (v.type() != kArrayNested) {
        ArrayValue source;
        double x = 0;
        switch (src_type) {
          case kArrayBoolean: x = (word(src, src_data + std::size_t(k / 32) * 4) >> (31 - k % 32)) & 1u; break;
          case kArrayInteger: x = static_cast<std::int32_t>(word(src, src_data + std::size_t(k) * 4)); break;
          case kArrayFloat: std::memcpy(&x, src + src_data + std::size_t(k) * 8, 8); break;
          default: fail("Unexpected data type in array"); return;
        }
        if (model.PokeNumericValue(x, target, true) != 0) {
          fail("Could not save value into array");
          return;
        }
        continue;
      }
      ArrayBytes item;
      try {
        switch (src_type) {
          case kArrayBoolean:
            item = make_integer_scalar((word(src, src_data + std::size_t(k / 32) * 4) >> (31 - k % 32)) & 1u);
            break;
          case kArrayInteger:
            item = make_integer_scalar(static_cast<std::int32_t>(word(src, src_data + std::size_t(k) * 4)));
            break;
          case kArrayFloat: {
            double x;
            std::memcpy(&x, src + src_data + std::size_t(k) * 8, 8);
            item = make_number_item(x);
            break;
          }
          case kArrayChar: {
            const std::uint32_t width = src_rank == 0 ? 1 : src_cols;
            item = make_char_vector(std::string_view(reinterpret_cast<const char*>(src + src_data) + std::size_t(i) * width, width));
            break;
          }
          case kArrayNested: {
            const std::uint8_t* p = src + word(src, src_data + std::size_t(k) * 4);
            item.assign(p, p + word(p, 4));
            break;
          }
          default: fail("Unexpected data type in array"); return;
        }
      } catch (const std::bad_alloc&) {
        fail("Cannot get memory to save value");
        return;
      }
      if (model.ReplaceItem(target, item.data()) != 0) {
        fail("Cannot get memory to save value");
        return;
      }
    }
  }
  model.SetArrayModified(true);
  SetModifiedState(true);
  const int fc = grid->FixedCols(), fr = grid->FixedRows();
  grid->SetSelection(fc + int(anchor_col), fr + int(anchor_row), fc + int(anchor_col + cols) - 1,
                     fr + int(anchor_row + rows) - 1);
  selection_rect = grid->Selection();
  OnCellSelectHandler(grid->Col(), grid->Row());
  grid->setFocus();
  grid->InvalidateGrid();
}

// ---------------------------------------------------------------- fixing and closing

int TAPLGeneralEditWin::sup_fix() {
  if (!grid_mode && !text_mode) return TAPLEditWin::sup_fix();
  if (model.value.empty()) return 0;
  if (!CanFixNow()) {
    error_box("Error fixing object - function executing");
    return -1;
  }
  if (!CloseInplaceEdit()) return -1;
  if (element_editor) return -1;
  if (text_mode && !CommitEditText()) return -1;
  const int rebuilt = model.RebuildNest();
  if (rebuilt != 0) return rebuilt;
  APLTask* task = Task();
  std::string name = object_name;
  if (instance_property) name = name.substr(name.rfind('.') + 1);
  const int r = task ? task->AssignVariable(model.value.block.data(), name, instance_property ? instance_object : -1) : 68;
  if (r != 0) {
    error_box(r == 4     ? "Cannot assign variable in workspace - WS FULL"
              : r == 112 ? "Cannot assign variable in workspace - APL is in del editor"
                         : "Cannot assign variable in workspace - DOMAIN ERROR");
    return r;
  }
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
  if (owner_shell) owner_shell->BroadcastMsg(kind_any, msg_object_fixed, 0, this);
  return 0;
}

void TAPLGeneralEditWin::AcceptMsg(int msg, int arg, void* ptr) {
  if (IsPreview()) return;
  const bool modified = GetModifiedState();
  TAPLEditWin::AcceptMsg(msg, arg, ptr);
  if (grid_mode) {
    SetModifiedState(modified);
    if (msg == msg_font_changed) RethinkGridDimensions();
  }
}

void TAPLGeneralEditWin::SpecialFontItemClick(int points) {
  TAPLEditWin::SpecialFontItemClick(points);
  if (grid_mode) RethinkGridDimensions();
}

void TAPLGeneralEditWin::showEvent(QShowEvent* e) {
  TAPLEditWin::showEvent(e);
  if (grid_mode) FocusPrimaryControl();
}

void TAPLGeneralEditWin::closeEvent(QCloseEvent* e) {
  if (!grid_mode && !text_mode) {
    TAPLEditWin::closeEvent(e);
    return;
  }
  APLTask* task = Task();
  if (!CloseInplaceEdit()) {
    e->ignore();
    return;
  }
  if (element_editor) {
    // The parent takes the copy once this editor is hidden.
    model.ClearGridUndo();
    model.RebuildNest();
    e->accept();
    return;
  }
  const bool changed = model.array_modified || attributes_changed || (text_mode && GetModifiedState());
  if (!IsPreview() && task && changed && !task->ending) {
    if (isMinimized()) showNormal();
    show();
    activate_widget(this);
    std::string n = object_name;
    if (instance_edit) n = n.substr(n.find('.') == std::string::npos ? 0 : n.find('.') + 1);
    if (CanFixNow()) {
      const int answer = ShowMessageBox(n + " not saved\r\n\r\nChanges made to " + n +
                                            " will be discarded unless it is\r\nsaved back in the workspace.\r\n"
                                            "Save changes to " + n + " before closing?",
                                        "ZEMA Warning", 51);
      if (answer == MB_CANCEL || (answer == MB_YES && sup_fix() != 0)) {
        e->ignore();
        FocusPrimaryControl();
        return;
      }
    } else {
      const int answer = ShowMessageBox(n + " not saved\r\n\r\n" + n +
                                            " cannot be saved while APL is executing.\r\n"
                                            "Close window and abandon changes?",
                                        "ZEMA Warning", 49);
      if (answer == MB_CANCEL) {
        e->ignore();
        FocusPrimaryControl();
        return;
      }
    }
  }
  model.ClearGridUndo();
  FreeArrayMaybeDirty(&model.value);
  if (commit_timer) commit_timer->stop();
  if (owns_title) SaveDesktopPosition(object_name);
  TAPLShellText::closeEvent(e);
}

// ---------------------------------------------------------------- the File menu

namespace {

const char* const kImportFilters[] = {"Comma-separated (*.csv)", "Tab-separated (*.tsv)", "SYLK format (*.slk)"};
const int kImportCodes[] = {conv::kCsv, conv::kTsv, conv::kSylk};
const char* const kExportFilters[] = {"ASCII text (*.txt)",     "Unicode (UTF16) text (*.txt)",
                                      "Unicode (UTF8) text (*.txt)", "Comma-separated (*.csv)",
                                      "Tab-separated (*.tsv)",  "SYLK format (*.slk)",
                                      "HTML format (*.html *.htm)"};
const int kExportCodes[] = {conv::kText, conv::kUtf16, conv::kUtf8, conv::kCsv, conv::kTsv, conv::kSylk, conv::kHtml};

QStringList filter_list(const char* const* filters, std::size_t n) {
  QStringList out;
  for (std::size_t i = 0; i < n; ++i) out << QString::fromLatin1(filters[i]);
  return out;
}

// The whole file at `path`; false when it cannot be read.
bool read_whole_file(const QString& path, std::string* out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) return false;
  out->assign(bytes.constData(), std::size_t(bytes.size()));
  return true;
}

// Writes `data` as the whole file at `path`: the bytes written.
std::size_t write_whole_file(const QString& path, const std::string& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  const qint64 n = f.write(data.data(), qint64(data.size()));
  f.close();
  return n < 0 || f.error() != QFileDevice::NoError ? 0 : std::size_t(n);
}

int append_to_string(void* context, const char* data, std::size_t length, char* message) {
  try {
    static_cast<std::string*>(context)->append(data, length);
    return 0;
  } catch (const std::bad_alloc&) {
    if (message) std::snprintf(message, kExportMessageSize, "%s", "out of memory");
    return 68;
  }
}

// A converter's message (internal code) in the display font.
std::string display_message(const char* message) {
  std::string out;
  for (const char* p = message; *p; ++p) out.push_back(char(fontout(static_cast<std::uint8_t>(*p))));
  return out;
}

}  // namespace

void TAPLGeneralEditWin::FileMenuClick() {
  TAPLEditWin::FileMenuClick();
  if (element_editor) {
    EditFixItem->setEnabled(false);
    PrintWindowItem->setEnabled(!is_printer_busy());
  }
  InserttextfileItem->setText(grid_mode ? QStringLiteral("&Insert data from file...")
                                        : QStringLiteral("&Insert text from file..."));
  SaveTextFileItem->setText(QStringLiteral("&Save as file..."));
  SaveTextFileItem->setEnabled(true);
}

void TAPLGeneralEditWin::InserttextfileItemClick() {
  if (!grid_mode) {
    TAPLEditWin::InserttextfileItemClick();
    return;
  }
  if (!CloseInplaceEdit()) return;
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QStringList filters = filter_list(kImportFilters, std::size(kImportFilters));
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const int filter = int(filters.indexOf(dialog.selectedNameFilter()));
  const int code = filter >= 0 && filter < 2 ? kImportCodes[filter] : conv::kSylk;
  std::string text;
  if (!read_whole_file(dialog.selectedFiles().first(), &text)) {
    error_box("Could not read contents of file - I/O error");
    return;
  }
  // The converter says how much room the array needs, then builds it there.
  char message[kExportMessageSize] = {};
  std::size_t used = 0;
  std::vector<std::uint8_t> area;
  int r = convert_import(text.data(), text.size(), code, ImportArea{}, &used, message);
  if (r == 4 && used > 0) {
    try {
      area.assign(used, 0);
    } catch (const std::bad_alloc&) {
      out_of_memory("Could not import data", 2);
      return;
    }
    r = convert_import(text.data(), text.size(), code, ImportArea{area.data(), area.size()}, &used, message);
  }
  if (r != 0) {
    error_box("Could not import data - " + display_message(message));
    return;
  }
  InsertArrayIntoGrid(area.data());
}

int TAPLGeneralEditWin::ExportCopy(int code, std::string* text, std::string* error) {
  if (model.value.empty()) return 12;
  const int rebuilt = model.RebuildNest();
  if (rebuilt != 0) {
    *error = "out of memory";
    return rebuilt;
  }
  char message[kExportMessageSize] = {};
  ExportOutput out(&append_to_string, text, message);
  int r = out.status();
  // Elements that need laying out (and any value but a character vector
  // as text) are formatted by the task, in its workspace.
  const auto convert = [&](const ElementFormatter* formatter) {
    return convert_export(model.value.block.data(), code, out, formatter, message);
  };
  if (r == 0) {
    APLTask* task = Task();
    r = task ? task->WithElementFormatter(convert) : convert(nullptr);
  }
  const int finished = out.finish();
  if (r == 0) r = finished;
  if (r != 0) *error = display_message(message);
  return r;
}

void TAPLGeneralEditWin::SaveTextFileItemClick() {
  if (!grid_mode) {
    TAPLEditWin::SaveTextFileItemClick();
    return;
  }
  if (!CloseInplaceEdit()) return;
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = filter_list(kExportFilters, std::size(kExportFilters));
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.first());
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  const std::size_t dot = window_name.find('.');
  dialog.selectFile(font_text_to_unicode(dot == std::string::npos ? window_name : window_name.substr(dot + 1)));
  if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const int filter = int(filters.indexOf(dialog.selectedNameFilter()));
  const int code = filter >= 0 ? kExportCodes[filter] : conv::kText;
  std::string text, error;
  if (ExportCopy(code, &text, &error) != 0) {
    error_box("Could not convert array - " + error);
    return;
  }
  if (write_whole_file(dialog.selectedFiles().first(), text) == 0) error_box("Could not write out file - I/O error");
}

void TAPLGeneralEditWin::PrintWindowItemClick() {
  if (!grid_mode) {
    TAPLEditWin::PrintWindowItemClick();
    return;
  }
  if (!CloseInplaceEdit()) return;
  std::string text, error;
  if (ExportCopy(conv::kText, &text, &error) != 0) {
    error_box("Could not print array - " + error);
    return;
  }
  // The plain text goes through the (hidden) text body and its print:
  // the line feed after each row becomes the body's line break, the one
  // after the last row none.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::string body = text;
  std::replace(body.begin(), body.end(), '\n', '\r');
  auto on_change = std::move(Contents->OnChange);
  Contents->OnChange = nullptr;
  Contents->SetText(body);
  TAPLEditWin::PrintWindowItemClick();
  Contents->Clear();
  Contents->OnChange = std::move(on_change);
}

// ---------------------------------------------------------------- character arrays as text

int TAPLGeneralEditWin::ShowCopy() {
  if (!model.value.empty() && model.value.type() == kArrayChar && !element_editor) {
    if (model.value.rank() > kMaxEditRank) {
      error_box("Could not open " + window_name + " - rank is greater than " + std::to_string(kMaxEditRank));
      return 104;
    }
    SetupRichEdit();
    return 0;
  }
  return PopulateEditControls(window_name);
}

void TAPLGeneralEditWin::SetupRichEdit() {
  edit_kind = 1;
  grid_mode = false;
  text_mode = true;
  ResetEditor();
  const ArrayValue& v = model.value;
  BuildAxisStrips();
  // The text under the labels and strips; the element box is not wanted.
  ShowTextBody(true);
  PanelVarEdit->show();
  GroupBoxElement->hide();
  TabControl->setVisible(v.rank() >= 3);
  SetTypeLabel();
  UpdateArrayDetails();
  Contents->OnSelectionChange = nullptr;
  if (v.has_zero_axis()) {
    Contents->hide();
    LineNums->hide();
    return;
  }
  current_plane = 0;
  LoadPlaneText(0);
  ClearUndo();
  Contents->OnSelectionChange = [this](MRichEdit*) { ContentsSelectionChange(); };
  ContentsSelectionChange();
}

void TAPLGeneralEditWin::LoadPlaneText(std::uint64_t plane) {
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  std::string body;
  const std::uint8_t* d = v.data();
  if (rank <= 1) {
    const std::uint64_t n = v.count();
    body.reserve(std::size_t(n));
    for (std::uint64_t i = 0; i < n; ++i) body.push_back(char(fontout(d[i])));
  } else {
    const std::uint64_t rows = v.axis(rank - 2), cols = v.axis(rank - 1);
    body.reserve(std::size_t(rows * (cols + 1)));
    for (std::uint64_t r = 0; r < rows; ++r) {
      if (r) body.push_back('\r');
      for (std::uint64_t c = 0; c < cols; ++c) body.push_back(char(fontout(d[plane + r * cols + c])));
    }
  }
  auto on_change = std::move(Contents->OnChange);
  Contents->OnChange = nullptr;
  Contents->SetText(body);
  Contents->OnChange = std::move(on_change);
  LineNums->setFont(Contents->font());
  LineNums->SetFontSize(Contents->font().pointSize());
  LineNums->SetText(GutterLines(0, Contents->GetLineCount()));
  LineNums->SetTextColour(0, -1, 0);
  RethinkLinenumWidth();
  Contents->SetInsertionPoint(0, false);
  Contents->SetModified(false);
  SetModifiedState(false);
}

namespace {

// The lines of a text as the text body holds it: CR LF counts as CR; a
// final CR starts no further line; an empty text has none.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' && i > 0 && text[i - 1] == '\r') continue;
    if (c == '\r') {
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      continue;
    }
    line.push_back(c);
    open = true;
  }
  if (open) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

bool TAPLGeneralEditWin::CommitEditText() {
  if (!text_mode || !GetModifiedState() || model.value.empty()) return true;
  ArrayValue& v = model.value;
  const int rank = v.rank();
  const std::uint8_t blank = fontin(' ');
  try {
    std::string text = Contents->Text();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    if (rank == 0 && text.size() == 1) {
      v.data()[0] = fontin(static_cast<std::uint8_t>(text[0]));
    } else if (rank <= 1) {
      if (!text.empty() && text.back() == '\r') text.pop_back();
      std::string internal;
      internal.reserve(text.size());
      for (char c : text) internal.push_back(char(fontin(static_cast<std::uint8_t>(c))));
      ArrayValue fresh;
      fresh.block = make_char_vector(internal);
      model.Install(std::move(fresh));
    } else {
      const std::vector<std::string> lines = text_lines(text);
      if (rank == 2) {
        std::size_t longest = 0;
        for (const std::string& l : lines) longest = std::max(longest, l.size());
        if (lines.size() > 0x7FFFFFFFu || longest > 0x7FFFFFFFu || lines.size() * longest > 0xFFFFFF00u)
          throw std::bad_alloc();
        const std::uint32_t shape[2] = {std::uint32_t(lines.size()), std::uint32_t(longest)};
        ArrayValue fresh;
        fresh.block = make_array_block(kArrayChar, 2, shape, lines.size() * longest);
        std::uint8_t* d = fresh.data();
        std::memset(d, blank, lines.size() * longest);
        for (std::size_t r = 0; r < lines.size(); ++r)
          for (std::size_t c = 0; c < lines[r].size(); ++c)
            d[r * longest + c] = fontin(static_cast<std::uint8_t>(lines[r][c]));
        model.Install(std::move(fresh));
      } else {
        const std::uint64_t rows = v.axis(rank - 2), cols = v.axis(rank - 1);
        std::uint8_t* d = v.data() + current_plane;
        for (std::uint64_t r = 0; r < rows; ++r) {
          for (std::uint64_t c = 0; c < cols; ++c) {
            const bool has = r < lines.size() && c < lines[r].size();
            d[r * cols + c] = has ? fontin(static_cast<std::uint8_t>(lines[r][c])) : blank;
          }
        }
      }
    }
  } catch (const std::bad_alloc&) {
    out_of_memory("Could not allocate memory for changed variable", 2);
    return false;
  }
  model.value.nest_dirty = false;
  model.SetArrayModified(true);
  UpdateArrayDetails();
  return true;
}

void TAPLGeneralEditWin::ContentsSelectionChange() {
  if (!text_mode) return;
  const std::string text = Contents->Text();
  const int caret = std::min<int>(Contents->Caret(), int(text.size()));
  const int rank = model.value.rank();
  QString status;
  if (rank <= 1) {
    status = QStringLiteral("[%1]").arg(caret + index_origin);
  } else {
    int line = 0, column = 0;
    if (!text.empty()) {
      for (int i = 0; i < caret; ++i) {
        if (text[std::size_t(i)] == '\r') ++line, column = 0;
        else if (text[std::size_t(i)] != '\n') ++column;
      }
      line += index_origin, column += index_origin;
    }
    status = QStringLiteral("[");
    for (std::size_t k = 0; k < axis_tabs.size(); ++k)
      status += QStringLiteral("%1;").arg(std::uint64_t(AxisIndex(k)) + index_origin);
    status += QStringLiteral("%1;%2]").arg(line).arg(column);
  }
  StatusHdr->setText(status);
  const std::size_t length = std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return c != '\n'; }));
  if (rank == 0) {
    const bool scalar = length == 1;
    TextRank->setText(scalar ? QStringLiteral("0 (Scalar)") : QStringLiteral("1 (Vector)"));
    LabelShape->setVisible(!scalar);
    TextShape->setVisible(!scalar);
    LabelShape->setText(QStringLiteral("Length:"));
    TextShape->setText(QString::number(length));
  } else if (rank == 1) {
    LabelShape->setText(QStringLiteral("Length:"));
    TextShape->setText(QString::number(length));
  } else if (rank == 2) {
    const std::vector<std::string> lines = text_lines(text);
    std::size_t longest = 0;
    for (const std::string& l : lines) longest = std::max(longest, l.size());
    LabelShape->setText(QStringLiteral("Shape:"));
    TextShape->setText(QStringLiteral("%1x%2").arg(lines.size()).arg(longest));
  }
}

// ---------------------------------------------------------------- whole-array changes

std::uint64_t TAPLGeneralEditWin::CurrentIndex() const {
  if (!grid || grid->isHidden()) return 0;
  return GetLinearIndex(grid->Row(), grid->Col());
}

std::uint64_t TAPLGeneralEditWin::PlaneStart() const {
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  std::uint64_t plane = 0;
  for (std::size_t k = 0; k < axis_tabs.size(); ++k) {
    std::uint64_t product = 1;
    for (int j = int(k) + 1; j < rank; ++j) product *= v.axis(j);
    plane += std::uint64_t(AxisIndex(k)) * product;
  }
  return plane;
}

void TAPLGeneralEditWin::InstallWholeArray(ArrayValue&& fresh, std::uint64_t index) {
  // The record takes the old copy; without a record the change still goes in.
  if (!model.CreateGridUndo(3, index)) model.value = ArrayValue();
  model.Install(std::move(fresh));
  model.value.nest_dirty = false;
  model.SetArrayModified(true);
  SetModifiedState(true);
}

void TAPLGeneralEditWin::ButtonChangeClick() {
  if (!CloseInplaceEdit()) return;
  if (text_mode && !CommitEditText()) return;
  TAPLArrayDialog dialog(model.value, this);
  if (RunModal(&dialog) != 1) return;
  const int rank = dialog.Rank();
  std::uint32_t shape[kMaxEditRank] = {};
  for (int i = 0; i < rank; ++i) shape[i] = dialog.Length(i);
  const int type = restructured_type(dialog.TypeChoice(), dialog.Fill(), model.value.empty() ? 0 : model.value.type());
  ArrayValue fresh;
  if (build_restructured(model.value, type, rank, shape, dialog.Fill(), restructure_limit, &fresh) != 0) {
    out_of_memory("Cannot allocate memory for new array", 2);
    return;
  }
  no_value = false;
  InstallWholeArray(std::move(fresh), 0);
  ResetEditor();
  UpdateArrayDetails();
  SetTypeLabel();
  ShowCopy();
  if (grid) grid->InvalidateGrid();
  FocusPrimaryControl();
}

int TAPLGeneralEditWin::InsertRowsCols(std::uint32_t row_pos, std::int64_t rows, std::uint32_t col_pos,
                                       std::int64_t cols) {
  if (rows == 0 && cols == 0) return 0;
  ArrayValue fresh;
  const int r = insert_rows_cols(model.value, row_pos, rows, col_pos, cols, &fresh);
  if (r == 0) InstallWholeArray(std::move(fresh), CurrentIndex());
  return r;
}

int TAPLGeneralEditWin::DeleteRowsOrCols(std::uint32_t pos, std::int64_t count, bool columns) {
  if (count == 0) return 0;
  ArrayValue fresh;
  const int r = delete_rows_cols(model.value, pos, count, columns, &fresh);
  if (r == 0) InstallWholeArray(std::move(fresh), CurrentIndex());
  return r;
}

void TAPLGeneralEditWin::ButtonInsertClick() {
  if (!CloseInplaceEdit()) return;
  if (model.value.empty() || model.value.rank() > 2) {
    error_box("Insert is valid only for arrays up to rank 2");
    return;
  }
  if (!grid || grid->isHidden() || grid->Row() < grid->FixedRows() || grid->Col() < grid->FixedCols()) return;
  TAPLInsertDialog dialog(this);
  const int answer = RunModal(&dialog);
  if (answer != 1 && answer != 6) return;
  const int count = dialog.Count();
  if (count == 0) return;
  const bool columns = dialog.Columns();
  const QRect s = grid->Selection();
  const int after = answer == 6 ? 1 : 0;
  const std::uint32_t row = std::uint32_t(std::max(0, s.top() - grid->FixedRows()) + after);
  const std::uint32_t col = std::uint32_t(std::max(0, s.left() - grid->FixedCols()) + after);
  const std::uint64_t before = CurrentIndex();
  const std::uint32_t old_cols = model.value.rank() >= 1 ? model.value.axis(model.value.rank() - 1) : 1;
  const int r = columns ? InsertRowsCols(0, 0, col, count) : InsertRowsCols(row, count, 0, 0);
  if (r != 0) {
    if (r == 68) out_of_memory("Cannot complete insertion - out of memory", 2);
    return;
  }
  PopulateEditControls(window_name);
  // The element that was current, where it now lies.
  std::uint64_t orow = before / old_cols, ocol = before % old_cols;
  const std::uint32_t new_cols = model.value.axis(1);
  if (columns && ocol >= col) ocol += std::uint64_t(count);
  if (!columns && orow >= row) orow += std::uint64_t(count);
  SelectCell(orow * new_cols + ocol);
}

void TAPLGeneralEditWin::ButtonDeleteClick() {
  if (!CloseInplaceEdit()) return;
  if (model.value.empty() || model.value.rank() > 2) {
    error_box("Delete is valid only for arrays up to rank 2");
    return;
  }
  if (!grid || grid->isHidden() || grid->Row() < grid->FixedRows() || grid->Col() < grid->FixedCols()) return;
  TAPLDeleteDialog dialog(this);
  if (RunModal(&dialog) != 6) return;
  const bool columns = dialog.Columns();
  const QRect s = grid->Selection();
  const int rank = model.value.rank();
  const std::uint32_t rows = rank >= 2 ? model.value.axis(0) : 1;
  const std::uint32_t cols = rank >= 1 ? model.value.axis(rank - 1) : 1;
  const std::uint32_t top = std::uint32_t(std::max(0, s.top() - grid->FixedRows()));
  const std::uint32_t left = std::uint32_t(std::max(0, s.left() - grid->FixedCols()));
  const std::uint32_t pos = columns ? left : top;
  const std::int64_t count = std::min<std::int64_t>(dialog.Count(), std::int64_t(columns ? cols : rows) - pos);
  if (count < 1) return;
  const int r = DeleteRowsOrCols(pos, count, columns);
  if (r != 0) {
    if (r == 68) out_of_memory("Cannot complete deletion - out of memory", 2);
    return;
  }
  PopulateEditControls(window_name);
  const ArrayValue& v = model.value;
  const std::uint32_t new_rows = v.axis(0), new_cols = v.axis(1);
  if (new_rows == 0 || new_cols == 0) return;
  const std::uint32_t at_row = columns ? top : std::min(pos, new_rows - 1);
  const std::uint32_t at_col = columns ? std::min(pos, new_cols - 1) : left;
  SelectCell(std::uint64_t(std::min(at_row, new_rows - 1)) * new_cols + std::min(at_col, new_cols - 1));
}

void TAPLGeneralEditWin::OnRowMovedHandler(int from, int to) { MoveRowOrCol(from, to, false); }
void TAPLGeneralEditWin::OnColMovedHandler(int from, int to) { MoveRowOrCol(from, to, true); }

void TAPLGeneralEditWin::MoveRowOrCol(int from, int to, bool columns) {
  if (!grid || from == to || model.value.empty() || model.value.rank() == 0) return;
  CloseInplaceEdit();
  const int first = columns ? grid->FixedCols() : grid->FixedRows();
  ArrayValue fresh;
  const int r = from < first || to < first
                    ? 24
                    : move_row_col(model.value, PlaneStart(), std::uint32_t(from - first), std::uint32_t(to - first),
                                   columns, &fresh);
  if (r != 0) {
    out_of_memory(columns ? "Cannot move column - error copying array" : "Cannot move row - error copying array", 2);
    // The grid moved its line already: it goes back.
    auto hook = columns ? std::move(grid->col_moved) : std::move(grid->row_moved);
    if (columns)
      grid->MoveCol(to, from), grid->col_moved = std::move(hook);
    else
      grid->MoveRow(to, from), grid->row_moved = std::move(hook);
    return;
  }
  InstallWholeArray(std::move(fresh), CurrentIndex());
  grid->InvalidateGrid();
}

std::int32_t TAPLGeneralEditWin::CurrentInstance(std::uint64_t index) const {
  const ArrayValue& v = model.value;
  if (v.empty() || !grid) return 0;
  if (index == ~std::uint64_t(0)) {
    if (grid->Row() < grid->FixedRows() || grid->Col() < grid->FixedCols()) return 0;
    index = GetLinearIndex(grid->Row(), grid->Col());
  }
  if (index >= v.count()) return 0;
  if (v.type() == kArrayObject) return static_cast<std::int32_t>(word(v.data(), std::size_t(index) * 4));
  if (v.type() != kArrayNested) return 0;
  const std::uint8_t* p = v.item(index);
  return p && p[8] == kArrayObject && item_rank(p) == 0 ? static_cast<std::int32_t>(word(p, 12)) : 0;
}

void set_instance_editor(void (*open)(TAPLGeneralEditWin* from, std::int32_t object)) { g_instance_editor = open; }

void install_array_editor() {
  set_edit_window_maker([](QWidget* owner) -> TAPLEditWin* { return new TAPLGeneralEditWin(owner); });
}

}  // namespace zema
