// The visible ⎕WI objects' common base: an object that shows a widget in a
// window. Position and size in user units, visibility, enabling, anchors,
// alignment, pointer shape, size limits, tooltips, format names for drag
// and drop, and the forwarding of the widget's mouse, key, focus and paint
// events to ⎕WI events (window first for mouse, key and click events).
//
// Threads: GUI thread only, like every object of the tree.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QRect>

#include "wi/qwi_obj.h"

class QWidget;

namespace zema {

// 1 Shift, 2 Alt, 4 Control, summed (mouse buttons are not reported).
int shift_state_to_long(bool shift, bool alt, bool control);

// What the widget event being forwarded says: the mouse position in the
// control's client pixels, the button (0 left, 1 right, 2 middle), the
// shift state value, and the four words of the key event (character byte,
// APL code, X key code, modifier bits).
struct QwiInputEvent {
  int x = 0, y = 0;
  int global_x = 0, global_y = 0;  // the same point in screen pixels
  int button = 0;
  int shift = 0;
  std::int32_t key[4] = {0, 0, 0, 0};
  int pressed_byte = 0;  // the key press's character byte (0 none)
};

// Marks a widget whose mouse events a control's object takes as its own
// (QwiVisbase::WatchPart).
inline constexpr char kWatchedPartProperty[] = "zemaWatchedPart";

class QwiVisbase : public QwiObj {
 public:
  // Copies the name; visible, show-when-opened and autodraw on.
  QwiVisbase(APLTask* task, std::string_view name, QwiObj* parent);
  // Deletes the drawing engine, when there is one; a docked object leaves
  // its parent's count of docked children.
  ~QwiVisbase() override;

  int GetProperty(int id, void* result, int size) override;
  // where (1), size (3), extent (4), maxsize (108), minsize (109): each
  // number after the scale is a place within ±kQwiMaxPlace or a side
  // within ±kQwiMaxSide pixels (value_forms.h), else kDomainError and nothing
  // changed; the rest as each case says.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // Connects double click and paint (others: QwiObj).
  void HookCallback(int event) override;
  // With a containing window and a control: click, mouse up, down, move.
  void HookStandardCallbacks() override;

  // The forwarding handlers: each raises its event from `input()`.
  void OnActivateHandler() override;
  void OnChangeHandler() override;
  void OnClickHandler() override;
  void OnDblClickHandler() override;
  void OnDeactivateHandler() override;
  void OnKeyDownHandler() override;
  void OnKeyUpHandler() override;
  void OnKeyPressHandler() override;
  void OnLimitHandler() override;
  void OnMenuHandler() override;
  void OnMouseDownHandler() override;
  void OnMouseUpHandler() override;
  void OnMouseMoveHandler() override;
  void OnPaintHandler() override;
  void OnScrollHandler() override;
  void OnSelChangeHandler() override;
  // Mouse down, then, when a drag may start here (CanStartDrag), arms a
  // drag from this control at the pressed point: it starts once the mouse
  // has moved the platform's drag distance with the button held.
  virtual void OnMouseDownOrDragHandler();

  // ---- pointer numbers (the same table for every control and the System object) ----
  // The cursor shape pointer number `number` is written as, and the number
  // that then reads back (14 reads 35, 31 reads 12); 0 for a number the
  // table does not list, written as the default pointer.
  static int WrittenPointer(std::int32_t number, Qt::CursorShape* shape);
  // The pointer number a cursor shape reads as; 0 for a shape not listed.
  static int PointerNumber(Qt::CursorShape shape);

  // ---- drag and drop between objects, by format names ----
  // Whether a drag may start from this object now: it has source formats
  // and, for an Edit or RichEdit, a non-empty selection.
  bool CanStartDrag() const;
  // Whether this is an Edit or a RichEdit: a text control, whose selection
  // is what a drag from it carries.
  bool IsTextControl() const;
  // Whether a drag from `source` may be dropped here: some format of the
  // source's equals some of this object's target formats (exactly, at most
  // 255 characters compared). False when either has no formats.
  bool AcceptsDragFrom(const QwiVisbase& source) const;
  // The drag started here: raises onDragStart.
  void OnStartDragHandler();
  // `source` is dragged over this object (`state` 0 enter, 1 leave, 2
  // move). Refused (false) unless AcceptsDragFrom; accepted: the drag
  // source becomes the source's full name and onDragEnter, onDragLeave or
  // onDragOver is raised with the source's tie.
  bool OnDragOverHandler(QwiVisbase& source, int state);
  // `source` was dropped here: the drag source becomes its full name;
  // raises onDragDrop with its tie.
  void OnDragDropHandler(QwiVisbase& source);
  // The drag from this object ended on `target` (null: dropped nowhere):
  // the drop target becomes its full name (or none); raises onDragEnd with
  // its tie (or 0).
  void OnEndDragHandler(QwiVisbase* target);

  // Converts a control client point to the containing window's client
  // coordinates; unchanged without a control or a containing window.
  void ConvertToWindowCoordinates(int* x, int* y) const;
  // Raises `event` on the containing window (when there is one and it is
  // not this object), then on this object.
  void RaiseWindowFirst(int event, std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4);

  // Whether a left release inside the control is its click (onClick); a
  // control that reports its clicks itself answers false. Buttons report
  // theirs through `clicked` and are passed over whatever this says.
  virtual bool ClickOnRelease() const { return true; }
  // Hands the mouse events of `part`, a widget inside the control that takes
  // them itself (an item view's viewport, the edit field of a combo box or
  // a spin box), to the event filter as the control's, positions in the
  // control's coordinates; the part follows the control's mouse tracking.
  void WatchPart(QWidget* part);

