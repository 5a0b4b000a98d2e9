// MRichEdit: construction, the style and paragraph tables, and layout.
#include "components/rich_edit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "components/text_attributes.h"
#include "host/charset.h"

namespace zema {

namespace {

// The font-name list: (name, number) pairs, numbers handed out from 0.
std::vector<std::pair<std::string, int>>& font_names() {
  // Function-local static, so it is built on first use and shared by every MRichEdit in the
  // program. Nothing here removes an entry, so a number keeps naming the same font once it has
  // been given.
  static std::vector<std::pair<std::string, int>> names;
  return names;
}
// Goes up only after an append succeeds, so each number equals its pair's position in the list.
int next_font_number = 0;

// The Unicode character the screen shows for byte c: the byte goes through fontin, then
// convert_to_unicode.
QChar display_char(unsigned char c) { return QChar(convert_to_unicode(fontin(c))); }

// The character widths of each font on the screen, by the font's key and
// families; used on the GUI thread only.
std::map<QString, std::vector<std::int16_t>>& screen_widths() {
  // The key joins QFont::key() and the family list with '|'. FontOf sets a family list, and that
  // list decides which faces stand in for missing glyphs.
  static std::map<QString, std::vector<std::int16_t>> widths;
  return widths;
}

}  // namespace

QString MRichEdit::AplFontFamily() {
  // Chosen on the first call and kept, so a face installed later is not picked up. DejaVu Sans
  // Mono is used when the APL face is absent.
  static const QString family = QFontDatabase::hasFamily("ZEMA Upright") ? QString("ZEMA Upright")
                                                                         : QString("DejaVu Sans Mono");
  return family;
}

// Linear search, then append. Example: "A" gives 0, "B" gives 1, and "A" again gives 0. If the
// append runs out of memory, the answer is 0, which is the number of the first name registered.
int MRichEdit::FontNameToNumber(const std::string& name) {
  for (const auto& [n, number] : font_names())
    if (n == name) return number;
  try {
    font_names().emplace_back(name, next_font_number);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The post-increment answers the number just stored.
  return next_font_number++;
}

// Answers an empty name for a number never handed out. FontOf then has only the APL family to fall
// back on.
std::string MRichEdit::FontNumberToName(int number) {
  for (const auto& [n, num] : font_names())
    if (num == number) return n;
  return {};
}

MRichEdit::MRichEdit(QWidget* parent) : QWidget(parent) {
  QFont f(AplFontFamily());
  f.setPointSize(10);
  setFont(f);
  text_.reserve(1000);
  style_index_.reserve(1000);
  formats_.reserve(10);
  // One default paragraph format, and a paragraph index table with an entry for paragraph 0.
  // ParaAt and FormatOfParagraph index these tables, so neither may be empty.
  formats_.push_back(ParagraphInfo{});
  para_index_.assign(1, 0);
  // Small starting line tables. EnsureLineCapacity grows all three together.
  line_starts_.assign(10, 0);
  line_positions_.assign(10, 0);
  line_widths_.assign(10, 0);
  styles_.reserve(50);
  // Style row 0 mirrors the widget font. Every out-of-range row look-up, and any failed
  // GetStyleIndex, falls back to this row.
  TextStyleEntry row0;
  row0.font_number = FontNameToNumber(f.family().toStdString());
  row0.point_size = f.pointSize();
  row0.face = static_cast<std::int16_t>((f.bold() ? face_bold : 0) | (f.italic() ? face_italic : 0) |
                                        (f.underline() ? face_underline : 0) |
                                        (f.strikeOut() ? face_strikeout : 0));
  row0.colour = row0.drawing_colour = 0;
  GetFontMetrics(f, &row0.metrics);
  styles_.push_back(row0);
  // Asks for M to be measured later. MeasureMIn clears the flag.
  measure_pending_ = true;
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  vbar_ = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {hbar_, vbar_}) {
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
  }
  // The vertical bar's hinted width, used by AvailableWidth and for the image width when the bar
  // is wanted.
  bar_thickness_ = vbar_->sizeHint().width();
  // image_h_ and image_v_ hold the negated scroll offsets. Passing -image_h_ keeps the horizontal
  // position while the vertical bar moves.
  connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) { ScrollImageTo(-image_h_, v, true); });
  connect(hbar_, &QScrollBar::valueChanged, this, [this](int h) { ScrollImageTo(h, -image_v_, true); });
  setFocusPolicy(Qt::StrongFocus);
  // Qt does not erase the background before painting, so the paint code must cover every pixel it
  // is asked for.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // No input method: the control takes its text from key presses alone, and
  // an input method's compose step would swallow the dead keys that the
  // APL keyboard maps translate before any key press is delivered.
  setCursor(Qt::IBeamCursor);
  sel_attributes_ = std::make_unique<MTextAttributes>(this);
  para_attributes_ = std::make_unique<MParaAttributes>(this);
  // Fires InsertTimerTimeout every 500 ms for as long as the control lives.
  caret_timer_ = new QTimer(this);
  caret_timer_->setInterval(500);
  connect(caret_timer_, &QTimer::timeout, this, [this] { InsertTimerTimeout(); });
  caret_timer_->start();
  paint_clock_ = std::make_unique<QElapsedTimer>();
  paint_clock_->start();
  // Region collected for painting later. The single-shot paint_timer_ hands it to
  // ShowDeferredPaint.
  deferred_paint_ = std::make_unique<QRegion>();
  paint_timer_ = new QTimer(this);
  paint_timer_->setSingleShot(true);
  connect(paint_timer_, &QTimer::timeout, this, [this] { ShowDeferredPaint(); });
}

// The unique_ptr members are destroyed here. The scroll bars and timers are QObject children, so
// Qt deletes them with the widget.
MRichEdit::~MRichEdit() = default;

// The argument is ignored. beep_count records how many beeps have been given.
void MRichEdit::MBeep(int) {
  ++beep_count;
  QApplication::beep();
}

// ---------------------------------------------------------------- styles

QFont MRichEdit::FontOfRow(int row) const { return FontOf(styles_[row < StyleCount() ? row : 0]); }

// The style's font comes first and the APL family second, so glyphs the first face lacks come from
// the APL face. Sizes below 1 are drawn at 1.
QFont MRichEdit::FontOf(const TextStyleEntry& s) const {
  QFont f;
  f.setFamilies({QString::fromStdString(FontNumberToName(s.font_number)), AplFontFamily()});
  f.setPointSize(std::max(1, s.point_size));
  f.setBold(s.face & face_bold);
  f.setItalic(s.face & face_italic);
  f.setUnderline(s.face & face_underline);
  return f;
}

