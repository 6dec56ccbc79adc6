/*
 * Draws the channels' spectra, or one channel's spectrogram, into an off-screen surface that
 * painting the window merely copies. A setting that changes marks the view dirty and runs
 * drawPass, which fetches the spectra or the spectrogram's picture and keeps what it drew, so that
 * redrawPicture can paint it again without new transforms. The first channel's record stands for
 * the axes of all. Mouse gestures pan, zoom and open menus: level changes are applied here, while
 * frequency zooms and bands are sent to the parent as messages. Channels come in through attach
 * and leave through detach, and most setters refuse to work in between. A scan runs a modal dialog
 * during which the view itself may be deleted.
 */
#include "spectrum/FFTNav.h"
#include "platform/WindowMessage.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/Answers.h"
#include "platform/Dialog.h"
#include "platform/ToolTipWnd.h"
#include "resources/MessagePayloads.h"
#include "resources/ResourceIds.h"
#include "resources/Resources.h"
#include "spectrum/DlgScan.h"
#include "spectrum/SpectrumMath.h"
#include "support/Trace.h"
#include "wavenav/WaveView.h"

namespace trw {
namespace {

constexpr platform::Colour kFrameColour = platform::rgb(120, 120, 120);
constexpr int kPointsTail = 4;  // the point buffer holds 2W + 4 points

platform::Point pointOf(const platform::MouseEvent& m) {
    return platform::Point{m.x, m.y};
}

}  // namespace

// --- Painting the draw lists ------------------------------------------------

platform::Font SpectrumPainter::fontOf(SpectrumFont font) {
    // A value without a case of its own gets the label font, so text is drawn in a usable font
    // whatever the item holds.
    switch (font) {
        case SpectrumFont::kVertical:
            return platform::Font::pixels("Arial", 10, true);
        case SpectrumFont::kLegend:
            return platform::Font::points("Palatino", 6);
        case SpectrumFont::kLabel:
        default:
            return platform::Font::points("Arial", 7);
    }
}

// Puts the surface's former font back after measuring. The view measures on the same composite it
// paints, so a font left selected here would leak into later drawing.
SpectrumTextSize SpectrumPainter::measure(platform::Surface& surface, const std::string& text,
                                          SpectrumFont font) {
    const platform::Font old = surface.selectFont(fontOf(font));
    const platform::Size s = surface.textExtent(text);
    surface.selectFont(old);
    return SpectrumTextSize{s.cx, s.cy};
}

// Items are painted in list order, so a later one covers an earlier one. Pens, fonts and text
// modes selected on the way are undone by the restore at the end.
void SpectrumPainter::paint(platform::Surface& s, const std::vector<SpectrumItem>& items) {
    const int saved = s.saveState();
    s.setTransparentText(true);
    for (const SpectrumItem& item : items) {
        const auto& p = item.points;
        switch (item.kind) {
            case SpectrumDraw::kFill:
                s.fillSolid(item.rect, item.fill);
                break;
            case SpectrumDraw::kEdge:
                s.draw3dRect(item.rect, item.pen, item.fill);
                break;
            case SpectrumDraw::kLine:
                // A line needs both its ends; an item with fewer points is skipped instead of read
                // past its end.
                if (p.size() < 2) break;
                s.selectPen(platform::Pen{platform::PenStyle::Solid, 1, item.pen});
                s.moveTo(p[0].x, p[0].y);
                s.lineTo(p[1].x, p[1].y);
                break;
            case SpectrumDraw::kPolyline:
                s.selectPen(platform::Pen{platform::PenStyle::Solid, 1, item.pen});
                s.polyline(p.data(), int(p.size()));
                break;
            case SpectrumDraw::kText: {
                s.selectFont(fontOf(item.font));
                s.setTextColour(item.pen);
                // Upward text is anchored at the item's first point, the other placements at its
                // rectangle, so an upward item without points draws nothing.
                if (item.place == TextPlace::kUpward) {
                    if (!p.empty()) s.textOut(p[0].x, p[0].y, item.text);
                } else if (item.place == TextPlace::kCentred) {
                    // Centres by the extent in the font just selected: in a rectangle from 10 with
                    // width 40, text 24 wide starts at 10 + (40 - 24) / 2 = 18.
                    const platform::Size e = s.textExtent(item.text);
                    s.textOut(item.rect.left + (item.rect.width() - e.cx) / 2,
                              item.rect.top + (item.rect.height() - e.cy) / 2, item.text);
                } else {
                    s.textOut(item.rect.left, item.rect.top, item.text);
                }
                break;
            }
        }
    }
    s.restoreState(saved);
}

// --- The window -------------------------------------------------------------

std::unique_ptr<platform::PopupMenu> FFTNav::loadMenu(int id) {
    // An id without a template gives a null menu. openContextMenu tests for that, and the area
    // then simply has no menu.
    const platform::MenuTemplate* t = res::menuTemplate(id);
    return t ? std::make_unique<platform::PopupMenu>(*t, 0) : nullptr;
}

// The client size must be set before makeLayers, which creates the composite from it. A rectangle
// with negative width or height counts as empty.
FFTNav::FFTNav(QWidget* dialog, const platform::Rect& rect, int idOffset)
    : platform::Window(dialog), idOffset_(idOffset), windowRect_(rect) {
    setObjectName(QString::number(kControlIdBase + idOffset));
    // Tells Qt not to clear the window before a paint. onPaint covers it with the composite, so
    // clearing would only add flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(QRect(rect.left, rect.top, rect.width(), rect.height()));
    clientW_ = std::max(0, rect.width());
    clientH_ = std::max(0, rect.height());
    makeLayers();
    menuX_ = loadMenu(res::kMenuFFTX);
    menuY_ = loadMenu(res::kMenuFFTY);
    menuMain_ = loadMenu(res::kMenuFFT);
    show();
}

// The tip is deleted and set to null before detach, because detach calls hideReadOut, which uses
// the tip whenever the pointer is set.
FFTNav::~FFTNav() {
    stopScrollTimer("");
    delete tip_;
    tip_ = nullptr;
    if (hasData_) detach();
}

void FFTNav::makeLayers() {
    // The surface is at least 1 x 1 even when the window has collapsed, while clientW_ and
    // clientH_ keep their zero for the layout.
    const int w = std::max(1, clientW_), h = std::max(1, clientH_);
    const platform::Colour bg = spectrumBackground(blackBackground_);
    // Creating the surface discards the picture on it. Until the next draw pass it shows just the
    // background and the frame.
    composite_.create(w, h);
    composite_.fillSolid(composite_.bounds(), bg);
    composite_.draw3dRect(composite_.bounds(), kFrameColour, kFrameColour);
}

// The callable holds this view's pointer and measures on composite_, so it must not outlive the
// view. Callers make one for the paint at hand.
SpectrumTextExtent FFTNav::extent() {
    return [this](const std::string& text, SpectrumFont font) {
        return SpectrumPainter::measure(composite_, text, font);
    };
}

void FFTNav::attach(const ChannelRecord* records, int count, int windowType, double overlap,
                    ReadLimit limit) {
    // Old channels go first, so a call with null records or no count leaves the view empty and not
    // with its former data.
    if (hasData_) detach();
    if (!records || count <= 0) return;
    range_.channels.assign(records, records + std::min(count, kMaxChannels));
    // The view keeps its own copies of the WAV format blocks: a strip that
    // goes away with its copy must not leave the view pointing at it.
    formats_.assign(range_.channels.size(), WavInfo{});
    for (size_t t = 0; t < range_.channels.size(); ++t)
        if (range_.channels[t].waveFormat) {
            // formats_ got its full size before the loop and is not resized while the channels are
            // attached. Growing it would move the blocks and leave the waveFormat pointers
            // dangling.
            formats_[t] = *range_.channels[t].waveFormat;
            range_.channels[t].waveFormat = &formats_[t];
        }
    readLimit_ = std::move(limit);
    if (!tip_) tip_ = new ToolTipWnd(this);
    overlap_ = overlap;
    lastPosition_ = 0;
    cachedPlotWidth_ = 0;
    hasData_ = true;
    // Without this the pass below would return at once, as its offset is 0 and it is not forced.
    dirty_ = true;
    windowType_ = windowType;
    legend_ = buildLegend(channelCount(), clientW_, blackBackground_);
    legendRect_ = legendRect(channelCount(), clientW_);
    drawPass(0, false, true);
    // A lower limit of 0 has no ratio and would divide by zero. Limits of 20 and 20000 Hz give
    // 1000.
    if (range_.logScale && range_.channels[0].minFrequency != 0)
        range_.logRatio = range_.channels[0].maxFrequency / range_.channels[0].minFrequency;
}

// Puts back whatever depends on the channels: spectra, legend, picture, strip, timers and
// gestures. The background choice and the spectrogram switch are left alone and hold for the next
// attach.
void FFTNav::detach() {
    leaveScanView();
    model_.clear();
    legend_.clear();
    range_.channels.clear();
    formats_.clear();
    readLimit_ = {};
    spectrogramModel_.clear();
    picture_ = SpectrogramPicture{};
    haveStrip_ = false;
    killWindowTimer(res::kTimerSpectrogramRest);
    legendRect_ = platform::Rect{};
    hasData_ = false;
    cachedPlotWidth_ = 0;
    range_.minLevelSeen = range_.maxLevelSeen = 0;
    lastPosition_ = 0;
    dirty_ = false;
    band_.clear();
    leftDrag_ = panMoved_ = rightDown_ = false;
    stopScrollTimer("");
    hideReadOut();
    update();
}

// With data, rebuild drops the buffers, redraw runs a pass and copy puts its result on the screen.
// makeLayers has wiped the composite by then, so without redraw it stays empty until some later
// pass.
void FFTNav::updateDim(const platform::Rect& rect, bool redraw, bool copy, bool rebuild) {
    windowRect_ = rect;
    clientW_ = std::max(0, rect.width());
    clientH_ = std::max(0, rect.height());
    makeLayers();
    setGeometry(QRect(rect.left, rect.top, rect.width(), rect.height()));
    // The legend depends on the width, and axesState hands both its boxes and its rectangle to the
    // painter, so they are laid out again before the pass.
    layoutLegend(legend_, clientW_);
    legendRect_ = legendRect(int(legend_.size()), clientW_);
    if (hasData_) {
        if (rebuild) dropBuffers();
        if (redraw) {
            dirty_ = true;
            drawPass(0, false, copy);
        }
    } else {
        invalidate();
        updateNow();
    }
    trace("FFTNav UpdateDim [Now=%d]\n", copy ? 1 : 0);
}

// Answers from the first channel, and with 0 when nothing is attached.
double FFTNav::minFrequency() const {
    return hasData_ && !range_.channels.empty() ? range_.channels[0].minFrequency : 0;
}

double FFTNav::maxFrequency() const {
    return hasData_ && !range_.channels.empty() ? range_.channels[0].maxFrequency : 0;
}

uint32_t FFTNav::channelColour(int channel) const {
    if (!hasData_ || channel < 0 || channel >= channelCount() || size_t(channel) >= legend_.size())
        return 0;
    return legend_[size_t(channel)].colours.curve;
}

SpectrumAxesState FFTNav::axesState(const ChannelRecord& r0, const SpectrumScales& scales) const {
    SpectrumAxesState s = spectrumAxesStateOf(r0, clientW_, clientH_, range_.logScale, scales);
    s.blackBackground = blackBackground_;
    // Both conditions matter: while a scan runs scanView_ is already set but the former means are
    // cleared, so no caption claims a mean that is not there.
    s.scanCaption = scanView_ && model_.hasScanResults();
    s.legendRect = legendRect_;
    s.legend = legend_;
    s.band = band_;
    return s;
}

// The composite has the window's coordinates, so a part of it is copied to the place it came from.
void FFTNav::copyComposite(const platform::Rect& r) {
    copyToWindow(composite_, r, r.left, r.top);
}

// --- The draw pass ----------------------------------------------------------

bool FFTNav::drawPass(int offset, bool force, bool copy) {
    // The offset is a horizontal pan in pixels. The result says whether the pan moved the view,
    // and callers advance their drag anchor by it. Without data or with a transform of 4 points or
    // fewer nothing is drawn.
    if (!hasData_ || range_.channels.empty() || range_.channels[0].fftSize <= 4) return false;
    // A pan needs no dirty flag, since its offset is not 0. A drag that is purely vertical has
    // offset 0 and passes force instead.
    if (offset == 0 && !dirty_ && !force) return false;
    dirty_ = false;
    // The picture has no pan of its own, so the answer is false. onLeftDown starts no drag while
    // it is shown.
    if (spectrogram_) {
        drawSpectrogram(copy);
        return false;
    }
    const platform::Rect plot = plotRect();
    curveItems_.clear();
    const int W = plot.width();
    const size_t count = range_.channels.size();
    // attach and detach set the cached width to 0, so the first pass after them counts as fresh
    // for any plot with a width.
    const bool fresh = cachedPlotWidth_ != W;
    cachedPlotWidth_ = W;
    // A real transform of N points has N / 2 + 1 bins: 4096 points give 2049.
    model_.beginPass(count, size_t(range_.channels[0].fftSize / 2 + 1), fresh);
    // A plot 500 pixels wide gets room for 1004 points. A negative width counts as 0 and still
    // leaves the tail of 4.
    const size_t capacity = size_t(std::max(W, 0)) * 2 + kPointsTail;
    // Asked once per pass, so the channels are read up to the same end even if the limit moves
    // while they are drawn.
    const int64_t validEnd = readLimit_ ? readLimit_() : kNoReadLimit;
    range_.startLevelSurvey();
    bool moved = false;
    for (size_t t = 0; t < count; ++t) {
        // Runs for hidden channels too, before the test below, so that their position and ranges
        // stay in step with the shown ones.
        const SpectrumRange::ChannelPass pass = range_.prepareChannel(t, plot, offset, anchorX_);
        const ChannelRecord& r = range_.channels[t];
        if (t == 0) {
            // Kept beyond the pass: redrawPicture and hover place axes and points by these scales,
            // which must be those the curves were drawn with.
            scales_ = pass.scales;
            SpectrumPainter::paint(composite_,
                                   spectrumBackgroundPass(axesState(r, scales_), extent()));
        }
        // The test comes first in the condition below, so no spectrum is asked for while a channel
        // is hidden. Showing it again therefore needs a full pass.
        const bool shown = t < legend_.size() && !legend_[t].hidden;
        if (shown && model_.channelSpectrum(t, r, windowType_, scanView_, validEnd)) {
            const std::vector<double>& spectrum = model_.spectra()[t];
            const ChannelCurve curve = plotChannel(r, spectrum.data(), spectrum.size(), plot,
                                                   pass.scales, range_.logScale, capacity, &range_);
            for (int k = 0; k < curve.overflows; ++k)
                platform::messageBox(this, "Max. number of points", "Warning", platform::kBoxOk);
            // The drawing items are kept in curveItems_ and not painted yet: the grid must lie
            // under them, and redrawPicture uses them again.
            std::vector<SpectrumItem> items =
                curveItems(curve, r, pass.scales, range_.logScale, legend_[t].colours);
            curveItems_.insert(curveItems_.end(), std::make_move_iterator(items.begin()),
                               std::make_move_iterator(items.end()));
        }
        if (t + 1 == count) {
            // Decided at the last channel, when the others have been prepared. The pan counts as
            // moved when the byte position differs from the last pass's or the lower frequency
            // limit changed.
            const int64_t bytePos = positionByte(r);
            moved = bytePos != lastPosition_ || pass.minChanged;
            lastPosition_ = bytePos;
        }
    }
    // Curves go over the background's grid and under the foreground pass, which must come last.
    paintCurves();
    SpectrumPainter::paint(
        composite_, spectrumForegroundPass(axesState(range_.channels[0], scales_), extent()));
    if (copy) copyComposite(composite_.bounds());
    return moved;
}

// The curves of the last pass over the grid, inside the plot: the same
// picture as a layer of their own laid over it, without filling and copying
// a second surface on every pass.
void FFTNav::paintCurves() {
    // The saved state takes the clip away again. Left in place, it would cut off what the
    // foreground pass draws outside the plot.
    const int saved = composite_.saveState();
    composite_.selectClipRect(plotRect());
    SpectrumPainter::paint(composite_, curveItems_);
    composite_.restoreState(saved);
}

// Paints the last pass's result again without reading or transforming anything. It serves changes
// that touch just the overlay, such as the band of a right drag.
void FFTNav::redrawPicture(bool copy) {
    if (!hasData_ || range_.channels.empty()) return;
    if (spectrogram_) {
        paintSpectrogram();
        if (copy) copyComposite(composite_.bounds());
        return;
    }
    const SpectrumAxesState s = axesState(range_.channels[0], scales_);
    SpectrumPainter::paint(composite_, spectrumBackgroundPass(s, extent()));
    paintCurves();
    SpectrumPainter::paint(composite_, spectrumForegroundPass(s, extent()));
    if (copy) copyComposite(composite_.bounds());
}

bool FFTNav::onPaint(platform::Surface& screen) {
    trace("FFTNAV Repaint\n");
    // With data attached the composite already holds the picture and is merely copied. Without
    // data the axes of a standby record are drawn here at each paint, so a change of background
    // needs no pass, just an invalidate.
    if (!hasData_) {
        const ChannelRecord standby = standbyRecord();
        SpectrumAxesState s = spectrumAxesStateOf(standby, clientW_, clientH_, false,
                                                  spectrumScales(standby, plotRect(), false));
        s.blackBackground = blackBackground_;
        SpectrumPainter::paint(composite_, spectrumBackgroundPass(s, extent()));
        SpectrumPainter::paint(composite_, spectrumForegroundPass(s, extent()));
    }
    screen.blit(0, 0, composite_.width(), composite_.height(), composite_, 0, 0);
    return true;
}

// --- Settings ---------------------------------------------------------------

bool FFTNav::changed(bool changed, bool drop) {
    // Common end of the zooms and range setters: the argument is the answer of range_, and a
    // refusal leaves buffers and picture alone. Buffers are dropped before the pass, so that it
    // works with new ones.
    if (!changed) return false;
    if (drop) dropBuffers();
    dirty_ = true;
    drawPass(0, false, true);
    return true;
}

// Forgetting the last range lets the same selection be scanned again without force. Nothing is
// drawn here; the setters that call this run a pass afterwards.
void FFTNav::leaveScanView() {
    scanView_ = false;
    model_.clearScanResults();
    lastScanStart_ = lastScanEnd_ = -1;
}

bool FFTNav::setScale(bool logScale) {
    if (!hasData_ || range_.channels.empty()) return false;
    return changed(range_.setLogScale(logScale), true);
}

bool FFTNav::setWindowType(int windowType, bool copy) {
    if (!hasData_ || range_.channels.empty() || windowType == windowType_) return false;
    windowType_ = windowType;
    // The means were made with the former window, so they no longer fit the setting and are given
    // up.
    leaveScanView();
    dirty_ = true;
    drawPass(0, false, copy);
    return true;
}

bool FFTNav::setFftSize(int n, bool copy) {
    if (!hasData_ || range_.channels.empty() || n == range_.channels[0].fftSize) return false;
    // Only sizes a transform is made for: another would leave the view
    // without spectra.
    if (!validFftSize(n)) return false;
    // The channels share one size. drawPass gives the model the first channel's bin count for all
    // of them.
    for (ChannelRecord& r : range_.channels) r.fftSize = n;
    leaveScanView();
    dropBuffers();
    dirty_ = true;
    drawPass(0, false, copy);
    return true;
}

bool FFTNav::setOverlap(double overlap, bool copy) {
    if (!hasData_ || range_.channels.empty() || overlap == overlap_) return false;
    overlap_ = overlap;
    leaveScanView();
    dropBuffers();
    dirty_ = true;
    drawPass(0, false, copy);
    return true;
}

bool FFTNav::setPosition(int64_t frame, bool leaveScan) {
    if (!hasData_ || range_.channels.empty() || frame == range_.channels[0].position) return false;
    for (ChannelRecord& r : range_.channels) r.position = frame;
    // With leaveScan false the cursor moves while the means stay on show.
    if (leaveScan) leaveScanView();
    dirty_ = true;
    drawPass(0, false, true);
    return true;
}

// Turning it on sets just the flag and makes no means; leaving also discards those that exist.
bool FFTNav::setScanView(bool on, bool copy) {
    if (!hasData_ || range_.channels.empty() || on == scanView_) return false;
    if (on)
        scanView_ = true;
    else
        leaveScanView();
    dirty_ = true;
    drawPass(0, false, copy);
    return true;
}

bool FFTNav::setLevelReference(LevelReference reference) {
    if (reference == model_.levelReference()) return false;
    model_.setLevelReference(reference);
    // The reference is held by the model, so it can be changed with no channels attached; there is
    // nothing to draw then.
    if (!hasData_) return true;
    leaveScanView();
    dirty_ = true;
    drawPass(0, false, true);
    return true;
}

bool FFTNav::setBackground(bool black) {
    blackBackground_ = black;
    // Before the pass, because the curves take their colours from the legend's entries.
    recolourLegend(legend_, black);
    if (!hasData_) {
        makeLayers();
        invalidate();
        return true;
    }
    dirty_ = true;
    drawPass(0, false, true);
    return true;
}

// --- Ranges -----------------------------------------------------------------

bool FFTNav::frequencyZoomIn() {
    // The && keeps range_ untouched while nothing is attached.
    return hasData_ && changed(range_.zoomFrequencyIn(), true);
}
bool FFTNav::frequencyZoomOut() {
    return hasData_ && changed(range_.zoomFrequencyOut(), true);
}
bool FFTNav::frequencyZoomFull() {
    return hasData_ && changed(range_.zoomFrequencyFull(), true);
}

bool FFTNav::setFrequencyRange(double low, double high) {
    if (!hasData_) return false;
    if (changed(range_.setFrequencyRange(low, high), true)) return true;
    // A refused band only leaves the picture.
    redrawPicture(true);
    return false;
}

// With copy false the composite is redrawn but the window is not, so a caller can set the other
// limit before anything shows.
bool FFTNav::setMaxFrequency(double f, bool copy) {
    if (!hasData_ || !range_.setMaxFrequency(f)) return false;
    dropBuffers();
    dirty_ = true;
    drawPass(0, false, copy);
    return true;
}

bool FFTNav::setMinFrequency(double f, bool copy) {
    if (!hasData_ || !range_.setMinFrequency(f)) return false;
    dropBuffers();
    dirty_ = true;
    drawPass(0, false, copy);
    return true;
}

bool FFTNav::levelZoomIn() {
    // The buffers are kept, since a level zoom scales the same bins differently.
    return hasData_ && changed(range_.zoomLevelIn(), false);
}
bool FFTNav::levelZoomOut() {
    return hasData_ && changed(range_.zoomLevelOut(), false);
}
bool FFTNav::levelZoomFull() {
    return hasData_ && changed(range_.zoomLevelFull(), false);
}

bool FFTNav::setLevelRange(double low, double high) {
    if (!hasData_) return false;
    if (changed(range_.setLevelRange(low, high), true)) return true;
    redrawPicture(true);
    return false;
}

// --- Scan -------------------------------------------------------------------

int FFTNav::scan(int64_t start, int64_t end, bool force) {
    // Gives 1 when the dialog ended by itself without a failure and also after Stop. The answer is
    // 0 when there was nothing to scan, the scan failed or the view is gone.
    if (!hasData_ || range_.channels.empty() || start == end) return 0;
    // The same range is not read twice: its means are still on show, unless the caller forces a
    // new scan.
    if (start == lastScanStart_ && end == lastScanEnd_ && !force) return 0;
    model_.clearScanResults();
    scanView_ = true;
    lastScanStart_ = start;
    lastScanEnd_ = end;
    // A child of this view on the heap: when the host deletes the plug-in
    // while it runs, it goes with the view, once, and nothing here is left.
    const QPointer<FFTNav> alive(this);
    const QPointer<DlgScan> dialog = new DlgScan(range_.channels.data(), channelCount(),
                                                 windowType_, overlap_, start, end, this);
    // Must precede run(): the dialog's worker copies the reference into its settings when it
    // starts.
    dialog->setLevelReference(levelReference());
    const int code = dialog->run();
    // Nothing of the view or the dialog may be touched from here on if either was destroyed, so
    // this test comes before the first member access.
    if (code == platform::kIdDestroyed || !alive) return 0;
    scanFailure_.clear();
    if (code == platform::kIdOk && !dialog->failure().ok()) {
        // A range the file could not give has no mean: the spectra at the
        // cursor stay, and the user learns why.
        scanFailure_ = describeFileStatus(dialog->failure(), dialog->failedPath());
        scanView_ = false;
        model_.clearScanResults();
    } else if (code == platform::kIdOk) {
        // Moves the spectra out of the dialog, so it has to happen before the dialog is deleted.
        model_.setScanResults(dialog->takeResults());
    } else {
        scanView_ = false;
        model_.clearScanResults();
    }
    // Only a scan that gave its mean is the last one: after Stop or a
    // failure the same range may be scanned again.
    if (!scanView_) lastScanStart_ = lastScanEnd_ = -1;
    // run() has joined the worker by now, so the destructor has no thread to wait for.
    delete dialog.data();
    dirty_ = true;
    drawPass(0, false, true);
    if (scanFailure_.empty()) return 1;
    // Last: the host may delete the plug-in while the box is up.
    platform::messageBox(this, "Unable to scan the selection:\n" + scanFailure_, "Warning!",
                         platform::kBoxOk | platform::kBoxIconInformation);
    return 0;
}

// --- Gestures ---------------------------------------------------------------

// The parent is the editor dialog, or any window of the layer a test puts
// there.
intptr_t FFTNav::notifyParent(unsigned id, intptr_t first, intptr_t second) {
    return platform::sendWindowMessage(parentWidget(), id, first, second);
}

void FFTNav::hideReadOut() {
    if (tip_) tip_->hideTip();
}

void FFTNav::startScrollTimer() {
    // Takes the first id of the range that is not in use and reads back whether the timer really
    // runs. If none can be had, scrollTimer_ stays 0 and the next move outside the window tries
    // again.
    for (unsigned id = res::kTimerSpectrumScrollFirst; id <= res::kTimerSpectrumScrollLast; ++id) {
        if (windowTimerRunning(id)) continue;
        setWindowTimer(id, 1);
        if (!windowTimerRunning(id)) continue;
        scrollTimer_ = id;
        trace("FFTNav [OnMove] Creazione del Timer per l'Auto-Scroll [%d]\n", int(id));
        return;
    }
    scrollTimer_ = 0;
    trace("FFTNav [OnMove] Creazione del Timer per l'Auto-Scroll Fallita\n");
}

void FFTNav::stopScrollTimer(const char* traceFormat) {
    // An id of 0 means that no scroll timer runs, so calling this twice does no harm. The format
    // takes one integer; an empty one stops the timer without a trace.
    if (scrollTimer_ == 0) return;
    killWindowTimer(scrollTimer_);
    if (*traceFormat) trace(traceFormat, int(scrollTimer_));
    scrollTimer_ = 0;
}

void FFTNav::onTimer(unsigned timerId) {
    // Used as a one-shot timer: it is stopped first, and drawSpectrogram sets it again if the
    // picture is still incomplete.
    if (timerId == res::kTimerSpectrogramRest) {
        killWindowTimer(timerId);
        if (hasData_ && spectrogram_) {
            dirty_ = true;
            drawPass(0, false, true);
        }
        return;
    }
    // Ignores a tick that still arrives from a scroll timer already given up.
    if (timerId == 0 || timerId != scrollTimer_ || !hasData_) return;
    // A pointer resting outside the window sends no moves, so its place is read here at each tick.
    const platform::Point sp = platform::pointerPosition();
    const int x = mapFromGlobal(QPoint(sp.x, sp.y)).x();
    int delta = 0;
    // Scrolls faster the further out the pointer is: in a window 600 wide, 640 gives 20 and -30
    // gives -15. One pixel outside gives 0, and the pass then has nothing to do.
    if (x > clientW_)
        delta = (x - clientW_) / 2;
    else if (x < 0)
        delta = x / 2;
    if (drawPass(-delta, false, true)) {
        // The anchor follows the pointer, so that the drag goes on without a jump when the pointer
        // comes back into the window.
        anchorX_ = x;
        trace("FFTNav Evento di Auto-Scroll (WM_TIMER) [delta : %d] - Moved\n", delta);
    } else {
        trace("FFTNav Evento di Auto-Scroll (WM_TIMER) [delta : %d] - NoMoved\n", delta);
    }
}

void FFTNav::onLeftDown(const platform::MouseEvent& m) {
    if (!hasData_) return;
    if (!hasFocus()) {
        trace("SetFocus FFTNav\n");
        setFocus(Qt::MouseFocusReason);
    }
    const SpectrumArea area = spectrumAreaAt(clientW_, clientH_, legendRect_, m.x, m.y);
    if (area == SpectrumArea::kLegend) {
        const int i = legendHit(legend_, m.x, m.y);
        // While the spectrogram is shown a box picks its channel; else it
        // shows or hides the channel's curve.
        if (i >= 0 && spectrogram_) {
            setSpectrogramChannel(i);
        } else if (i >= 0) {
            legend_[size_t(i)].hidden = !legend_[size_t(i)].hidden;
            // A curve just shown has no spectrum from the last pass, so a full pass is needed and
            // not a mere repaint.
            dirty_ = true;
            drawPass(0, false, true);
        }
    } else if (area == SpectrumArea::kPlot && !spectrogram_) {
        anchorX_ = m.x;
        anchorY_ = m.y;
        leftDrag_ = true;
        panMoved_ = false;
        // Capturing the mouse brings moves from outside the window, which start the auto-scroll,
        // and the release of the button wherever it happens.
        captureMouse();
    }
    hideReadOut();
}

void FFTNav::onLeftUp(const platform::MouseEvent&) {
    // The parent is told of the end of the pan after a plain click too, as panMoved_ is not
    // tested.
    if (!leftDrag_) return;
    leftDrag_ = panMoved_ = false;
    notifyParent(res::kMsgFreqPanEnd);
    releaseCapture();
    stopScrollTimer("FFTNAV [OnUp] Distruzione del Timer per l'Auto-Scroll [%d]\n");
}

void FFTNav::onRightDown(const platform::MouseEvent& m) {
    if (!hasData_) return;
    rightDown_ = true;
    band_.begin(pointOf(m), spectrumAreaAt(clientW_, clientH_, legendRect_, m.x, m.y));
    captureMouse();
    hideReadOut();
}

void FFTNav::onRightUp(const platform::MouseEvent& m) {
    if (!hasData_) return;
    releaseCapture();
    // No menu is open: -1 and 0 are the values onMenuCommand tests. They are set again if a menu
    // opens below.
    firstChannelCommand_ = -1;
    openMenu_ = 0;
    if (!rightDown_) return;
    rightDown_ = false;
    // Works on a copy, because band_ is cleared before the new range is drawn; otherwise the band
    // would appear in that picture.
    const RubberBand b = band_;
    // A right click without a drag asks for the menu.
    if (b.notMoved) {
        band_.clear();
        openContextMenu(m);
        return;
    }
    band_.clear();
    const platform::Rect plot = plotRect();
    if (spectrogram_ && (b.xBand || b.yBand)) {
        // The colour bar along the bottom holds the levels, the rows the
        // frequencies.
        if (b.xBand) {
            const ChannelRecord& r = range_.channels[0];
            // Maps pixels to levels in proportion: with -100 to 0 dB over 500 pixels, a start 100
            // pixels into the plot gives -80. A width of at least 1 avoids a division by zero.
            const double span = r.maxDb - r.minDb, w = std::max(1, plot.width());
            double low = r.minDb + (b.start.x - plot.left) * span / w;
            double high = r.minDb + (b.end.x - plot.left) * span / w;
            if (low > high) std::swap(low, high);
            setLevelRange(low, high);
        } else {
            const ChannelRecord& r = range_.channels[0];
            const int rows = std::max(1, plot.height());
            // High frequencies are at the top, so the band's end, lower down after a downward
            // drag, gives the low one. An upward drag is put right by the swap.
            double low = spectrogramRowFrequency(b.end.y - plot.top, rows, r.minFrequency,
                                                 r.maxFrequency, range_.logScale);
            double high = spectrogramRowFrequency(b.start.y - plot.top, rows, r.minFrequency,
                                                  r.maxFrequency, range_.logScale);
            if (low > high) std::swap(low, high);
            // The band is not applied here. It goes to the parent as a message, like the frequency
            // commands of the menu.
            const msg::Packed m = msg::FreqSetRange{low, high}.packed();
            notifyParent(m.id, m.w, m.l);
        }
        return;
    }
    if (b.xBand) {
        selLowFrequency_ = range_.frequencyAtX(plot, b.start.x);
        selHighFrequency_ = range_.frequencyAtX(plot, b.end.x);
        // The band may have been dragged from right to left, and the message carries the lower
        // frequency first.
        if (selLowFrequency_ > selHighFrequency_) std::swap(selLowFrequency_, selHighFrequency_);
        const msg::FreqSetRange range{selLowFrequency_, selHighFrequency_};
        const msg::Packed m = range.packed();
        notifyParent(m.id, m.w, m.l);
    } else if (b.yBand) {
        // Levels fall as y grows, so the end of a downward drag is the lower level.
        double low = range_.levelAtY(plot, b.end.y), high = range_.levelAtY(plot, b.start.y);
        if (low > high) std::swap(low, high);
        setLevelRange(low, high);
    }
}

void FFTNav::openContextMenu(const platform::MouseEvent& m) {
    SpectrumArea area = spectrumAreaAt(clientW_, clientH_, legendRect_, m.x, m.y);
    const auto deliver = [this](int command) { onMenuCommand(command); };
    // The spectrogram has its frequencies along the left and its levels
    // along the bottom: each strip opens the menu of what it shows.
    if (spectrogram_ && area == SpectrumArea::kXStrip)
        area = SpectrumArea::kYStrip;
    else if (spectrogram_ && area == SpectrumArea::kYStrip)
        area = SpectrumArea::kXStrip;
    if (area == SpectrumArea::kXStrip && menuX_) {
        // The checks are set at each opening, since the scale can also change through setScale
        // while the menu object lives on.
        menuX_->checkItem(res::kCmdScaleLinear, !range_.logScale);
        menuX_->checkItem(res::kCmdScaleLog, range_.logScale);
        // Noted before the menu is tracked: onMenuCommand decides by this number which commands it
        // accepts.
        openMenu_ = 1;
        menuX_->track(m.screen, this, deliver);
    } else if (area == SpectrumArea::kYStrip && menuY_) {
        const bool sixteen = levelReference() == LevelReference::SixteenBit;
        menuY_->checkItem(res::kCmdLevelRef16Bit, sixteen);
        menuY_->checkItem(res::kCmdLevelRefTypeFullScale, !sixteen);
        openMenu_ = 2;
        menuY_->track(m.screen, this, deliver);
    } else if (area == SpectrumArea::kPlot && menuMain_) {
        // The menu object is kept between openings, so what was appended last time, beyond the
        // first four items, is removed before the channels are listed anew.
        platform::PopupMenu& menu = *menuMain_;
        menu.checkItem(res::kCmdBackgroundBlack, blackBackground_);
        menu.checkItem(res::kCmdBackgroundWhite, !blackBackground_);
        while (menu.itemCount() > 4) menu.removeItemAt(4);
        // Channel commands are numbered on from the third item's id: if that is 500, channel 0
        // gets 501 and channel 2 gets 503. onMenuCommand subtracts this base to get the channel
        // back.
        firstChannelCommand_ = menu.itemId(2) + 1;
        for (int i = 0; i < channelCount(); ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "FFT [%d]", i);
            menu.appendItem(firstChannelCommand_ + i, text,
                            size_t(i) < legend_.size() && !legend_[size_t(i)].hidden);
        }
        menu.appendSeparator();
        menu.appendItem(res::kCmdSpectrogram, "Spectrogram", spectrogram_);
        openMenu_ = 3;
        menu.track(m.screen, this, deliver);
    }
}

