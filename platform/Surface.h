// A memory drawing surface with the primitives the views draw with.
//
// The surface is an RGB32 QImage. It keeps a drawing state like the system's
// device contexts: the selected pen, brush and font, the text colour, the
// background mode, the current position and a clip region. Colours are the
// system's 24-bit words (red in the low byte). Rectangles have exclusive
// right and bottom edges; lines drawn with lineTo and polyline leave out
// their last point. Every primitive, block copies included, honours the clip.
//
// Owner: whoever creates it. Threads: one thread at a time.
#pragma once

#include <QFont>
#include <QImage>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/Geometry.h"

class QPainter;

namespace platform {

enum class PenStyle { Solid, Dot, Null };

struct Pen {
    PenStyle style = PenStyle::Solid;
    int width = 1;
    Colour colour = 0;
    friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
    bool hollow = false;  // a null brush: shapes are not filled
    Colour colour = 0;
    friend bool operator==(const Brush&, const Brush&) = default;
};

// The stock objects of the system.
Pen blackPen();
Pen whitePen();
Pen nullPen();
Brush blackBrush();
Brush whiteBrush();
Brush hollowBrush();

struct Font {
    std::string face = "Arial";
    int pixelHeight = 13;  // character (em) height in pixels
    bool bold = false;
    bool rotated90 = false;  // text runs upward, from bottom to top
    // A font of a point size at the system's 96 pixels per inch.
    static Font points(std::string face, int points, bool rotated90 = false);
    static Font pixels(std::string face, int pixelHeight, bool rotated90 = false);
    friend bool operator==(const Font&, const Font&) = default;
};

class Surface {
public:
    Surface() = default;
    Surface(int width, int height);

    // Makes a new picture of this size (filled black), in the same storage
    // when the size is unchanged; the state is kept.
    void create(int width, int height);
    bool isNull() const { return image_.isNull(); }
    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return Rect{0, 0, width(), height()}; }
    const QImage& image() const { return image_; }
    QImage& image() { return image_; }  // draw into it; never replace it
    Colour pixel(int x, int y) const;   // 0 outside the picture

    // Drawing state.
    Pen selectPen(const Pen& pen);  // each returns the previous object
    Brush selectBrush(const Brush& brush);
    Font selectFont(const Font& font);
    const Pen& pen() const { return pen_; }
    const Brush& brush() const { return brush_; }
    const Font& font() const { return font_; }
    void setTextColour(Colour c) { textColour_ = c; }
    Colour textColour() const { return textColour_; }
    void setBackgroundColour(Colour c) { backgroundColour_ = c; }
    void setTransparentText(bool transparent) { transparentText_ = transparent; }

    // Clipping: the clip is a set of rectangles; none selected = whole surface.
    void selectClipRect(const Rect& r);
    void selectClipRegion(const std::vector<Rect>& rects);
    void clearClip();
    // Saves the drawing state (pen, brush, font, colours, clip, position);
    // restoreState(token) returns to it, dropping later saves.
    int saveState();
    void restoreState(int token);

    // Primitives.
    void fillSolid(const Rect& r, Colour c);
    // One-pixel-wide fills: for each span s, the rows s.top to s.bottom (both
    // included) of column s.x; the same pixels as a fillSolid per span.
    template <class Span>
    void fillColumns(const std::vector<Span>& spans, Colour c);
    // 1-pixel frame: top and left in topLeft, bottom and right in bottomRight.
    void draw3dRect(const Rect& r, Colour topLeft, Colour bottomRight);
    // Outline with the pen, interior with the brush.
    void rectangle(const Rect& r);
    void polygon(const Point* points, int count);
    void polyline(const Point* points, int count);
    void moveTo(int x, int y);
    void lineTo(int x, int y);
    Point currentPosition() const { return position_; }

    // Text with its top-left corner at (x, y) in the text's own direction.
    void textOut(int x, int y, std::string_view text);
    // Width along the text's direction and height across it.
    Size textExtent(std::string_view text) const;