void MRichEdit::GetFontMetrics(const QFont& font, FontInfo* info) const {
  // With a canvas_ the metrics use that device's resolution; otherwise they use the screen's.
  const QFontMetrics m = canvas_ ? QFontMetrics(font, canvas_) : QFontMetrics(font);
  info->ascent = static_cast<std::int16_t>(m.ascent());
  info->descent = static_cast<std::int16_t>(m.descent());
  // Leading is the extra line spacing beyond ascent plus descent.
  info->leading = static_cast<std::int16_t>(m.lineSpacing() - (m.ascent() + m.descent()));
}

// A typing style past the table end measures row 0.
void MRichEdit::MeasureM() const { MeasureMIn(styles_[typing_style_ < StyleCount() ? typing_style_ : 0]); }

void MRichEdit::MeasureMIn(const TextStyleEntry& style) const {
  measure_pending_ = false;
  std::vector<std::int16_t> w;
  MeasureWidths(FontOf(style), w);
  // At least 1, so column-to-pixel arithmetic never collapses to zero width.
  width_m_ = std::max<int>(1, w['M']);
  // Monospaced only when every character that has a glyph is as wide as M:
  // a face that lacks the APL glyphs has them drawn by another face, of
  // other widths.
  monospace_ = true;
  for (int c = 0; c < 256 && monospace_; ++c) {
    const char16_t u = display_char(static_cast<unsigned char>(c)).unicode();
    // Control characters and DEL have no glyph, so their widths do not count.
    if (u >= 0x20 && u != 0x7F) monospace_ = w[c] == width_m_;
  }
}

// Widths are cached per style row and measured on first use. char_widths_ grows to match styles_
// after rows are added. RethinkFontMetrics and AfterFontChange clear the cache.
int MRichEdit::CharWidth(int row, unsigned char c) const {
  if (row >= StyleCount()) row = 0;
  if (char_widths_.size() < styles_.size()) char_widths_.resize(styles_.size());
  std::vector<std::int16_t>& w = char_widths_[row];
  if (w.empty()) MeasureWidths(FontOfRow(row), w);
  return w[c];
}

void MRichEdit::MeasureWidths(const QFont& f, std::vector<std::int16_t>& w) const {
  // Each width is the advance of the face that draws the glyph (the style's
  // face, or the face that stands in for a glyph it lacks), in whole pixels
  // rounded up, so that every glyph drawn at the start of its cell ends
  // inside it.
  // The screen's widths of a font are measured once in the program's life
  // and shared by every text control (measuring 256 glyphs, with the faces
  // standing in for missing ones, is a large part of making a control, and a
  // control measures its fonts again after each change).
  std::vector<std::int16_t>* known = nullptr;
  // Only screen widths are shared. A printing canvas_ has its own resolution, so it is measured
  // afresh each time.
  if (!canvas_) {
    auto& cache = screen_widths();
    // operator[] inserts an empty vector on the first look-up. An empty entry means the font has
    // not been measured yet.
    known = &cache[f.key() + QChar('|') + f.families().join(QChar('|'))];
    if (!known->empty()) {
      w = *known;
      return;
    }
  }
  const QFontMetricsF m = canvas_ ? QFontMetricsF(f, canvas_) : QFontMetricsF(f);
  w.resize(256);
  for (int i = 0; i < 256; ++i) {
    // A printing character's advance is its glyph's, read without shaping a
    // one-character string; the control characters (tab, line ends) keep the
    // widths the string layout gives them.
    const QChar ch = display_char(static_cast<unsigned char>(i));
    const qreal advance = ch.unicode() >= 0x20 ? m.horizontalAdvance(ch) : m.horizontalAdvance(QString(ch));
    // The 1/64 taken off lets a sub-pixel rounding excess count as nothing. An advance of 8.0
    // gives ceil(7.984) = 8, while 8.5 gives ceil(8.484) = 9.
    w[i] = static_cast<std::int16_t>(std::ceil(advance - 1.0 / 64));
  }
  // Stores the new widths in the shared screen cache.
  if (known) *known = w;
}

void MRichEdit::RethinkFontMetrics() {
  // Cached widths depend on the device and fonts, so both caches are emptied before the row
  // metrics are refreshed.
  char_widths_.clear();
  glyph_tables_.clear();
  for (int i = 0; i < StyleCount(); ++i) GetFontMetrics(FontOfRow(i), &styles_[i].metrics);
  const int keep = typing_style_;
  // typing_style_ is swapped for the newest row while EnsureMeasured and the M width read it, then
  // restored.
  typing_style_ = StyleCount() - 1;
  EnsureMeasured();
  width_m_ = std::max(1, CharWidth(typing_style_, 'M'));
  typing_style_ = keep;
}

// Matches on font, size, face and colour only; metrics and drawing_colour play no part. Style
// indexes are stored as 16-bit values, so the table stops at 0xFFFF rows. Past that, or when
// memory runs out, it beeps and answers row 0.
int MRichEdit::GetStyleIndex(int font_number, int size, int face, std::int32_t colour) {
  for (int i = 0; i < StyleCount(); ++i) {
    const TextStyleEntry& s = styles_[i];
    if (s.font_number == font_number && s.point_size == size && s.face == face && s.colour == colour) return i;
  }
  if (StyleCount() >= 0xFFFF) {
    MBeep(1);
    return 0;
  }
  try {
    // Grows in steps of 50. Growth moves the rows, so references into styles_ taken before this
    // call become invalid.
    if (styles_.size() == styles_.capacity()) styles_.reserve(styles_.capacity() + 50);
    TextStyleEntry row;
    row.colour = row.drawing_colour = colour;
    row.font_number = font_number;
    row.point_size = size;
    row.face = static_cast<std::int16_t>(face);
    styles_.push_back(row);
  } catch (const std::bad_alloc&) {
    MBeep(1);
    return 0;
  }
  // Metrics are read after the push, from the font of the row just added.
  GetFontMetrics(FontOfRow(StyleCount() - 1), &styles_.back().metrics);
  return StyleCount() - 1;
}

// Same scheme as GetStyleIndex, with ParagraphInfo equality and steps of 10. The limit of 0xFFFF
// keeps indexes within para_index_'s 16-bit entries.
int MRichEdit::GetParagraphStyleIndex(const ParagraphInfo& info) {
  for (int i = 0; i < FormatCount(); ++i)
    if (formats_[i] == info) return i;
  if (FormatCount() >= 0xFFFF) {
    MBeep(1);
    return 0;
  }
  try {
    if (formats_.size() == formats_.capacity()) formats_.reserve(formats_.capacity() + 10);
    formats_.push_back(info);
  } catch (const std::bad_alloc&) {
    MBeep(1);
    return 0;
  }
  return FormatCount() - 1;
}

