// The strip's mouse gestures, context menus, hover read-out and auto-scroll
// timer. Every request for all strips goes to the parent window as a
// numbered notification; the strip itself only pans its own picture, draws
// its drag band and button looks, and shows the read-out.
#include <QDialog>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ToolTipWnd.h"
#include "platform/WindowMessage.h"
#include "resources/Resources.h"
#include "support/Clock.h"
#include "support/Trace.h"
#include "wavenav/PeakReader.h"
#include "wavenav/WaveNav.h"

namespace trw {
namespace {

constexpr platform::Colour kReadOutBackground = platform::rgb(0, 180, 0);
constexpr platform::Colour kReadOutText = platform::rgb(60, 0, 255);

platform::Point pointOf(const platform::MouseEvent& m) {
    return platform::Point{m.x, m.y};
}

}  // namespace

namespace {

// The editor's keys, shown beside the menu items that do the same.
struct MenuKey {
    int menu;
    // The command id is only looked up in the menu whose resource id stands beside it, so the same
    // command in another menu gets no label from this entry.
    int command;
    // Text for display only: loadMenu hands it to the item, and nothing in this table makes the
    // key work.
    const char* keys;
};
constexpr MenuKey kMenuKeys[] = {
    {res::kMenuWave, res::kCmdSelectAllFile, "Ctrl+A"},
    {res::kMenuWave, res::kCmdDeselect, "Esc"},
    {res::kMenuWave, res::kCmdZoomSelection, "Z"},
    {res::kMenuWaveS, res::kCmdTimeZoomIn, "Ctrl++"},
    {res::kMenuWaveS, res::kCmdTimeZoomOut, "Ctrl+-"},
    {res::kMenuWaveS, res::kCmdTimeZoomFull, "F"},
};

}  // namespace

// Static because the menu members call it as their default initialisers, while the strip is still
// being built. An id without a template gives null, which is why each function that opens a menu
// tests its pointer first.
std::unique_ptr<platform::PopupMenu> WaveNav::loadMenu(int id) {
    const platform::MenuTemplate* t = res::menuTemplate(id);
    if (!t) return nullptr;
    auto menu = std::make_unique<platform::PopupMenu>(*t, 0);
    // The whole table is scanned for each menu, and entries of other menus are passed over, so the
    // order of the table does not matter.
    for (const MenuKey& k : kMenuKeys)
        if (k.menu == id) menu->setItemShortcut(k.command, k.keys);
    return menu;
}

// Built afresh on each call from the current size, work area and collapsed state, so a hit test
// after a relayout or a collapse never works with old areas. Keep the result only for the event
// being handled.
StripGeometry WaveNav::hitGeometry() const {
    StripGeometry g;
    g.work = work_;
    g.clientWidth = width();
    g.clientHeight = height();
    g.stripIndex = stripIndex_;
    g.hasTimeAxis = hasTimeAxis_;
    g.collapsed = collapsed_;
    return g;
}

// The parent is the editor dialog, or any window of the layer a test puts
// there.
intptr_t WaveNav::notifyParent(unsigned id, intptr_t first, intptr_t second) {
    // The send is synchronous: by the time it returns, the parent may have changed this strip's
    // range, cursor or selection. axisRelease depends on that when it compares the range before
    // and after.
    return platform::sendWindowMessage(parentWidget(), id, first, second);
}

void WaveNav::setShownCursor(platform::CursorKind kind) {
    // Remembered so that onMouseMove can tell whether the arrow has to be put back, and sets it
    // only when another shape is showing.
    input_.cursor = kind;
    showCursor(kind);
}

void WaveNav::hideReadOut() {
    // Null until hover first finds a point, so every gesture may call this without checking.
    if (tip_) tip_->hideTip();
}

void WaveNav::redrawButtons(int button) {
    // Only the buttons are painted over the back surface and only their rectangle is copied to the
    // window, so a press costs neither a render nor a redraw of the curve. The rectangle to copy
    // depends on whether button 2 is the one that changed.
    painter_.paint(back_, buttonItems(buttons_), dark_);
    const platform::Rect r = buttonsCopyRect(buttons_, button == 2);
    copyToWindow(back_, r, r.left, r.top);
}

// --- Auto-scroll ------------------------------------------------------------

// A timer id is taken when this window has no timer of that id running yet
// and the layer could start one.
void WaveNav::startScrollTimer() {
    const unsigned id = pickTimerId(res::kTimerStripScrollFirst, res::kTimerStripScrollLast,
                                    [this](unsigned candidate) {
                                        // Setting a timer whose id is already running would take
                                        // over that timer, so the candidate is refused first. The
                                        // second query, after the set, is what tells whether the
                                        // timer really started.
                                        if (windowTimerRunning(candidate)) return false;
                                        setWindowTimer(candidate, 1);
                                        return windowTimerRunning(candidate);
                                    });
    // Stored even when it is 0. That means no timer was obtained, and panStep then tries again on
    // the next move outside the strip.
    input_.scrollTimer = id;
    if (id != 0)
        trace("[OnMove] Creazione del Timer per l'Auto-Scroll [%d]\n", int(id));
    else
        trace("[OnMove] Creazione del Timer per l'Auto-Scroll Fallita\n");
}

void WaveNav::stopScrollTimer(const char* traceFormat) {
    // Makes the call harmless when nothing runs: panStep calls it on each move inside the strip
    // and onLeftUp after each pan press.
    if (input_.scrollTimer == 0) return;
    killWindowTimer(input_.scrollTimer);
    trace(traceFormat, int(input_.scrollTimer));
    input_.scrollTimer = 0;
}

void WaveNav::onTimer(unsigned timerId) {
    // The test for 0 is needed because scrollTimer is itself 0 while no timer runs, so an id of 0
    // would otherwise match.
    if (timerId == 0 || timerId != input_.scrollTimer || viewMode() != kViewFile) return;
    // The pointer is asked for on each tick because a pointer held still outside the strip sends
    // no moves, and the scroll has to go on all the same.
    const platform::Point screenPoint = platform::pointerPosition();
    const QPoint p = mapFromGlobal(QPoint(screenPoint.x, screenPoint.y));
    const int delta = autoScrollDelta(p.x(), width());
    // At frame 0 or at the file's end nothing can move that way: no strip
    // is drawn again.
    if (delta == 0 || !nav_.panWouldMove(work_, -delta)) {
        trace("Evento di Auto-Scroll (WM_TIMER) [delta : %d] - NoMoved\n", delta);
        return;
    }
    // panning_ and panDy_ describe the step to the drawing code and hold only for this render.
    // Auto-scroll is purely horizontal, so the vertical part is set to 0.
    panning_ = true;
    panDy_ = 0;
    if (render(-delta, false, false)) {
        // The other strips follow only when this one has really drawn a step. The delta goes out
        // with the sign of a mouse drag, opposite to the one render takes: a delta of 10 is
        // render(-10) here and 10 in the message.
        notifyParent(msg::PanOthers{stripIndex_, delta, 0}.packed());
        trace("Evento di Auto-Scroll (WM_TIMER) [delta : %d] - Moved\n", delta);
    } else {
        trace("Evento di Auto-Scroll (WM_TIMER) [delta : %d] - NoMoved\n", delta);
    }
    panning_ = false;
}

// --- Left button ------------------------------------------------------------

void WaveNav::onLeftDown(const platform::MouseEvent& m) {
    const int channel = int(nav_.record.channelIndex);
    if (!hasFocus()) {
        trace("SetFocus WaveNav [%d]\n", channel);
        setFocus(Qt::MouseFocusReason);
    }
    trace("MouseDown WaveNAv [%d]\n", channel);
    // Comes after the focus is taken, so a click on an empty strip still gives it the keyboard but
    // starts no gesture.
    if (!showsData()) return;
    const StripGeometry g = hitGeometry();
    for (int i = 0; i < int(buttons_.size()); ++i) {
        StripButton& b = buttons_[i];
        // Buttons are tested before every other area, so a visible one wins over whatever lies
        // beneath it, and a hidden one never catches the press.
        if (!b.visible || !b.rect.contains(m.x, m.y)) continue;
        input_.pressedButton = i;
        input_.buttonCaptured = true;
        b.state |= kButtonPressed;
        // With the mouse captured the release arrives here even when the pointer has left the
        // strip, so the pressed look can be taken off again. The action itself waits for that
        // release.
        captureMouse();
        redrawButtons(i);
        hideReadOut();
        return;
    }
    if (!collapsed_ && inWorkArea(g, m.x, m.y)) {
        // A press in the work area may become a pan or a plain click. panMoved decides it: panStep
        // sets it on the first real move and onLeftUp reads it.
        input_.panDrag = true;
        input_.panMoved = false;
        input_.panPress = input_.last = pointOf(m);
        captureMouse();
    } else if (inCursorBand(g, m.x, m.y)) {
        // A press on the cursor itself drags it; a press elsewhere in the band is a click that
        // moves the cursor on release. Exactly one of the two flags is set. A collapsed strip can
        // get here too, since the work area branch is closed to it.
        const bool drag = grabsCursor(g, nav_.record, m.x, m.y);
        input_.cursorDrag = drag;
        input_.cursorClick = !drag;
        input_.cursorPress = pointOf(m);
        captureMouse();
    }
    hideReadOut();
}

void WaveNav::onLeftUp(const platform::MouseEvent& m) {
    trace("MouseUp WaveNav [%d]\n", int(nav_.record.channelIndex));
    if (input_.buttonCaptured) {
        releaseCapture();
        // The gesture is cleared before anything is redrawn or sent, so an event arriving during
        // the send does not find a button still held.
        input_.buttonCaptured = false;
        const int i = input_.pressedButton;
        input_.pressedButton = -1;
        if (i < 0) return;
        StripButton& b = buttons_[i];
        // The pressed look goes wherever the release happens, but the action is sent only if the
        // pointer is still on the button. Sliding off before releasing cancels the press.
        b.state &= ~kButtonPressed;
        redrawButtons(i);
        if (!b.rect.contains(m.x, m.y)) return;
        // Button 2 sends 1 or 0 for its state in the place where the other buttons send the
        // strip's index. The comparison is for equality, so it works only because the pressed bit
        // was cleared above.
        if (i == 2)
            notifyParent(msg::StripButton{b.state == kButtonMinimise ? 1 : 0, b.action}.packed());
        else
            notifyParent(msg::StripButton{stripIndex_, b.action}.packed());
        return;
    }
    const bool captured = hasCapture();
    if (input_.panDrag) {
        input_.panDrag = false;
        // A drag that moved has already panned every strip step by step, so only its end is
        // reported. One that never moved was a click and puts the cursor at the frame under the
        // pointer.
        if (input_.panMoved) {
            notifyParent(res::kMsgPanEnd, 0, 0);
        } else {
            trace("MoveCursor WaveNav [%d]\n", int(nav_.record.channelIndex));
            notifyParent(msg::SetCursor{frameIntAt(work_, nav_.record, m.x)}.packed());
        }
        stopScrollTimer("[OnUp] Distruzione del Timer per l'Auto-Scroll [%d]\n");
    } else if (input_.cursorClick) {
        input_.cursorClick = false;
        // The release must be near the press in both directions. onMouseMove may already have
        // dropped the click when the pointer strayed, and then nothing is sent here.
        if (std::abs(m.x - input_.cursorPress.x) <= kCursorClickPixels &&
            std::abs(m.y - input_.cursorPress.y) <= kCursorClickPixels)
            notifyParent(msg::SetCursor{frameIntAt(work_, nav_.record, m.x)}.packed());
    } else if (input_.cursorDrag) {
        input_.cursorDrag = false;
        // A release beyond the work area counts as its nearest edge column: with x0 = 50 and x1 =
        // 650, a release at 700 sets the cursor at column 650. During the drag such columns are
        // ignored instead.
        const int x = std::clamp(m.x, work_.x0, work_.x1);
        notifyParent(msg::SetCursor{frameIntAt(work_, nav_.record, x)}.packed());
    }
    if (captured) releaseCapture();
}

void WaveNav::onLeftDoubleClick(const platform::MouseEvent& m) {
    if (viewMode() != kViewFile) return;
    // Apart from the visible buttons, a double click anywhere on the strip selects the frames in
    // view. Without this test two quick clicks on a button would also change the selection.
    for (const StripButton& b : buttons_)
        if (b.visible && b.rect.contains(m.x, m.y)) return;
    notifyParent(msg::SetSelection{nav_.record.viewStart, nav_.record.viewEnd}.packed());
}

// --- Right button -----------------------------------------------------------

void WaveNav::onRightDown(const platform::MouseEvent& m) {
    hideReadOut();
    if (!showsData()) return;
    const StripGeometry g = hitGeometry();
    if (!collapsed_ && inWorkArea(g, m.x, m.y)) {
        // An edge of the selection under the pointer takes the press for resizing. Otherwise the
        // press may become a new selection or the menu, and only in File mode.
        const SelectionEdge edge = nav_.edgeAt(work_, m.x);
        if (edge == kNoEdge) {
            if (viewMode() == kViewFile) {
                input_.rightPress = pointOf(m);
                input_.rightInWork = true;
                input_.rightNotMoved = true;
                trace("RMouseDown in WorkArea [%d]\n", stripIndex_);
            }
        } else {
            setShownCursor(platform::CursorKind::SizeWE);
            input_.edge = edge;
            input_.rightPress = pointOf(m);
            trace("Redim della selezione [%d]\n", stripIndex_);
        }
        // Captured in Live mode as well, where a press away from an edge starts no gesture. The
        // last line of onRightUp gives that capture back.
        captureMouse();
    } else if (hasTimeAxis_ || showsAmplitudeAxis_) {
        // Reached from everywhere outside the work area, and from a collapsed strip. Both axis
        // flags may stay false: such a press draws no band when dragged, but its release can still
        // open a menu if it lands on an axis.
        input_.axisPress = pointOf(m);
        input_.axisPressed = true;
        input_.axisNotMoved = true;
        input_.axisTime = hasTimeAxis_ && inTimeAxis(g, m.x, m.y);
        input_.axisAmplitude = !collapsed_ && inAmplitudeAxis(g, m.x, m.y);
        captureMouse();
    }
}

void WaveNav::onRightUp(const platform::MouseEvent& m) {
    if (input_.rightInWork) {
        input_.rightInWork = false;
        releaseCapture();
        // If the pointer moved, the selection was already sent during the drag and only its end
        // remains to be told. If not, the click opens the menu, provided the release is still in
        // the work area.
        if (!input_.rightNotMoved) {
            trace("RMouseUp new Selection [%d]\n", stripIndex_);
            notifyParent(res::kMsgSelectionEnd, 0, 0);
        } else {
            trace("RMouseUp Menu [%d]\n", stripIndex_);
            if (inWorkArea(hitGeometry(), m.x, m.y)) openWorkAreaMenu(m);
        }
        return;
    }
    if (input_.edge != kNoEdge) {
        // Cleared before the notification, as for the other gestures, so that a move handled
        // during the send does not continue the resize.
        input_.edge = kNoEdge;
        releaseCapture();
        setShownCursor(platform::CursorKind::Arrow);
        notifyParent(res::kMsgSelectionEnd, 0, 0);
        return;
    }
    if (input_.axisPressed) {
        axisRelease(m);
        return;
    }
    if (hasCapture()) releaseCapture();
}

void WaveNav::axisRelease(const platform::MouseEvent& m) {
    InputState& s = input_;
    // The flags are copied out and cleared before a menu opens or a message goes out, so that
    // events arriving meanwhile find no axis gesture in progress.
    const bool notMoved = s.axisNotMoved, time = s.axisTime, amplitude = s.axisAmplitude;
    s.axisPressed = s.axisNotMoved = s.axisTime = s.axisAmplitude = false;
    releaseCapture();
    const StripGeometry g = hitGeometry();
    if (notMoved) {
        // The menu is chosen by where the button is released, not by where it was pressed.
        if (hasTimeAxis_ && inTimeAxis(g, m.x, m.y))
            openTimeMenu(m);
        else if (inAmplitudeAxis(g, m.x, m.y))
            openAmplitudeMenu(m);
        return;
    }
    if (time) {
        const auto [f1, f2] = timeBandFrames(work_, nav_.record, s.bandStart.x, s.bandEnd.x);
        // Taken off before the send, so the picture drawn for the new range no longer shows the
        // band. The old range is kept to find out whether the parent accepted the new one.
        band_ = AxisDragBand{};
        const int64_t start = nav_.record.viewStart, end = nav_.record.viewEnd;
        notifyParent(msg::SetTimeRange{f1, f2}.packed());
        // A refused range redraws nothing: the band is taken off here.
        if (nav_.record.viewStart == start && nav_.record.viewEnd == end) redrawFromCache(true);
    } else if (amplitude) {
        // y grows downwards, so bandStart is the upper end of the band on screen, and the
        // difference tested below is its height in pixels.
        auto [low, high] = amplitudeBandValues(work_, nav_.record, s.bandStart.y, s.bandEnd.y);
        band_ = AxisDragBand{};
        // A band that is too flat is taken as a slip of the hand: it changes no range and is only
        // removed.
        if (s.bandEnd.y - s.bandStart.y < kAmplitudeBandMinPixels) {
            redrawFromCache(true);
            // The band is shown on every strip: it empties on every strip.
            s.bandLow = s.bandHigh = low;
            notifyParent(msg::ShowAmplitudeBand{s.bandLow, s.bandHigh}.packed());
        } else {
            notifyParent(msg::AmplitudeBand{low, high}.packed());
        }
    }
}

// --- Moves ------------------------------------------------------------------

void WaveNav::endGesturesWithoutButton(unsigned keys) {
    InputState& s = input_;
    bool ended = false;
    // The left and the right button are checked separately, so losing one does not end a gesture
    // that the other still holds.
    if (!(keys & platform::kMouseLeft)) {
        if (s.buttonCaptured) {
            s.buttonCaptured = false;
            const int i = s.pressedButton;
            s.pressedButton = -1;
            if (i >= 0) {
                // Only the look is restored. Without a release over the button its action is not
                // sent.
                buttons_[size_t(i)].state &= ~kButtonPressed;
                redrawButtons(i);
            }
            ended = true;
        }
        if (s.panDrag) {
            s.panDrag = false;
            stopScrollTimer("[OnMove]: Distruzione del Timer per l'Auto-Scroll [%d]\n");
            // A pan that never moved ends silently here, whereas its release in onLeftUp would
            // have set the cursor. The pointer's place no longer says where the user clicked.
            if (s.panMoved) notifyParent(res::kMsgPanEnd, 0, 0);
            ended = true;
        }
        // Ends the drag on the frame the record holds now, not on the column under the pointer,
        // which may be far from where the button was let go. A pending click is simply dropped.
        if (s.cursorDrag) notifyParent(msg::SetCursor{nav_.record.position}.packed());
        ended = ended || s.cursorClick || s.cursorDrag;
        s.cursorClick = s.cursorDrag = false;
    }
    if (!(keys & platform::kMouseRight)) {
        if (s.rightInWork) {
            s.rightInWork = false;
            // An unmoved press opens no menu in this case, and a selection already dragged keeps
            // its last extent.
            if (!s.rightNotMoved) notifyParent(res::kMsgSelectionEnd, 0, 0);
            ended = true;
        }
        if (s.edge != kNoEdge) {
            s.edge = kNoEdge;
            setShownCursor(platform::CursorKind::Arrow);
            notifyParent(res::kMsgSelectionEnd, 0, 0);
            ended = true;
        }
        if (s.axisPressed) {
            // A band without its release asks for no range; the amplitude
            // band, shown on every strip, is emptied on every strip.
            const bool amplitudeBand = s.axisAmplitude && !s.axisNotMoved;
            s.axisPressed = s.axisNotMoved = s.axisTime = s.axisAmplitude = false;
            if (band_.kind != AxisDragBand::kNone) {
                band_ = AxisDragBand{};
                redrawFromCache(true);
            }
            if (amplitudeBand) {
                s.bandHigh = s.bandLow;
                notifyParent(msg::ShowAmplitudeBand{s.bandLow, s.bandHigh}.packed());
            }
            ended = true;
        }
    }
    // With nothing ended the capture is left alone, because a gesture still in progress needs it.
    if (!ended) return;
    trace("WaveNav [%d] drag ended without its button\n", stripIndex_);
    if (hasCapture()) releaseCapture();
}

void WaveNav::onMouseMove(const platform::MouseEvent& m) {
    endGesturesWithoutButton(m.keys);
    // While a button is held the moves do nothing. Past this line the gestures are tried one after
    // another and each returns, so hover and the resize cursor are reached only when no pan,
    // selection or cursor gesture is active.
    if (input_.buttonCaptured || !showsData()) return;
    InputState& s = input_;
    if (s.panDrag) {
        panStep(m);
        return;
    }
    if (s.rightInWork) {
        // A move event can arrive without any movement. If it counted, a plain right click would
        // become a selection and its menu would not open.
        if (m.x == s.rightPress.x && m.y == s.rightPress.y) return;
        hideReadOut();
        const SelectionRequest q = nav_.dragSelection(work_, s.rightPress.x, m.x);
        // Only the first real move sets the cursor, at the start of the new selection. Every move
        // after it sends just the two ends.
        if (s.rightNotMoved) {
            notifyParent(msg::SetCursor{q.first}.packed());
            s.rightNotMoved = false;
        }
        notifyParent(msg::SelectionDrag{q.first, q.second}.packed());
        return;
    }
    if (s.cursorClick) {
        // Once the click is cancelled the rest of the drag does nothing, and the capture is
        // released with the button.
        if (std::abs(m.x - s.cursorPress.x) >= kCursorClickCancelPixels ||
            std::abs(m.y - s.cursorPress.y) >= kCursorClickCancelPixels)
            s.cursorClick = false;
        return;
    }
    if (s.cursorDrag) {
        // Columns outside the work area are skipped, so the cursor waits at its last place until
        // the pointer returns or the button is released.
        if (m.x >= work_.x0 && m.x <= work_.x1)
            notifyParent(msg::DragCursor{frameIntAt(work_, nav_.record, m.x), true}.packed());
        return;
    }
    if (s.edge != kNoEdge) {
        // dragEdge gives both the request to send and the edge held from now on, which is stored
        // below for the next move. A request of any other kind sends nothing.
        const EdgeDragStep step = nav_.dragEdge(work_, s.edge, m.x);
        const SelectionRequest& q = step.request;
        if (q.kind == SelectionRequest::kMoveStart)
            notifyParent(msg::DragCursor{q.first, false}.packed());
        else if (q.kind == SelectionRequest::kSetSelection)
            notifyParent(msg::SelectionDrag{q.first, q.second}.packed());
        s.edge = step.edge;
        return;
    }
    const StripGeometry g = hitGeometry();
    if (!collapsed_ && inWorkArea(g, m.x, m.y) && nearSelectionEdge(work_, nav_.record, m.x)) {
        hideReadOut();
        setShownCursor(platform::CursorKind::SizeWE);
        return;
    }
    // The resize or cross cursor lasts only while its place is under the
    // pointer.
    if (s.cursor != platform::CursorKind::Arrow) setShownCursor(platform::CursorKind::Arrow);
    if (!s.axisPressed)
        hover(m);
    else
        axisDragMove(m);
}

void WaveNav::panStep(const platform::MouseEvent& m) {
    InputState& s = input_;
    // Never reset during the drag, so a pan that returns to its starting point still ends as a pan
    // and does not set the cursor.
    if (m.x != s.panPress.x || m.y != s.panPress.y) s.panMoved = true;
    if (!insideClientX(m.x, width())) {
        // Outside the strip's width the timer takes over in File mode; in Live mode the move is
        // ignored. last keeps the last point handled inside, so the first step after coming back
        // is measured from there.
        if (s.scrollTimer == 0 && viewMode() == kViewFile) startScrollTimer();
        return;
    }
    const double t0 = traceEnabled() ? clockMicros() : 0;
    stopScrollTimer("[OnMove]: Distruzione del Timer per l'Auto-Scroll [%d]\n");
    const int dx = m.x - s.last.x, dy = m.y - s.last.y;
    // A drag on past frame 0 or the file's end moves nothing: nothing drawn.
    if (dy == 0 && !nav_.panWouldMove(work_, -dx)) {
        // The point advances although nothing was drawn. Otherwise the distance dragged past the
        // end would have to be dragged back before the picture followed again.
        s.last = pointOf(m);
        return;
    }
    double shift = nav_.amplitudeOfPixels(work_, dy);
    panDy_ = dy;
    panning_ = true;
    // Both limits move by the same amount, so the height of the view in amplitude stays the same:
    // a shift of 0.25 turns -1 to 1 into -0.75 to 1.25.
    nav_.record.ampTop += shift;
    nav_.record.ampBottom += shift;
    // A vertical part forces the render, since the amplitude limits have changed. last advances
    // only if something was drawn; otherwise the step is added to the next one.
    if (render(-dx, dy != 0, false)) {
        notifyParent(msg::PanOthers{stripIndex_, dx, shift}.packed());
        s.last = pointOf(m);
    }
    panning_ = false;
    panDy_ = 0;
    if (traceEnabled())
        trace("WaveNav [%d] OnMouseMove: %g\n\n", stripIndex_, (clockMicros() - t0) / 1000.0);
}

// The value of a frame near the pointer, when the pointer is on its point.
void WaveNav::hover(const platform::MouseEvent& m) {
    const ChannelRecord& r = nav_.record;
    const Curve& c = renderer_.curve();
    const CurveMapping map = CurveMapping::of(r, work_);
    // Whole pixels between neighbouring frames, rounded down: 12.7 gives 12. hoverHalfSize makes
    // of it half the side of the box around a point, and 0 means there is no read-out at this
    // zoom.
    const int step = int(std::trunc(map.pxPerFrame));
    const int hh = hoverHalfSize(step);
    const ChannelLayout layout = channelLayoutOf(r);
    // In peak mode the curve has no single points to read, so the read-out is hidden there, as it
    // is outside the work area, without a finished render or with an invalid layout.
    if (!inWorkArea(hitGeometry(), m.x, m.y) || c.peakMode || !lastReport_.rendered || hh == 0 ||
        !layout.valid()) {
        hideReadOut();
        return;
    }
    // A point's box can reach across to the neighbouring columns, so the frames on either side are
    // tried too: around 500 these are 499, 500 and 501, and the first match wins.
    const int64_t centre = frameExactAt(work_, r, m.x);
    const ReadLimits limits = ReadLimits::of(r);
    for (int64_t f = centre - 1; f <= centre + 1; ++f) {
        if (f < r.viewStart || f > r.viewEnd) continue;
        // One value read from the file: the read buffer holds only what the
        // last incremental pan brought in.
        uint8_t bytes[8] = {};
        // Start of the data, whole frames, then this channel within the frame. For the second
        // channel of 16-bit stereo with data at byte 44, frame 1000 lies at 44 + 1000 * 4 + 2 =
        // 4046.
        const int64_t offset = r.dataStart + f * layout.frameBytes + layout.channelOffset;
        // A sample that cannot be read whole before the end of the data is skipped, so no value is
        // shown from a partial read.
        if (readBounded(r.file, offset, layout.sampleBytes, limits.sampleEnd, bytes) !=
            layout.sampleBytes)
            continue;
        const double v = readSampleValue(bytes, layout.type);
        int y = 0;
        if (!map.yOf(v, &y)) continue;
        const int x = map.xOf(f);
        // The borders of the box do not count: with x = 100 and hh = 4 the columns 97 to 103 hit.
        if (m.x <= x - hh || m.x >= x + hh || m.y <= y - hh || m.y >= y + hh) continue;
        trace("Rect [%d] Point(%d,%d): (%d,%d),(%d,%d) \n", stripIndex_, m.x, m.y, x - hh, y - hh,
              x + hh, y + hh);
        trace("Posizione X: Cur=%d \n", int(f));
        setShownCursor(platform::CursorKind::Cross);
        // Created on the first hit with the strip as its parent, which deletes it, and reused from
        // then on.
        if (!tip_) tip_ = new ToolTipWnd(this);
        char text[64];
        std::snprintf(text, sizeof text, "x:%d - y:%g", int(f), v);
        tip_->showText(m.x, m.y, platform::Rect{work_.x0, work_.y0, work_.x1, work_.y1}, text,
                       kReadOutBackground, kReadOutText);
        return;
    }
    hideReadOut();
}

void WaveNav::axisDragMove(const platform::MouseEvent& m) {
    InputState& s = input_;
    if (s.axisNotMoved) {
        // The first move past the threshold only fixes the band at the press point; it is drawn
        // from the next move on. Until then a release still opens the menu.
        if (std::abs(m.x - s.axisPress.x) >= kAxisDragStartPixels ||
            std::abs(m.y - s.axisPress.y) >= kAxisDragStartPixels) {
            s.axisNotMoved = false;
            s.bandStart = s.bandEnd = s.axisPress;
        }
        return;
    }
    const platform::Point p = pointOf(m);
    if (s.axisTime) {
        // At or left of the press, or left of the band, the pointer moves the start; otherwise it
        // moves the end, and the other side stays where it was. Press at 200, move to 150, then to
        // 260: the band goes from 150-200 to 150-260.
        if (m.x < s.bandStart.x || m.x <= s.axisPress.x)
            s.bandStart = p;
        else
            s.bandEnd = p;
        s.bandStart.x = std::max(s.bandStart.x, work_.x0);
        s.bandEnd.x = std::min(s.bandEnd.x, work_.x1);
        // The time band is drawn on this strip alone, from the cached picture. The amplitude band
        // below goes through the parent instead, because every strip shows it.
        band_ = AxisDragBand{AxisDragBand::kTime, s.bandStart.x, s.bandEnd.x};
        redrawFromCache(true);
    } else if (s.axisAmplitude) {
        if (m.y < s.bandStart.y || m.y <= s.axisPress.y)
            s.bandStart = p;
        else
            s.bandEnd = p;
        s.bandStart.y = std::max(s.bandStart.y, work_.y0);
        s.bandEnd.y = std::min(s.bandEnd.y, work_.y1);
        const auto [low, high] =
            amplitudeBandValues(work_, nav_.record, s.bandStart.y, s.bandEnd.y);
        // Kept in the gesture's state because the message carries the addresses of these values,
        // and because endGesturesWithoutButton needs the low one to empty the band.
        s.bandLow = low;
        s.bandHigh = high;
        notifyParent(msg::ShowAmplitudeBand{s.bandLow, s.bandHigh}.packed());
    }
}

// --- Wheel ------------------------------------------------------------------

void WaveNav::onWheel(const platform::MouseEvent& m) {
    if (!showsData()) return;
    const StripGeometry g = hitGeometry();
    if (!collapsed_ && inWorkArea(g, m.x, m.y)) {
        workAreaWheel(m);
        return;
    }
    // Over the axes only the vertical wheel counts. A purely horizontal turn has a delta of 0 here
    // and would otherwise be taken as zooming in.
    if (m.wheelDelta == 0) return;
    if (hasTimeAxis_ && inTimeAxis(g, m.x, m.y)) {
        // Time zoom is asked for only while the record's last frame does not lie beyond the end of
        // its file.
        if (trw::fileLastFrame(nav_.record) >= nav_.record.lastFrame)
            notifyParent(m.wheelDelta < 0 ? res::kMsgTimeZoomOut : res::kMsgTimeZoomIn, 0, 0);
    } else if (!collapsed_ && inAmplitudeAxis(g, m.x, m.y)) {
        notifyParent(m.wheelDelta < 0 ? res::kMsgAmpZoomOut : res::kMsgAmpZoomIn, 0, 0);
    }
}

// Over the work area of a file shown: Ctrl+wheel zooms time around the
// frame under the pointer, Shift+wheel and a horizontal wheel pan by a
// tenth of the view a notch (forward and left: towards the start); the
// plain wheel does nothing. The range goes to every strip as the time
// axis's drag sends it.
void WaveNav::workAreaWheel(const platform::MouseEvent& m) {
    const bool control = (m.keys & platform::kMouseControl) != 0;
    const bool shift = (m.keys & platform::kMouseShift) != 0;
    if (viewMode() != kViewFile) return;
    const ChannelRecord& r = nav_.record;
    ViewSpan span = shownSpan(r);
    if (control && !shift) {
        // take turns the wheel's deltas into whole notches, and 0 means there is nothing to do
        // yet. Zooming and panning have counters of their own, so what one has gathered does not
        // move the other.
        const int notches = input_.zoomWheel.take(m.wheelDelta);
        if (notches == 0) return;
        span = zoomAtColumn(r, work_, m.x, notches);
    } else if (!control) {
        // Shift turns the vertical wheel into a horizontal one.
        const int delta = shift && m.wheelDelta != 0 ? m.wheelDelta : m.wheelDeltaX;
        const int notches = input_.panWheel.take(delta);
        if (notches == 0) return;
        // The minus sign makes a forward turn go towards the start: 2 notches with a tenth of 1000
        // frames shift the view by -2000.
        span = panSpan(r, -int64_t(notches) * tenthOfView(r));
    }
    // Nothing is sent when the view stays as it was, as with Ctrl and Shift held together, where
    // neither branch above changes the span.
    if (span == shownSpan(r)) return;
    notifyParent(msg::SetTimeRange{span.start, span.end}.packed());
}

// --- Menus ------------------------------------------------------------------

void WaveNav::trackMenu(platform::PopupMenu& menu, const platform::MouseEvent& m) {
    // The chosen command is interpreted by menuKind_, so whoever opens a menu must set that before
    // calling this.
    menu.track(m.screen, this, [this](int command) { onMenuCommand(command); });
}

void WaveNav::openWorkAreaMenu(const platform::MouseEvent& m) {
    if (!menuWave_ || viewMode() != kViewFile) return;
    menuKind_ = kMenuWorkArea;
    platform::PopupMenu& menu = *menuWave_;
    menu.enableItem(res::kCmdAutoFftScan, viewMode() == kViewFile);
    // The strip does not know the state of this option; the parent's reply to the query decides
    // the check mark.
    menu.checkItem(res::kCmdAutoFftScan, notifyParent(res::kMsgQueryAutoScan, 0, 0) != 0);
    // Both items need the click itself to be inside the selection, which is stricter than
    // keyCommand, where any selection will do for Zoom Selection.
    const bool inside = insideSelection(work_, nav_.record, m.x);
    menu.enableItem(res::kCmdFftScan, inside);
    menu.enableItem(res::kCmdZoomSelection, inside);
    menu.checkItem(res::kCmdBackgroundBlack, dark_);
    menu.checkItem(res::kCmdBackgroundWhite, !dark_);
    trackMenu(menu, m);
}

void WaveNav::openAmplitudeMenu(const platform::MouseEvent& m) {
    if (!menuWaveV_) return;
    menuKind_ = kMenuAmplitudeAxis;
    platform::PopupMenu& menu = *menuWaveV_;
    menu.enableItem(res::kCmdAmpZoomFull, viewMode() != kViewLive);
    // One item per scale, each compared with the current one, so setting all of them also clears
    // the mark of the scale used before.
    const int32_t s = nav_.amplitudeScale;
    menu.checkItem(res::kCmdScaleLinear, s == kAmplitudeLinear);
    menu.checkItem(res::kCmdDb8Bit, s == kAmplitudeDb8);
    menu.checkItem(res::kCmdDb16Bit, s == kAmplitudeDb16);
    menu.checkItem(res::kCmdDb32Bit, s == kAmplitudeDb32);
    menu.checkItem(res::kCmdDbNoReference, s == kAmplitudeDbRaw);
    menu.checkItem(res::kCmdDbTypeFullScale, s == kAmplitudeDbType);
    trackMenu(menu, m);
}

void WaveNav::openTimeMenu(const platform::MouseEvent& m) {
    if (!menuWaveS_) return;
    menuKind_ = kMenuTimeAxis;
    platform::PopupMenu& menu = *menuWaveS_;
    menu.enableItem(res::kCmdTimeZoomFull, viewMode() != kViewLive);
    const int32_t s = nav_.timeScale;
    menu.checkItem(res::kCmdTimeScaleClock, s == kTimeClock);
    menu.checkItem(res::kCmdTimeScaleMs, s == kTimeMilliseconds);
    menu.checkItem(res::kCmdTimeScaleSamples, s == kTimeSamples);
    trackMenu(menu, m);
}

bool WaveNav::keyCommand(MenuKind menu, int command) {
    if (!showsData()) return false;
    const ChannelRecord& r = nav_.record;
    // What the menus grey: Zoom Selection without a selection, Zoom Full
    // while recording.
    if (command == res::kCmdZoomSelection && r.position == r.selectionEnd) return false;
    if (command == res::kCmdTimeZoomFull && viewMode() == kViewLive) return false;
    // Becomes null if the strip is deleted during the send. Restoring menuKind_ without this test
    // would then write into freed memory.
    const QPointer<WaveNav> alive(this);
    const int32_t opened = menuKind_;
    // onMenuCommand accepts only commands of the menu opened last, so the key's menu stands in for
    // it during the call and the real one is put back afterwards.
    menuKind_ = menu;
    const bool sent = onMenuCommand(command);
    if (alive) menuKind_ = opened;
    return sent;
}

bool WaveNav::onMenuCommand(int command) {
    const ChannelRecord& r = nav_.record;
    // Every payload here is values, none an address: it is kept until the
    // send below.
    msg::Packed n;
    switch (menuKind_) {
        case kMenuWorkArea:
            // Needed although the menu opens only in File mode: keyCommand also lets Live mode
            // through, and the mode can change between opening the menu and choosing from it.
            if (viewMode() != kViewFile) return false;
            switch (command) {
                case res::kCmdSelectAllFile:
                    n = msg::SetSelection{0, fileLastFrame()}.packed();
                    break;
                case res::kCmdSelectAllView:
                    n = msg::SetSelection{r.viewStart, r.viewEnd}.packed();
                    break;
                case res::kCmdDeselect:
                    // Start and end on the cursor's frame make an empty selection, the state
                    // keyCommand recognises by comparing the two.
                    n = msg::SetSelection{r.position, r.position}.packed();
                    break;
                case res::kCmdFftScan:
                    n = msg::Scan{r.position, r.selectionEnd}.packed();
                    break;
                case res::kCmdAutoFftScan:
                    n = {res::kMsgToggleAutoScan, intptr_t(r.position), intptr_t(r.selectionEnd)};
                    break;
                case res::kCmdZoomSelection:
                    n = msg::SetTimeRange{r.position, r.selectionEnd}.packed();
                    break;
                case res::kCmdBackgroundBlack:
                    n = msg::ColourScheme{true}.packed();
                    break;
                case res::kCmdBackgroundWhite:
                    n = msg::ColourScheme{false}.packed();
                    break;
                case res::kCmdStatistics:
                    n = {res::kMsgStatistics, intptr_t(r.position), intptr_t(r.selectionEnd)};
                    break;
                default:
                    return false;
            }
            break;
        case kMenuTimeAxis:
            switch (command) {
                case res::kCmdTimeZoomIn:
                    n = {res::kMsgTimeZoomIn};
                    break;
                case res::kCmdTimeZoomOut:
                    n = {res::kMsgTimeZoomOut};
                    break;
                case res::kCmdTimeZoomFull:
                    n = {res::kMsgTimeZoomFull};
                    break;
                case res::kCmdTimeScaleClock:
                    n = msg::TimeScale{kTimeClock}.packed();
                    break;
                case res::kCmdTimeScaleMs:
                    n = msg::TimeScale{kTimeMilliseconds}.packed();
                    break;
                case res::kCmdTimeScaleSamples:
                    n = msg::TimeScale{kTimeSamples}.packed();
                    break;
                default:
                    return false;
            }
            break;
        case kMenuAmplitudeAxis:
            switch (command) {
                case res::kCmdAmpZoomIn:
                    n = {res::kMsgAmpZoomIn};
                    break;
                case res::kCmdAmpZoomOut:
                    n = {res::kMsgAmpZoomOut};
                    break;
                case res::kCmdAmpZoomFull:
                    n = {res::kMsgAmpFit};
                    break;
                case res::kCmdScaleLinear:
                    n = msg::AmplitudeScale{kAmplitudeLinear}.packed();
                    break;
                case res::kCmdDbNoReference:
                    n = msg::AmplitudeScale{kAmplitudeDbRaw}.packed();
                    break;
                case res::kCmdDb8Bit:
                    n = msg::AmplitudeScale{kAmplitudeDb8}.packed();
                    break;
                case res::kCmdDb16Bit:
                    n = msg::AmplitudeScale{kAmplitudeDb16}.packed();
                    break;
                case res::kCmdDb32Bit:
                    n = msg::AmplitudeScale{kAmplitudeDb32}.packed();
                    break;
                case res::kCmdDbTypeFullScale:
                    n = msg::AmplitudeScale{kAmplitudeDbType}.packed();
                    break;
                default:
                    return false;
            }
            break;
        // No menu has been opened yet, so the command belongs to none.
        default:
            return false;
    }
    // The parent's handling may delete the strip, so no member may be touched after this line.
    notifyParent(n);
    return true;
}

}  // namespace trw
