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

#include "platform/Menu.h"
#include "platform/Surface.h"
#include "platform/Window.h"
#include "recording/ChannelRecord.h"
#include "resources/MessagePayloads.h"
#include "resources/ResourceIds.h"
#include "wavenav/StripHit.h"
#include "wavenav/StripPainter.h"
#include "wavenav/ViewSteps.h"
#include "wavenav/WaveAxes.h"
#include "wavenav/WaveRenderer.h"
#include "wavenav/WaveView.h"
#include "wavenav/WaveZoom.h"

namespace trw {

class ToolTipWnd;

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
    // The number of channels shown: the strip takes the colour of channel
    // stripIndex of them, the one its spectrum curve and legend box have,
    // and shows stripIndex at the top left of its work area. A strip on its
    // own is channel 0 of 1.
    void setChannelCount(int count);
    const ChannelColours& colours() const { return painter_.channel(); }
    platform::Colour roleColour(ColourRole role) const { return painter_.colour(role, dark_); }
    bool setAxes(bool hasTimeAxis, bool showsAmplitudeAxis, bool redraw, bool renderFlag);

    // Draws the whole picture (pan in pixels, 0 when not panning); false
    // when nothing asked for it. Empty strips draw their default picture on
    // paint instead.
    bool render(int panDx, bool force, bool blit);
    // The picture again without reading the file.
    void redrawFromCache(bool blit);
    // With reRender, renders first; then copies the back surface to the window.
    void refresh(bool reRender);

    // The operations the coordinator applies to every strip. Each reports
    // whether it changed anything; a range or scale change re-renders (and
    // with blit copies to the window), a cursor or selection change redraws
    // from the cache.
    bool zoomTimeIn(bool blit);
    bool zoomTimeOut(bool blit);
    bool zoomTimeFull(bool blit);
    bool setTimeRange(int64_t start, int64_t end, bool blit);
    bool setViewRange(int64_t start, int64_t end, double bottom, double top, bool blit);
    bool setViewEnd(int64_t end, bool blit);
    bool setViewStart(int64_t start, bool blit);
    bool zoomAmplitudeIn(bool blit);
    bool zoomAmplitudeOut(bool blit);
    bool setAmplitudeRange(double bottom, double top, bool blit);
    bool setAmplitudeRangeFromBand(double bottom, double top, bool blit);
    bool setTimeScale(int32_t s);
    bool setAmplitudeScale(int32_t s);
    bool setCursor(int64_t frame, bool blit, bool collapse);
    bool setSelectionEnd(int64_t frame);
    bool setSelection(int64_t start, int64_t end);
    // Follows another strip's pan: dxPixels with the picture (positive moves
    // it right) and ampShift in amplitude.
    void pan(int dxPixels, double ampShift);
    // The amplitude-axis drag band from low to high, drawn from the cache.
    void showAmplitudeBand(double low, double high);
    // The recording grew by framesAdded frames and now ends at byte
    // newDataEnd (Live mode); copy puts it on the window when the host plays.
    bool liveUpdate(int64_t framesAdded, int64_t newDataEnd, bool copy);
    // The extent of the curve last drawn, one pixel of margin included.
    double curveTop() const { return renderer_.curve().curveTop; }
    double curveBottom() const { return renderer_.curve().curveBottom; }
    // The file's coarse peak level (owned by the coordinator, shared by the
    // file's strips); null when there is none.
    void setCoarsePeaks(const CoarsePeaks* coarse) { coarse_ = coarse; }
    const RenderReport& lastRender() const { return lastReport_; }
    const Curve& curve() const { return renderer_.curve(); }
    const AxisDragBand& dragBand() const { return band_; }

    // The coordinator's accessors.
    int64_t fileLastFrame() const;
    bool setLastFrame(int64_t frame);
    double channelMax() const { return viewMode() == kViewFile ? channelMax_ : 0; }
    double channelMin() const { return viewMode() == kViewFile ? channelMin_ : 0; }
    bool setChannelExtremes(double max, double min);
    void setHostPlaying(bool playing) { hostPlaying_ = playing; }

    // The host's play position: a line at frame (-1: none) over the work
    // area, drawn on the window's picture only. Moving it puts the back
    // surface's columns back where it was and draws the new ones, so it
    // never costs a render; every copy of the picture to the window draws
    // it again. True when the line moved, appeared or went.
    bool setPlayPosition(int64_t frame);
    int64_t playPosition() const { return playFrame_; }
    // The first of the line's columns, -1 while none is drawn.
    int playLineX() const { return playX_; }
    static constexpr int kPlayLineWidth = 2;
    static constexpr platform::Colour kPlayLineColour = 0x008000FF;  // rgb(255, 0, 128)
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
    // What the axes, labels and cursor are drawn from now.
    AxesState axesState() const;
    // Gives a button a new state word and redraws the buttons.
    void setButtonState(int button, int32_t state);
    WaveNav* next = nullptr;  // the coordinator's list, not owned

protected:
    bool onPaint(platform::Surface& screen) override;
    // Paints from the window's picture alone while it holds the back
    // surface (and the play line): a moved line repaints two columns.
    void paintEvent(QPaintEvent* e) override;

private:
    void makeSurfaces();
    // Both axes passes around the curve, on the back surface.
    void drawPicture(const AxesState& s);
    void drawEmptyPicture();
    void drawCurve();
    // After an operation: a new range (the read buffer no longer fits),
    // new amplitudes or scales, or only the cursor and selection.
    bool rangeChanged(bool changed, bool blit);
    bool scaleChanged(bool changed, bool blit);
    bool selectionChanged(bool changed, bool blit);
    void copyToScreen();
    // The play line's first column for the view as it is; -1 when out of it.
    int playColumn() const;
    // Draws the play line onto the window's picture (after a copy of the
    // back surface) and asks for its columns to be painted.
    void drawPlayLine();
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
    int64_t playFrame_ = -1;
    int playX_ = -1;
    bool screenCurrent_ = false;  // the window's picture holds the back surface
    int channelCount_ = 1;
    platform::Rect windowRect_;
    WorkArea work_;
    platform::Colour background_;
    WaveZoom nav_;
    WavInfo format_{};  // the strip's own copy of a WAV file's format block
    double channelMax_ = 0;
    double channelMin_ = 0;
    bool needsRead_ = false;
    bool panning_ = false;
    int panDy_ = 0;
    AxisDragBand band_;
    WaveRenderer renderer_;
    RenderReport lastReport_;
    const CoarsePeaks* coarse_ = nullptr;
    std::vector<FillSpan> spans_;
    StripButtons buttons_{};
    platform::Surface back_;
    platform::Surface selection_;
    StripPainter painter_;