// Clamps into the text. With length 10: start 12 and count 5 give start 10 and count 0, and start
// 3 with count -1 gives count 7.
void MRichEdit::NormaliseRange(int& start, int& count) const {
  if (start < 0) start = 0;
  if (start > length()) start = length();
  if (count < 0 || count > length() - start) count = length() - start;
}

std::int32_t MRichEdit::GetTextColour(int pos) const {
  // A position outside the text reads the typing style, the style the next typed character gets.
  return styles_[pos >= 0 && pos < length() ? style_index_[pos] : typing_style_].colour;
}
int MRichEdit::GetTextFontNumber(int pos) const {
  return styles_[pos >= 0 && pos < length() ? style_index_[pos] : typing_style_].font_number;
}
std::string MRichEdit::GetTextFontName(int pos) const { return FontNumberToName(GetTextFontNumber(pos)); }
int MRichEdit::GetTextFontPointSize(int pos) const {
  return styles_[pos >= 0 && pos < length() ? style_index_[pos] : typing_style_].point_size;
}
QFont MRichEdit::GetTextFont(int pos) const {
  return FontOfRow(pos >= 0 && pos < length() ? style_index_[pos] : typing_style_);
}
int MRichEdit::GetTextStyle(int pos) const {
  return styles_[pos >= 0 && pos < length() ? style_index_[pos] : typing_style_].face;
}

// Gives characters start..start+count-1 (count 0: the typing style) the style
// row that make(row) describes wherever same(row) is false. Answers whether a
// character changed.
template <class Same, class Make>
bool MRichEdit::ChangeCharacters(int start, int count, Same same, Make make) {
  // A count of 0 changes no character, only the typing style.
  if (count == 0) {
    // A copy, because GetStyleIndex may move the table.
    const TextStyleEntry row = styles_[typing_style_];
    if (!same(row)) {
      const TextStyleEntry n = make(row);
      typing_style_ = GetStyleIndex(n.font_number, n.point_size, n.face, n.colour);
    }
    return false;
  }
  bool changed = false;
  // Consecutive characters with the same old row reuse the new row found for the first of them,
  // which saves a table search per character.
  int last_old = -1, last_new = -1;
  for (int i = start; i < start + count; ++i) {
    const int old = style_index_[i];
    if (same(styles_[old])) continue;
    if (old != last_old) {
      const TextStyleEntry n = make(styles_[old]);
      last_old = old;
      last_new = GetStyleIndex(n.font_number, n.point_size, n.face, n.colour);
    }
    style_index_[i] = static_cast<std::uint16_t>(last_new);
    changed = true;
  }
  // When the character before the caret lay in the range, the typing style follows it. Example:
  // caret 5, start 2, count 3 changes characters 2..4; character 4 is before the caret, so the
  // typing style becomes its row.
  if (caret_ > start && caret_ - 1 < start + count) typing_style_ = style_index_[caret_ - 1];
  return changed;
}

void MRichEdit::SetTextColour(int start, int count, std::int32_t colour) {
  NormaliseRange(start, count);
  const bool changed = ChangeCharacters(
      start, count, [&](const TextStyleEntry& r) { return r.colour == colour; },
      [&](TextStyleEntry r) {
        r.colour = colour;
        return r;
      });
  // Colour changes no width, so there is no relayout, only a redraw.
  if (changed) RedrawTextRange(start, count, false);
}

void MRichEdit::AfterFontChange(int given_start, int given_count, int start, int count, bool changed,
                                const TextStyleEntry& measure) {
  // Tested on the caller's values before normalising. A count of -1 normalises to the whole text
  // but is not treated as whole here.
  const bool whole = given_start == 0 && given_count == length();
  if (whole) {
    char_widths_.clear();
    glyph_tables_.clear();
    uniform_font_ = true;
    // The caret is at the start, or after the changed range, so ChangeCharacters left the typing
    // style alone. Here it takes the first character's point size and metrics, and keeps its own
    // font, face and colour.
    if (caret_ == 0 || caret_ - 1 >= start + count) {
      if (length() > 0) {
        // Copies: a new style row may move the table.
        const TextStyleEntry t = styles_[typing_style_];
        const TextStyleEntry c0 = styles_[style_index_[0]];
        if (typing_style_ != style_index_[0]) {
          typing_style_ = GetStyleIndex(t.font_number, c0.point_size, t.face, t.colour);
          styles_[typing_style_].metrics = c0.metrics;
        }
      }
    }
    // M is measured in the font the whole text now has (the new font at the
    // typing size, or the typing font at the new size), not in the typing
    // style, which keeps the old font when the caret is at the start.
    MeasureMIn(measure);
  } else {
    // Only part of the text changed, so fonts may now differ. This turns off the monospaced
    // shortcut and per-text line height, and makes later edits lay out the whole text.
    EnsureMeasured();
    monospace_ = false;
    uniform_font_ = false;
  }
  if (changed) {
    // Widths may have changed, so everything is laid out again. The redraw runs from the start of
    // the changed line to the end, because later lines can move.
    RecalculateText(false, 0);
    const int from = CharToLineStart(start);
    RedrawTextRange(from, length() - from, true);
  }
}

void MRichEdit::SetTextFontNumber(int start, int count, int number) {
  // The unnormalised arguments are kept for AfterFontChange's whole-text test. measure is the
  // typing style with the new font, measured only when the change is whole.
  const int gs = start, gc = count;
  TextStyleEntry measure = styles_[typing_style_];
  measure.font_number = number;
  NormaliseRange(start, count);
  const bool changed = ChangeCharacters(
      start, count, [&](const TextStyleEntry& r) { return r.font_number == number; },
      [&](TextStyleEntry r) {
        r.font_number = number;
        return r;
      });
  AfterFontChange(gs, gc, start, count, changed, measure);
}

void MRichEdit::SetTextFontName(int start, int count, const std::string& name) {
  SetTextFontNumber(start, count, FontNameToNumber(name));
}

void MRichEdit::SetTextFontPointSize(int start, int count, int size) {
  const int gs = start, gc = count;
  TextStyleEntry measure = styles_[typing_style_];
  measure.point_size = size;
  NormaliseRange(start, count);
  const bool changed = ChangeCharacters(
      start, count, [&](const TextStyleEntry& r) { return r.point_size == size; },
      [&](TextStyleEntry r) {
        r.point_size = size;
        return r;
      });
  AfterFontChange(gs, gc, start, count, changed, measure);
}

