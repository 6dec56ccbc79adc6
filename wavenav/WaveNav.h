// One waveform strip: a child window of the editor showing one channel of
// the file shown or recorded. It keeps its navigation state (the channel
// record copy, mode and scales) in a WaveZoom, draws into a back surface
// (axes and grid from the core's draw items, then the curve) and copies the
// finished picture to the window.
//
// Owner: WaveManager, which creates the strips and destroys them before the
// dialog goes. Threads: the editor's thread.
#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "platform/Surface.h"
#include "platform/Window.h"
#include "recording/ChannelRecord.h"
#include "wavenav/StripPainter.h"
#include "wavenav/WaveAxes.h"
#include "wavenav/WaveView.h"
#include "wavenav/WaveZoom.h"

namespace trw {

class WaveNav : public platform::Window {
public:
    // The strip's control id is this plus its index.
    static constexpr int kControlIdBase = 456123;

    // A visible child of parent at windowRect (parent coordinates), its work
    // area at workRect (its own coordinates).
    WaveNav(QWidget* parent, const platform::Rect& windowRect, const WorkArea& workRect,
            int stripIndex, bool hasTimeAxis, bool showsAmplitudeAxis, bool darkBackground);
    ~WaveNav() override;

    // New rectangles: surfaces and buttons remade; resyncExact sets the exact
    // range from the integer one; redraw renders.
    void relayout(const platform::Rect& windowRect, const WorkArea& workRect, bool redraw,
                  bool renderFlag, bool resyncExact);
    // Shows a closed file's channel (File mode); false, staying Empty, for a
    // record without stream, channels or a sound data range.
    bool attachFile(const ChannelRecord& record);
    // Shows the recording's channel (Live mode).
    bool attachLive(const ChannelRecord& record);
    // Back to Empty; the channel's extremes go too.
    void detach();
    // Empty or File mode: collapsed to the button row, or back.
    bool toggleCollapsed(bool redraw, bool renderFlag);
    int collapsedHeight() const { return collapsedStripHeight(stripIndex_, hasTimeAxis_); }
    void setColourScheme(platform::Colour background, bool dark, bool blit);
    bool setAxes(bool hasTimeAxis, bool showsAmplitudeAxis, bool redraw, bool renderFlag);

    // Draws the whole picture (pan in pixels, 0 when not panning); false
    // when nothing asked for it. Empty strips draw their default picture on
    // paint instead.
    bool render(int panDx, bool force, bool blit);
    // The picture again without reading the file.
    void redrawFromCache(bool blit);
    // With reRender, renders first; then copies the back surface to the window.
    void refresh(bool reRender);

    // The coordinator's accessors.
    int64_t fileLastFrame() const;
    bool setLastFrame(int64_t frame);
    double channelMax() const { return viewMode() == kViewFile ? channelMax_ : 0; }
    double channelMin() const { return viewMode() == kViewFile ? channelMin_ : 0; }
    bool setChannelExtremes(double max, double min);
    void setHostPlaying(bool playing) { hostPlaying_ = playing; }
    bool hostPlaying() const { return hostPlaying_; }

    int stripIndex() const { return stripIndex_; }
    int32_t viewMode() const { return nav_.viewMode; }
    bool collapsed() const { return collapsed_; }
    bool hasTimeAxis() const { return hasTimeAxis_; }
    bool darkBackground() const { return dark_; }
    const WorkArea& workArea() const { return work_; }
    const platform::Rect& windowRect() const { return windowRect_; }
    const ChannelRecord& record() const { return nav_.record; }
    // The navigation state the zoom, range and selection operations act on.
    WaveZoom& navigation() { return nav_; }
    const platform::Surface& backSurface() const { return back_; }
    const StripButtons& buttons() const { return buttons_; }
    WaveNav* next = nullptr;  // the coordinator's list, not owned

protected:
    bool onPaint(platform::Surface& screen) override;

private:
    void makeSurfaces();
    AxesState axesState() const;
    // Both axes passes around the curve, on the back surface.
    void drawPicture(const AxesState& s);
    void drawEmptyPicture();
    void copyToScreen();
    int fullHeight() const { return windowRect_.height(); }
    TextExtent extent();

    int stripIndex_;
    bool hasTimeAxis_;
    bool showsAmplitudeAxis_;
    bool dark_;
    bool collapsed_ = false;
    bool gridOn_ = true;
    bool closing_ = false;
    bool hostPlaying_ = true;
    platform::Rect windowRect_;
    WorkArea work_;
    platform::Colour background_;
    WaveZoom nav_;
    WavInfo format_{};  // the strip's own copy of a WAV file's format block
    double channelMax_ = 0;
    double channelMin_ = 0;
    bool needsRead_ = false;
    StripButtons buttons_{};
    platform::Surface back_;
    platform::Surface selection_;
    StripPainter painter_;
};

}  // namespace trw