bool FFTNav::onMenuCommand(int command) {
    bool handled = false;
    // Deals with the plot's menu and then clears the menu state, so the tests for the two strips'
    // menus further down do not match.
    if (firstChannelCommand_ != -1 && openMenu_ == 3) {
        const int channel = command - firstChannelCommand_;
        // The fixed commands are tested before the channel range, so one of them wins should its
        // id fall among the channels' numbers.
        if (command == res::kCmdRemoveAll || command == res::kCmdAddAll) {
            for (LegendEntry& e : legend_) e.hidden = command == res::kCmdRemoveAll;
            dirty_ = true;
            drawPass(0, false, true);
            handled = true;
        } else if (command == res::kCmdBackgroundBlack || command == res::kCmdBackgroundWhite) {
            setBackground(command == res::kCmdBackgroundBlack);
            handled = true;
        } else if (command == res::kCmdSpectrogram) {
            // This branch returns early and misses the common reset below, so it clears the state
            // itself.
            openMenu_ = 0;
            firstChannelCommand_ = -1;
            // The editor follows (its toggle, and the strips' view for it).
            setSpectrogram(!spectrogram_);
            // Sent after the switch, so spectrogram_ already holds the new state the parent is
            // told.
            notifyParent(res::kMsgSpectrogramShown, spectrogram_ ? 1 : 0);
            return true;
        } else if (channel >= 0 && channel < channelCount() && size_t(channel) < legend_.size()) {
            legend_[size_t(channel)].hidden = !legend_[size_t(channel)].hidden;
            dirty_ = true;
            drawPass(0, false, true);
            handled = true;
        }
        openMenu_ = 0;
        firstChannelCommand_ = -1;
    }
    // Frequency commands are passed to the parent and change nothing here. Those of the level menu
    // below act on this view directly.
    if (openMenu_ == 1) {
        switch (command) {
            case res::kCmdFreqZoomIn:
                notifyParent(res::kMsgFreqZoomIn);
                return true;
            case res::kCmdFreqZoomOut:
                notifyParent(res::kMsgFreqZoomOut);
                return true;
            case res::kCmdFreqZoomFull:
                notifyParent(res::kMsgFreqZoomFull);
                return true;
            case res::kCmdScaleLinear:
            case res::kCmdScaleLog: {
                const msg::Packed m =
                    msg::FreqSetScale{command == res::kCmdScaleLog ? 1 : 0}.packed();
                notifyParent(m.id, m.w, m.l);
                return true;
            }
            default:
                break;
        }
    } else if (openMenu_ == 2) {
        switch (command) {
            case res::kCmdLevelZoomIn:
                levelZoomIn();
                return true;
            case res::kCmdLevelZoomOut:
                levelZoomOut();
                return true;
            case res::kCmdLevelZoomFull:
                levelZoomFull();
                return true;
            case res::kCmdLevelRef16Bit:
                setLevelReference(LevelReference::SixteenBit);
                return true;
            case res::kCmdLevelRefTypeFullScale:
                setLevelReference(LevelReference::TypeFullScale);
                return true;
            default:
                break;
        }
    }
    return handled;
}

