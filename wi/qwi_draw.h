// The drawing engine behind the ⎕WI method `draw` (QwiDraw): the draw
// command language, the drawing state it keeps (pen, brush, font, text
// colours and mode, raster operation, user scale, groups), the recorded
// commands a repaint replays, and the layer the drawing is shown on.
//
// A QwiDraw is no ⎕WI object. A visible object owns at most one, made on
// its first `draw` (QwiVisbase::EnsureDrawEngine) on a surface widget of
// its own: a window's client area, a control, a Picture's image widget.
// Qt paints on a widget only inside the widget's paint event, so the engine
// draws on a layer, a QImage of the surface's size, and a child widget of
// the surface (lowest of the surface's children, so below the controls a
// window holds, above what the surface paints itself, and transparent for
// the mouse) shows the layer in its paint event. A window's layer is
// opaque and starts as the client area's background colour; any other
// surface's layer starts transparent, so the drawing lies over the
// control's own look.
//
// Paint cycle: a repaint (the `paint` method, the surface coming into view
// or changing its size, `reset` and the group commands, `autodraw`
// switched on, a window's colour) redraws the layer: it starts again as it
// was made, and when the owner's `autodraw` is on the recorded commands are
// replayed onto it from the defaults (ReplayCommands). The layer widget's
// next paint then raises the owner's onPaint, after the replay; an object
// that has an engine gets its onPaint from there, not from its control's
// own paints. Paints that only show new drawing raise no onPaint, so an
// onPaint callback may draw; a drawing made with `autodraw` off stays until
// the next repaint.
//
// Recorded commands are byte copies of the command arrays (the workspace
// array layout of host/values.h, owner word cleared) with a trailer: the
// group current when recorded and the images cached for the command (a
// picture read from a file, a bitmap converted from a colour matrix, a
// brush pattern), so that replays neither read files nor convert matrices
// again. The cached images live in the engine's own structures; nothing
// here points into the workspace once a call has returned.
//
// Pixels: user coordinates (vertical first) are turned into pixels by
// scale and origin, the product clamped to the 32-bit range before it is
// truncated, so that any number (1E300 too) gives a defined pixel. What is
// handed to the painter lies within ±kDrawLimit pixels: lines and polygons
// are clipped to that square (exactly), boxes of rectangles, ellipses and
// arcs are clamped to it. Antialiasing is off, so that pixels are exact.
// The raster operations of `mode` are the painter's raster-op composition
// modes; on a transparent layer they meet transparent pixels, so they act
// as the operations mean only on a window's layer and in `getbitmap`.
//
// Threads: GUI thread only (the `draw` method reaches it through the
// task's hand-off; replays run in paint handlers).
#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace zema {

class QwiObj;
class QwiDrawLayer;
class ChartUnits;

// A printed page an engine draws on instead of a layer: a Printer's job.
// The page's owner keeps the painter (a printer's painter ends its document
// when it ends, so the engine never begins or ends it). GUI thread.
class QwiDrawPage {
 public:
  virtual ~QwiDrawPage() = default;
  // The painter on the current page, or null while no job is open.
  virtual QPainter* PagePainter() = 0;
  // The printable area's size in pixels and the page's dots per inch.
  virtual QSize PageSize() const = 0;
  virtual double PageDpiY() const = 0;
  // The printable area's offset from the paper's corner, in pixels.
  virtual QPoint Unprintable() const = 0;
  // `clear`: starts a new page (the Printer's `eject`).
  virtual void NewPage() = 0;
};

// Pixels handed to the painter lie within ±kDrawLimit (2^24): far beyond any
// surface, and within what the painter computes with exactly.
constexpr double kDrawLimit = 16777216.0;

// The raster operations of `mode` (1–16): how the pen meets the screen.
enum RasterOp : int {
  kRopBlack = 1,          // black
  kRopNotMerge = 2,       // NOT (pen OR screen)
  kRopMaskNotPen = 3,     // screen AND NOT pen
  kRopNotCopy = 4,        // NOT pen
  kRopMaskPenNot = 5,     // pen AND NOT screen
  kRopNot = 6,            // NOT screen
  kRopXor = 7,            // pen XOR screen
  kRopNotMask = 8,        // NOT (pen AND screen)
  kRopMask = 9,           // pen AND screen
  kRopNotXor = 10,        // NOT (pen XOR screen)
  kRopNop = 11,           // screen unchanged
  kRopMergeNotPen = 12,   // screen OR NOT pen
  kRopCopy = 13,          // pen
  kRopMergePenNot = 14,   // pen OR NOT screen
  kRopMerge = 15,         // pen OR screen
  kRopWhite = 16,         // white
};

