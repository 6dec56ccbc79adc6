// The spectrum view: a child window of the editor below the strips that
// shows, for every displayed channel, the level of N samples from the
// cursor (or, in scan view, the mean spectrum of a selection) against
// frequency. The ranges live in a SpectrumRange, the spectra in a
// SpectrumModel that reads and transforms, the shapes come from the core's
// draw lists (spectrum/SpectrumAxes.h); the window paints the lists on two
// layers (curves over grid) and turns gestures into range operations or
// notifications to the editor. On request it shows instead the spectrogram
// of one channel over the strips' view range (spectrum/Spectrogram.h), its
// columns under the strips' columns, computed and painted on the same
// thread.
//
// Owner: WaveManager, which creates it with the first strip and destroys it
// after the strips. Threads: the editor's thread; a scan runs its worker
// behind a modal DlgScan and hands over its results only on OK.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Menu.h"
#include "platform/Surface.h"
#include "platform/Window.h"
#include "recording/ChannelRecord.h"
#include "spectrum/Spectrogram.h"
#include "spectrum/SpectrumAxes.h"
#include "spectrum/SpectrumModel.h"
#include "spectrum/SpectrumRange.h"

namespace trw {

class ToolTipWnd;

// Paints the view's draw items on a surface and measures their texts.
class SpectrumPainter {
public:
    static platform::Font fontOf(SpectrumFont font);
    static SpectrumTextSize measure(platform::Surface& surface, const std::string& text,
                                    SpectrumFont font);
    static void paint(platform::Surface& surface, const std::vector<SpectrumItem>& items);
};

class FFTNav : public platform::Window {
public:
    // The window's control id is this plus its id offset.
    static constexpr int kControlIdBase = 156123;
    // Where a live view may read: the absolute byte end of what the recorder
    // has flushed, asked before every read.
    using ReadLimit = std::function<int64_t()>;

    // A visible child of dialog at rect (dialog coordinates).
    FFTNav(QWidget* dialog, const platform::Rect& rect, int idOffset);
    ~FFTNav() override;

    // Takes copies of count channel records (their WAV format blocks stay
    // the caller's) and draws them; a held set is let go first.
    void attach(const ChannelRecord* records, int count, int windowType, double overlap,
                ReadLimit limit = {});
    void detach();
    // New place in the dialog; the layers are made again.
    void updateDim(const platform::Rect& rect, bool redraw, bool copy, bool rebuild);

    // The settings; each returns whether it changed anything, and then
    // draws with the screen copy. False without data.
    bool setScale(bool logScale);
    bool setWindowType(int windowType, bool copy);
    bool setFftSize(int n, bool copy);
    bool setOverlap(double overlap, bool copy);
    bool setPosition(int64_t frame, bool leaveScan);
    bool setScanView(bool on, bool copy);
    bool setBackground(bool black);
    // Where 0 dB lies: 16-bit full scale (the default) or the full scale of
    // each channel's type (8-bit centred first). Editor state, not kept in
    // the settings; a change leaves scan view. Refused when unchanged.
    bool setLevelReference(LevelReference reference);
    LevelReference levelReference() const { return model_.levelReference(); }
    void setHostPlaying(bool playing) { hostPlaying_ = playing; }

    bool logScale() const { return range_.logScale; }
    double minFrequency() const;
    double maxFrequency() const;
    // The curve colour of a channel; 0 without data or legend.
    uint32_t channelColour(int channel) const;

    // Computes and draws the spectra (pan offset in pixels, positive moves
    // the range up); returns whether the view moved.
    bool drawPass(int offset, bool force, bool copy);

    // Frequency and level operations: true when the range changed.
    bool frequencyZoomIn();
    bool frequencyZoomOut();
    bool frequencyZoomFull();
    bool setFrequencyRange(double low, double high);
    bool setMaxFrequency(double f, bool copy);
    bool setMinFrequency(double f, bool copy);
    bool levelZoomIn();
    bool levelZoomOut();
    bool levelZoomFull();
    bool setLevelRange(double low, double high);