void FFTNav::onMouseMove(const platform::MouseEvent& m) {
    if (!hasData_) return;
    if (leftDrag_) {
        panMoved_ = true;
        // The edges 0 and clientW_ count as outside: they start the timer, but its step there is
        // 0.
        if (m.x > 0 && m.x < clientW_) {
            stopScrollTimer("FFTNav [OnMove]: Distruzione del Timer per l'Auto-Scroll [%d]\n");
            const platform::Rect plot = plotRect();
            range_.shiftLevels(plot, m.y - anchorY_);
            // The anchor advances only when the pass moved the view. Small steps that do not reach
            // a new position thus add up instead of being lost. A vertical change forces the pass,
            // as the offset may be 0.
            if (drawPass(anchorX_ - m.x, m.y != anchorY_, true)) anchorX_ = m.x;
            if (m.y != anchorY_) anchorY_ = m.y;
        } else if (scrollTimer_ == 0) {
            startScrollTimer();
        }
        return;
    }
    if (rightDown_) {
        if (!band_.moveTo(pointOf(m), plotRect())) return;
        // The whole composite is painted anew to remove the former band, but just the strip that
        // shows the band is copied to the window, which keeps the drag quick.
        redrawPicture(false);
        if (band_.xBand)
            copyComposite(spectrumXStrip(clientW_, clientH_));
        else if (band_.yBand)
            copyComposite(spectrumYStrip(clientW_, clientH_));
        return;
    }
    hover(m);
}