    // --- Mouse, context menus, hover read-out and auto-scroll ---------------
    // (WaveNavInput.cpp.) Gestures never change other strips: they send the
    // numbered notifications to the parent window (the editor dialog), whose
    // coordinator applies them to every strip. Pointer parameters point at
    // doubles of the sender, valid during the synchronous send only.
public:
    // The context menu opened last; a command counts only for its own menu.
    enum MenuKind : int32_t {
        kMenuNone = 0,
        kMenuTimeAxis = 1,
        kMenuAmplitudeAxis = 2,
        kMenuWorkArea = 3,
    };
    int32_t menuKind() const { return menuKind_; }
    // A command of the menu opened last, sent on as its notification; false
    // for a command that menu does not have (left to the default handling).
    bool onMenuCommand(int command);
    // A menu command given by its key (the editor's keys): as the item of
    // that menu would send it, when the menu would offer it enabled (Zoom
    // Selection with a selection); false when it sent nothing. The host may
    // delete the plug-in, and the strip with it, during the send.
    bool keyCommand(MenuKind menu, int command);
    // The auto-scroll timer's id, 0 while none runs.
    unsigned scrollTimerId() const { return input_.scrollTimer; }
    // The hover read-out, null until first shown.
    ToolTipWnd* readOut() const { return tip_; }
    // The areas of the strip as it is now (collapsed or not).
    StripGeometry hitGeometry() const;

protected:
    void onLeftDown(const platform::MouseEvent& m) override;
    void onLeftUp(const platform::MouseEvent& m) override;
    void onLeftDoubleClick(const platform::MouseEvent& m) override;
    void onRightDown(const platform::MouseEvent& m) override;
    void onRightUp(const platform::MouseEvent& m) override;
    void onMouseMove(const platform::MouseEvent& m) override;
    void onWheel(const platform::MouseEvent& m) override;
    void onTimer(unsigned timerId) override;

private:
    // What a gesture in progress remembers between its events.
    struct InputState {
        int pressedButton = -1;
        bool buttonCaptured = false;
        bool panDrag = false;  // left press in the work area
        bool panMoved = false;
        platform::Point panPress, last;
        bool rightInWork = false;  // right press for a selection or the menu
        bool rightNotMoved = false;
        platform::Point rightPress;
        SelectionEdge edge = kNoEdge;  // selection-edge drag
        bool cursorClick = false;
        bool cursorDrag = false;
        platform::Point cursorPress;
        bool axisPressed = false;
        bool axisNotMoved = false;
        bool axisTime = false;
        bool axisAmplitude = false;
        platform::Point axisPress, bandStart, bandEnd;
        double bandLow = 0;
        double bandHigh = 0;
        unsigned scrollTimer = 0;
        platform::CursorKind cursor = platform::CursorKind::Arrow;
        // The work area's wheel: Ctrl zooms, Shift or a horizontal wheel pans.
        WheelNotches zoomWheel, panWheel;
    };
    static std::unique_ptr<platform::PopupMenu> loadMenu(int id);
    bool showsData() const { return viewMode() == kViewFile || viewMode() == kViewLive; }
    intptr_t notifyParent(unsigned id, intptr_t first, intptr_t second);
    // A typed message; a payload that travels as addresses must outlive the
    // call (a temporary in the call's expression does).
    intptr_t notifyParent(const msg::Packed& m) { return notifyParent(m.id, m.w, m.l); }
    void setShownCursor(platform::CursorKind kind);
    void hideReadOut();
    void redrawButtons(int button);
    void startScrollTimer();
    void stopScrollTimer(const char* traceFormat);
    // Ends the gestures whose button is no longer held (its release went
    // elsewhere, to a box or another window), as their release would.
    void endGesturesWithoutButton(unsigned keys);
    void panStep(const platform::MouseEvent& m);
    void hover(const platform::MouseEvent& m);
    void axisDragMove(const platform::MouseEvent& m);
    void axisRelease(const platform::MouseEvent& m);
    void workAreaWheel(const platform::MouseEvent& m);
    void openWorkAreaMenu(const platform::MouseEvent& m);
    void openAmplitudeMenu(const platform::MouseEvent& m);
    void openTimeMenu(const platform::MouseEvent& m);
    void trackMenu(platform::PopupMenu& menu, const platform::MouseEvent& m);

    InputState input_;
    int32_t menuKind_ = kMenuNone;
    std::unique_ptr<platform::PopupMenu> menuWave_ = loadMenu(res::kMenuWave);
    std::unique_ptr<platform::PopupMenu> menuWaveS_ = loadMenu(res::kMenuWaveS);
    std::unique_ptr<platform::PopupMenu> menuWaveV_ = loadMenu(res::kMenuWaveV);
    ToolTipWnd* tip_ = nullptr;  // a child of the strip, deleted with it
};

}  // namespace trw