    // The mean spectrum of start ... end behind the scan dialog; 1 when a
    // dialog ran, 0 when there was nothing to do, when the file could not
    // give the range (scanFailure says why, after its box), or when the host
    // deleted the plug-in while it ran (then nothing of the view may be
    // touched).
    int scan(int64_t start, int64_t end, bool force);
    // Why the last scan had no mean, in one line; empty when it had one.
    const std::string& scanFailure() const { return scanFailure_; }

    // The spectrogram of the strips' view range instead of the spectra: on
    // or off (true when that changed anything), for the channel the legend
    // picks (a legend click picks it while the spectrogram is shown). The
    // strips' view, cursor and selection come from followStrips.
    bool setSpectrogram(bool on);
    bool spectrogram() const { return spectrogram_; }
    int spectrogramChannel() const { return spectrogramChannel_; }
    bool setSpectrogramChannel(int channel);
    // The strips' record (range, cursor, selection) and their columns; the
    // spectrogram's column c is the strips' column x0 + c. Draws when the
    // spectrogram is shown and anything changed.
    void followStrips(const ChannelRecord& strip, int columns);
    const SpectrogramPicture& spectrogramPicture() const { return picture_; }
    const SpectrogramModel& spectrogramModel() const { return spectrogramModel_; }
    // The caption the spectrogram shows ("Spectrogram", and how it decimates).
    std::string spectrogramCaption() const;
    // The spectrogram's last hover read-out: time, frequency and level.
    const std::string& spectrogramReadOut() const { return readOutText_; }

    // A command of the menu opened last (the channel items of the main menu
    // first); false when that menu has no such command.
    bool onMenuCommand(int command);

    // State for the coordinator and tests.
    bool hasData() const { return hasData_; }
    bool scanView() const { return scanView_; }
    bool hasScanResults() const { return model_.hasScanResults(); }
    int64_t lastScanStart() const { return lastScanStart_; }
    int64_t lastScanEnd() const { return lastScanEnd_; }
    int windowType() const { return windowType_; }
    int channelCount() const { return int(range_.channels.size()); }
    const ChannelRecord& channel(int t) const { return range_.channels[size_t(t)]; }
    const SpectrumRange& range() const { return range_; }
    const std::vector<LegendEntry>& legend() const { return legend_; }
    const std::vector<std::vector<double>>& spectra() const { return model_.spectra(); }
    const std::vector<std::vector<double>>& scanResults() const { return model_.scanResults(); }
    const SpectrumScales& lastScales() const { return scales_; }
    const platform::Surface& compositeLayer() const { return composite_; }
    platform::Rect plotRect() const { return spectrumPlotRect(clientW_, clientH_); }
    platform::Rect legendArea() const { return legendRect_; }
    const RubberBand& band() const { return band_; }
    unsigned scrollTimerId() const { return scrollTimer_; }
    int openMenu() const { return openMenu_; }
    ToolTipWnd* readOut() const { return tip_; }

protected:
    bool onPaint(platform::Surface& screen) override;
    void onLeftDown(const platform::MouseEvent& m) override;
    void onLeftUp(const platform::MouseEvent& m) override;
    void onRightDown(const platform::MouseEvent& m) override;
    void onRightUp(const platform::MouseEvent& m) override;
    void onMouseMove(const platform::MouseEvent& m) override;
    void onWheel(const platform::MouseEvent& m) override;
    void onTimer(unsigned timerId) override;

private:
    void makeLayers();
    // The spectrogram's pass: compute (frames it has not kept) and paint.
    void drawSpectrogram(bool copy);
    void paintSpectrogram();
    SpectrogramSettings spectrogramSettings() const;
    SpectrogramTime spectrogramTime() const;
    std::vector<LegendEntry> shownLegend() const;
    bool hoverSpectrogram(const platform::MouseEvent& m);
    SpectrumTextExtent extent();
    SpectrumAxesState axesState(const ChannelRecord& r0, const SpectrumScales& scales) const;
    // Background pass, the curve layer over it, foreground pass, on the
    // composite layer, from the last pass's scales (a band moved or went).
    void redrawPicture(bool copy);
    void paintCurves();
    void copyComposite(const platform::Rect& r);
    // After an operation of the range: dirty, buffers dropped when asked,
    // and the draw pass with the screen copy.
    bool changed(bool changed, bool dropBuffers);
    void dropBuffers() { cachedPlotWidth_ = 0; }
    void leaveScanView();
    intptr_t notifyParent(unsigned id, intptr_t first = 0, intptr_t second = 0);
    void hideReadOut();
    void hover(const platform::MouseEvent& m);
    void startScrollTimer();
    void stopScrollTimer(const char* traceFormat);
    void openContextMenu(const platform::MouseEvent& m);
    static std::unique_ptr<platform::PopupMenu> loadMenu(int id);