void FFTNav::hover(const platform::MouseEvent& m) {
    const platform::Rect plot = plotRect();
    // The read-out belongs to the plot, so it goes away over the strips.
    if (!plot.contains(m.x, m.y)) {
        hideReadOut();
        return;
    }
    if (spectrogram_) {
        if (!hoverSpectrogram(m)) hideReadOut();
        return;
    }
    std::vector<const double*> spectra;
    // A channel without a spectrum keeps its place as a null pointer, so that an index in this
    // list is still the channel's number.
    for (const auto& s : model_.spectra()) spectra.push_back(s.empty() ? nullptr : s.data());
    const std::optional<HoverHit> hit = hoverHit(range_, plot, scales_, spectra, legend_, m.x, m.y);
    if (!hit || size_t(hit->channel) >= legend_.size()) {
        hideReadOut();
        return;
    }
    if (!tip_) tip_ = new ToolTipWnd(this);
    showCursor(platform::CursorKind::Cross);
    tip_->showText(m.x, m.y, plot, readoutText(*hit), legend_[size_t(hit->channel)].colours.curve,
                   platform::rgb(0, 0, 0));
}

void FFTNav::onWheel(const platform::MouseEvent& m) {
    if (!hasData_ || m.wheelDelta == 0) return;
    SpectrumArea area = spectrumAreaAt(clientW_, clientH_, legendRect_, m.x, m.y);
    // The spectrogram has frequencies on the left and levels at the bottom, so the strips are
    // exchanged before the wheel is given to one of them. An event makes one zoom step, whatever
    // the size of its delta.
    if (spectrogram_ && area == SpectrumArea::kXStrip)
        area = SpectrumArea::kYStrip;
    else if (spectrogram_ && area == SpectrumArea::kYStrip)
        area = SpectrumArea::kXStrip;
    if (area == SpectrumArea::kXStrip)
        notifyParent(m.wheelDelta < 0 ? res::kMsgFreqZoomOut : res::kMsgFreqZoomIn);
    else if (area == SpectrumArea::kYStrip)
        m.wheelDelta < 0 ? levelZoomOut() : levelZoomIn();
}