void MRichEdit::SetTextStyle(int start, int count, int face) {
  // Tested before normalising, as in AfterFontChange. A partial change drops the monospaced
  // shortcut.
  if (!(start == 0 && count == length())) {
    EnsureMeasured();
    monospace_ = false;
  }
  NormaliseRange(start, count);
  const bool changed = ChangeCharacters(
      start, count, [&](const TextStyleEntry& r) { return (r.face & ~face_protected) == (face & ~face_protected); },
      [&](TextStyleEntry r) {
        // The protected bit survives a face change. Example: bold plus protected, set to italic,
        // gives italic plus protected.
        r.face = static_cast<std::int16_t>((face & ~face_protected) | (r.face & face_protected));
        return r;
      });
  if (changed) {
    RecalculateText(false, 0);
    // The redraw runs to the end of the line holding the last changed character, because its width
    // may change.
    RedrawTextRange(start, CharToLineEnd(start + count - 1) + 1 - start, false);
  }
}

// Protection changes neither widths nor drawing here, so no relayout or redraw follows.
void MRichEdit::SetTextProtected(int start, int count, bool on) {
  NormaliseRange(start, count);
  ChangeCharacters(
      start, count, [&](const TextStyleEntry& r) { return ((r.face & face_protected) != 0) == on; },
      [&](TextStyleEntry r) {
        r.face = static_cast<std::int16_t>(on ? (r.face | face_protected) : (r.face & ~face_protected));
        return r;
      });
}

void MRichEdit::SetFontSize(int size) {
  QFont f = font();
  // Only the widget font is kept at 1 or more. The text rows get the size as given, and FontOf
  // draws sizes below 1 at 1.
  f.setPointSize(std::max(1, size));
  setFont(f);
  SetTextFontPointSize(0, length(), size);
}

// ---------------------------------------------------------------- paragraphs

const ParagraphInfo& MRichEdit::ParaAt(int pos) const {
  // The paragraph number is clamped, and a bad format index reads format 0.
  const int p = std::clamp(CharToParagraphNum(pos), 0, paragraph_count_);
  const int idx = para_index_[p];
  return formats_[idx < FormatCount() ? idx : 0];
}

template <class Set>
void MRichEdit::ChangeParagraphs(int start, int count, Set set) {
  NormaliseRange(start, count);
  const int first = CharToParagraphNum(start);
  // A count of 0 changes the single paragraph holding start.
  const int last = count == 0 ? first : CharToParagraphNum(start + count - 1);
  int last_old = -1, last_new = -1;
  for (int p = std::max(0, first); p <= std::min(last, paragraph_count_); ++p) {
    // An index past the table is treated as format 0.
    const int old = para_index_[p] < FormatCount() ? para_index_[p] : 0;
    if (old != last_old) {
      ParagraphInfo info = formats_[old];
      set(info);
      last_old = old;
      last_new = GetParagraphStyleIndex(info);
    }
    para_index_[p] = static_cast<std::uint16_t>(last_new);
  }
  // Indents and alignment can move every line, so the whole text is laid out and redrawn.
  RecalculateText(false, 0);
  RedrawTextRange(0, length(), true);
}

void MRichEdit::SetParagraphLeftIndent(int start, int count, int v) {
  ChangeParagraphs(start, count, [v](ParagraphInfo& i) { i.left_indent = v; });
}
void MRichEdit::SetParagraphRightIndent(int start, int count, int v) {
  ChangeParagraphs(start, count, [v](ParagraphInfo& i) { i.right_indent = v; });
}
void MRichEdit::SetParagraphFirstIndent(int start, int count, int v) {
  ChangeParagraphs(start, count, [v](ParagraphInfo& i) { i.first_indent = v; });
}
void MRichEdit::SetParagraphAlignment(int start, int count, int v) {
  ChangeParagraphs(start, count, [v](ParagraphInfo& i) { i.alignment = static_cast<std::int16_t>(v); });
}
void MRichEdit::SetParagraphNumberingStyle(int start, int count, int v) {
  ChangeParagraphs(start, count, [v](ParagraphInfo& i) { i.numbering = static_cast<std::uint8_t>(v); });
}
void MRichEdit::SetParagraphTabCount(int start, int count, int n) {
  // The count is clamped; for example, -3 gives 0.
  const int c = std::clamp(n, 0, ParagraphInfo::kMaxTabs);
  ChangeParagraphs(start, count, [c](ParagraphInfo& i) {
    i.tab_count = static_cast<std::uint8_t>(c);
    for (int k = c; k < ParagraphInfo::kMaxTabs; ++k) i.tabs[k] = 0;
  });
}
void MRichEdit::SetParagraphTab(int start, int count, int index, int v) {
  // An index outside the tab array is ignored. Setting a stop past the count extends the count:
  // with 2 stops, index 4 makes it 5.
  if (index < 0 || index >= ParagraphInfo::kMaxTabs) return;
  ChangeParagraphs(start, count, [index, v](ParagraphInfo& i) {
    i.tabs[index] = v;
    if (index >= i.tab_count) i.tab_count = static_cast<std::uint8_t>(index + 1);
  });
}

// ---------------------------------------------------------------- attributes

void MRichEdit::SetAttribute(std::uint16_t mask, bool on) {
  if (on)
    attributes_ |= mask;
  else
    attributes_ &= static_cast<std::uint16_t>(~mask);
  // Clearing any attribute hides the insertion point when the control is not editable.
  if (!on && !HasAttribute(attr_editable)) HideInsertionPoint();
  // Wrapping changes line breaks, so the text is laid out again.
  if (mask & attr_wrap) {
    RecalculateText(false, 0);
    update();
  }
}

bool MRichEdit::SetRedraw(bool on) {
  // Answers the previous state, so a caller can restore it. Turning drawing back on repaints and
  // calls ShowCharPosition for the caret.
  const bool was = !drawing_suppressed_;
  drawing_suppressed_ = !on;
  if (on && !was) {
    update();
    if (HasAttribute(attr_selectable)) ShowCharPosition(caret_);
  }
  return was;
}

bool MRichEdit::SetRecalculate(bool on) {
  // While relayout is suppressed, RecalculateText and RelayoutEdit do nothing. Turning it back on
  // makes up for that with one full layout.
  const bool was = !relayout_suppressed_;
  relayout_suppressed_ = !on;
  if (on && !was) {
    RecalculateText(false, 0);
    CalculateIdealInsertionColumn();
  }
  return was;
}

// ---------------------------------------------------------------- layout

void MRichEdit::SetMargins(int top, int left, int bottom, int right) {
  top_margin_ = top;
  left_margin_ = left;
  bottom_margin_ = bottom;
  right_margin_ = right;
  // Records that margins were set explicitly.
  margins_set_ = true;
  RecalculateText(false, 0);
  update();
}