    int idOffset_;
    platform::Rect windowRect_;
    int clientW_ = 0;
    int clientH_ = 0;
    bool blackBackground_ = true;
    bool hostPlaying_ = true;
    // The curves of the last pass, painted over the grid on every picture.
    std::vector<SpectrumItem> curveItems_;
    platform::Surface composite_;
    std::vector<LegendEntry> legend_;
    platform::Rect legendRect_;

    bool hasData_ = false;
    bool dirty_ = false;
    int64_t lastPosition_ = 0;
    int cachedPlotWidth_ = 0;
    int windowType_ = kWindowNone;
    double overlap_ = 0.5;
    SpectrumRange range_;
    std::vector<WavInfo> formats_;  // the channels' WAV format blocks
    ReadLimit readLimit_;
    SpectrumScales scales_;  // channel 0's scales of the last pass
    SpectrumModel model_;    // the spectra shown and the scan's means
    bool scanView_ = false;
    int64_t lastScanStart_ = -1;
    int64_t lastScanEnd_ = -1;
    std::string scanFailure_;

    // Gestures.
    bool leftDrag_ = false;
    bool panMoved_ = false;
    int anchorX_ = 0;
    int anchorY_ = 0;
    bool rightDown_ = false;
    RubberBand band_;
    unsigned scrollTimer_ = 0;
    int firstChannelCommand_ = -1;
    int openMenu_ = 0;  // 0 none, 1 X menu, 2 Y menu, 3 main menu
    double selLowFrequency_ = -1;
    double selHighFrequency_ = -1;
    std::unique_ptr<platform::PopupMenu> menuX_;
    std::unique_ptr<platform::PopupMenu> menuY_;
    std::unique_ptr<platform::PopupMenu> menuMain_;
    ToolTipWnd* tip_ = nullptr;  // a child of the view, deleted with it

    // The spectrogram.
    bool spectrogram_ = false;
    int spectrogramChannel_ = 0;
    ChannelRecord strip_{};  // the strips' view, cursor and selection
    int stripColumns_ = 0;
    bool haveStrip_ = false;
    SpectrogramModel spectrogramModel_;
    SpectrogramPicture picture_;
    std::string readOutText_;
    // The picture's colours as painted last (the background where a column
    // has no level), and what for: the columns a render took over from the
    // picture before are moved, not coloured again.
    struct SpectrogramColours {
        QImage image;
        QImage spare;
        uint64_t serial = 0;
        double minDb = 0;
        double maxDb = 0;
        QRgb background = 0;
    } colours_;
    // Each column's lowest and highest level above silence, of picture
    // surveySerial_, for the level survey.
    std::vector<float> columnLow_;
    std::vector<float> columnHigh_;
    std::vector<float> spareLow_;
    std::vector<float> spareHigh_;
    uint64_t surveySerial_ = 0;
    void surveySpectrogram();
    void updateSpectrogramColours(int columns, int rows, double minDb, double maxDb,
                                  QRgb background);
};

}  // namespace trw
