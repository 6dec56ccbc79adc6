// Everything of a waveform strip except its curve, as lists of shapes: the
// background and border, the grid, the zero line, the amplitude and time
// axes with their ticks and label texts, the translucent selection, the
// cursor with its markers, the sample markers of a close zoom and the
// strip's three buttons. The strip's window only paints what these
// functions return, in order; a test reads the same lists.
//
// Plain functions of their arguments and value records; any thread may call
// them (the strips call them on the editor's thread). Text sizes come from
// the caller's TextExtent, which must be callable on the calling thread.
//
// Conventions of the shapes, those of the window system the strip draws
// for: rectangles are (left, top, right, bottom) with right and bottom
// outside; a line covers its first point up to, not including, its last.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/ChannelColours.h"
#include "support/Geometry.h"
#include "wavenav/WaveView.h"

namespace trw {

// What a colour is used for; colourOf gives its value in the scheme.
enum class ColourRole : int32_t {
    kNone = 0,  // nothing drawn with this pen or brush
    kBackground,
    kText,
    kCurveFill,  // the strip's channel colour
    kCurvePen,   // the curve's outline, from the channel colour
    kGrid,
    kSelection,
    kAxis,
    kTimeAxis,
    kDotted,
    kCursor,
    kCursorDotted,
    kCursorMarker,
    kBorder,
    kDragBand,
    kInfLabel,      // the "-Inf." amplitude label
    kSampleMarker,  // the squares on samples when zoomed in
    kButtonFace,    // buttons 0 and 1: the system's button face
    kButtonHighlight,
    kButtonLight,
    kButtonShadow,
    kButtonDarkShadow,
    kButton2Face,  // button 2's own face and edges
    kButton2Light,
    kButton2Shadow,
    kGlyph,
    kChannelLight,  // the channel box's edges, as the spectrum's legend box
    kChannelDark,
    kChannelText,
};

// The colour word (red in the low byte) of a role on the dark or the light
// scheme.
constexpr uint32_t rgbWord(uint32_t r, uint32_t g, uint32_t b) {
    return r | (g << 8) | (b << 16);
}
// The channel's roles of a strip alone (channel 0 of 1).
uint32_t colourOf(ColourRole role, bool darkBackground);
// The roles of a strip showing a channel of these colours (those of the
// spectrum's curve and legend box for the channel on the same scheme): the
// curve is filled with the channel's colour and outlined with its light
// edge on the dark scheme, its dark edge on the light one; the channel box
// looks like the legend box. Other roles as colourOf.
uint32_t colourOf(ColourRole role, bool darkBackground, const ChannelColours& channel);

enum class FontKind : int32_t {
    kLabel,           // the 7-point label font
    kAmplitudeLabel,  // the 10-pixel font of the amplitude labels, drawn at 90°
};

struct TextSize {
    int width = 0;  // along the text, unrotated
    int height = 0;
};
// The extent of a text in a font, as the window measures it.
using TextExtent = std::function<TextSize(const std::string&, FontKind)>;

// The plain geometry the window layer uses too (no Qt in it).
using Point = platform::Point;
using Rect = platform::Rect;

enum class DrawKind : int32_t {
    kFill,       // rect filled with fill
    kFrame,      // rect's one-pixel outline in pen
    kRectangle,  // rect filled with fill and outlined with pen
    kLine,       // points[0] to points[1] in pen
    kPolyline,   // open, through points, in pen
    kPolygon,    // closed, filled with fill (unless kNone) and outlined with pen
    kText,       // text in pen; see textOrigin below
    kBlend,      // rect covered by fill at alpha of 255
};
enum class PenStyle : int32_t { kSolid, kDotted };

// One shape. A text's origin is the top left of its first character: for a
// horizontal text the top left of rect; for a text at angle 90 (running
// upward) points[0], the glyphs lying to the right of it and above it.
struct DrawItem {
    DrawKind kind = DrawKind::kLine;
    ColourRole pen = ColourRole::kNone;
    ColourRole fill = ColourRole::kNone;
    PenStyle style = PenStyle::kSolid;
    Rect rect;
    std::vector<Point> points;
    std::string text;
    FontKind font = FontKind::kLabel;
    int angle = 0;  // degrees, counter-clockwise
    int alpha = 255;
};

// The feedback band of a drag on an axis: y from start to end on the
// amplitude axis, x from start to end on the time axis.
struct AxisDragBand {
    enum Kind : int32_t { kNone = 0, kAmplitude = 1, kTime = 2 };
    Kind kind = kNone;
    int start = 0;
    int end = 0;
};

// State words of a button: pressed, and the glyph chosen.
enum ButtonStateBit : int32_t {
    kButtonPressed = 1,
    kButtonExpanded = 2,   // buttons 0, 1: the up triangle
    kButtonCollapsed = 4,  // buttons 0, 1: the down triangle
    kButtonMinimise = 8,   // button 2: the minimise bar
    kButtonMaximise = 16,  // button 2: the maximise box
};

struct StripButton {
    int action = 0;
    Rect rect;
    int32_t state = 0;
    bool visible = false;
};
using StripButtons = std::array<StripButton, 3>;

// The three buttons in their places for a client width: button 0
// (collapse) right of the work area, state by collapsed; button 1 below it,
// never visible; button 2 (the strip's window state) at the top left of
// strip 0 only, minimise.
StripButtons stripButtons(const WorkArea& work, int clientWidth, int stripIndex, bool collapsed);

// What the axes are drawn from: the strip's state and the two scales of
// the render.
struct AxesState {
    WorkArea work;
    int clientWidth = 0;
    int clientHeight = 0;
    FrameRange range;  // the exact visible range
    double ampTop = 0;
    double ampBottom = 0;
    double pxPerFrame = 0;
    double pxPerUnit = 0;
    int64_t position = 0;
    int64_t selectionEnd = 0;
    int32_t timeScale = kTimeSamples;
    int32_t amplitudeScale = kAmplitudeLinear;
    // The full scale of the record's type, for kAmplitudeDbType.
    LevelScale typeScale;
    bool floatType = false;
    int32_t sampleRate = 0;
    int stripIndex = 0;
    bool hasTimeAxis = false;
    bool showsAmplitudeAxis = true;
    bool collapsed = false;
    bool gridOn = true;
    bool darkBackground = true;
    AxisDragBand band;
    StripButtons buttons;
    // The number the strip's channel box shows at the top left of the work
    // area (the index of its spectrum curve and legend box); -1 for none.
    int channelNumber = -1;
};

// The state of a strip showing record's view, its two scales from the work
// area and the exact range, its buttons at rest; the strip then sets its
// scales, flags, drag band and button states.
AxesState axesStateOf(const ChannelRecord& record, const WorkArea& work, int clientWidth,
                      int clientHeight, int stripIndex, bool hasTimeAxis);
// The picture of an Empty strip: frames 0 .. 10, amplitudes ±32768, 44100
// Hz, cursor at 0, no selection.
AxesState emptyAxesState(const WorkArea& work, int clientWidth, int clientHeight, int stripIndex,
                         bool hasTimeAxis);

// The ten divisions of the axes, 0 .. 10.
constexpr int kDivisions = 10;
struct TimeDivision {
    int64_t frame = 0;
    int x = 0;
};
TimeDivision timeDivision(const AxesState& s, int i);
int amplitudeDivisionY(const WorkArea& work, int i);
double amplitudeDivisionValue(double top, double bottom, int i);

// The row of amplitude 0, truncated.
int zeroLineY(const AxesState& s);
// The row of the time axis's line: 23 above the client bottom, or the
// middle of the time-axis area of a collapsed strip.
int timeAxisY(const AxesState& s);
// The column of the amplitude axis's line.
inline int amplitudeAxisX(const WorkArea& work) {
    return work.x0 - 15;
}

// The label text of a frame on a time scale. Without a sample rate the
// clock and millisecond scales show the frame number.
std::string timeLabelText(int32_t timeScale, int64_t frame, int32_t sampleRate);
// An amplitude, linear or in dB, in the precision its magnitude allows;
// "NaN", "Inf." or "-Inf." for a value that is not finite.
std::string amplitudeNumberText(double v);
inline constexpr const char* kMinusInfinity = "-Inf.";
inline constexpr const char* kPlusInfinity = "Inf.";
inline constexpr const char* kNotANumber = "NaN";

struct TimeLabel {
    int division = 0;
    std::string text;
    Rect rect;  // the text is drawn left-aligned from its top left
};
// The labels of the time axis that stand at x >= x0 - 1.
std::vector<TimeLabel> timeLabels(const AxesState& s, const TextExtent& extent);

struct AmplitudeLabel {
    int division = 0;
    std::string text;
    Point origin;  // the start of the upward text
    bool minusInfinity = false;
    int y = 0;  // the row it labels (its tick's row for "-Inf.")
    TextSize size;
};
// The amplitude labels that are drawn, in drawing order. Each lies whole
// inside the strip (within its border, and on strip 0 clear of the window
// state button), more than 2 rows from the others on its side. The top and
// the bottom value are always drawn (the bottom one left of the axis when
// the right side has no room for both; pulled inside when they stick out);
// a "-Inf." comes next, then the inner values that fit. A "-Inf." on its
// division's own row is that division's label; at the zero crossing it is
// followed by its division's own value where that fits.
std::vector<AmplitudeLabel> amplitudeLabels(const AxesState& s, const TextExtent& extent);

// The channel box at the top left of the work area: the box and the
// number's text rectangle, centred in it.
struct ChannelBox {
    Rect box;
    Rect text;
};
constexpr int kChannelBoxSize = 13;
ChannelBox channelBox(const WorkArea& work, TextSize number);

// The selection's columns, clamped to the work area; empty (xs == xe) when
// nothing is to be blended.
struct SelectionColumns {
    int xs = 0;
    int xe = 0;
    bool drawn() const { return xs < xe; }
};
SelectionColumns selectionColumns(const AxesState& s);

// The cursor's column and shapes; visible false when it is out of view.
struct CursorShape {
    bool visible = false;
    int u = 0;
    Point lineFrom, lineTo;
    bool topMarker = false;
    bool bottomMarker = false;
    std::array<Point, 3> top{};     // pointing down
    std::array<Point, 3> bottom{};  // pointing up
};
CursorShape cursorShape(const AxesState& s);

// The two passes around the curve: background, border, drag band, grid,
// zero line and amplitude ticks under it; selection, time axis, amplitude
// labels, cursor and buttons over it. Pass 1 traces the selection's columns
// when it blends one.
std::vector<DrawItem> axesPass0(const AxesState& s);
std::vector<DrawItem> axesPass1(const AxesState& s, const TextExtent& extent);
// The visible buttons with their glyphs (the symbol font is replaced by
// shapes in the button's rectangle).
std::vector<DrawItem> buttonItems(const StripButtons& buttons);
// What a button press or release copies to the window: button 2, or the
// span of buttons 0 and 1.
Rect buttonsCopyRect(const StripButtons& buttons, bool button2Only);

// Half the size of the squares drawn on samples at this zoom: 0 (none) in
// peak mode or below 3 pixels a frame, 1 at 3 and 4, 2 at 5 and 6, 3 above.
int sampleMarkerHalfSize(double pxPerFrame, bool peakMode);
// The squares on those of the points that reach into the work area.
std::vector<DrawItem> sampleMarkers(const WorkArea& work, int halfSize, const Point* points,
                                    size_t count);
// Whether the line to the next frame beyond the right edge is drawn after
// markers of halfSize, the last column standing at lastX.
inline bool wantsNextSampleLine(const WorkArea& work, int halfSize, int lastX) {
    return halfSize > 0 && lastX + halfSize < work.x1;
}

}  // namespace trw