void MRichEdit::GetMargins(int& top, int& left, int& bottom, int& right) const {
  top = top_margin_;
  left = left_margin_;
  bottom = bottom_margin_;
  right = right_margin_;
}

void MRichEdit::SetTabStop(int n) {
  // The tab stop is a divisor in the tab arithmetic, so it is kept at 1 or more; 0, 1 and -4 all
  // give 1.
  tab_stop_ = n < 2 ? 1 : n;
  RecalculateText(false, 0);
  update();
}

void MRichEdit::SetHangingIndent(int n) {
  hanging_indent_ = n;
  RecalculateText(false, 0);
  update();
}

int MRichEdit::GetLineHeight(int line) const {
  // A line past the end reads the last line. Line -1, asked for by the uniform-font paths or when
  // there are no lines, reads the typing style's metrics.
  if (line >= line_count_) line = line_count_ - 1;
  if (!uniform_font_ && line >= 0) {
    int h = 1;
    // The tallest character's line spacing, at least 1. This relies on line_starts_[line + 1]
    // being set.
    for (int i = line_starts_[line]; i < line_starts_[line + 1]; ++i) {
      const FontInfo& m = styles_[style_index_[i]].metrics;
      h = std::max(h, m.ascent + m.descent + m.leading);
    }
    return h;
  }
  const FontInfo& m = styles_[typing_style_].metrics;
  return m.ascent + m.descent + m.leading;
}

// column is where the run starts, so tabs reach the right stop. With tab_stop_ 8, a tab at column
// 3 moves to 8, which is 5 columns.
int MRichEdit::MeasureTextWidth(int start, int count, int column) const {
  if (count <= 0) return 0;
  const int end = start + count;
  if (IsMonospace() && !fixed_width_) {
    int col = column;
    // Monospaced text counts columns only. Each tab advances to the next multiple of tab_stop_.
    for (int i = start; i < end; ++i) col = text_[i] == '\t' ? ((col + tab_stop_) / tab_stop_) * tab_stop_ : col + 1;
    return (col - column) * WidthOfM();
  }
  int width = 0, col = column;
  for (int i = start; i < end; ++i) {
    const int row = style_index_[i];
    if (text_[i] == '\t') {
      const int next = ((col + tab_stop_) / tab_stop_) * tab_stop_;
      // With fixed-width measuring a tab's columns are cells too.
      width += CharWidth(row, fixed_width_ ? 'M' : ' ') * (next - col);
      col = next;
    } else {
      width += fixed_width_ ? CharWidth(row, 'M') : CharWidth(row, static_cast<unsigned char>(text_[i]));
      ++col;
    }
  }
  return width;
}

// Keeps the three line tables the same size, with 1000 lines of slack so appending lines rarely
// reallocates.
void MRichEdit::EnsureLineCapacity(int n) {
  if (static_cast<int>(line_starts_.size()) < n) {
    const std::size_t size = n + 1000;
    line_starts_.resize(size);
    line_positions_.resize(size);
    line_widths_.resize(size);
  }
}

int MRichEdit::FrameWidth() const { return printing_ ? print_width_ : width(); }
int MRichEdit::FrameHeight() const { return printing_ ? print_height_ : height(); }

const ParagraphInfo* MRichEdit::FormatOfParagraph(int para) const {
  // Null outside the paragraphs; callers then use no indents and left alignment.
  if (para < 0 || para > paragraph_count_ || para >= static_cast<int>(para_index_.size())) return nullptr;
  const int idx = para_index_[para];
  return &formats_[idx < FormatCount() ? idx : 0];
}

int MRichEdit::AvailableWidth() const {
  return FrameWidth() - left_margin_ - right_margin_ - (vbar_wanted_ ? bar_thickness_ : 0);
}

// Lays out one line from start, which may move back, and sets its width. Answers the position
// after the line, past its CR. prev is the previous line's start within the paragraph, or -1.
int MRichEdit::LayOutLine(int& start, int prev, const ParagraphInfo* fmt, int& width, int* prev_width) const {
  const bool wrap = HasAttribute(attr_wrap);
  const int len = length();
  int scan = start;
  const bool begins = scan == 0 || text_[scan - 1] == kCR;
  const int align = fmt ? fmt->alignment : 0;
  int limit = AvailableWidth();
  if (fmt) {
    limit -= fmt->left_indent + fmt->right_indent;
    if (begins) limit -= fmt->first_indent;
    // A numbering style of 1 reserves 15 pixels for the bullet.
    if (fmt->numbering == 1) limit -= 15;
  }
  // A line may not start with a blank (unless right-aligned) or with
  // punctuation: the word before it comes along.
  if (wrap && !begins && prev >= 0) {
    const unsigned char c = static_cast<unsigned char>(text_[scan]);
    const bool blank = (c == ' ' || c == '\t') && align != 1;
    if (blank || std::strchr(".,;:?!", c) != nullptr) {
      // Looks back at most 3 characters and stays inside the previous line. Example: previous line
      // at 10, '.' at 20, and a word at 16..19: the new line starts at 16.
      for (int j = scan - 1; j > prev && j >= scan - 3 && text_[j] != kCR; --j) {
        const unsigned char d = static_cast<unsigned char>(text_[j]);
        if (std::isalnum(d) || d == '_' || d == '$') {
          int ws, we;
          FindWord(j, ws, we);
          if (ws > prev) {
            scan = ws;
            // Aligned lines are positioned by their width, so the shortened previous line is
            // measured again for them.
            if (align != 0 && prev_width) {
              const bool prev_begins = prev == 0 || text_[prev - 1] == kCR;
              *prev_width = MeasureTextWidth(prev, scan - prev, prev_begins ? 0 : hanging_indent_);
            }
          }
          break;
        }
      }
    }
  }
  start = scan;
  const int col0 = begins ? 0 : hanging_indent_;
  // Continuation lines start hanging_indent_ columns in and are shifted right by that many M
  // widths.
  const int shift = begins ? 0 : hanging_indent_ * WidthOfM();
  // -1 when there is no CR before the end.
  const int cr = text_.find(scan, len, kCR);
  int end = cr >= 0 ? cr : len;
  if (wrap) {
    const bool mono = IsMonospace() && !fixed_width_;
    int w = 0, col = col0;
    for (int i = scan; i < end; ++i) {
      const int row = style_index_[i];
      if (text_[i] == '\t') {
        const int next = ((col + tab_stop_) / tab_stop_) * tab_stop_;
        w += (mono ? WidthOfM() : CharWidth(row, fixed_width_ ? 'M' : ' ')) * (next - col);
        col = next;
      } else {
        w += mono ? WidthOfM() : fixed_width_ ? CharWidth(row, 'M') : CharWidth(row, static_cast<unsigned char>(text_[i]));
        ++col;
      }
      if (w + shift > limit) {
        int ws, we;
        FindWord(i, ws, we);
        // For right alignment, blanks before the breaking word leave with it, so the line's right
        // edge is the last word.
        if (align == 1)
          while (ws > scan && (text_[ws - 1] == ' ' || text_[ws - 1] == '\t')) --ws;
        // Breaks before the word that overflows. A word wider than the line breaks at the
        // overflow, but never before one character, so layout always moves forward: overflow at i
        // == scan gives end scan + 1.
        end = ws > scan ? ws : std::max(i, scan + 1);
        break;
      }
    }
  }
  width = MeasureTextWidth(scan, end - scan, col0);
  // A CR belongs to the line it ends.
  if (end < len && text_[end] == kCR) ++end;
  return end;
}