  // The widget event being forwarded (written by the event filter).
  QwiInputEvent& input() { return input_; }
  // Whether the control event behind `event` is connected.
  bool hooked(int event) const { return event > 0 && event < kQwiEventLimit && hooked_[std::size_t(event)]; }
  QWidget* widget() const;
  // Pixels at the top of the control that are not its client area (a
  // window's menu bar); `where` and `size` leave them out. 0 here.
  virtual int MenuBarHeight() const { return 0; }
  // The control grew by `dw` × `dh` pixels: each visible child keeps the
  // distances to the edges it is anchored at (anchored at both of two
  // opposite edges, it stretches; at neither, it keeps its centre in
  // proportion; only at the far edge, it moves), brought within the
  // bounds of a place and a side.
  void AnchorChildren(int old_width, int old_height, int new_width, int new_height);

  // ---- docking (`align`: 0 none, 1 top, 2 left, 3 bottom, 4 right, −1 client) ----
  int align() const { return align_; }
  // The rectangle the docked children share, in the coordinates of the
  // widget that holds them: a window's client area below its menu bar
  // (from the form's size, shown or not), the inside of a frame's border
  // and title, else the whole holder. Reads only.
  QRect AlignArea() const;
  // Docks the visible children whose `align` is not 0, each against what
  // the ones before it left of AlignArea: first those at the top, then at
  // the bottom, on the left, on the right, and last those filling the
  // client area. A top or bottom control keeps its height and takes the
  // whole width left, a left or right one keeps its width and takes the
  // whole height left, a client one takes all that is left (a side that
  // would be negative keeps the control's own). Among the controls of one
  // side the one nearest that edge now comes first (top: the smaller top;
  // bottom: the larger bottom; left: the smaller left; right: the larger
  // right; client: creation order), `first` (the control whose change
  // asked for this) ahead of the others at the same place on the top and
  // left and of every other client one, behind them on the bottom and
  // right. A control its size limits keep from the size given takes the
  // room it really has. A child whose size changed docks its own children
  // again. Nothing while this object is already docking them, or is being
  // deleted.
  void AlignChildren(QwiVisbase* first = nullptr);
  // A docked object's place or size, visibility or limits changed: its
  // parent docks its children again, this one first (AlignChildren).
  void RequestAlign();
  void ChildRemoved() override { AlignChildren(); }

  // ---- drawing (the `draw` method; the engine is wi/qwi_draw.h) ----
  // The object's drawing engine; null until the object is first drawn on.
  QwiDraw* drawing() const { return drawing_; }
  // The object's engine, made on `surface` when it has none yet: a widget
  // of this object's that the engine's layer widget joins as its lowest
  // child, opaque in the surface's background colour when `opaque` (a
  // window's client area), else transparent over what the surface paints.
  // Once made, the engine stays on its surface and later calls answer it
  // whatever they give. Null when there is none and `surface` is null.
  // Writes the object's engine (deleted with the object).
  QwiDraw* EnsureDrawEngine(QWidget* surface, bool opaque = false);
  // The `draw` method: runs the commands of `value` on the object's engine
  // (EnsureDrawEngine(surface, opaque)), recording them while `autodraw` is on.
  // kNonceError when there is no engine and `surface` is null; kDomainError
  // without a value; else the engine's code (QwiDraw::Draw).
  int DrawOn(QWidget* surface, const void* value, bool opaque = false);
  // Where a control is drawn on: the viewport of a scrolling control (its
  // contents are painted there), else the control itself. Reads only.
  static QWidget* DrawSurfaceFor(QWidget* control);

  // The widget a control built under `parent` goes in: the parent's client
  // area when it has one (below a window's menu bar), else its control when
  // that is a widget; null otherwise. Reads only.
  static QWidget* HolderFor(const QwiObj* parent);
  // Shows `control`, a control just built in its holder. In a hidden holder
  // it is shown at once (nothing is drawn yet). In a shown one it is only
  // polished and sized as showing would do it, and QwiNew shows it once its
  // properties are applied: it is drawn once, at its place, and not first
  // at the holder's corner.
  static void ShowBuilt(QWidget* control);

 protected:
  // Connects `event` (marks it; the event filter acts on marked events).
  void Hook(int event);
  // Installs the event filter on the control (after SetControl).
  void WatchControl();
  // Sets visible and raises onShow/onHide when opened, showing or hiding
  // the control; hiding ends this window's modal state.
  virtual void ApplyVisible(bool show);
  // Ends the modal state when this is the modal window (windows).
  virtual void EndModalState() {}
  // Raises onShow (28) or onHide (29) on this object as it is shown or
  // hidden; a window raises it on its direct children too, as its form's
  // show and hide notifications do.
  virtual void RaiseShowOrHide(bool shown) { CheckUserEvent(shown ? wi_event::onShow : wi_event::onHide); }

  QwiInputEvent input_;
  std::bitset<kQwiEventLimit> hooked_;
  std::optional<std::vector<std::uint8_t>> source_formats_, target_formats_;
  std::optional<std::string> drag_source_, drop_target_;
  int anchors_ = 0b1100;  // top, left, bottom, right as bits 8, 4, 2, 1
  int align_ = 0;
  bool aligning_ = false;  // inside AlignChildren
  int docked_children_ = 0;  // children whose align is not 0
  int pointer_ = 0;
  int min_size_[2] = {0, 0}, max_size_[2] = {0, 0};  // the control's, pixels, height first; 0 none
};

}  // namespace zema
