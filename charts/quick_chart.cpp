// The quick-chart window: layout guess, keywords, transfer of the data to
// the chart's series, and the File, Edit and Chart menus.
#include "host/array_image.h"
#include "host/build_profile.h"
#include "charts/quick_chart.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "charts/chart.h"
#include "components/display_text.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "platform/message_box.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"

namespace zema {

namespace {

// Item type codes compared with Shape::type: a kNested array holds item objects reached through
// nested_item, and a kChar item is taken as label text.
constexpr std::uint8_t kNested = 15, kChar = 11;
// Set for every type other than bar, horizontal bar and pie, whether chosen by keyword, by the
// Type menu or by default in ChartArray.
constexpr std::uint32_t kGridBits = 0x2 | 0x8;   // grid lines at the major ticks
// Style bits set whenever the data is laid out as a pie, each time together with the legend turned
// off.
constexpr std::uint32_t kPieLabels = 0x80 | 0x200;

// Type, rank and at most the first two lengths of an array; lengths past the rank stay 0, so a
// vector's length[1] reads as 0.
struct Shape {
  std::uint8_t type = 0;
  int rank = 0;
  std::uint32_t length[2] = {0, 0};
};

Shape shape_of(const void* value) {
  const ArrayImage image(value);
  Shape s;
  s.type = image.type();
  s.rank = image.rank();
  for (int i = 0; i < s.rank && i < 2; ++i) s.length[i] = image.length(i);
  return s;
}

// Item i (ravel order) of a nested array: the item's array object.
const void* nested_item(const void* value, std::size_t i) {
  // The data area holds one word per item; the word at byte 4·i is the offset of item i from the
  // array's first byte.
  const ArrayImage image(value);
  return image.bytes() + word_at(image.data(), 4 * i);
}

std::string lowercase(std::string s) {
  // Each byte is passed to tolower as unsigned char, because a negative char argument is undefined
  // behaviour.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string without_trailing_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "%s[%d]"-style names: the caption, then the index form with the number.
std::string indexed_name(const std::string& caption, const char* form, int n) {
  // The index form is formatted into a fixed buffer and appended: caption "M", form "[%d;]" and n
  // 2 give "M[2;]".
  char index[32];
  std::snprintf(index, sizeof index, form, n);
  return caption + index;
}

// Strictly rising: equal neighbours, or a NaN that makes the comparison false, fail it; fewer than
// two values pass.
bool increasing(const std::vector<double>& v) {
  for (std::size_t i = 1; i < v.size(); ++i)
    if (!(v[i] > v[i - 1])) return false;
  return true;
}

// Differences are compared exactly, so 0.1, 0.2, 0.3 fails (0.3 − 0.2 is not exactly 0.1 in
// doubles) while 1, 2, 3 passes.
bool evenly_spaced(const std::vector<double>& v) {
  if (v.size() < 2) return true;
  const double step = v[1] - v[0];
  for (std::size_t i = 2; i < v.size(); ++i)
    if (v[i] - v[i - 1] != step) return false;
  return true;
}

}  // namespace

// Builds the File, Edit and Chart menus; each Chart item calls a setter that changes layout, type
// or scale and redraws, and ChartChartMenuClick refreshes check marks and enabled states as the
// menu opens.
TAPLChart::TAPLChart(QWidget* owner) : TAPLShellWindow(owner) {
  setObjectName("APLChart");
  window_kind = kind_quick_chart;
  setWindowTitle(QStringLiteral("Chart"));
  setMinimumSize(200, 100);

  QMenuBar* bar = menuBar();
  FileMenu = new QMenu(QStringLiteral("&File"), this);
  ChartSaveItem = FileMenu->addAction(QStringLiteral("&Save As..."));
  ChartSaveItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  QObject::connect(ChartSaveItem, &QAction::triggered, this, [this] { ChartSaveClick(); });
  FileMenu->addSeparator();
  ChartPageSetupItem = FileMenu->addAction(QStringLiteral("Page Set&up..."));
  QObject::connect(ChartPageSetupItem, &QAction::triggered, this, [this] { ChartPageSetupClick(); });
  ChartPrintItem = FileMenu->addAction(QStringLiteral("&Print..."));
  QObject::connect(ChartPrintItem, &QAction::triggered, this, [this] { ChartPrintClick(); });
  FileMenu->addSeparator();
  ChartCloseItem = FileMenu->addAction(QStringLiteral("&Close"));
  // File ▸ Close takes Ctrl+W from the Window menu's Close Window, which
  // does the same here: one key may trigger only one item.
  WindowCloseItem->setShortcut(QKeySequence());
  ChartCloseItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  QObject::connect(ChartCloseItem, &QAction::triggered, this, [this] { ChartCloseClick(); });

  EditMenu = new QMenu(QStringLiteral("&Edit"), this);
  ChartCopyItem = EditMenu->addAction(QStringLiteral("&Copy"));
  ChartCopyItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  QObject::connect(ChartCopyItem, &QAction::triggered, this, [this] { ChartCopyClick(); });

  ChartMenu = new QMenu(QStringLiteral("&Chart"), this);
  QObject::connect(ChartMenu, &QMenu::aboutToShow, this, [this] { ChartChartMenuClick(); });
  auto radio = [this](QMenu* menu, QActionGroup* group, const char* text, auto on) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setCheckable(true);
    if (group) group->addAction(a);
    QObject::connect(a, &QAction::triggered, this, on);
    return a;
  };
  QMenu* series = ChartMenu->addMenu(QStringLiteral("&Data Series"));
  auto* series_group = new QActionGroup(this);
  RowsItem = radio(series, series_group, "&Rows", [this] { SetSeriesInRows(true); });
  ColumnsItem = radio(series, series_group, "&Columns", [this] { SetSeriesInRows(false); });
  QMenu* xvalues = ChartMenu->addMenu(QStringLiteral("X &Values"));
  auto* x_group = new QActionGroup(this);
  FirstItem = radio(xvalues, x_group, "&First Row", [this] { SetXValuesMode(1); });
  LastItem = radio(xvalues, x_group, "&Last Row", [this] { SetXValuesMode(2); });
  ImplicitItem = radio(xvalues, x_group, "&Implicit (0,1,2..)", [this] { SetXValuesMode(0); });
  QMenu* type = ChartMenu->addMenu(QStringLiteral("&Type"));
  auto* type_group = new QActionGroup(this);
  LineItem = radio(type, type_group, "&Line", [this] { SetChartTypeItem(chart_type::Line); });
  ScatterItem = radio(type, type_group, "&Scatter", [this] { SetChartTypeItem(chart_type::Scatter); });
  AreaItem = radio(type, type_group, "&Area", [this] { SetChartTypeItem(chart_type::Area); });
  StairItem = radio(type, type_group, "&Stair", [this] { SetChartTypeItem(chart_type::Stair); });
  BarItem = radio(type, type_group, "&Bar", [this] { SetChartTypeItem(chart_type::Bar); });
  HorizBarItem = radio(type, type_group, "&Horizontal Bar", [this] { SetChartTypeItem(chart_type::HorizBar); });
  PieItem = radio(type, type_group, "&Pie", [this] { SetChartTypeItem(chart_type::Pie); });
  LineItem->setChecked(true);
  QMenu* xscale = ChartMenu->addMenu(QStringLiteral("&X Scale"));
  // Linear is a radio item, alone in its group; Logarithmic a plain check item.
  XLinearItem = radio(xscale, new QActionGroup(this), "L&inear", [this] { SetXLogScale(false); });
  XLogItem = radio(xscale, nullptr, "L&ogarithmic", [this] { SetXLogScale(true); });
  QMenu* yscale = ChartMenu->addMenu(QStringLiteral("&Y Scale"));
  auto* y_group = new QActionGroup(this);
  YLinearItem = radio(yscale, y_group, "L&inear", [this] { SetYLogScale(false); });
  YLogItem = radio(yscale, y_group, "L&ogarithmic", [this] { SetYLogScale(true); });
  YLinearItem->setChecked(true);