// --- Spectrogram --------------------------------------------------------------

namespace {

// The strips' cursor and selection colours; the selection is blended more
// lightly than on the strips, so that the picture under it stays readable.
constexpr uint32_t kSpectrogramCursor = platform::rgb(180, 180, 0);
constexpr uint32_t kSpectrogramSelection = platform::rgb(20, 100, 80);
// Out of 255, so the selection colour has a share of about 38 percent.
constexpr int kSpectrogramSelectionAlpha = 96;
inline constexpr const char* kSpectrogramCaption = "Spectrogram";
// New frames one pass transforms at most: about 30 ms at N = 4096.
constexpr int64_t kSpectrogramFrameBudget = 2048;

// Colour words hold red in the lowest byte, while QRgb has it above green and blue: 0x0000FF is
// pure red here and becomes 0xFFFF0000.
QRgb qrgbOf(uint32_t word) {
    return qRgb(int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF));
}

SpectrumItem fillItem(uint32_t colour, platform::Rect r) {
    SpectrumItem d;
    d.kind = SpectrumDraw::kFill;
    d.fill = colour;
    d.rect = r;
    return d;
}

// With kLeft the painter uses just the rectangle's left and top, so text wider than the rectangle
// is not cut off.
SpectrumItem textItem(uint32_t colour, std::string t, platform::Rect r) {
    SpectrumItem d;
    d.kind = SpectrumDraw::kText;
    d.pen = colour;
    d.font = SpectrumFont::kLabel;
    d.place = TextPlace::kLeft;
    d.text = std::move(t);
    d.rect = r;
    return d;
}

}  // namespace