// What a recorded command keeps of one image it draws.
enum class QwiCacheKind : std::int32_t {
  None = 0,
  FilePicture = 1,   // an image read from a file (`bitmap`, `icon`, `picture`)
  MatrixBitmap = 2,  // an image converted from a colour matrix
  BrushPattern = 3,  // a brush pattern read from a file (`brush` ¯2)
};

// One cached image: its kind and the image (null for None).
struct QwiCachedImage {
  QwiCacheKind kind = QwiCacheKind::None;
  QImage image;
};

// The cache of one command: one slot per image it draws, in order.
using QwiDrawCache = std::vector<QwiCachedImage>;

// A recorded command: the command array byte for byte and its trailer.
struct QwiRecordedCommand {
  std::vector<std::uint8_t> command;  // owner word cleared
  std::int32_t group = 0;             // the current group when it was recorded
  QwiDrawCache cache;
};

// One run of text put out by `text` (for tests): the characters as drawn,
// and the pixel position of the run's top left corner.
struct QwiTextRun {
  QString text;
  double x = 0, y = 0;
};

class QwiDraw {
 public:
  // Makes the engine of `owner` on `surface` (not owned; the engine's layer
  // widget becomes its child): the layer at the surface's size (at least
  // 1 × 1), opaque in the surface's background colour when `opaque`, else
  // transparent; nothing recorded; the owner's pixels per unit
  // (QwiObj::GetObjectScale) as the default scale; the defaults applied
  // with the group reset.
  QwiDraw(QwiObj* owner, QWidget* surface, bool opaque);
  // Makes the engine of `owner` on a printed page (not owned): commands
  // draw with the page's painter, `clear` starts a new page, the default
  // font is 10 points at the page's resolution, and the defaults and user
  // extents count from the paper's corner (the unprintable offset
  // subtracted from the origins), so that user (0 0) is the paper's
  // corner whatever the page's margins.
  QwiDraw(QwiObj* owner, QwiDrawPage* page);
  // Frees the recorded commands with their cached images and deletes the
  // layer widget when it still exists.
  ~QwiDraw();
  QwiDraw(const QwiDraw&) = delete;
  QwiDraw& operator=(const QwiDraw&) = delete;

  // ---- the command language ----
  // Runs one command, or a nested list of them in order, from the APL value
  // `command` (a character vector naming a command without arguments, a nested
  // vector: name, then the arguments; a nested vector whose first item is
  // nested is a list; a nested scalar stands for its item). 0 on success, else
  // the error code: kDomainError, kRankError, kLengthError, kNonceError
  // (`point`, `clip`, `window`, an unknown pen or brush style), kFileIoError
  // FILE I/O (no memory), kLogicalUnitNotFound an image file that cannot be
  // read. A list stops at its first failing command, keeping what the earlier
  // ones did. `record`: a call of the `draw` method; each successful drawing
  // command is then appended to the recorded list with the current group when
  // the owner's `autodraw` is on (a list is recorded command by command; the
  // queries and group commands never are), and the current group's being hidden
  // makes drawing commands check their arguments and draw nothing. `replaying`:
  // `command` is a recorded command replayed with `cache`, its cached images,
  // which the command uses and fills. `state`, `textsize` and `getbitmap` leave
  // their answer as the owner's saved result (QwiSystem::SetQwiResult). Writes
  // the layer (or the canvas a replay draws on), the drawing state, the
  // recorded list and the hidden groups.
  int Draw(const void* command, bool record, bool replaying = false, QwiDrawCache* cache = nullptr);
  // Applies the defaults (group kept), then runs every recorded command
  // whose group is not hidden, in order, onto the current canvas; errors
  // are passed over. Writes the canvas and the drawing state.
  void ReplayCommands();
  // Replays the recorded commands onto `canvas` (not null) and leaves the
  // engine's own canvas and drawing state as they were. Writes `canvas`.
  void DrawToCanvas(QImage* canvas);
  // Repaints at once: the layer starts again and, with `autodraw` on, the
  // recorded commands are replayed onto it; the layer widget is then asked
  // to paint. Writes the layer and the drawing state.
  void Refresh();
  // With a user extent active (`scale` with extents): the scales and
  // origins that map the extent onto the surface's present size. Writes
  // the drawing state.
  void RethinkScale();
  // Whether `group` is among the hidden (disabled) groups. Reads only.
  bool IsHiddenGroup(std::int32_t group) const;
  // User coordinates and lengths as pixels: value × scale (+ origin for a
  // position), clamped to the 32-bit range and truncated toward zero; a
  // NaN gives 0; after ('scale' 7) the chart's conversions. Read the
  // drawing state.
  std::int32_t UserXtoPixels(double x) const;
  std::int32_t UserYtoPixels(double y) const;
  std::int32_t UserWidthtoPixels(double w) const;
  std::int32_t UserHeighttoPixels(double h) const;
  // The `default` command: pen (black, solid, width 1, copy), brush
  // (white, solid, no pattern), font (Arial, 10 points, plain, black text),
  // text background white, text angle 0, transparent text, the default
  // scale with origins 0 and no user extent active; the current group
  // becomes 0 when `reset_group`. Writes the drawing state.
  void DrawDefault(bool reset_group);
  // The `reset` command: forgets the recorded commands, their cached images
  // and the hidden groups, the current group and the user extent, applies
  // the defaults and repaints (Refresh).
  void DrawReset();