// Sets each line's x offset inside the margins: alignment 0 left, 2 centred, otherwise right.
// Example: available 400, left indent 20, width 100, centred: limit 380, x = (380 - 100) / 2 + 20
// = 160.
void MRichEdit::PositionLines(int first, int last) {
  const int avail = AvailableWidth();
  const ParagraphInfo* fmt = nullptr;
  int base = 0, limit = avail;
  // The paragraph of the first line. Later lines add one per paragraph start.
  int p = first < line_count_ ? CharToParagraphNum(line_starts_[first]) : 0;
  for (int line = first; line < last; ++line) {
    const bool begins = LineBeginsParagraph(line);
    if (begins && line != first) ++p;
    if (begins || line == first) {
      fmt = FormatOfParagraph(p);
      base = fmt ? fmt->left_indent + (fmt->numbering == 1 ? 15 : 0) : 0;
      limit = avail;
      if (fmt) limit -= fmt->left_indent + fmt->right_indent + (begins ? fmt->first_indent : 0) + (fmt->numbering == 1 ? 15 : 0);
    }
    const int shift = begins && fmt ? fmt->first_indent : 0;
    const int align = fmt ? fmt->alignment : 0;
    const int w = line_widths_[line];
    line_positions_[line] = align == 0 ? base + shift : align == 2 ? (limit - w) / 2 + base + shift : base + shift + limit - w;
  }
  // The empty line after a final CR.
  const int len = length();
  // The slot after the last line places the caret on the empty line after a final CR, or in empty
  // text.
  line_positions_[line_count_] = 0;
  if (len == 0 || text_[len - 1] == kCR) {
    const int idx = para_index_[std::min(paragraph_count_, static_cast<int>(para_index_.size()) - 1)];
    if (idx < FormatCount()) {
      const ParagraphInfo& f = formats_[idx];
      const int bullet = f.numbering == 1 ? 15 : 0;
      const int b = f.left_indent + bullet;
      const int l = avail - f.left_indent - f.first_indent - f.right_indent - bullet;
      line_positions_[line_count_] = f.alignment == 0 ? b : f.alignment == 1 ? b + l : b + l / 2;
    }
  }
}

void MRichEdit::FinishLayout(int max_width, int height) {
  const int bar = vbar_wanted_ ? bar_thickness_ : 0;
  // With wrapping the image is the frame width. Otherwise it is the widest line plus the vertical
  // bar when wanted.
  const int iw = HasAttribute(attr_wrap) ? FrameWidth() : max_width + bar;
  // Resizes, and readjusts the scroll bars, only when the size changed.
  if (iw != image_width_ || height != image_height_) {
    ResizeImageTo(iw, height, false);
    AdjustScrollBars();
  }
}

// Lays out lines into line_starts_ and line_widths_, then sizes the image and positions the lines.
void MRichEdit::RecalculateText(bool incremental, int from) {
  if (relayout_suppressed_) return;
  const int bar = vbar_wanted_ ? bar_thickness_ : 0;
  int height, max_width, scan, para;
  // Asked for incremental work with a positive from and one font, it drops the last line and
  // continues from its start. Every earlier line is kept.
  if (incremental && from > 0 && uniform_font_ && line_count_ > 0) {
    --line_count_;
    scan = line_starts_[line_count_];
    height = GetLineHeight(-1) * line_count_ + top_margin_ + bottom_margin_;
    max_width = image_width_ - bar;
    para = CharToParagraphNum(scan);
  } else {
    line_count_ = 0;
    height = top_margin_ + bottom_margin_;
    max_width = left_margin_ + right_margin_;
    scan = 0;
    para = 0;
  }
  // Lines from here get positions. This drops lower when a re-laid line shortens the one before
  // it.
  int first_recompute = line_count_;
  const int len = length();
  try {
    while (scan < len) {
      // Room for the new line and the sentinel start after it.
      EnsureLineCapacity(line_count_ + 2);
      const bool begins = scan == 0 || text_[scan - 1] == kCR;
      const int prev = !begins && line_count_ > 0 ? line_starts_[line_count_ - 1] : -1;
      int start = scan, width = 0, prev_width = -1;
      const int end = LayOutLine(start, prev, FormatOfParagraph(para), width, &prev_width);
      if (prev_width >= 0) {
        line_widths_[line_count_ - 1] = prev_width;
        first_recompute = std::min(first_recompute, line_count_ - 1);
      }
      line_starts_[line_count_] = start;
      line_widths_[line_count_] = width;
      max_width = std::max(max_width, left_margin_ + right_margin_ + (begins ? 0 : hanging_indent_ * WidthOfM()) + width);
      ++line_count_;
      if (end > 0 && text_[end - 1] == kCR) ++para;
      scan = end;
      // The sentinel lets GetLineHeight read the new line's end on the next statement.
      line_starts_[line_count_] = scan;
      height += GetLineHeight(line_count_ - 1);
    }
  } catch (const std::bad_alloc&) {
    // When memory runs out, layout keeps the lines made so far.
    const_cast<MRichEdit*>(this)->MBeep(1);
  }
  EnsureLineCapacity(line_count_ + 2);
  // The sentinel start equals the length even if layout stopped early.
  line_starts_[line_count_] = len;
  FinishLayout(max_width, height);
  PositionLines(first_recompute, line_count_);
}

