// Everything of the spectrum view that is not window plumbing, as lists of
// shapes and plain answers: the background pass (frame, grid, legend, rubber
// bands, "Scan view", 0 dB line, level axis), the foreground pass (frequency
// axis, ticks and labels, level labels), the legend boxes, the curve of one
// channel reduced to two points a pixel column with its markers, the hover
// read-out's hit test, the rubber bands of a right drag and the view's areas.
// The view only paints what these functions return, in order; a test reads
// the same lists.
//
// Plain functions of their arguments and value records; any thread may call
// them (the view calls them on the editor's thread). Text sizes come from
// the caller's SpectrumTextExtent, which must be callable on that thread.
//
// Shapes follow the window system: rectangles (left, top, right, bottom)
// with right and bottom outside; a line covers its first point up to, not
// including, its last. Colours are 24-bit words, red in the low byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recording/ChannelRecord.h"
#include "spectrum/SpectrumRange.h"
#include "support/ChannelColours.h"
#include "support/Geometry.h"

namespace trw {

enum class SpectrumFont : int32_t {
    kLabel,     // "Arial", 7 points
    kVertical,  // "Arial", 10 pixels, rotated 90 degrees: the level labels
    kLegend,    // "Palatino", 6 points
};

struct SpectrumTextSize {
    int width = 0;  // along the text, unrotated
    int height = 0;
};
using SpectrumTextExtent = std::function<SpectrumTextSize(const std::string&, SpectrumFont)>;

enum class SpectrumDraw : int32_t {
    kFill,      // rect filled with fill
    kEdge,      // rect's 3-D frame: top and left in pen, bottom and right in fill
    kLine,      // points[0] to points[1] in pen
    kPolyline,  // through points, in pen
    kText,      // text in pen (the text colour); placement below
};

enum class TextPlace : int32_t {
    kLeft,     // horizontal, left-aligned with its top left at rect's
    kCentred,  // horizontal, centred in rect both ways
    kUpward,   // rotated 90 degrees, rising from points[0]
};

struct SpectrumItem {
    SpectrumDraw kind = SpectrumDraw::kLine;
    uint32_t pen = 0;
    uint32_t fill = 0;
    platform::Rect rect;
    std::vector<platform::Point> points;
    std::string text;
    SpectrumFont font = SpectrumFont::kLabel;
    TextPlace place = TextPlace::kLeft;
};

// The fixed colours of the view.
constexpr uint32_t kSpectrumFrameColour = platform::rgb(120, 120, 120);
constexpr uint32_t kSpectrumAxisColour = platform::rgb(110, 110, 110);
constexpr uint32_t kSpectrumBandColour = platform::rgb(160, 180, 120);
constexpr uint32_t kScanCaptionColour = platform::rgb(250, 30, 30);
inline constexpr const char* kScanCaption = "Scan view";
uint32_t spectrumBackground(bool blackBackground);
uint32_t spectrumGridColour(bool blackBackground);
// The colour of the axis labels: white on black, black on white.
uint32_t spectrumTextColour(bool blackBackground);

// One channel's toggle box.
struct LegendEntry {
    int index = 0;
    ChannelColours colours{};
    bool hidden = false;
    platform::Rect box;
};
// Box i of n for a client width: 13 by 13, 16 apart, the last ending at
// w - 12; the strip of all of them (empty without channels).
platform::Rect legendBox(int i, int count, int clientWidth);
platform::Rect legendRect(int count, int clientWidth);
// One entry a channel, shown, coloured for the background.
std::vector<LegendEntry> buildLegend(int count, int clientWidth, bool blackBackground);
// After a resize or a change of background.
void layoutLegend(std::vector<LegendEntry>& legend, int clientWidth);
void recolourLegend(std::vector<LegendEntry>& legend, bool blackBackground);
// The entry whose box holds (x, y), or -1.
int legendHit(const std::vector<LegendEntry>& legend, int x, int y);
std::vector<SpectrumItem> legendItems(const std::vector<LegendEntry>& legend);

// Where a press lands.
enum class SpectrumArea : int32_t { kNone, kLegend, kPlot, kXStrip, kYStrip };
platform::Rect spectrumXStrip(int clientWidth, int clientHeight);
platform::Rect spectrumYStrip(int clientWidth, int clientHeight);
SpectrumArea spectrumAreaAt(int clientWidth, int clientHeight, const platform::Rect& legend, int x,
                            int y);

// The rubber band of a right drag on an axis strip.
struct RubberBand {
    bool xBand = false;  // on the X strip: a frequency band
    bool yBand = false;  // on the Y strip: a level band
    bool notMoved = true;
    platform::Point press;
    platform::Point start;
    platform::Point end;
    // A press at p in area (rightDown and rightNotMoved set).
    void begin(platform::Point p, SpectrumArea area);
    // One move with the right button down: false while the pointer is still
    // within the click's tolerance (3 pixels sideways, 3 up or down), else
    // the band follows the pointer inside the plot's columns or rows.
    bool moveTo(platform::Point p, const platform::Rect& plot);
    // What is shown: the band's columns on the X strip or rows on the Y
    // strip, empty when there is none.
    bool showsX() const { return xBand && !notMoved && start.x < end.x; }
    bool showsY() const { return yBand && !notMoved && start.y < end.y; }
    void clear() { *this = RubberBand{}; }
};

// What the passes are drawn from: channel 0's ranges, the two scales of the
// draw pass and the view's state.
struct SpectrumAxesState {
    int clientWidth = 0;
    int clientHeight = 0;
    platform::Rect plot;
    double minFrequency = 0;
    double maxFrequency = 0;
    double minDb = 0;
    double maxDb = 0;
    SpectrumScales scales;
    bool logScale = false;
    bool blackBackground = true;
    bool scanCaption = false;  // scan view with its results
    platform::Rect legendRect;
    std::vector<LegendEntry> legend;
    RubberBand band;
};
SpectrumAxesState spectrumAxesStateOf(const ChannelRecord& r0, int clientWidth, int clientHeight,
                                      bool logScale, const SpectrumScales& scales);

// Quarter rows k = 0 .. 4 and linear quarter columns g = 0 .. 4.
int quarterRow(const SpectrumAxesState& s, int k);
int quarterColumn(const SpectrumAxesState& s, int g);
// The column of frequency f on a logarithmic axis (f = D x q).
int logColumn(const SpectrumAxesState& s, int digit, int exponent);
// The first decade of the logarithmic labels: 10^-decimals, decimals the
// fewest for which minFrequency > 10^-decimals below 1 Hz, else 1 and 0.
struct DecadeStart {
    int exponent = 0;
    int decimals = 0;
};
DecadeStart decadeStart(const SpectrumAxesState& s);
// A frequency of the logarithmic axis, D x 10^e.
struct LogMark {
    int digit = 0;
    int exponent = 0;
    double frequency = 0;
    int x = 0;
};
// The in-range marks of decades from 10^firstExponent on, up to the first
// decade above maxFrequency.
std::vector<LogMark> logMarks(const SpectrumAxesState& s, int firstExponent);
// The row of 0 dB.
int zeroDbRow(const SpectrumAxesState& s);
inline int frequencyAxisRow(const SpectrumAxesState& s) {
    return s.clientHeight - 15;
}
inline int levelAxisColumn(const SpectrumAxesState& s) {
    return s.plot.left - 15;
}

// The texts of the labels. A level that is not a number reads "NaN", an
// infinite one "Inf." or "-Inf.".
std::string levelLabelText(double v);
std::string linearFrequencyText(double v);
std::string logFrequencyText(double v, int decimals);

std::vector<SpectrumItem> spectrumBackgroundPass(const SpectrumAxesState& s,
                                                 const SpectrumTextExtent& extent);
std::vector<SpectrumItem> spectrumForegroundPass(const SpectrumAxesState& s,
                                                 const SpectrumTextExtent& extent);

// The level in dB the curve, the level survey and the read-out show for a
// magnitude: an infinite magnitude (extreme samples overflow the transform)
// as the largest finite one, one that is not a number as 0, every other as
// levelDb gives it.
double shownLevel(double magnitude, int fftSize);

// One channel's curve: pairs of points (upper, lower) a pixel column.
struct ChannelCurve {
    std::vector<platform::Point> points;  // upper, lower, upper, lower ...
    int overflows = 0;                    // columns that found the buffer full
    size_t pairs() const { return points.size() / 2; }
};
// Bins trunc(L x minFrequency) .. trunc(L x maxFrequency) of spectrum
// (magnitudes, bins entries) in channel r's ranges; at most capacity points
// (2W + 4), further columns overwrite the last pair. Levels (shownLevel's)
// of non-zero bins go to range.noteLevel when range is given.
ChannelCurve plotChannel(const ChannelRecord& r, const double* spectrum, size_t bins,
                         const platform::Rect& plot, const SpectrumScales& scales, bool logScale,
                         size_t capacity, SpectrumRange* range);
// The polyline (two pairs or more) and the markers in the channel's light
// edge colour.
std::vector<SpectrumItem> curveItems(const ChannelCurve& curve, const ChannelRecord& r,
                                     const SpectrumScales& scales, bool logScale,
                                     const ChannelColours& colours);
// Marker half-size for a linear scale of p pixels a bin: 0 below 2, 1 below
// 4, 2 below 6, else 3.
int linearMarkerHalfSize(int pixelsPerBin);
// Marker half-size for d pixels to the next bin on a logarithmic scale: 0 up
// to 2, 1 at 3 and 4, 2 at 5 and 6, else 3.
int logMarkerHalfSize(int d);
// The logarithmic half-sizes of a run of gaps, never growing from the first
// non-zero one on.
std::vector<int> neverGrowing(const std::vector<int>& sizes);

// The bin under the pointer for the read-out.
struct HoverHit {
    int channel = 0;
    int64_t bin = 0;
    double frequency = 0;
    double level = 0;
};
// spectra[t] holds N/2 + 1 magnitudes of channel t (or is null); hidden
// channels are skipped. Uses channel 0's ranges and scales.
std::optional<HoverHit> hoverHit(const SpectrumRange& range, const platform::Rect& plot,
                                 const SpectrumScales& scales,
                                 const std::vector<const double*>& spectra,
                                 const std::vector<LegendEntry>& legend, int x, int y);
// "%g Hz   %g dB".
std::string readoutText(const HoverHit& hit);

}  // namespace trw