  // ---- the paint cycle ----
  // A repaint is due: the layer is redrawn before it is next painted or
  // drawn on; the layer widget is asked to paint. Writes the pending flag.
  void RequestReplay();
  // Runs a repaint asked for by RequestReplay or a new surface size, when
  // one is due. Called by the owner's paint handler (so that onPaint
  // follows the replay) and by the layer widget before it paints.
  void ReplayIfPending();
  // The surface changed its size: the layer follows it (redrawn when next
  // painted) and an active user extent is mapped onto the new size.
  void SurfaceResized();
  // The layer widget has painted: after a repaint, the owner's onPaint
  // (QwiObj::OnPaintHandler), so that it follows the replay. Paints that
  // only show new drawing raise nothing.
  void Painted();
  // For an engine made without a surface (an Image's drawing bitmap):
  // `image` (null: none) becomes the layer drawn on, in the layer's format,
  // and no repaint is due. Writes the layer.
  void SetLayer(const QImage& image);
  // The owner is a Chart, which draws the recorded commands over itself
  // (ChartOverlay): the layer widget is hidden, and ('scale' 7) makes the
  // conversions go through `units` (not owned; it outlives the engine).
  // Writes the layer widget's visibility.
  void DrawForChart(ChartUnits* units);
  // The surface the engine draws for (null once it is gone).
  QWidget* surface() const { return surface_; }
  // The layer widget lies above the surface's children made so far rather
  // than below them: the drawing covers them (a Picture's image widget).
  // Writes the layer widget's stacking.
  void RaiseLayer();

  // The font and colour text is drawn in. A Printer prints in the same
  // ones: its `font` and `color` set them and a drawn `font`, `color`,
  // `default` or `reset` is its printing font and colour.
  const QFont& text_font() const { return st_.font; }
  QColor text_colour() const { return st_.text_colour; }
  void SetTextFont(const QFont& font) { st_.font = font; }
  void SetTextColour(const QColor& colour) { st_.text_colour = colour; }

  // ---- for tests ----
  // The layer as drawn so far.
  const QImage& layer() const { return layer_; }
  // The recorded commands, in order.
  const std::vector<QwiRecordedCommand>& recorded() const { return recorded_; }
  // The text runs of the last `draw` call that drew text, in order.
  const std::vector<QwiTextRun>& text_runs() const { return text_runs_; }
  // How many times the recorded list was replayed onto the layer.
  int replay_count() const { return replays_; }
  // Called after each replay onto the layer (empty: none). The program
  // sets none; tests see what the event queue holds at each replay.
  void set_replay_observer(std::function<void()> observer) { replay_observer_ = std::move(observer); }

