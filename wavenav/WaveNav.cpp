/*
 * Keeps one waveform strip: a view state, a renderer that turns the record into a curve, and a
 * back surface holding the finished picture. A change of range or scale goes through nav_, then
 * render(), then drawPicture(), which paints axes and curve on the back surface; a change of
 * cursor, selection, drag band or colours skips the renderer and repaints from the last curve. The
 * picture reaches the window through copyToScreen() or a paint event, so a caller passing blit as
 * false copies later with refresh(). The play line is drawn on the screen surface alone, so moving
 * it needs no new picture.
 */
#include "wavenav/WaveNav.h"

#include <algorithm>
#include <cmath>

#include "support/Clock.h"
#include "support/Trace.h"

namespace trw {
namespace {

constexpr platform::Colour kSelectionColour = platform::rgb(20, 100, 80);
constexpr platform::Colour kBorderColour = platform::rgb(120, 120, 120);

// Goes by width and height because QRect counts its right and bottom as inside: a rectangle (0, 0,
// 100, 50) becomes a QRect 100 wide whose right() is 99.
QRect qrect(const platform::Rect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

}  // namespace

WaveNav::WaveNav(QWidget* parent, const platform::Rect& windowRect, const WorkArea& workRect,
                 int stripIndex, bool hasTimeAxis, bool showsAmplitudeAxis, bool darkBackground)
    : platform::Window(parent),
      stripIndex_(stripIndex),
      hasTimeAxis_(hasTimeAxis),
      showsAmplitudeAxis_(showsAmplitudeAxis),
      dark_(darkBackground),
      windowRect_(windowRect),
      work_(workRect),
      background_(darkBackground ? platform::rgb(0, 0, 0) : platform::rgb(255, 255, 255)) {
    setObjectName(QString::number(kControlIdBase + stripIndex));
    // Qt then leaves the background unerased, so a paint must cover every pixel of the area it is
    // asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(qrect(windowRect));
    painter_.setChannel(channelColours(stripIndex_, channelCount_, dark_));
    makeSurfaces();
    buttons_ = stripButtons(work_, windowRect_.width(), stripIndex_, collapsed_);
    // Comes last, so that the first paint finds the surfaces and the buttons in place.
    show();
}

WaveNav::~WaveNav() {
    // Set before detach(), which would otherwise ask for a repaint of a widget that is being
    // destroyed.
    closing_ = true;
    if (nav_.viewMode == kViewFile) detach();
}

void WaveNav::makeSurfaces() {
    // At least one pixel each way, so an empty or inverted window rectangle still gets surfaces to
    // draw on.
    const int w = std::max(1, windowRect_.width()), h = std::max(1, windowRect_.height());
    back_.create(w, h);
    // The new back surface holds only background and border; until a picture is drawn and copied,
    // paint events must not take the screen surface as up to date.
    screenCurrent_ = false;
    back_.fillSolid(back_.bounds(), background_);
    back_.draw3dRect(back_.bounds(), kBorderColour, kBorderColour);
    selection_.create(w, h);
    selection_.fillSolid(selection_.bounds(), kSelectionColour);
}

// The returned function holds this and measures on back_, so it must not outlive the strip.
TextExtent WaveNav::extent() {
    return [this](const std::string& text, FontKind kind) {
        return StripPainter::measure(back_, text, kind);
    };
}

// Without redraw the back surface is left blank with its border, and the caller has to render.
// Even with redraw the picture is only drawn, not copied to the window.
void WaveNav::relayout(const platform::Rect& windowRect, const WorkArea& workRect, bool redraw,
                       bool renderFlag, bool resyncExact) {
    windowRect_ = windowRect;
    work_ = workRect;
    makeSurfaces();
    // Only the widget shrinks when collapsed; windowRect_ and the surfaces keep the full height.
    const int height = collapsed_ ? collapsedHeight() : windowRect.height();
    setGeometry(QRect(windowRect.left, windowRect.top, windowRect.width(), height));
    // Buttons 0 and 1 go to their new places; button 2 keeps its state.
    const int32_t button2 = buttons_[2].state;
    buttons_ = stripButtons(work_, windowRect_.width(), stripIndex_, collapsed_);
    buttons_[2].state = button2;
    // Drops the fractional part of the visible range: an exact start of 100.4 with viewStart 100
    // becomes 100.0. The curve was made for the old range, hence the invalidate().
    if (resyncExact) {
        nav_.record.viewStartExact = double(nav_.record.viewStart);
        nav_.record.viewEndExact = double(nav_.record.viewEnd);
        renderer_.invalidate();
    }
    if (redraw) {
        needsRead_ = true;
        render(0, renderFlag, false);
    }
}

bool WaveNav::attachFile(const ChannelRecord& record) {
    // The old record goes before the new one is checked, so a refused record leaves the strip
    // empty rather than showing the previous file.
    if (nav_.viewMode != kViewEmpty) detach();
    const bool wav = record.format == kFormatWav;
    // A WAV file has a header before its samples, so its data cannot start at 0; other formats may
    // start there. A record without any data (dataStart >= dataEnd) is refused as well.
    if (!record.file || record.fileChannels <= 0 ||
        (wav ? record.dataStart <= 0 : record.dataStart < 0) || record.dataStart >= record.dataEnd)
        return false;
    nav_.record = record;
    // The strip keeps its own copy of the format and points its record at that, so the caller's
    // format need not live on after the call.
    if (record.waveFormat) {
        format_ = *record.waveFormat;
        nav_.record.waveFormat = &format_;
    }
    nav_.viewMode = kViewFile;
    renderer_.release();
    needsRead_ = true;
    render(0, true, true);
    return true;
}

// Unlike attachFile(), takes the record without checks and always returns true.
bool WaveNav::attachLive(const ChannelRecord& record) {
    if (nav_.viewMode != kViewEmpty) detach();
    nav_.record = record;
    if (record.waveFormat) {
        format_ = *record.waveFormat;
        nav_.record.waveFormat = &format_;
    }
    nav_.viewMode = kViewLive;
    renderer_.release();
    needsRead_ = true;
    render(0, true, true);
    return true;
}

void WaveNav::detach() {
    // Has to read viewMode before it is reset below; the extremes belong to a file and are left
    // alone when a live view ends.
    if (nav_.viewMode == kViewFile) channelMax_ = channelMin_ = 0;
    format_ = WavInfo{};
    clearRecord(nav_.record);
    renderer_.release();
    lastReport_ = RenderReport{};
    band_ = AxisDragBand{};
    nav_.viewMode = kViewEmpty;
    needsRead_ = false;
    if (!closing_) update();
}

// Returns false, changing nothing, for a live strip. With data and redraw false only the size and
// the button change, and the caller has to render.
bool WaveNav::toggleCollapsed(bool redraw, bool renderFlag) {
    if (nav_.viewMode == kViewLive) return false;
    collapsed_ = !collapsed_;
    buttons_[0].state = collapsed_ ? kButtonCollapsed : kButtonExpanded;
    resize(width(), collapsed_ ? collapsedHeight() : fullHeight());
    // An empty strip has no curve to render; its picture is made while painting, so an immediate
    // repaint is enough.
    if (nav_.viewMode == kViewEmpty) {
        update();
        repaint();
    } else if (redraw) {
        needsRead_ = true;
        render(0, renderFlag, true);
    }
    return true;
}

void WaveNav::setColourScheme(platform::Colour background, bool dark, bool blit) {
    background_ = background;
    dark_ = dark;
    painter_.setChannel(channelColours(stripIndex_, channelCount_, dark_));
    redrawFromCache(blit);
    // redrawFromCache() does nothing for an empty strip, which takes on the new colours at its
    // next paint instead.
    if (nav_.viewMode == kViewEmpty) update();
}

// Draws nothing: the channel's new colours show in the next picture. A count below 1 is taken as
// 1.
void WaveNav::setChannelCount(int count) {
    channelCount_ = std::max(1, count);
    painter_.setChannel(channelColours(stripIndex_, channelCount_, dark_));
}

bool WaveNav::setAxes(bool hasTimeAxis, bool showsAmplitudeAxis, bool redraw, bool renderFlag) {
    if (hasTimeAxis == hasTimeAxis_ && showsAmplitudeAxis == showsAmplitudeAxis_) return false;
    hasTimeAxis_ = hasTimeAxis;
    showsAmplitudeAxis_ = showsAmplitudeAxis;
    if (redraw) {
        needsRead_ = true;
        render(0, renderFlag, false);
    }
    return true;
}

// Gathers everything the two axes passes read. The record gives the range and amplitudes; the
// scales, flags, drag band and button states are the strip's own and overwrite what axesStateOf()
// filled in.
AxesState WaveNav::axesState() const {
    AxesState s = axesStateOf(nav_.record, work_, windowRect_.width(), windowRect_.height(),
                              stripIndex_, hasTimeAxis_);
    s.timeScale = nav_.timeScale;
    s.amplitudeScale = nav_.amplitudeScale;
    s.showsAmplitudeAxis = showsAmplitudeAxis_;
    s.collapsed = collapsed_;
    s.gridOn = gridOn_;
    s.darkBackground = dark_;
    s.band = band_;
    s.buttons = buttons_;
    s.channelNumber = stripIndex_;
    return s;
}

// The order is the stacking: grid and zero line lie under the curve; selection, labels, cursor and
// buttons lie over it. The back surface is now ahead of the window, so screenCurrent_ stays false
// until a copy or a paint.
void WaveNav::drawPicture(const AxesState& s) {
    screenCurrent_ = false;
    TextExtent measure = extent();
    painter_.paint(back_, axesPass0(s), dark_);
    if (nav_.viewMode != kViewEmpty) drawCurve();
    painter_.paint(back_, axesPass1(s, measure), dark_);
}

// The polygon, the sample markers and the line to the next frame, clipped
// to the work area.
void WaveNav::drawCurve() {
    const Curve& c = renderer_.curve();
    if (!c.drawPolygon || collapsed_) return;
    const int saved = back_.saveState();
    back_.selectClipRect(platform::Rect{work_.x0, work_.y0, work_.x1, work_.y1});
    const platform::Colour fill = roleColour(ColourRole::kCurveFill);
    back_.selectBrush(platform::Brush{false, fill});
    const platform::Pen curvePen{platform::PenStyle::Solid, 1, roleColour(ColourRole::kCurvePen)};
    back_.selectPen(curvePen);
    // The curve's polygon is x-monotone: filled one span per column (far
    // cheaper than a general scanline fill), then outlined.
    if (curveFillSpans(c.columns, work_.x0, work_.x1, spans_)) {
        back_.fillColumns(spans_, fill);
        back_.selectBrush(platform::hollowBrush());
    }
    back_.polygon(c.polygon.data(), int(c.polygon.size()));
    if (c.markerHalfSize > 0) {
        // Markers go on the first half of the polygon's points only: of 9 points, (9 - 1) / 2 = 4
        // are marked. The polygon must not be empty here, as size() is unsigned.
        const size_t upper = (c.polygon.size() - 1) / 2;
        painter_.paint(back_, sampleMarkers(work_, c.markerHalfSize, c.polygon.data(), upper),
                       dark_);
    }
    if (c.nextSampleLine.shown) {
        // Selected again because painting the markers may have left another pen in place.
        back_.selectPen(curvePen);
        back_.moveTo(c.nextSampleLine.from.x, c.nextSampleLine.from.y);
        back_.lineTo(c.nextSampleLine.to.x, c.nextSampleLine.to.y);
    }
    back_.restoreState(saved);
}

// Returns false when there is nothing to do: no horizontal move, no pending read and no force.
// needsRead_ only gets a call past this test and is not handed to the renderer, so a change that
// makes the cached curve useless must also call renderer_.invalidate() or release(), as
// rangeChanged() and the attach methods do.
bool WaveNav::render(int panDx, bool force, bool blit) {
    if (panDx == 0 && !needsRead_ && !force) return false;
    needsRead_ = false;
    // An empty strip counts as handled although nothing is drawn; the pending read is used up too.
    if (nav_.viewMode == kViewEmpty) return true;
    // A new picture (another strip's zoom or pan, a new scale or size): the
    // point a read-out stands on is gone.
    hideReadOut();
    const double t0 = clockMicros();
    RenderOptions o;
    o.panDx = panDx;
    o.panDy = panDy_;
    o.panning = panning_;
    o.collapsed = collapsed_;
    o.coarse = coarse_;
    lastReport_ = renderer_.render(nav_.record, work_, o);
    if (traceEnabled())
        trace("\tWave [%d] IDCase: %d TimeNewX+SettingFile: %g\n", stripIndex_, lastReport_.caseId,
              (clockMicros() - t0) / 1000.0);
    drawPicture(axesState());
    if (blit) copyToScreen();
    // Measured from the same start as the trace above, so this time includes the renderer's.
    if (traceEnabled())
        trace("\tWaveNav[%d] Disegno della Curva [punti:%d]: %g\n", stripIndex_,
              int(2 * renderer_.curve().columns.size()), (clockMicros() - t0) / 1000.0);
    return true;
}

bool WaveNav::liveUpdate(int64_t framesAdded, int64_t newDataEnd, bool copy) {
    if (nav_.viewMode != kViewLive || framesAdded < 1) return false;
    RenderOptions o;
    o.collapsed = collapsed_;
    o.coarse = coarse_;
    // The update may scroll the view. The start is kept to tell whether it did: a read-out stays
    // valid while the view stands still and is hidden once it moves.
    const double start = nav_.record.viewStartExact;
    lastReport_ = renderer_.liveUpdate(nav_.record, work_, framesAdded, newDataEnd, o);
    if (nav_.record.viewStartExact != start) hideReadOut();
    drawPicture(axesState());
    // While the host is not playing, the new picture stays on the back surface even if copy is
    // set.
    if (copy && hostPlaying_) copyToScreen();
    return true;
}

// The common end of the range setters: changed is what nav_ answered, and a refused change costs
// no drawing. The renderer's cache is dropped first, since it was made for the old range.
bool WaveNav::rangeChanged(bool changed, bool blit) {
    if (!changed) return false;
    renderer_.invalidate();
    needsRead_ = true;
    render(0, false, blit);
    return true;
}

// As rangeChanged(), but keeps the renderer's cache.
bool WaveNav::scaleChanged(bool changed, bool blit) {
    if (!changed) return false;
    needsRead_ = true;
    render(0, false, blit);
    return true;
}

// Cursor and selection do not alter the curve, so the last one is drawn again without the
// renderer.
bool WaveNav::selectionChanged(bool changed, bool blit) {
    if (changed) redrawFromCache(blit);
    return changed;
}

bool WaveNav::zoomTimeIn(bool blit) {
    return rangeChanged(nav_.zoomTimeIn(), blit);
}
bool WaveNav::zoomTimeOut(bool blit) {
    return rangeChanged(nav_.zoomTimeOut(), blit);
}
bool WaveNav::zoomTimeFull(bool blit) {
    return rangeChanged(nav_.zoomTimeFull(), blit);
}

bool WaveNav::setTimeRange(int64_t start, int64_t end, bool blit) {
    const bool changed = nav_.setTimeRange(start, end);
    const bool hadBand = band_.kind != AxisDragBand::kNone;
    // Cleared before any drawing, so that the new picture no longer shows the band.
    band_ = AxisDragBand{};
    if (changed) return rangeChanged(true, blit);
    // A refused range only takes the drag band away, off the window too
    // (the coordinator copies only the strips that changed).
    redrawFromCache(blit || hadBand);
    return false;
}

bool WaveNav::setViewRange(int64_t start, int64_t end, double bottom, double top, bool blit) {
    return rangeChanged(nav_.setViewRange(start, end, bottom, top), blit);
}
bool WaveNav::setViewEnd(int64_t end, bool blit) {
    return rangeChanged(nav_.setViewEnd(end), blit);
}
bool WaveNav::setViewStart(int64_t start, bool blit) {
    return rangeChanged(nav_.setViewStart(start), blit);
}
bool WaveNav::zoomAmplitudeIn(bool blit) {
    return scaleChanged(nav_.zoomAmplitudeIn(), blit);
}
bool WaveNav::zoomAmplitudeOut(bool blit) {
    return scaleChanged(nav_.zoomAmplitudeOut(), blit);
}
bool WaveNav::setAmplitudeRange(double bottom, double top, bool blit) {
    return rangeChanged(nav_.setAmplitudeRange(bottom, top), blit);
}

bool WaveNav::setAmplitudeRangeFromBand(double bottom, double top, bool blit) {
    const bool hadBand = band_.kind != AxisDragBand::kNone;
    band_ = AxisDragBand{};
    if (nav_.setAmplitudeRangeFromBand(bottom, top)) return rangeChanged(true, blit);
    redrawFromCache(blit || hadBand);
    return false;
}

// The new picture stays on the back surface, as with the other setters that pass false for blit;
// refresh(false) copies it.
bool WaveNav::setTimeScale(int32_t s) {
    return scaleChanged(nav_.setTimeScale(s), false);
}
bool WaveNav::setAmplitudeScale(int32_t s) {
    return scaleChanged(nav_.setAmplitudeScale(s), false);
}
bool WaveNav::setCursor(int64_t frame, bool blit, bool collapse) {
    return selectionChanged(nav_.setCursor(frame, collapse), blit);
}
bool WaveNav::setSelectionEnd(int64_t frame) {
    return selectionChanged(nav_.setSelectionEnd(frame), false);
}
bool WaveNav::setSelection(int64_t start, int64_t end) {
    return selectionChanged(nav_.setSelection(start, end), false);
}

// Moves the view by dxPixels columns and ampShift amplitude units. The vertical move is passed to
// render() through panning_ and panDy_, which hold for this one call and are reset after it.
void WaveNav::pan(int dxPixels, double ampShift) {
    if (nav_.viewMode != kViewFile && nav_.viewMode != kViewLive) return;
    ChannelRecord& r = nav_.record;
    // A shift the range cannot take moves nothing in amplitude: no number,
    // an infinity, or one so large that top and bottom would meet.
    const double top = r.ampTop + ampShift, bottom = r.ampBottom + ampShift;
    if (!std::isfinite(top) || !std::isfinite(bottom) || (top == bottom && r.ampTop != r.ampBottom))
        ampShift = 0;
    // Converts the shift to rows, truncated toward zero below: with 100 units a row, a shift of
    // 250 gives dy 2.5 and panDy_ 2. A zero unit per row would divide by zero and counts as no
    // vertical move.
    const double perPixel = nav_.amplitudeOfPixels(work_, 1.0);
    const double dy = perPixel != 0 ? ampShift / perPixel : 0.0;
    // A move beyond the rows the curve is kept in leaves nothing of the last
    // polygon to reuse: the curve is read again.
    const bool reuse = std::fabs(dy) <= work_.height() + 2.0 * kCurveClampPixels;
    panning_ = reuse;
    panDy_ = reuse ? int(std::trunc(dy)) : 0;
    r.ampTop += ampShift;
    r.ampBottom += ampShift;
    // A purely vertical move has panDx 0, which render() would skip, so it is forced whenever the
    // amplitude shifts.
    render(-dxPixels, ampShift != 0, false);
    panning_ = false;
    panDy_ = 0;
}

void WaveNav::showAmplitudeBand(double low, double high) {
    if (nav_.viewMode == kViewEmpty) return;
    const ChannelRecord& r = nav_.record;
    const double start = yOfValue(work_, r.ampTop, r.ampBottom, high);
    const double end = yOfValue(work_, r.ampTop, r.ampBottom, low);
    // A band whose end is no number is not drawn; a far one stops off the
    // surface.
    if (std::isnan(start) || std::isnan(end)) {
        band_ = AxisDragBand{};
    } else {
        band_.kind = AxisDragBand::kAmplitude;
        band_.start = platform::pixelOf(start);
        band_.end = platform::pixelOf(end);
    }
    redrawFromCache(false);
}

// Repaints axes and curve from the renderer's last result, without reading samples. Does nothing
// for an empty strip.
void WaveNav::redrawFromCache(bool blit) {
    if (nav_.viewMode == kViewEmpty) return;
    drawPicture(axesState());
    if (blit) copyToScreen();
}

// With reRender false only copies the back surface to the window. With it true a strip with data
// is rendered and then copied, while an empty one is repainted at once and needs no copy.
void WaveNav::refresh(bool reRender) {
    if (reRender && nav_.viewMode != kViewEmpty) {
        needsRead_ = true;
        render(0, false, false);
    } else if (reRender) {
        update();
        repaint();
        return;
    }
    copyToScreen();
}

void WaveNav::copyToScreen() {
    copyToWindow(back_, back_.bounds(), 0, 0);
    screenCurrent_ = true;
    // The copy has painted over the play line, so no column is covered until it is drawn again.
    playX_ = -1;
    drawPlayLine();
}

// While the screen surface is up to date, only the exposed rectangle is copied from it, play line
// included. Otherwise, and always for an empty strip, the base class handles the event.
void WaveNav::paintEvent(QPaintEvent* e) {
    if (!screenCurrent_ || nav_.viewMode == kViewEmpty) {
        platform::Window::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.drawImage(e->rect().topLeft(), screen().image(), e->rect());
}

// The play line's left column, or -1 when it is not to be drawn. At 0.5 pixels a frame, range
// start 100 and x0 40, frame 300 stands at 0.5 * 200 + 40 = 140.
int WaveNav::playColumn() const {
    if (playFrame_ < 0 || collapsed_ || !showsData()) return -1;
    const FrameRange range = FrameRange::exact(nav_.record);
    // Written as a negated test so that a range holding a NaN also gives -1.
    if (!(range.start <= double(playFrame_) && double(playFrame_) <= range.end)) return -1;
    const int u = platform::pixelOf(
        pixelsPerFrame(work_, range) * (double(playFrame_) - range.start) + work_.x0);
    if (u < work_.x0 || u >= work_.x1) return -1;
    // Near the right edge the line is moved left so that its full width stays inside the work
    // area.
    return std::min(u, work_.x1 - kPlayLineWidth);
}

void WaveNav::drawPlayLine() {
    playX_ = playColumn();
    if (playX_ < 0) return;
    const platform::Rect line{playX_, work_.y0, playX_ + kPlayLineWidth, work_.y1};
    screen().fillSolid(line, kPlayLineColour);
    update(line.left, line.top, line.width(), line.height());
}

// Returns whether the line moved on the window. The frame is stored even when its column is
// unchanged, so a later copy or paint places the line correctly; any negative frame means no line.
bool WaveNav::setPlayPosition(int64_t frame) {
    if (frame < -1) frame = -1;
    playFrame_ = frame;
    const int was = playX_;
    if (playColumn() == was) return false;
    // The columns the line covered come back from the back surface.
    if (was >= 0 && !back_.isNull()) {
        const int h = work_.y1 - work_.y0;
        screen().blit(was, work_.y0, kPlayLineWidth, h, back_, was, work_.y0);
        update(was, work_.y0, kPlayLineWidth, h);
    }
    drawPlayLine();
    return true;
}

// Sets neither scales nor drag band, and leaves channelNumber at -1, so an empty strip shows no
// channel box.
void WaveNav::drawEmptyPicture() {
    AxesState s =
        emptyAxesState(work_, windowRect_.width(), windowRect_.height(), stripIndex_, hasTimeAxis_);
    s.showsAmplitudeAxis = showsAmplitudeAxis_;
    s.collapsed = collapsed_;
    s.gridOn = gridOn_;
    s.darkBackground = dark_;
    s.buttons = buttons_;
    drawPicture(s);
}

bool WaveNav::onPaint(platform::Surface& screen) {
    if (nav_.viewMode == kViewEmpty) drawEmptyPicture();
    screen.blit(0, 0, back_.width(), back_.height(), back_, 0, 0);
    // Stays false for an empty strip, so each paint event draws its picture afresh.
    screenCurrent_ = nav_.viewMode != kViewEmpty;
    // Drawn straight onto the surface being painted; drawPlayLine() would call update() and ask
    // for another paint from within this one.
    playX_ = playColumn();
    if (playX_ >= 0)
        screen.fillSolid(platform::Rect{playX_, work_.y0, playX_ + kPlayLineWidth, work_.y1},
                         kPlayLineColour);
    return true;
}

int64_t WaveNav::fileLastFrame() const {
    return nav_.viewMode == kViewFile ? trw::fileLastFrame(nav_.record) : 0;
}

// Changes the record only; nothing is drawn.
bool WaveNav::setLastFrame(int64_t frame) {
    if (nav_.viewMode != kViewFile) return false;
    nav_.record.lastFrame = frame;
    return true;
}

// Replaces the whole state word, so pressed and glyph bits must be passed together. An index
// outside the three buttons is ignored.
void WaveNav::setButtonState(int button, int32_t state) {
    if (button < 0 || button >= int(buttons_.size())) return;
    buttons_[size_t(button)].state = state;
    redrawButtons(button);
}

// Returns whether either value differs from the stored one, and false without storing for a strip
// that shows no file. A NaN counts as a change on every call, as it never equals itself.
bool WaveNav::setChannelExtremes(double max, double min) {
    if (nav_.viewMode != kViewFile) return false;
    const bool changed = max != channelMax_ || min != channelMin_;
    channelMax_ = max;
    channelMin_ = min;
    return changed;
}

}  // namespace trw