bool FFTNav::setSpectrogram(bool on) {
    if (on == spectrogram_) return false;
    spectrogram_ = on;
    // Without the picture there is nothing left to finish, so the pending pass is called off.
    if (!on) killWindowTimer(res::kTimerSpectrogramRest);
    // A band begun before the switch would select on axes that have just changed their meaning.
    band_.clear();
    hideReadOut();
    if (!hasData_) {
        invalidate();
        return true;
    }
    dirty_ = true;
    drawPass(0, false, true);
    return true;
}

bool FFTNav::setSpectrogramChannel(int channel) {
    if (channel < 0 || channel >= channelCount() || channel == spectrogramChannel_) return false;
    spectrogramChannel_ = channel;
    // While the curves are shown the channel is merely remembered for the next spectrogram.
    if (spectrogram_ && hasData_) {
        dirty_ = true;
        drawPass(0, false, true);
    }
    return true;
}

void FFTNav::followStrips(const ChannelRecord& strip, int columns) {
    // Compares what the picture shows of the strip: view, cursor, selection, data end and width.
    // This must happen before strip_ is overwritten below, or a difference would never be found.
    const bool same =
        haveStrip_ && columns == stripColumns_ && strip.viewStartExact == strip_.viewStartExact &&
        strip.viewEndExact == strip_.viewEndExact && strip.position == strip_.position &&
        strip.selectionEnd == strip_.selectionEnd && strip.dataEnd == strip_.dataEnd;
    strip_ = strip;
    stripColumns_ = std::max(0, columns);
    haveStrip_ = true;
    if (same || !spectrogram_ || !hasData_) return;
    dirty_ = true;
    drawPass(0, false, true);
}

std::string FFTNav::spectrogramCaption() const {
    const std::string d = decimationCaption(picture_.decimation);
    // A picture without a decimation text gets the plain caption.
    return d.empty() ? kSpectrogramCaption : std::string(kSpectrogramCaption) + ", " + d;
}

SpectrogramSettings FFTNav::spectrogramSettings() const {
    // Transform size and frequency range come from the first channel, even when the picture shows
    // another.
    const ChannelRecord& r = range_.channels[0];
    SpectrogramSettings s;
    s.fftSize = r.fftSize;
    s.windowType = windowType_;
    s.overlap = overlap_;
    s.minFrequency = r.minFrequency;
    s.maxFrequency = r.maxFrequency;
    s.logScale = range_.logScale;
    // One row of the picture per pixel of the plot's height, so the painter copies it without
    // scaling.
    s.rows = std::max(0, plotRect().height());
    s.level = levelReference();
    return s;
}

SpectrogramTime FFTNav::spectrogramTime() const {
    SpectrogramTime t;
    if (!haveStrip_) return t;
    // The scale is taken from the strip's own width and not the plot's, so that a frame has the
    // same column in both. The columns are cut to the plot afterwards.
    const WorkArea area{0, 0, stripColumns_, 1};
    t.viewStartExact = strip_.viewStartExact;
    t.pxPerFrame = pixelsPerFrame(area, FrameRange::exact(strip_));
    t.columns = std::min(stripColumns_, std::max(0, plotRect().width()));
    return t;
}