 private:
  // The drawing state a replay rebuilds and `getbitmap` leaves unchanged.
  struct State {
    QPen pen;
    int brush_style = 1;    // 0–7 as `brush` takes them, −2 a pattern
    QColor brush_colour;
    QImage brush_pattern;   // the brush's own copy of a ¯2 pattern
    QFont font;
    QColor text_colour;
    QColor text_background;
    bool transparent_text = true;
    std::int32_t text_angle = 0;  // tenths of a degree, counter-clockwise
    int raster_op = kRopCopy;     // a RasterOp
    double y_origin = 0, x_origin = 0, y_scale = 1, x_scale = 1;
    bool user_scale_active = false;
    bool user_scale_set = false;
    bool chart_units = false;  // ('scale' 7): conversions through chart_units_
    double user_height = 0, user_width = 0, user_top = 0, user_left = 0;
  };
  struct Command;  // a command's array and its item count
  enum class Op;
  // The command a lower-case name names: true and `*out`, or false.
  static bool FindOp(const std::string& name, Op* out);

  int Run(Op op, const Command& c, bool record, bool replaying, QwiDrawCache* cache);
  int Execute(Op op, const Command& c, bool record, bool replaying, QwiDrawCache& cache);
  int DrawLines(const Command& c, Op op);
  int DrawFigures(const Command& c, Op op);
  void DisplaySegment(const double* v, int n, bool chord);
  // A figure the callback draws in a box with the painter's pen and brush.
  using Figure = std::function<void(QPainter&, const QRectF&)>;
  // The figure with the state's pen and brush; with an invisible pen as
  // FillFigure.
  void PaintFigure(const QRectF& box, const Figure& figure);
  // The brush alone over the pixels the figure covers drawn with a
  // one-pixel pen: a figure without an outline is as large as with one.
  void FillFigure(const QRectF& box, const Figure& figure);
  // The outline of the ellipse in the box with the state's pen, kept to `region`.
  void DrawOutline(const QRectF& box, const QPainterPath* region);
  void DisplaySegmentAsPoly(const double* v, bool chord);
  int DrawText(const Command& c);
  int DrawTextSize(const Command& c);
  void OutputText(const std::string& run, double x, double y, bool record_run);
  int DrawBitmap(const Command& c, QwiDrawCache& cache);
  int DisplayBitmap(const void* const* parts, int count, QwiCachedImage& slot);
  int SetPen(const Command& c);
  int SetBrush(const Command& c, QwiDrawCache& cache);
  int SetColour(const Command& c);
  int SetFont(const Command& c);
  int SetMode(const Command& c);
  int SetScale(const Command& c);
  int GroupCommand(const Command& c, Op op);
  int DrawState();
  int DrawGetBitmap(bool to_clipboard);
  void Clear();

  // The painter on the current canvas, begun on first use; EndPainting ends it.
  QPainter& painter();
  void EndPainting();
  // The painter with the pen, brush and raster operation of the state.
  QPainter& shape_painter();
  QBrush current_brush() const;
  // The layer at the surface's size; a new one is due for a repaint.
  void SyncLayer();
  // The layer starts again and, with autodraw on, is replayed.
  void RepaintLayer();
  QColor SurfaceBackground() const;
  // The surface's client size (a hidden window's layout placing it first).
  QSize SurfaceSizeNow() const;
  // The same, at least 1 × 1: the layer's size.
  QSize SurfaceSize() const;

  // What text is measured on: the page's device, else the canvas.
  QPaintDevice* metrics_device() const;

  QwiObj* owner_;
  QwiDrawPage* page_ = nullptr;  // a printed page instead of a layer
  ChartUnits* chart_units_ = nullptr;  // the owning chart's axes, for ('scale' 7)
  QPointer<QWidget> surface_;
  QPointer<QwiDrawLayer> layer_widget_;
  bool opaque_;
  QImage layer_;
  QImage* canvas_;  // what commands draw on now: the layer, a replay's canvas, or a scratch image
  QPainter painter_;
  QImage* painted_ = nullptr;  // the canvas painter_ is active on
  bool replay_pending_ = false;
  bool repaint_due_ = false;  // the next paint of the layer widget raises onPaint
  bool layer_touched_ = false;  // the draw call under way painted on the layer
  int depth_ = 0;      // nested Draw calls under way
  int in_replay_ = 0;  // ReplayCommands under way

  std::vector<QwiRecordedCommand> recorded_;
  std::int32_t current_group_ = 0;
  std::vector<std::int32_t> hidden_;  // a group given twice is listed twice
  State st_;
  double default_x_scale_ = 1, default_y_scale_ = 1;

  std::vector<QwiTextRun> text_runs_;
  bool runs_cleared_ = false;
  int replays_ = 0;
  std::function<void()> replay_observer_;
};

}  // namespace zema