// Lays out again only the paragraphs touched by an edit at p, where removed characters were
// replaced by inserted ones and the text already holds the result. Lines after them are shifted
// instead of re-laid.
void MRichEdit::RelayoutEdit(int p, int removed, int inserted) {
  if (relayout_suppressed_) return;
  // With mixed fonts the line tops depend on every line, and with no lines there is nothing to
  // reuse, so a full layout runs.
  if (!uniform_font_ || line_count_ == 0) {
    RecalculateText(false, 0);
    return;
  }
  const int len = length();
  const int delta = inserted - removed;
  // The first line of the paragraph holding p (the text before p is unchanged).
  int k = static_cast<int>(std::upper_bound(line_starts_.begin(), line_starts_.begin() + line_count_, p) -
                           line_starts_.begin()) - 1;
  k = std::max(0, k);
  while (k > 0 && text_[line_starts_[k] - 1] != kCR) --k;
  int scan = line_starts_[k];
  int para = CharToParagraphNum(scan);
  std::vector<std::int32_t> starts, widths;
  const int old_max = image_width_ - (vbar_wanted_ ? bar_thickness_ : 0);
  int max_width = old_max;
  int resume = line_count_;  // first old line kept after the re-laid ones
  try {
    while (scan < len) {
      const bool begins = scan == 0 || text_[scan - 1] == kCR;
      // Example: 3 characters inserted at 10. A paragraph start at 50 was at 47 before, and if 47
      // starts an old line, the old lines from there on are kept and shifted by 3.
      if (begins && scan > p + inserted) {
        // A paragraph start in the unchanged text after the edit: when an old
        // line started there, the rest of the old table still holds.
        const int old = scan - delta;
        const auto it = std::lower_bound(line_starts_.begin() + k, line_starts_.begin() + line_count_, old);
        if (it != line_starts_.begin() + line_count_ && *it == old) {
          resume = static_cast<int>(it - line_starts_.begin());
          break;
        }
      }
      const int prev = !begins && !starts.empty() ? starts.back() : -1;
      int start = scan, width = 0, prev_width = -1;
      const int end = LayOutLine(start, prev, FormatOfParagraph(para), width, &prev_width);
      if (prev_width >= 0) widths.back() = prev_width;
      starts.push_back(start);
      widths.push_back(width);
      max_width = std::max(max_width, left_margin_ + right_margin_ + (begins ? 0 : hanging_indent_ * WidthOfM()) + width);
      if (end > 0 && text_[end - 1] == kCR) ++para;
      scan = end;
    }
    // With wrap off the image is as wide as the widest line (every line
    // begins a paragraph, so none is shifted). When a replaced line was that
    // wide and no re-laid line is, the image narrows to the widest line left.
    const int margins = left_margin_ + right_margin_;
    bool narrower = false;
    if (!HasAttribute(attr_wrap)) {
      // Checks whether a replaced line spanned the old image width.
      for (int i = k; i < resume && !narrower; ++i) narrower = margins + line_widths_[i] >= old_max;
      for (std::int32_t w : widths) narrower = narrower && margins + w < old_max;
    }
    const int kept = line_count_ - resume;
    const int count = k + static_cast<int>(starts.size()) + kept;
    EnsureLineCapacity(count + 2);
    // Move the kept lines into place, shifted by the change in length.
    const int to = k + static_cast<int>(starts.size());
    // The kept lines move with their positions, which therefore need no recomputing. A backward
    // move when shifting right keeps overlapping entries from being overwritten.
    for (std::vector<std::int32_t>* v : {&line_starts_, &line_positions_, &line_widths_}) {
      if (to < resume)
        std::move(v->begin() + resume, v->begin() + line_count_, v->begin() + to);
      else if (to > resume)
        std::move_backward(v->begin() + resume, v->begin() + line_count_, v->begin() + to + kept);
    }
    line_count_ = count;
    // The kept line starts shift by the change in length.
    for (int i = 0; i < kept; ++i) line_starts_[k + static_cast<int>(starts.size()) + i] += delta;
    std::copy(starts.begin(), starts.end(), line_starts_.begin() + k);
    std::copy(widths.begin(), widths.end(), line_widths_.begin() + k);
    if (narrower) {
      max_width = margins;
      for (int i = 0; i < line_count_; ++i) max_width = std::max(max_width, margins + line_widths_[i]);
    }
  } catch (const std::bad_alloc&) {
    MBeep(1);
    // On memory failure, falls back to a full layout.
    RecalculateText(false, 0);
    return;
  }
  line_starts_[line_count_] = len;
  FinishLayout(max_width, GetLineHeight(-1) * line_count_ + top_margin_ + bottom_margin_);
  // Only the re-laid lines are positioned again.
  PositionLines(k, k + static_cast<int>(starts.size()));
}

void MRichEdit::FrameSizeChanged(bool redraw) {
  bool aligned = false;
  // Frame width matters to layout only with wrapping or aligned paragraphs. Every stored format is
  // checked, used or not.
  for (const ParagraphInfo& f : formats_) aligned = aligned || f.alignment != 0;
  if (HasAttribute(attr_wrap) || aligned) {
    HideInsertionPoint();
    RecalculateText(false, 0);
  }
  AdjustScrollBars();
  if (redraw) update();
}

bool MRichEdit::LineBeginsParagraph(int line) const {
  const int s = line_starts_[line];
  return s == 0 || text_[s - 1] == kCR;
}

// The empty line after the text begins at column 0.
int MRichEdit::LineStartColumn(int line) const {
  return line < line_count_ && !LineBeginsParagraph(line) ? hanging_indent_ : 0;
}

int MRichEdit::LineStartX(int line) const {
  return line_positions_[line] + left_margin_ + LineStartColumn(line) * WidthOfM();
}

int MRichEdit::LineTop(int line) const {
  // With one font, the top is the line number times the common line height; otherwise the heights
  // are summed.
  if (uniform_font_) return top_margin_ + GetLineHeight(-1) * line;
  int top = top_margin_;
  for (int i = 0; i < line; ++i) top += GetLineHeight(i);
  return top;
}

int MRichEdit::CharToLineNum(int pos) const {
  const int len = length();
  if (pos >= len) return (len == 0 || text_[len - 1] == kCR) ? line_count_ : line_count_ - 1;
  if (pos <= 0) return 0;
  // Line starts ascend: the last start at or before pos.
  const auto it = std::upper_bound(line_starts_.begin(), line_starts_.begin() + line_count_, pos);
  return static_cast<int>(it - line_starts_.begin()) - 1;
}

