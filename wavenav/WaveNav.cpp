#include "wavenav/WaveNav.h"

#include "support/Trace.h"

namespace trw {
namespace {

constexpr platform::Colour kSelectionColour = platform::rgb(20, 100, 80);
constexpr platform::Colour kBorderColour = platform::rgb(120, 120, 120);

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
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(qrect(windowRect));
    makeSurfaces();
    buttons_ = stripButtons(work_, windowRect_.width(), stripIndex_, collapsed_);
    show();
}

WaveNav::~WaveNav() {
    closing_ = true;
    if (nav_.viewMode == kViewFile) detach();
}

void WaveNav::makeSurfaces() {
    const int w = std::max(1, windowRect_.width()), h = std::max(1, windowRect_.height());
    back_.create(w, h);
    back_.fillSolid(back_.bounds(), background_);
    back_.draw3dRect(back_.bounds(), kBorderColour, kBorderColour);
    selection_.create(w, h);
    selection_.fillSolid(selection_.bounds(), kSelectionColour);
}

TextExtent WaveNav::extent() {
    return [this](const std::string& text, FontKind kind) {
        return StripPainter::measure(back_, text, kind);
    };
}

void WaveNav::relayout(const platform::Rect& windowRect, const WorkArea& workRect, bool redraw,
                       bool renderFlag, bool resyncExact) {
    windowRect_ = windowRect;
    work_ = workRect;
    makeSurfaces();
    const int height = collapsed_ ? collapsedHeight() : windowRect.height();
    setGeometry(QRect(windowRect.left, windowRect.top, windowRect.width(), height));
    buttons_ = stripButtons(work_, windowRect_.width(), stripIndex_, collapsed_);
    if (resyncExact) {
        nav_.record.viewStartExact = double(nav_.record.viewStart);
        nav_.record.viewEndExact = double(nav_.record.viewEnd);
    }
    if (redraw) {
        needsRead_ = true;
        render(0, renderFlag, false);
    }
}

bool WaveNav::attachFile(const ChannelRecord& record) {
    if (nav_.viewMode != kViewEmpty) detach();
    const bool wav = record.format == kFormatWav;
    if (!record.file || record.fileChannels <= 0 ||
        (wav ? record.dataStart <= 0 : record.dataStart < 0) || record.dataStart >= record.dataEnd)
        return false;
    nav_.record = record;
    if (record.waveFormat) {
        format_ = *record.waveFormat;
        nav_.record.waveFormat = &format_;
    }
    nav_.viewMode = kViewFile;
    needsRead_ = true;
    render(0, true, true);
    return true;
}

bool WaveNav::attachLive(const ChannelRecord& record) {
    if (nav_.viewMode != kViewEmpty) detach();
    nav_.record = record;
    if (record.waveFormat) {
        format_ = *record.waveFormat;
        nav_.record.waveFormat = &format_;
    }
    nav_.viewMode = kViewLive;
    needsRead_ = true;
    render(0, true, true);
    return true;
}

void WaveNav::detach() {
    if (nav_.viewMode == kViewFile) channelMax_ = channelMin_ = 0;
    format_ = WavInfo{};
    clearRecord(nav_.record);
    nav_.viewMode = kViewEmpty;
    needsRead_ = false;
    if (!closing_) update();
}

bool WaveNav::toggleCollapsed(bool redraw, bool renderFlag) {
    if (nav_.viewMode == kViewLive) return false;
    collapsed_ = !collapsed_;
    buttons_[0].state = collapsed_ ? kButtonCollapsed : kButtonExpanded;
    resize(width(), collapsed_ ? collapsedHeight() : fullHeight());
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
    redrawFromCache(blit);
    if (nav_.viewMode == kViewEmpty) update();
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

AxesState WaveNav::axesState() const {
    AxesState s = axesStateOf(nav_.record, work_, windowRect_.width(), windowRect_.height(),
                              stripIndex_, hasTimeAxis_);
    s.timeScale = nav_.timeScale;
    s.amplitudeScale = nav_.amplitudeScale;
    s.showsAmplitudeAxis = showsAmplitudeAxis_;
    s.collapsed = collapsed_;
    s.gridOn = gridOn_;
    s.darkBackground = dark_;
    s.buttons = buttons_;
    return s;
}

void WaveNav::drawPicture(const AxesState& s) {
    TextExtent measure = extent();
    painter_.paint(back_, axesPass0(s), dark_);
    // The curve goes between the two passes.
    painter_.paint(back_, axesPass1(s, measure), dark_);
}

bool WaveNav::render(int panDx, bool force, bool blit) {
    if (panDx == 0 && !needsRead_ && !force) return false;
    needsRead_ = false;
    if (nav_.viewMode == kViewEmpty) return true;
    if (panDx != 0) nav_.panByPixels(work_, panDx);
    drawPicture(axesState());
    if (blit) copyToScreen();
    return true;
}

void WaveNav::redrawFromCache(bool blit) {
    if (nav_.viewMode == kViewEmpty) return;
    drawPicture(axesState());
    if (blit) copyToScreen();
}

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
}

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
    return true;
}

int64_t WaveNav::fileLastFrame() const {
    return nav_.viewMode == kViewFile ? trw::fileLastFrame(nav_.record) : 0;
}

bool WaveNav::setLastFrame(int64_t frame) {
    if (nav_.viewMode != kViewFile) return false;
    nav_.record.lastFrame = frame;
    return true;
}

bool WaveNav::setChannelExtremes(double max, double min) {
    if (nav_.viewMode != kViewFile) return false;
    const bool changed = max != channelMax_ || min != channelMin_;
    channelMax_ = max;
    channelMin_ = min;
    return changed;
}

}  // namespace trw
