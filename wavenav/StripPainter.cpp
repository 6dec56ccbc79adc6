/*
 * Draws a list of items in order, later ones over earlier ones, and measures text in the fonts it
 * draws with. Items carry colour roles that become colours only here, so the same list can be
 * painted dark or light. The surface's state is saved before the first item and restored after the
 * last, while the blend source is kept from one paint to the next.
 */
#include "wavenav/StripPainter.h"

#include <algorithm>

namespace trw {
namespace {

// A role of kNone gives the null pen, so a shape can be filled without an outline; brushOf does
// the same for an outline without a fill.
platform::Pen penOf(const DrawItem& item, bool dark, const ChannelColours& channel) {
    if (item.pen == ColourRole::kNone) return platform::nullPen();
    return platform::Pen{
        item.style == PenStyle::kDotted ? platform::PenStyle::Dot : platform::PenStyle::Solid, 1,
        colourOf(item.pen, dark, channel)};
}

platform::Brush brushOf(const DrawItem& item, bool dark, const ChannelColours& channel) {
    if (item.fill == ColourRole::kNone) return platform::hollowBrush();
    return platform::Brush{false, colourOf(item.fill, dark, channel)};
}

}  // namespace

platform::Font StripPainter::fontOf(FontKind kind) {
    return kind == FontKind::kAmplitudeLabel ? platform::Font::pixels("Arial", 10, true)
                                             : platform::Font::points("Arial", 7);
}

// Takes its font from fontOf, as paint does, so the measured size fits the drawn text. The old
// font is put back because the surface belongs to the caller.
TextSize StripPainter::measure(platform::Surface& surface, const std::string& text, FontKind kind) {
    const platform::Font old = surface.selectFont(fontOf(kind));
    const platform::Size s = surface.textExtent(text);
    surface.selectFont(old);
    return TextSize{s.cx, s.cy};
}

// The surface grows but never shrinks: at 100 by 20, a request for 60 by 40 makes it 100 by 40.
// The result holds only until the next call, which may resize or recolour it.
const platform::Surface& StripPainter::blendSource(int width, int height, platform::Colour colour) {
    if (blend_.width() < width || blend_.height() < height || blendColour_ != colour) {
        blend_.create(std::max(width, blend_.width()), std::max(height, blend_.height()));
        // Fills the full bounds, not just the requested part, since a later, larger request in the
        // same colour is served without filling again.
        blend_.fillSolid(blend_.bounds(), colour);
        blendColour_ = colour;
    }
    return blend_;
}

void StripPainter::paint(platform::Surface& s, const std::vector<DrawItem>& items, bool dark) {
    // Items select pens, brushes and fonts without putting the old ones back, so the restore at
    // the end has to be reached. The breaks below leave the switch, not the loop.
    const int saved = s.saveState();
    s.setTransparentText(true);
    for (const DrawItem& item : items) {
        const std::vector<Point>& p = item.points;
        switch (item.kind) {
            case DrawKind::kFill:
                s.fillSolid(item.rect, colour(item.fill, dark));
                break;
            case DrawKind::kFrame: {
                const platform::Colour c = colour(item.pen, dark);
                // The same colour for both pairs of sides gives a plain frame instead of a raised
                // one.
                s.draw3dRect(item.rect, c, c);
                break;
            }
            case DrawKind::kRectangle:
                s.selectPen(penOf(item, dark, channel_));
                s.selectBrush(brushOf(item, dark, channel_));
                s.rectangle(item.rect);
                break;
            case DrawKind::kLine:
                // A line needs two points and ignores further ones; with fewer it is skipped.
                if (p.size() < 2) break;
                s.selectPen(penOf(item, dark, channel_));
                s.moveTo(p[0].x, p[0].y);
                s.lineTo(p[1].x, p[1].y);
                break;
            case DrawKind::kPolyline:
                s.selectPen(penOf(item, dark, channel_));
                s.polyline(p.data(), int(p.size()));
                break;
            case DrawKind::kPolygon:
                s.selectPen(penOf(item, dark, channel_));
                s.selectBrush(brushOf(item, dark, channel_));
                s.polygon(p.data(), int(p.size()));
                break;
            case DrawKind::kText: {
                s.selectFont(fontOf(item.font));
                s.setTextColour(colour(item.pen, dark));
                // The angle only picks the anchor, the first point instead of the rectangle's
                // corner; the turning itself comes from the font.
                if (item.angle == 90 && !p.empty())
                    s.textOut(p[0].x, p[0].y, item.text);
                else
                    s.textOut(item.rect.left, item.rect.top, item.text);
                break;
            }
            case DrawKind::kBlend: {
                const int w = item.rect.width(), h = item.rect.height();
                // An empty or inverted rectangle is dropped before it can reach the blend source.
                if (w <= 0 || h <= 0) break;
                s.alphaBlend(item.rect.left, item.rect.top, w, h,
                             blendSource(w, h, colour(item.fill, dark)), 0, 0, item.alpha);
                break;
            }
        }
    }
    s.restoreState(saved);
}

}  // namespace trw