std::vector<LegendEntry> FFTNav::shownLegend() const {
    // Works on a copy, so the curves' own hidden flags are back in force when the spectrogram is
    // switched off.
    std::vector<LegendEntry> legend = legend_;
    for (LegendEntry& e : legend) e.hidden = e.index != spectrogramChannel_;
    return legend;
}

void FFTNav::drawSpectrogram(bool copy) {
    // The choice outlives detach, so a new set with fewer channels may not have it; the first
    // channel is taken then.
    if (spectrogramChannel_ >= channelCount()) spectrogramChannel_ = 0;
    const int64_t validEnd = readLimit_ ? readLimit_() : kNoReadLimit;
    const ChannelRecord& r = range_.channels[size_t(spectrogramChannel_)];
    if (!haveStrip_ || !spectrogramModel_.render(r, spectrogramSettings(), spectrogramTime(),
                                                 validEnd, &picture_, kSpectrogramFrameBudget))
        picture_ = SpectrogramPicture{};
    // A picture that needs more frames than one pass transforms is finished
    // by the passes after it, each within about a frame's time.
    if (!picture_.complete)
        setWindowTimer(res::kTimerSpectrogramRest, 1);
    else
        killWindowTimer(res::kTimerSpectrogramRest);
    // Runs for each new picture, because the next survey takes over column levels by this one's
    // serial.
    surveySpectrogram();
    paintSpectrogram();
    if (copy) copyComposite(composite_.bounds());
}

// The level survey that the level axis's Zoom Full takes, as the spectra's
// pass makes it: the levels of bins that are not silent, column by column,
// a column taken over from the picture before keeping its own.
void FFTNav::surveySpectrogram() {
    // One above the level of a zero magnitude, so that silence does not stretch the range. Unknown
    // levels, which are NaN, also fail the comparison below.
    const float silent = float(spectrogramLevel(0, spectrogramSettings().referenceDb()) + 1);
    // The old column levels may be used only if they were surveyed from the very picture the
    // reused indices refer to. A basis of 0 means there is none.
    const bool moved = picture_.basis != 0 && picture_.basis == surveySerial_;
    const size_t columns = size_t(picture_.columns), rows = size_t(picture_.rows);
    constexpr float kNone = std::numeric_limits<float>::infinity();
    spareLow_.assign(columns, kNone);
    spareHigh_.assign(columns, -kNone);
    for (size_t c = 0; c < columns; ++c) {
        const int32_t from = c < picture_.reused.size() ? picture_.reused[c] : -1;
        if (moved && from >= 0 && size_t(from) < columnLow_.size()) {
            spareLow_[c] = columnLow_[size_t(from)];
            spareHigh_[c] = columnHigh_[size_t(from)];
            continue;
        }
        float low = kNone, high = -kNone;
        // The levels lie column after column, so column c begins at c * rows.
        const float* v = picture_.levels.data() + c * rows;
        for (size_t i = 0; i < rows; ++i)
            if (v[i] > silent) {
                low = std::min(low, v[i]);
                high = std::max(high, v[i]);
            }
        spareLow_[c] = low;
        spareHigh_[c] = high;
    }
    // Swapping keeps both pairs of buffers allocated, and the one just replaced is filled again
    // next time.
    std::swap(columnLow_, spareLow_);
    std::swap(columnHigh_, spareHigh_);
    surveySerial_ = picture_.serial;
    float low = kNone, high = -kNone;
    for (size_t c = 0; c < columns; ++c) {
        low = std::min(low, columnLow_[c]);
        high = std::max(high, columnHigh_[c]);
    }
    range_.startLevelSurvey();
    // With no level found, low stays at plus and high at minus infinity, so this test fails and no
    // infinity gets into the survey.
    if (low <= high) {
        range_.noteLevel(low);
        range_.noteLevel(high);
    }
}

// The colours of the picture's first columns x rows: columns the render took
// over from the picture painted last move (a row's run at a time), the others
// take the colour map's entry of their level or the background.
void FFTNav::updateSpectrogramColours(int columns, int rows, double minDb, double maxDb,
                                      QRgb background) {
    SpectrogramColours& k = colours_;
    const bool same =
        k.minDb == minDb && k.maxDb == maxDb && k.background == background && !k.image.isNull();
    // The same picture at the same size and colours is already in the image, as when a band is
    // dragged over it, and nothing is computed.
    if (same && k.serial == picture_.serial && k.image.width() == columns &&
        k.image.height() == rows)
        return;
    // Old pixels can be copied if colours and height are unchanged and the image shows the picture
    // that the reused indices count in.
    const bool moved =
        same && picture_.basis != 0 && picture_.basis == k.serial && k.image.height() == rows;
    if (k.spare.width() != columns || k.spare.height() != rows)
        k.spare = QImage(columns, rows, QImage::Format_RGB32);
    std::array<QRgb, 256> table;
    for (size_t e = 0; e < table.size(); ++e)
        table[e] = qRgb(kViridis[e][0], kViridis[e][1], kViridis[e][2]);
    // Runs of columns that moved together: [c, c + count) from [from, ...).
    struct Run {
        int c, from, count;
    };
    std::vector<Run> runs;
    std::vector<int> fresh;
    const int oldWidth = moved ? k.image.width() : 0;
    for (int c = 0; c < columns; ++c) {
        const int from = size_t(c) < picture_.reused.size() ? picture_.reused[size_t(c)] : -1;
        if (from < 0 || from >= oldWidth) {
            // When nothing can be taken over oldWidth is 0, so this test sends every column here
            // to be coloured anew.
            fresh.push_back(c);
            continue;
        }
        // Joins neighbours that moved by the same distance: reused indices 5, 6, 7, -1 give one
        // run of 3 columns from 5 to 0, and column 3 is fresh.
        if (!runs.empty() && runs.back().c + runs.back().count == c &&
            runs.back().from + runs.back().count == from)
            ++runs.back().count;
        else
            runs.push_back({c, from, 1});
    }
    for (int i = 0; i < rows; ++i) {
        // Written to the spare image while the old one is read, so columns that shift sideways
        // cannot overwrite pixels still to be copied.
        auto* line = reinterpret_cast<QRgb*>(k.spare.scanLine(i));
        if (!runs.empty()) {
            const auto* old = reinterpret_cast<const QRgb*>(k.image.constScanLine(i));
            for (const Run& r : runs)
                std::memcpy(line + r.c, old + r.from, sizeof(QRgb) * size_t(r.count));
        }
        for (const int c : fresh) {
            const float v = picture_.level(c, i);
            // v == v is false just for NaN, a column or bin without a level, which takes the
            // background.
            line[c] = v == v ? table[size_t(spectrogramColourIndex(v, minDb, maxDb))] : background;
        }
    }
    std::swap(k.image, k.spare);
    k.serial = picture_.serial;
    k.minDb = minDb;
    k.maxDb = maxDb;
    k.background = background;
}