// The mark is mutable state updated from a const method. It counts back from paragraph_count_ when
// the end is nearest.
int MRichEdit::CharToParagraphNum(int pos) const {
  const int len = length();
  pos = std::clamp(pos, 0, len);
  // The CRs before pos, counted from the nearest of the start, the end and
  // the last position asked for (edits nearby keep asking near it).
  const auto crs = [this](int from, int to) {
    return text_.count(from, to, kCR);
  };
  int n;
  const int to_mark = std::abs(pos - para_mark_pos_);
  // Example: length 1000, mark at 600, pos 620: the mark is nearest, so the answer is the mark's
  // number plus the CRs in 600..619.
  if (to_mark <= pos && to_mark <= len - pos)
    n = pos >= para_mark_pos_ ? para_mark_num_ + crs(para_mark_pos_, pos) : para_mark_num_ - crs(pos, para_mark_pos_);
  else if (pos <= len - pos)
    n = crs(0, pos);
  else
    n = paragraph_count_ - crs(pos, len);
  para_mark_pos_ = pos;
  para_mark_num_ = n;
  return n;
}

int MRichEdit::CharToLineStart(int pos) const {
  const int len = length();
  // Past the end, answers the length after a final CR, otherwise the start of the last line.
  if (pos >= len) return (len == 0 || text_[len - 1] == kCR) ? len : line_starts_[line_count_ - 1];
  return line_starts_[CharToLineNum(pos)];
}

// Answers the last character of the line, its CR included. Empty text gives -1 and a negative
// position gives 0.
int MRichEdit::CharToLineEnd(int pos) const {
  if (length() == 0) return -1;
  if (pos < 0) return 0;
  const int line = CharToLineNum(pos);
  if (line >= line_count_ - 1) return length() - 1;
  return line_starts_[line + 1] - 1;
}

int MRichEdit::LineToChar(int line) const {
  if (line < 0) return 0;
  if (line >= line_count_) return length();
  return line_starts_[line];
}

int MRichEdit::LineLength(int line) const {
  if (line < 0 || line >= line_count_) return 0;
  int n = line_starts_[line + 1] - line_starts_[line];
  // The CR that ends the line is not counted.
  if (n > 0 && text_[line_starts_[line + 1] - 1] == kCR) --n;
  return n;
}

// Copies at most size - 1 characters and always ends with a zero byte. A size below 1 writes
// nothing.
int MRichEdit::GetLine(int line, char* buffer, int size) const {
  if (size < 1) return 0;
  const int n = std::min(LineLength(line), size - 1);
  if (n > 0) text_.copy_out(line_starts_[line], n, buffer);
  buffer[std::max(n, 0)] = 0;
  return std::max(n, 0);
}

// The start is clamped into the text. The copy is cut to size - 1 and ends with a zero byte.
int MRichEdit::GetTextRange(int start, int size, char* buffer) const {
  if (size < 1) return 0;
  start = std::clamp(start, 0, length());
  const int n = std::min(length() - start, size - 1);
  text_.copy_out(start, n, buffer);
  buffer[n] = 0;
  return n;
}

// Image coordinates. The right edge is measured through pos + 1, so a tab's width depends on its
// column. The text end and a CR have zero width.
void MRichEdit::GetCharRectangle(int pos, SRect32& r) const {
  pos = std::clamp(pos, 0, length());
  const int line = CharToLineNum(pos);
  r.top = LineTop(line);
  r.bottom = r.top + GetLineHeight(line);
  const int x0 = LineStartX(line);
  const int col = LineStartColumn(line);
  const int ls = line < line_count_ ? line_starts_[line] : length();
  r.left = x0 + MeasureTextWidth(ls, pos - ls, col);
  r.right = (pos == length() || text_[pos] == kCR) ? r.left : x0 + MeasureTextWidth(ls, pos + 1 - ls, col);
}

// SPoint32 takes v before h. Above the top margin gives 0, below the last line gives the length.
void MRichEdit::FindCharContainingPoint(SPoint32 point, int& pos) const {
  if (length() == 0 || point.v < top_margin_) {
    pos = 0;
    return;
  }
  int line;
  if (uniform_font_) {
    line = (point.v - top_margin_) / std::max(1, GetLineHeight(-1));
  } else {
    int bottom = top_margin_;
    for (line = 0; line < line_count_; ++line) {
      bottom += GetLineHeight(line);
      if (point.v <= bottom) break;
    }
  }
  if (line >= line_count_) {
    pos = length();
    return;
  }
  const int x0 = LineStartX(line);
  const int col = LineStartColumn(line);
  const int ls = line_starts_[line];
  const int end = ls + LineLength(line);
  int i = ls;
  while (i < end && x0 + MeasureTextWidth(ls, i + 1 - ls, col) <= point.h) ++i;
  pos = i;
}

int MRichEdit::CharFromPoint(int x, int y) const {
  int pos = 0;
  // Widget coordinates become image coordinates by subtracting the negated scroll offsets.
  FindCharContainingPoint({y - image_v_, x - image_h_}, pos);
  return pos;
}

QPoint MRichEdit::PointFromChar(int pos) const {
  SRect32 r;
  GetCharRectangle(pos, r);
  return {r.left + image_h_, r.top + image_v_};
}

void MRichEdit::GetVisibleRange(int& first, int& last) const {
  SRect32 f;
  CalcFrameRect32(f);
  FindCharContainingPoint({f.top, f.left}, first);
  FindCharContainingPoint({f.bottom, f.right}, last);
  // The last position is clamped to the last character.
  if (length() > 0 && last >= length()) last = length() - 1;
}

int MRichEdit::GetFirstVisibleLine() const {
  int f, l;
  GetVisibleRange(f, l);
  return CharToLineNum(f);
}

int MRichEdit::GetLastVisibleLine() const {
  int f, l;
  GetVisibleRange(f, l);
  return CharToLineNum(l);
}

// An IsWordBreak callback, when set, decides. Otherwise bytes of 0x80 and above, negative as
// signed char, and anything not alphanumeric are breaks, so APL symbols end words.
bool MRichEdit::CheckWordBreak(const char* text, int pos, int len) const {
  if (IsWordBreak) return IsWordBreak(text, pos, len);
  const int c = static_cast<signed char>(text[pos]);
  return !(c >= 0 && std::isalnum(c));
}

// A break character is a word of one character. Otherwise the word extends to the nearest breaks
// on both sides: in "ab cd", position 4 gives 3..5.
void MRichEdit::FindWord(int pos, int& start, int& end) const {
  const int len = length();
  if (pos < 0) {
    start = end = 0;
    return;
  }
  if (pos >= len) {
    start = end = len;
    return;
  }
  const char* t = text_.data();
  if (CheckWordBreak(t, pos, len)) {
    start = pos;
    end = pos + 1;
    return;
  }
  start = pos;
  while (start > 0 && !CheckWordBreak(t, start - 1, len)) --start;
  end = pos;
  while (end < len && !CheckWordBreak(t, end, len)) ++end;
}

}  // namespace zema