  QAction* window = WindowMenu->menuAction();
  bar->insertMenu(window, FileMenu);
  bar->insertMenu(window, EditMenu);
  bar->insertMenu(window, ChartMenu);

  // The default client height is 324 pixels plus the menu bar; a positive stored default width
  // replaces both position and size with the stored values.
  resize(640, 324 + bar->sizeHint().height());
  if (pref_number("watch_win_default_w") > 0) {
    move(pref_number("watch_win_default_x"), pref_number("watch_win_default_y"));
    resize(pref_number("watch_win_default_w"), pref_number("watch_win_default_h"));
  }
}

TAPLChart::~TAPLChart() = default;

std::string TAPLChart::Shown(const std::string& display) { return font_text_to_unicode(display).toStdString(); }

// Item i·columns_ + j in ravel order, so At(1, 2) of a 3×4 matrix reads item 6; a read failure is
// not reported. columns_ must already be set by GuessWhatToChart.
double TAPLChart::At(int i, int j) const {
  char failed = 0;
  return get_nth_float(i * columns_ + j, data(), &failed);
}

int TAPLChart::ChartArray(const void* array, const void* keywords, const std::string& caption) {
  // The caption is cut to 119 characters before anything else, so it is kept even when the array
  // is refused.
  caption_ = caption.substr(0, std::min<std::size_t>(caption.size(), 119));
  if (!can_chart_array(array)) return kDomainError;
  try {
    chart_ = new MChart(this);
    setCentralWidget(chart_);
    // The whole array is copied, its byte count taken from the word at byte 4.
    data_.assign(static_cast<const std::uint8_t*>(array),
                 static_cast<const std::uint8_t*>(array) + word_at(array, 4));
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  // Order matters: the guess sets the layout, keyword pass 0 may override type, layout, x mode and
  // title, the series are built from that, and pass 1 then names the built series.
  GuessWhatToChart();
  if (const int code = HandleChartKeywords(keywords, 0)) return code;
  TransferDataToChart();
  if (const int code = HandleChartKeywords(keywords, 1)) return code;

  QFont upright = chart_->BaseFont;
  upright.setFamily(QStringLiteral("ZEMA Upright"));
  chart_->TitleFont = std::make_unique<QFont>(upright);
  chart_->LegendFont = std::make_unique<QFont>(upright);
  chart_->LegendSize = 0.05;

  if (owner_shell) owner_shell->AddWindowToShell(this);
  AcceptMsg(msg_wsid_changed, 0, nullptr);

  chart_->BackColour = 0xFFFFFF;
  chart_->GridColour = 0xC0C0C0;
  chart_->Border = false;
  const int t = chart_->ChartType;
  // Grid bits are only added here, so a type keyword of bar, horizontal bar or pie, which cleared
  // them in pass 0, keeps its grid off.
  if (t != chart_type::Bar && t != chart_type::HorizBar && t != chart_type::Pie) chart_->Style |= kGridBits;
  show();
  return 0;
}

void TAPLChart::AcceptMsg(int msg, int arg, void* ptr) {
  if (IsPreview()) return;
  if (msg == msg_wsid_changed) {
    APLTask* task = owner_shell ? owner_shell->task() : nullptr;
    const std::string ws = task ? task->GetWSName() : std::string();
    // Title example: workspace W, no title keyword and caption M give "Chart W:M".
    SetWindowTitle("Chart " + ws + ":" + (title_.empty() ? caption_ : title_));
    return;
  }
  TAPLShellWindow::AcceptMsg(msg, arg, ptr);
}

void TAPLChart::closeEvent(QCloseEvent* e) {
  // The array copy is freed when the window closes, before the shell window's own close handling.
  data_.clear();
  data_.shrink_to_fit();
  TAPLShellWindow::closeEvent(e);
}

// ---- the layout ----

void TAPLChart::GuessWhatToChart() {
  const Shape s = shape_of(data());
  // Nested data becomes a bar chart and leaves rows_, columns_ and x_mode_ as they are;
  // SetupChartNest reads the shape itself.
  if (s.type == kNested) {
    nested_ = true;
    chart_->ChartType = chart_type::Bar;
    return;
  }
  x_mode_ = 0;
  if (s.rank == 1) {
    vector_ = true;
    rows_ = 1;
    columns_ = static_cast<int>(s.length[0]);
    in_rows_ = true;
    return;
  }
  rows_ = static_cast<int>(s.length[0]);
  columns_ = static_cast<int>(s.length[1]);
  if (rows_ == 1 || columns_ == 1) {
    in_rows_ = rows_ == 1;
    return;
  }
  // Series run along the longer side, rows winning only when there are strictly more columns: a
  // 3×5 matrix gives rows of 5 points, a 4×4 matrix columns of 4.
  in_rows_ = columns_ > rows_;
  const int points = in_rows_ ? columns_ : rows_;
  // With fewer than 3 points x stays implicit and no line is tested.
  if (points < 3) return;
  const int last = (in_rows_ ? rows_ : columns_) - 1;
  auto line = [&](int k) {
    std::vector<double> v(static_cast<std::size_t>(points));
    for (int p = 0; p < points; ++p) v[static_cast<std::size_t>(p)] = in_rows_ ? At(k, p) : At(p, k);
    return v;
  };
  const std::vector<double> first = line(0), final = line(last);
  const bool first_up = increasing(first), last_up = increasing(final);
  // When both the first and last lines rise strictly, the first holds x unless only the last is
  // evenly spaced; when just one rises, that one holds x; when neither, x stays implicit.
  if (first_up && last_up)
    x_mode_ = evenly_spaced(first) ? 1 : evenly_spaced(final) ? 2 : 1;
  else if (first_up)
    x_mode_ = 1;
  else if (last_up)
    x_mode_ = 2;
}

int TAPLChart::HandleChartKeywords(const void* keywords, int pass) {
  if (!keywords) return 0;
  const Shape s = shape_of(keywords);
  std::vector<const void*> texts;
  if (s.type == kNested) {
    // A nested keyword array must be a vector, each item one keyword text; any other array is a
    // single keyword text.
    if (s.rank != 1) return kDomainError;
    for (std::uint32_t i = 0; i < s.length[0]; ++i) texts.push_back(nested_item(keywords, i));
  } else {
    texts.push_back(keywords);
  }
  // One buffer per thread, reused for each text; at most 1023 characters are read.
  static thread_local char text[1024];
  for (const void* t : texts) {
    // The first unreadable text or failing keyword stops the walk, so later keywords are not seen
    // in this pass.
    if (get_translated_text(t, text, 1023) != 0) return kDomainError;
    if (const int code = HandleChartKeyword(text, pass)) return code;
  }
  return 0;
}

int TAPLChart::HandleChartKeyword(const std::string& text, int pass) {
  // Splits "name = value": the name is what precedes the first '=', trimmed and lowercased; value
  // starts at the first non-blank after '=' and keeps its case; word is value lowercased without
  // trailing blanks. "  Type = Bar " gives name "type", word "bar".
  std::size_t at = text.find_first_not_of(' ');
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return kDomainError;
  if (at == std::string::npos || at > equals) at = equals;
  const std::string name = lowercase(without_trailing_blanks(text.substr(at, equals - at)));
  std::size_t from = text.find_first_not_of(' ', equals + 1);
  const std::string value = from == std::string::npos ? std::string() : text.substr(from);
  const std::string word = lowercase(without_trailing_blanks(value));
  if (name == "seriesname") {
    // Names are given in pass 1 only, to the built series in order, one per seriesname keyword;
    // names beyond the series count are ignored.
    if (pass == 1 && chart_ && named_series_ < chart_->SeriesList.size())
      chart_->SeriesList[named_series_++]->Name = Shown(value);
    return 0;
  }
  static const struct {
    const char* word;
    int type;
  } kTypes[] = {{"line", chart_type::Line}, {"scatter", chart_type::Scatter}, {"area", chart_type::Area},
                {"stair", chart_type::Stair}, {"bar", chart_type::Bar}, {"horizbar", chart_type::HorizBar},
                {"pie", chart_type::Pie}};
  if (name == "title") {
    // The title is kept from pass 0 only, cut to 255 characters, with its case.
    if (pass == 0) title_ = value.substr(0, std::min<std::size_t>(value.size(), 255));
    return 0;
  }
  // An unknown type word is a domain error in both passes; a known one changes the chart only in
  // pass 0, setting pie_ and the grid bits with it.
  if (name == "type") {
    for (const auto& t : kTypes) {
      if (word != t.word) continue;
      if (pass == 0) {
        chart_->ChartType = static_cast<std::uint8_t>(t.type);
        pie_ = t.type == chart_type::Pie;
        if (t.type == chart_type::Bar || t.type == chart_type::HorizBar || pie_)
          chart_->Style &= ~kGridBits;
        else
          chart_->Style |= kGridBits;
      }
      return 0;
    }
    return kDomainError;
  }
  if (name == "data") {
    if (word != "rows" && word != "columns" && word != "cols") return kDomainError;
    if (pass == 0) in_rows_ = word == "rows";
    return 0;
  }
  if (name == "x") {
    const int mode = word == "first" ? 1 : word == "last" ? 2 : word == "implicit" ? 0 : -1;
    if (mode < 0) return kDomainError;
    if (pass == 0) x_mode_ = mode;
    return 0;
  }
  // Any other name is a domain error, which ChartArray returns and open_quick_chart answers by
  // destroying the window.
  return kDomainError;
}

void TAPLChart::TransferDataToChart() {
  // A running task's workspace cannot be read; ⎕CHART's own request can
  // (the task read its ⎕IO for it), before the window is shown.
  if (APLTask* task = owner_shell ? owner_shell->task() : nullptr; task && (!isVisible() || task->IsAwaitingInput()))
    io_ = task->GetQuadIO();
  // Everything derived from the data is cleared first, so each call rebuilds the series from the
  // stored layout fields; ⎕IO is refreshed only when the window is hidden or the task awaits
  // input, else the last io_ is used.
  chart_->SeriesList.clear();
  chart_->Title.clear();
  chart_->XAxis.labels.clear();
  chart_->XAxis.major.clear();
  const std::string caption = Shown(caption_);
  try {
    if (nested_) {
      chart_->Title = Shown(title_.empty() ? caption_ : title_);
      SetupChartNest();
      return;
    }
    // n counts the lines that become series, m the points in each; an x line is not a series: 4
    // rows as series with x last give 3 series of columns_ points.
    int n = in_rows_ ? rows_ : columns_;
    const int m = in_rows_ ? columns_ : rows_;
    if (x_mode_ != 0) --n;
    // Pie with implicit x: one single-value series per item among the first m items in ravel
    // order, named caption plus index from ⎕IO; vector V with ⎕IO 1 gives V[1], V[2] …
    if (pie_ && x_mode_ == 0) {
      chart_->Title = Shown(title_.empty() ? caption_ : title_);
      const char* form = vector_ ? "[%d]" : in_rows_ ? "[%d;]" : "[;%d]";
      for (int i = 0; i < m; ++i) {
        auto s = std::make_unique<MChartSeries>();
        char failed = 0;
        s->YValues.push_back(get_nth_float(i, data(), &failed));
        s->Name = indexed_name(caption, form, io_ + i);
        chart_->AddSeries(s.release());
      }
      chart_->LegendPlace = chart_place::None;
      chart_->Style |= kPieLabels;
      return;
    }
    chart_->LegendPlace = chart_place::Top;
    // An explicit title wins; otherwise the caption is the title only for a single series, since
    // several series carry the caption in their legend names.
    if (!title_.empty())
      chart_->Title = Shown(title_);
    else if (n < 2)
      chart_->Title = caption;
    const int skip = x_mode_ == 1 ? 1 : 0;
    const int x_line = x_mode_ == 1 ? 0 : (in_rows_ ? rows_ : columns_) - 1;
    for (int k = 0; k < n; ++k) {
      auto s = std::make_unique<MChartSeries>();
      const int line = k + skip;
      s->YValues.resize(static_cast<std::size_t>(m));
      for (int p = 0; p < m; ++p) s->YValues[static_cast<std::size_t>(p)] = in_rows_ ? At(line, p) : At(p, line);
      if (x_mode_ != 0) {
        s->XValues.resize(static_cast<std::size_t>(m));
        for (int p = 0; p < m; ++p)
          s->XValues[static_cast<std::size_t>(p)] = in_rows_ ? At(x_line, p) : At(p, x_line);
      }
      // Names use the line number plus ⎕IO, so with x first and ⎕IO 1 the first series is named
      // caption[2;].
      if (n > 1) s->Name = indexed_name(caption, in_rows_ ? "[%d;]" : "[;%d]", io_ + line);
      MChartSeries* added = s.release();
      chart_->AddSeries(added);
      added->FillMarker = true;
    }
  } catch (const std::bad_alloc&) {
    // The series made so far stay.
  }
}

// Nested data as label–number pairs: a 2-row matrix whose items 0 and 1 in ravel order are of one
// kind pairs along rows, else a 2-column matrix pairs along columns; other shapes, vectors
// included, add no series.
void TAPLChart::SetupChartNest() {
  const Shape s = shape_of(data());
  const std::uint32_t r = s.length[0], c = s.length[1];
  auto item = [&](std::uint32_t i, std::uint32_t j) { return nested_item(data(), std::size_t(i) * c + j); };
  auto is_text = [](const void* v) { return shape_of(v).type == kChar; };
  // The pairs: labels and numbers along a row pair or a column pair.
  bool by_rows;
  std::uint32_t label_line, count;
  // Item 1 and item 2 (ravel order) of one kind: a row of labels and a
  // row of numbers; otherwise a column of each.
  const bool first_text = is_text(item(0, 0));
  if (r == 2 && c >= 1 && is_text(nested_item(data(), 1)) == first_text) {
    by_rows = true;
    // The label line is 0 when item (0,0) is text and 1 otherwise.
    label_line = first_text ? 0 : 1;
    count = c;
  } else if (c == 2) {
    by_rows = false;
    label_line = first_text ? 0 : 1;
    count = r;
  } else {
    return;
  }
  std::vector<std::string> labels;
  std::vector<double> numbers;
  static thread_local char text[100];
  // All pairs are read before any series is made, so a failed number or label read leaves the
  // chart without series; only the first item of each number item is read.
  for (std::uint32_t k = 0; k < count; ++k) {
    const void* label = by_rows ? item(label_line, k) : item(k, label_line);
    const void* number = by_rows ? item(1 - label_line, k) : item(k, 1 - label_line);
    char failed = 0;
    const double v = get_nth_float(0, number, &failed);
    if (failed || get_translated_text(label, text, 99) != 0) return;
    labels.push_back(Shown(text));
    numbers.push_back(v);
  }
  if (pie_) {
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      auto series = std::make_unique<MChartSeries>();
      series->YValues.push_back(numbers[k]);
      series->Name = labels[k];
      chart_->AddSeries(series.release());
    }
    chart_->LegendPlace = chart_place::None;
    chart_->Style |= kPieLabels;
    return;
  }
  // Otherwise one series holds all numbers, and the labels become the x axis's category texts at
  // majors 0, 1, 2 …
  auto series = std::make_unique<MChartSeries>();
  series->YValues = numbers;
  chart_->XAxis.labels = labels;
  for (std::size_t k = 0; k < numbers.size(); ++k) chart_->XAxis.major.push_back(double(k));
  MChartSeries* added = series.release();
  chart_->AddSeries(added);
  added->FillMarker = true;
  chart_->LegendPlace = chart_place::Top;
}

// ---- menu commands ----

void TAPLChart::ChartSaveClick() {
  if (!chart_) return;
  TAPLSessionWin::FileDialogRequest r;
  r.save = true;
  r.title = "Save As";
  r.filter = "Bitmap files (*.bmp)|*.bmp|" + all_files_filter(true);
  r.default_extension = "bmp";
  // Cancelling the dialog saves nothing; a chosen path is saved by the chart with option 0.
  if (TAPLSessionWin::RunFileDialog(r)) chart_->SaveToFile(r.path, 0);
}

void TAPLChart::ChartPageSetupClick() {
  if (!chart_) return;
  TPrinterSetupDialog(this).Execute();
}

void TAPLChart::ChartPrintClick() {
  if (!chart_) return;
  TPrintDialog d(this);
  if (!d.Execute()) return;
  const int rc = chart_->Print();
  if (rc == kFileLocked) ShowMessageBox("Cannot open printer - it is already in use", "ZEMA Warning", 48);
  else if (rc != 0) report_printer_not_opened();
}

void TAPLChart::ChartCloseClick() {
  if (chart_) close();
}

void TAPLChart::ChartCopyClick() {
  if (chart_) chart_->Copy();
}

void TAPLChart::ChartChartMenuClick() {
  // Runs as the Chart menu opens, so its states follow the current layout, data and chart type.
  if (!chart_) return;
  QAction* const layout[] = {RowsItem, ColumnsItem, FirstItem, LastItem, ImplicitItem,
                             XLinearItem, XLogItem, YLinearItem, YLogItem};
  // As a pie, layout and scale items are disabled and only Pie's own type item is re-enabled and
  // checked; the other type items keep their state.
  if (pie_) {
    for (QAction* a : layout) a->setEnabled(false);
    PieItem->setEnabled(true);
    PieItem->setChecked(true);
    return;
  }
  for (QAction* a : layout) a->setEnabled(true);
  // Outside a pie, Pie is offered only for nested data or data with one row or one column.
  PieItem->setEnabled(nested_ || rows_ == 1 || columns_ == 1);
  (in_rows_ ? RowsItem : ColumnsItem)->setChecked(true);
  (x_mode_ == 1 ? FirstItem : x_mode_ == 2 ? LastItem : ImplicitItem)->setChecked(true);
  FirstItem->setText(in_rows_ ? QStringLiteral("&First Row") : QStringLiteral("&First Column"));
  LastItem->setText(in_rows_ ? QStringLiteral("&Last Row") : QStringLiteral("&Last Column"));
  FirstItem->setEnabled(in_rows_ ? rows_ > 1 : columns_ > 1);
  LastItem->setEnabled(in_rows_ ? rows_ > 1 : columns_ > 1);
  RowsItem->setEnabled(columns_ > 1);
  ColumnsItem->setEnabled(rows_ > 1);
  bool x_log = false, y_log = false;
  if (!chart_->SeriesList.empty()) {
    const MChartSeries& first = *chart_->SeriesList.front();
    double lo, hi;
    // Log scales are offered only when the first series' least x or y value is above 0; a series
    // without x values gets kValueError and so no x log item.
    x_log = first.GetXRange(&lo, &hi) == 0 && lo > 0;
    y_log = first.GetYRange(&lo, &hi) == 0 && lo > 0;
  }
  XLogItem->setEnabled(x_log);
  YLogItem->setEnabled(y_log);
  switch (chart_->ChartType) {
    case chart_type::Scatter: ScatterItem->setChecked(true); break;
    case chart_type::Area: AreaItem->setChecked(true); break;
    case chart_type::Stair: StairItem->setChecked(true); break;
    case chart_type::Bar: BarItem->setChecked(true); break;
    case chart_type::HorizBar: HorizBarItem->setChecked(true); break;
    case chart_type::Pie: PieItem->setChecked(true); break;
    default: LineItem->setChecked(true); break;
  }
  // Bar types force both scales linear on the chart itself, so opening the menu changes the scale
  // state, not just the items.
  if (chart_->ChartType == chart_type::Bar || chart_->ChartType == chart_type::HorizBar) {
    chart_->XLogScale = chart_->YLogScale = false;
    XLogItem->setEnabled(false);
    YLogItem->setEnabled(false);
  }
  XLogItem->setChecked(chart_->XLogScale);
  XLinearItem->setChecked(!chart_->XLogScale);
  (chart_->YLogScale ? YLogItem : YLinearItem)->setChecked(true);
}

void TAPLChart::SetSeriesInRows(bool rows) {
  if (!chart_) return;
  in_rows_ = rows;
  TransferDataToChart();
  chart_->update();
}

void TAPLChart::SetXValuesMode(int mode) {
  if (!chart_) return;
  x_mode_ = mode;
  TransferDataToChart();
  chart_->update();
}

void TAPLChart::SetChartTypeItem(int type) {
  if (!chart_) return;
  const bool pie = type == chart_type::Pie;
  // Only a switch into or out of pie rebuilds the series, since TransferDataToChart branches on
  // pie_ alone; other type changes keep them.
  if (pie != pie_) {
    pie_ = pie;
    TransferDataToChart();
  }
  if (type == chart_type::Bar || type == chart_type::HorizBar || pie)
    chart_->Style &= ~kGridBits;
  else
    chart_->Style |= kGridBits;
  chart_->ChartType = static_cast<std::uint8_t>(type);
  chart_->update();
}

void TAPLChart::SetXLogScale(bool log) {
  if (!chart_) return;
  chart_->XLogScale = log;
  chart_->update();
}

void TAPLChart::SetYLogScale(bool log) {
  if (!chart_) return;
  chart_->YLogScale = log;
  chart_->update();
}

int open_quick_chart(APLShell* shell, const void* array, const void* keywords, const std::string& caption) {
  if (!shell || !shell->session_window) return kFileIoError;
  TAPLChart* w = nullptr;
  try {
    w = new TAPLChart(shell->session_window);
  } catch (const std::bad_alloc&) {
    out_of_memory("Can't create chart window", 2);
    return kFileIoError;
  }
  // owner_shell must be set before ChartArray, which reads the task's ⎕IO and registers the window
  // through it.
  w->owner_shell = shell;
  const int code = w->ChartArray(array, keywords, caption);
  // On any nonzero code the window is taken out of the shell and destroyed, leaving the caller
  // only the code.
  if (code != 0) {
    shell->DeleteWindowFromShell(w);
    delete w;
  }
  return code;
}

}  // namespace zema