// Paints from picture_ and the strip's state alone, so it can be repeated without transforms. The
// picture goes first, then selection and cursor, and the labels and band last.
void FFTNav::paintSpectrogram() {
    const platform::Rect plot = plotRect();
    const platform::Colour bg = spectrumBackground(blackBackground_);
    const uint32_t ink = spectrumTextColour(blackBackground_);
    composite_.fillSolid(composite_.bounds(), bg);
    composite_.draw3dRect(composite_.bounds(), kFrameColour, kFrameColour);
    const ChannelRecord& r0 = range_.channels[0];
    const double minDb = r0.minDb, maxDb = r0.maxDb;
    QImage& image = composite_.image();
    const int columns = std::min(picture_.columns, plot.width());
    const int rows = std::min(picture_.rows, plot.height());
    // The loops below write through raw row pointers, so the whole plot must lie inside the image;
    // in a window too small for that they are left out.
    const bool inside = plot.left >= 0 && plot.top >= 0 && plot.right <= image.width() &&
                        plot.bottom <= image.height();
    if (inside && columns > 0 && rows > 0) {
        // Read back from the surface just filled, which gives the background exactly as the image
        // stores it. The fill above must therefore come first.
        const QRgb background =
            reinterpret_cast<const QRgb*>(image.constScanLine(plot.top))[plot.left];
        updateSpectrogramColours(columns, rows, minDb, maxDb, background);
        for (int i = 0; i < rows; ++i)
            std::memcpy(reinterpret_cast<QRgb*>(image.scanLine(plot.top + i)) + plot.left,
                        colours_.image.constScanLine(i), sizeof(QRgb) * size_t(columns));
    }
    // The strips' selection and cursor over the picture.
    const SpectrogramTime t = spectrogramTime();
    if (haveStrip_ && t.pxPerFrame > 0) {
        const int right = plot.left + t.columns;
        // With the plot at 50, a view starting at frame 1000 and 0.5 pixels per frame, frame 1200
        // lands at 50 + 200 * 0.5 = 150. A frame outside the view is held at the nearer edge.
        auto column = [&](int64_t frame) {
            const double x = plot.left + (double(frame) - t.viewStartExact) * t.pxPerFrame;
            return platform::pixelOf(std::clamp(x, double(plot.left), double(right)));
        };
        if (inside && strip_.position < strip_.selectionEnd) {
            const int xs = column(strip_.position), xe = column(strip_.selectionEnd);
            const QRgb sel = qrgbOf(kSpectrogramSelection);
            const int a = kSpectrogramSelectionAlpha;
            for (int y = plot.top; y < plot.bottom && xs < xe; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = xs; x < xe; ++x) {
                    const QRgb d = line[x];
                    // Blends by integer weights that add up to 255: a red of 200 under the
                    // selection's 20 gives (20 * 96 + 200 * 159) / 255 = 132.
                    line[x] = qRgb((qRed(sel) * a + qRed(d) * (255 - a)) / 255,
                                   (qGreen(sel) * a + qGreen(d) * (255 - a)) / 255,
                                   (qBlue(sel) * a + qBlue(d) * (255 - a)) / 255);
                }
            }
        }
        const double p = double(strip_.position);
        // Tested on the exact view before a column is computed, so a cursor outside it is not
        // drawn at the edge.
        if (strip_.viewStartExact <= p && p <= strip_.viewEndExact) {
            const int u = plot.left + int(t.columnOf(strip_.position));
            if (u >= plot.left && u < right)
                composite_.fillSolid(platform::Rect{u, plot.top, u + 1, plot.bottom},
                                     kSpectrogramCursor);
        }
    }
    std::vector<SpectrumItem> items = legendItems(shownLegend());
    // Frequencies along the left, top, middle and bottom row.
    const double fMin = range_.logScale && r0.minFrequency <= 0 && r0.fftSize > 0
                            ? double(r0.sampleRate) / r0.fftSize
                            : r0.minFrequency;
    const int plotRows = std::max(1, plot.height());
    const int labelRows[3] = {0, plotRows / 2, plotRows - 1};
    // The middle label must fit the axis: between 20 and 20000 Hz a log axis has about 632 Hz in
    // its middle, a linear one 10010. A log axis cannot start at 0, so it starts one bin up, about
    // 11.7 Hz at 48000 Hz and 4096 points.
    const double fMid = range_.logScale && fMin > 0 ? std::sqrt(fMin * r0.maxFrequency)
                                                    : (fMin + r0.maxFrequency) / 2;
    const double labelHz[3] = {r0.maxFrequency, fMid, fMin};
    for (int k = 0; k < 3; ++k) {
        const double f = labelHz[k];
        const std::string text = linearFrequencyText(f);
        const SpectrumTextSize ts =
            SpectrumPainter::measure(composite_, text, SpectrumFont::kLabel);
        // Centres the label on its row, then keeps it inside the plot: at the top row a label 12
        // high would start 6 pixels above the plot and is moved down to its edge.
        const int y =
            std::clamp(plot.top + labelRows[k] - ts.height / 2, plot.top, plot.bottom - ts.height);
        items.push_back(
            textItem(ink, text, {plot.left - 2 - ts.width, y, plot.left - 2, y + ts.height}));
    }
    // The level range as a colour bar along the bottom, its ends and middle.
    const int barTop = clientH_ - 28, barBottom = clientH_ - 20;
    const double w = std::max(1, plot.width());
    // A pixel takes the colour of the level at its centre, hence the 0.5: over 500 pixels from
    // -100 to 0 dB the first one stands for -99.9.
    for (int x = plot.left; x < plot.right; ++x)
        composite_.fillSolid(
            platform::Rect{x, barTop, x + 1, barBottom},
            spectrogramColour(minDb + (x - plot.left + 0.5) * (maxDb - minDb) / w, minDb, maxDb));
    const double labels[3] = {minDb, (minDb + maxDb) / 2, maxDb};
    for (int k = 0; k < 3; ++k) {
        const std::string text = levelLabelText(labels[k]) + (k == 2 ? " dB" : "");
        const SpectrumTextSize ts =
            SpectrumPainter::measure(composite_, text, SpectrumFont::kLabel);
        // The outer labels end flush with the bar, and the middle one is centred under it.
        int x = k == 0   ? plot.left
                : k == 1 ? (plot.left + plot.right - ts.width) / 2
                         : plot.right - ts.width;
        items.push_back(
            textItem(ink, text, {x, barBottom + 1, x + ts.width, barBottom + 1 + ts.height}));
    }
    if (band_.showsX())
        items.push_back(fillItem(kSpectrumBandColour,
                                 platform::Rect{band_.start.x, barTop, band_.end.x, barBottom}));
    if (band_.showsY())
        items.push_back(fillItem(kSpectrumBandColour,
                                 platform::Rect{0, band_.start.y, plot.left - 1, band_.end.y}));
    const std::string caption = spectrogramCaption();
    const SpectrumTextSize cs = SpectrumPainter::measure(composite_, caption, SpectrumFont::kLabel);
    // The caption is set right-aligned, 5 pixels left of the legend, or at the plot's edge if
    // there is no legend.
    const int right = legendRect_.isEmpty() ? plot.right : legendRect_.left - 5;
    items.push_back(textItem(ink, caption, {right - cs.width, 4, right, 4 + cs.height}));
    SpectrumPainter::paint(composite_, items);
}

bool FFTNav::hoverSpectrogram(const platform::MouseEvent& m) {
    const platform::Rect plot = plotRect();
    const int c = m.x - plot.left, i = m.y - plot.top;
    // The picture can be smaller than the plot, or empty, so the pointer may be over the plot and
    // still have no column or row here.
    if (c < 0 || i < 0 || c >= picture_.columns || i >= picture_.rows) return false;
    const float level = picture_.level(c, i);
    // True just for NaN: the level here is not known, and false makes hover hide the tip.
    if (level != level) return false;
    const ChannelRecord& r = range_.channels[size_t(spectrogramChannel_)];
    const double fMin = range_.logScale && r.minFrequency <= 0 && r.fftSize > 0
                            ? double(r.sampleRate) / r.fftSize
                            : r.minFrequency;
    const double f =
        spectrogramRowFrequency(i, picture_.rows, fMin, r.maxFrequency, range_.logScale);
    // The time is that of the column's centre, converted from frames to seconds. Without a sample
    // rate it is shown as 0.
    const double seconds = r.sampleRate > 0 ? spectrogramTime().centre(c) / r.sampleRate : 0;
    char text[160];
    std::snprintf(text, sizeof text, "%.6g s   %g Hz   %g dB", seconds, f, double(level));
    readOutText_ = text;
    if (!tip_) tip_ = new ToolTipWnd(this);
    showCursor(platform::CursorKind::Cross);
    const size_t t = size_t(spectrogramChannel_);
    tip_->showText(m.x, m.y, plot, text,
                   t < legend_.size() ? legend_[t].colours.curve : spectrumTextColour(true),
                   platform::rgb(0, 0, 0));
    return true;
}

}  // namespace trw