    // Copies w x h pixels of src at (sx, sy) to (dx, dy).
    void blit(int dx, int dy, int w, int h, const Surface& src, int sx, int sy);
    // As blit, but pixels of src equal to key are left out.
    void transparentBlit(int dx, int dy, int w, int h, const Surface& src, int sx, int sy,
                         Colour key);
    // dst = (src * alpha + dst * (255 - alpha)) / 255 per channel.
    void alphaBlend(int dx, int dy, int w, int h, const Surface& src, int sx, int sy, int alpha);

private:
    struct State {
        Pen pen;
        Brush brush;
        Font font;
        Colour textColour;
        Colour backgroundColour;
        bool transparentText;
        std::vector<Rect> clip;
        bool clipped;
        Point position;
    };

    // Calls f(piece) for each part of area inside the picture and the clip.
    template <class F>
    void forEachPiece(const Rect& area, F&& f) const;
    bool inClip(int x, int y) const;
    // For column fills: the box every pixel lies in (the picture cut to a
    // one-rectangle clip), the first pixel and the words a row; false when
    // the clip has more rectangles.
    bool columnTarget(Rect& box, uint32_t*& pixels, qsizetype& words);
    static uint32_t argbOf(Colour c);
    void fillSpan(int y, int x0, int x1, uint32_t argb);
    // What every segment of one stroke draws with: the pen's pixel and
    // pattern, the clip's one box (when it is one), the picture's rows.
    struct LineTarget {
        uint32_t argb = 0;
        bool dotted = false;
        bool oneBox = true;
        Rect box;
        uchar* bits = nullptr;
        qsizetype stride = 0;
    };
    LineTarget lineTarget();
    // A 1-pixel line from a up to but not including b; phase is the
    // position in the dot pattern, carried on to the next segment.
    void line(const LineTarget& t, Point a, Point b, int& phase);
    // Strokes a polyline (closed: back to the first point) with the pen.
    void stroke(const Point* points, int count, bool closed, int& phase);
    bool beginPainter(QPainter& painter);
    const QFont& qfont() const;
    // A text's advance and its font's ascent and descent, in the selected
    // font; kept per font and text, since views measure and draw the same
    // labels on every picture.
    struct TextMetrics {
        int advance = 0;
        int ascent = 0;
        int descent = 0;
    };
    const TextMetrics& textMetrics(std::string_view text) const;
    std::string textKey(std::string_view text) const;
    // The pixels textOut sets for a text in the selected font, as offsets
    // from its reference point.
    const std::vector<Point>& textInk(std::string_view text, const TextMetrics& m);

    QImage image_;
    int width_ = 0;  // the picture's size, kept here for the per-pixel paths
    int height_ = 0;
    Pen pen_ = blackPen();
    Brush brush_ = whiteBrush();
    Font font_;
    Colour textColour_ = 0;
    Colour backgroundColour_ = rgb(255, 255, 255);
    bool transparentText_ = false;
    std::vector<Rect> clip_;
    bool clipped_ = false;
    Point position_;
    int dotPhase_ = 0;  // dot pattern position along a run of lineTo calls
    std::vector<State> saved_;
    mutable std::optional<QFont> qfont_;  // built from font_ when first used
    mutable std::unordered_map<std::string, TextMetrics> metrics_;  // by font and text
    std::unordered_map<std::string, std::vector<Point>> inks_;      // by font, direction, text
};

template <class Span>
void Surface::fillColumns(const std::vector<Span>& spans, Colour c) {
    if (image_.isNull()) return;
    Rect box;
    uint32_t* pixels = nullptr;
    qsizetype words = 0;
    if (!columnTarget(box, pixels, words)) {
        for (const Span& s : spans) fillSolid(Rect{s.x, s.top, s.x + 1, s.bottom + 1}, c);
        return;
    }
    const uint32_t argb = argbOf(c);
    for (const Span& s : spans) {
        if (s.x < box.left || s.x >= box.right) continue;
        const int top = std::max(s.top, box.top);
        const int bottom = s.bottom < box.bottom ? s.bottom + 1 : box.bottom;
        if (top >= bottom) continue;
        uint32_t* p = pixels + qsizetype(top) * words + s.x;
        for (int y = top; y < bottom; ++y, p += words) *p = argb;
    }
}

}  // namespace platform
