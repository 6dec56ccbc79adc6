// The frequency and level ranges of the spectrum view over its channel
// records, and every operation that moves them: frequency zoom, band and the
// dialog's two edge fields, level zoom and band, the pan of the draw pass on
// linear and logarithmic axes, snapping to whole bins and the two scales.
// Each operation applies its limits and refusals and reports whether it
// changed anything; the values go to every channel alike, channel 0's rate
// and FFT size rule the snapping.
//
// What the view does after a change: it marks itself dirty and runs its draw
// pass with the screen copy; after a frequency operation or setLevelRange it
// also drops its buffers (cached plot width 0). A refused setFrequencyRange
// or setLevelRange only redraws the picture, so that the band disappears.
//
// Owner: the spectrum view (FFTNav) holds one SpectrumRange with its copies
// of the channel records. Threads: the view's (the editor's) thread; a plain
// value without locks.
#pragma once

#include <cstddef>
#include <vector>

#include "recording/ChannelRecord.h"
#include "support/Geometry.h"

namespace trw {

// Half-width factors of one zoom step, in and out (frequency and level).
constexpr double kSpectrumZoomIn = 0.8;
constexpr double kSpectrumZoomOut = 1.25;
// The narrowest level range, in dB, and the level limits of a zoom out.
constexpr double kMinLevelSpan = 0.24;
constexpr double kMaxLevelLimit = 1000;
constexpr double kMinLevelLimit = -1000;

// The plot of a view of client size w by h: (35, 20, w - 12, h - 30).
platform::Rect spectrumPlotRect(int clientWidth, int clientHeight);

// The record the empty view is drawn for: linear, 44100 Hz, N = 64,
// 0 ... 22050 Hz, 6 ... -150 dB.
ChannelRecord standbyRecord();

// Pixels per hertz (linear) or per decade (logarithmic) across the plot,
// and pixels per dB down it.
struct SpectrumScales {
    double x = 0;
    double y = 0;
};
SpectrumScales spectrumScales(const ChannelRecord& r, const platform::Rect& plot, bool logScale);

class SpectrumRange {
public:
    std::vector<ChannelRecord> channels;
    bool logScale = false;
    // maxFrequency / minFrequency, kept while the scale is logarithmic so that
    // a pan keeps the width in decades.
    double logRatio = 0;
    // The level range met by the last draw pass, over all drawn channels.
    double minLevelSeen = 0;
    double maxLevelSeen = 0;

    bool hasChannels() const { return !channels.empty() && channels[0].fftSize > 0; }

    // The scale (false linear, true logarithmic); refused when unchanged.
    // Switching to logarithmic takes logRatio from the range shown.
    bool setLogScale(bool log);

    // Zoom around the middle of the frequency range; refused when the new
    // range would cover 16 bins or fewer.
    bool zoomFrequencyIn();
    bool zoomFrequencyOut();
    // 0 ... fs/2 (the draw pass lifts 0 to fs/N on a logarithmic axis).
    bool zoomFrequencyFull();
    // low ... high, both snapped; refused unless it covers more than 16 bins.
    bool setFrequencyRange(double low, double high);
    // The dialog's edge fields: the value goes to the nearest bin (no clamp);
    // refused below 0, when unchanged, when the range would cover 16 bins or
    // fewer, and above fs/2 (the top) or below fs/N on a logarithmic axis
    // (the bottom).
    bool setMaxFrequency(double f);
    bool setMinFrequency(double f);

    // Level zoom around the middle of the range; in is refused once the range
    // would be narrower than 0.24 dB, out stops at -1000 and 1000 dB.
    bool zoomLevelIn();
    bool zoomLevelOut();
    // The range met by the last draw pass; refused when it is a single level.
    bool zoomLevelFull();
    // low ... high; refused when narrower than 0.24 dB.
    bool setLevelRange(double low, double high);
    // A left drag of dy pixels: both level limits follow the pointer (channel
    // 0's range gives the scale).
    bool shiftLevels(const platform::Rect& plot, int dy);

    // The draw pass starts a new level survey; every bin it plots with a
    // non-zero magnitude goes to noteLevel (the first sets both ends).
    void startLevelSurvey() { levelSeen_ = false; }
    void noteLevel(double level);

    // Snaps channel t's range down to whole bins; 0 Hz on a logarithmic axis
    // becomes fs/N.
    void snapToBins(size_t t);
    // Moves channel t's range by offset pixels of the plot (positive: up in
    // frequency), with the clamps at 0 (fs/N on a logarithmic axis) and fs/2.
    // anchorX is the drag's anchor column, the fixed point of a logarithmic
    // pan. Returns whether the range changed; *clamped tells whether a clamp
    // set it.
    bool pan(size_t t, const platform::Rect& plot, double xScale, int offset, int anchorX,
             bool* clamped = nullptr);

    // Steps 2 to 4 of the draw pass for channel t: snap, scales, pan and snap
    // again. minChanged tells whether the pass moved its minFrequency. When a
    // clamp set channel 0's range on a logarithmic axis, logRatio is taken
    // from it after the last channel.
    struct ChannelPass {
        SpectrumScales scales;
        bool minChanged = false;
    };
    ChannelPass prepareChannel(size_t t, const platform::Rect& plot, int offset, int anchorX);

    // The frequency at column x and the level at row y of the plot, on
    // channel 0's range: the ends of the rubber bands.
    double frequencyAtX(const platform::Rect& plot, int x) const;
    double levelAtY(const platform::Rect& plot, int y) const;

private:
    void setFrequencies(double low, double high);
    void setLevels(double low, double high);
    void keepRatio();
    bool zoomFrequency(double factor);
    bool levelSeen_ = false;
    bool ratioAfterPass_ = false;
};

}  // namespace trw
