#include "platform/Surface.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>
#include <QRegion>
#include <algorithm>
#include <climits>
#include <cstring>

namespace platform {
namespace {

// The system's 0x00BBGGRR word to the picture's 0xffRRGGBB pixel and back.
inline uint32_t toArgb(Colour c) {
    return 0xff000000u | ((c & 0xffu) << 16) | (c & 0xff00u) | ((c >> 16) & 0xffu);
}
inline Colour fromArgb(uint32_t p) {
    return ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16);
}

// The widest fill written row by row without a copy.
constexpr int kNarrowFill = 4;
// The most texts a surface keeps measurements and pixels of.
constexpr size_t kTextsKept = 512;
// The longest advance (and tallest cell) of a text whose pixels are kept.
constexpr int kInkedTextLimit = 2048;
// The shortest line drawn a run of pixels at a time.
constexpr long long kRunLine = 32;

inline uint32_t* row(uchar* bits, qsizetype stride, int y) {
    return reinterpret_cast<uint32_t*>(bits + stride * y);
}
inline const uint32_t* row(const uchar* bits, qsizetype stride, int y) {
    return reinterpret_cast<const uint32_t*>(bits + stride * y);
}

// a * b / c rounded half away from zero, as the system's MulDiv.
int mulDiv(int a, int b, int c) {
    long long p = 1LL * a * b;
    long long h = c / 2;
    return int(p >= 0 ? (p + h) / c : (p - h) / c);
}

// Wide enough for products of two coordinate differences of any int points.
using Wide = __int128;

Wide floorDiv(Wide a, Wide b) {  // b > 0
    Wide q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
Wide ceilDiv(Wide a, Wide b) {
    return -floorDiv(-a, b);
}

bool dotOn(int index) {
    return index % 6 < 3;
}

QColor qcolour(Colour c) {
    return QColor::fromRgb(toArgb(c));
}

// Cuts a copy's source rectangle to the source picture, moving the
// destination with it; false when nothing is left.
bool cutSource(int& dx, int& dy, int& w, int& h, int& sx, int& sy, const QImage& src) {
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, src.width() - sx);
    h = std::min(h, src.height() - sy);
    return w > 0 && h > 0;
}

}  // namespace

Pen blackPen() {
    return Pen{PenStyle::Solid, 1, rgb(0, 0, 0)};
}
Pen whitePen() {
    return Pen{PenStyle::Solid, 1, rgb(255, 255, 255)};
}
Pen nullPen() {
    return Pen{PenStyle::Null, 1, rgb(0, 0, 0)};
}
Brush blackBrush() {
    return Brush{false, rgb(0, 0, 0)};
}
Brush whiteBrush() {
    return Brush{false, rgb(255, 255, 255)};
}
Brush hollowBrush() {
    return Brush{true, rgb(0, 0, 0)};
}

Font Font::points(std::string face, int points, bool rotated90) {
    return pixels(std::move(face), mulDiv(points, 96, 72), rotated90);
}

Font Font::pixels(std::string face, int pixelHeight, bool rotated90) {
    Font f;
    f.face = std::move(face);
    f.pixelHeight = pixelHeight;
    f.rotated90 = rotated90;
    return f;
}

Surface::Surface(int width, int height) {
    create(width, height);
}

void Surface::create(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // The same size keeps its storage: a relayout that moves a strip but
    // keeps its size allocates nothing. A copy held elsewhere is left as it
    // was, since the fill below detaches from it.
    if (image_.isNull() || image_.width() != width || image_.height() != height)
        image_ = QImage(width, height, QImage::Format_RGB32);
    width_ = image_.width();
    height_ = image_.height();
    if (!image_.isNull()) image_.fill(0xff000000u);
}

Colour Surface::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    return fromArgb(row(image_.constBits(), image_.bytesPerLine(), y)[x]);
}

// --- drawing state ----------------------------------------------------------

Pen Surface::selectPen(const Pen& pen) {
    Pen old = pen_;
    pen_ = pen;
    dotPhase_ = 0;
    return old;
}

Brush Surface::selectBrush(const Brush& brush) {
    Brush old = brush_;
    brush_ = brush;
    return old;
}

Font Surface::selectFont(const Font& font) {
    Font old = font_;
    if (!(font == font_)) qfont_.reset();
    font_ = font;
    return old;
}

const QFont& Surface::qfont() const {
    if (!qfont_) {
        QFont f(QString::fromStdString(font_.face));
        f.setPixelSize(std::max(font_.pixelHeight, 1));
        f.setBold(font_.bold);
        // Aliased glyphs keep every pixel in the text colour, so colour-keyed
        // copies of text stay exact.
        f.setStyleStrategy(QFont::NoAntialias);
        qfont_ = f;
    }
    return *qfont_;
}

// --- clipping ----------------------------------------------------------------

void Surface::selectClipRect(const Rect& r) {
    selectClipRegion({r});
}

void Surface::selectClipRegion(const std::vector<Rect>& rects) {
    // Kept as disjoint bands so a blend never touches a pixel twice.
    QRegion region;
    for (const Rect& r : rects)
        if (!r.isEmpty()) region += QRect(r.left, r.top, r.width(), r.height());
    clip_.clear();
    for (const QRect& q : region)
        clip_.push_back(Rect{q.x(), q.y(), q.x() + q.width(), q.y() + q.height()});
    clipped_ = true;
}

void Surface::clearClip() {
    clip_.clear();
    clipped_ = false;
}

int Surface::saveState() {
    saved_.push_back(State{pen_, brush_, font_, textColour_, backgroundColour_, transparentText_,
                           clip_, clipped_, position_});
    return int(saved_.size());
}

void Surface::restoreState(int token) {
    // As the system: a negative token counts back from the latest save.
    if (token < 0) token = int(saved_.size()) + 1 + token;
    if (token < 1 || token > int(saved_.size())) return;
    State& s = saved_[token - 1];
    pen_ = s.pen;
    brush_ = s.brush;
    selectFont(s.font);
    textColour_ = s.textColour;
    backgroundColour_ = s.backgroundColour;
    transparentText_ = s.transparentText;
    clip_ = std::move(s.clip);
    clipped_ = s.clipped;
    position_ = s.position;
    dotPhase_ = 0;
    saved_.resize(token - 1);
}

template <class F>
void Surface::forEachPiece(const Rect& area, F&& f) const {
    Rect a = area.intersected(bounds());
    if (a.isEmpty()) return;
    if (!clipped_) {
        f(a);
        return;
    }
    for (const Rect& c : clip_) {
        Rect piece = a.intersected(c);
        if (!piece.isEmpty()) f(piece);
    }
}

bool Surface::inClip(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return false;
    if (!clipped_) return true;
    for (const Rect& c : clip_)
        if (c.contains(x, y)) return true;
    return false;
}

bool Surface::beginPainter(QPainter& painter) {
    if (image_.isNull() || (clipped_ && clip_.empty())) return false;
    painter.begin(&image_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    if (clipped_) {
        QRegion region;
        for (const Rect& c : clip_) region += QRect(c.left, c.top, c.width(), c.height());
        painter.setClipRegion(region);
    }
    return true;
}

// --- fills and frames ----------------------------------------------------------

void Surface::fillSolid(const Rect& r, Colour c) {
    if (image_.isNull()) return;
    const uint32_t argb = toArgb(c);
    uchar* bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    // One row is filled and copied down: a copy is one checked range where
    // a sanitized build checks every pixel of a fill. A narrow piece (a
    // curve's column span) is written pixel by pixel: a call per row would
    // cost more than its few pixels.
    forEachPiece(r, [&](const Rect& p) {
        if (p.width() <= kNarrowFill) {
            for (int y = p.top; y < p.bottom; ++y)
                std::fill_n(row(bits, stride, y) + p.left, p.width(), argb);
            return;
        }
        const uint32_t* first = row(bits, stride, p.top) + p.left;
        std::fill_n(row(bits, stride, p.top) + p.left, p.width(), argb);
        for (int y = p.top + 1; y < p.bottom; ++y)
            std::memcpy(row(bits, stride, y) + p.left, first, size_t(p.width()) * sizeof argb);
    });
}

uint32_t Surface::argbOf(Colour c) {
    return toArgb(c);
}

bool Surface::columnTarget(Rect& box, uint32_t*& pixels, qsizetype& words) {
    if (clipped_ && clip_.size() != 1) return false;
    box = clipped_ ? clip_[0].intersected(bounds()) : bounds();
    pixels = reinterpret_cast<uint32_t*>(image_.bits());
    words = image_.bytesPerLine() / qsizetype(sizeof(uint32_t));
    return true;
}

void Surface::fillSpan(int y, int x0, int x1, uint32_t argb) {
    if (y < 0 || y >= height()) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width());
    if (x0 >= x1) return;
    uint32_t* line = row(image_.bits(), image_.bytesPerLine(), y);
    if (!clipped_) {
        std::fill(line + x0, line + x1, argb);
        return;
    }
    for (const Rect& c : clip_) {
        if (y < c.top || y >= c.bottom) continue;
        int a = std::max(x0, c.left), b = std::min(x1, c.right);
        if (a < b) std::fill(line + a, line + b, argb);
    }
}

void Surface::draw3dRect(const Rect& r, Colour topLeft, Colour bottomRight) {
    // The order matters at the corners: top-right and bottom-left take the
    // bottom-right colour.
    fillSolid(Rect{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    fillSolid(Rect{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    fillSolid(Rect{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
    fillSolid(Rect{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
}

void Surface::rectangle(const Rect& rect) {
    if (image_.isNull()) return;
    Rect r{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
           std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)};
    if (r.isEmpty()) return;
    if (pen_.style == PenStyle::Null) {
        // Without an outline the system fills one pixel less each way.
        if (!brush_.hollow)
            fillSolid(Rect{r.left, r.top, r.right - 1, r.bottom - 1}, brush_.colour);
        return;
    }
    if (!brush_.hollow)
        fillSolid(Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, brush_.colour);
    const Point corners[4] = {
        {r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    int phase = 0;
    stroke(corners, 4, true, phase);
}

// --- lines ---------------------------------------------------------------------

Surface::LineTarget Surface::lineTarget() {
    LineTarget t;
    t.argb = toArgb(pen_.colour);
    t.dotted = pen_.style == PenStyle::Dot;
    // Without a clip, or with one rectangle, the test is one box.
    t.oneBox = !clipped_ || clip_.size() == 1;
    t.box = !clipped_ ? bounds() : t.oneBox ? clip_[0].intersected(bounds()) : Rect{};
    t.bits = image_.bits();
    t.stride = image_.bytesPerLine();
    return t;
}

void Surface::line(const LineTarget& t, Point a, Point b, int& phase) {
    const long long dx = (long long)b.x - a.x, dy = (long long)b.y - a.y;
    const long long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const long long n = xMajor ? adx : ady;  // pixels drawn: the end is left out
    if (n == 0) return;
    const int startPhase = phase;
    phase = int((phase + n) % 6);

    const long long dMaj = n, dMin = xMajor ? ady : adx;
    const int sMaj = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int sMin = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const long long m0 = xMajor ? a.x : a.y, n0 = xMajor ? a.y : a.x;

    const Rect& box = t.box;
    // The common line (solid, one box) walks only the steps whose major
    // coordinate lies in the box; the others those on the picture.
    const bool fast = !t.dotted && t.oneBox;
    if (fast && box.isEmpty()) return;
    const long long lo = !fast ? 0 : xMajor ? box.left : box.top;
    const long long hi = !fast ? (xMajor ? width() : height()) : xMajor ? box.right : box.bottom;
    long long first = 0, last = n;  // [first, last)
    if (sMaj > 0) {
        first = std::max(first, lo - m0);
        last = std::min(last, hi - m0);
    } else {
        first = std::max(first, m0 - hi + 1);
        last = std::min(last, m0 - lo + 1);
    }
    if (first >= last) return;

    // Minor offset at step i: round(i * dMin / dMaj), halves away from a.
    const long long den = 2 * dMaj;
    long long minor = 0, rem = 0;
    if (first == 0) {
        // The usual case, a line starting in the box: dMaj < den, so no
        // division at all.
        rem = dMaj;
    } else {
        const Wide num = Wide(2) * first * dMin + dMaj;
        minor = (long long)(num / den);
        rem = (long long)(num % den);
    }

    const uint32_t argb = t.argb;
    if (fast) {
        // Drawn a run at a time: the pixels between two minor steps share
        // their minor coordinate, so one test serves the run. Runs after the
        // first are q or q + 1 steps long, as the remainder says. The pixel
        // is an offset into the picture, moved along with the coordinates.
        const long long words = t.stride / qsizetype(sizeof(uint32_t));
        const long long minLo = xMajor ? box.top : box.left;
        const long long minHi = xMajor ? box.bottom : box.right;
        const long long majStep = xMajor ? sMaj : sMaj * words;
        const long long minStep = xMajor ? sMin * words : sMin;
        const long long maj = m0 + sMaj * first;
        long long mn = n0 + sMin * minor;
        long long at = xMajor ? mn * words + maj : maj * words + mn;
        uint32_t* base = reinterpret_cast<uint32_t*>(t.bits);
        const auto run = [&](long long count) {
            if (mn >= minLo && mn < minHi) {
                for (long long j = 0; j < count; ++j, at += majStep) base[at] = argb;
            } else {
                at += majStep * count;
            }
        };
        if (dMin == 0) {
            run(last - first);
            return;
        }
        // Short or steep lines step a pixel at a time: the run lengths cost
        // divisions that only long runs pay back.
        const long long step = 2 * dMin;  // at most den: every run has a pixel
        if (last - first < kRunLine || 4 * step > den) {
            for (long long i = first; i < last; ++i) {
                if (mn >= minLo && mn < minHi) base[at] = argb;
                at += majStep;
                rem += step;
                if (rem >= den) {
                    rem -= den;
                    mn += sMin;
                    at += minStep;
                }
            }
            return;
        }
        const long long q = den / step, r0 = den % step;
        long long k = (den - rem + step - 1) / step;  // pixels before the first minor step
        for (long long i = first;;) {
            const long long count = std::min(k, last - i);
            run(count);
            i += count;
            if (i >= last) break;
            rem += k * step - den;
            mn += sMin;
            at += minStep;
            k = q + (rem < r0 ? 1 : 0);
        }
        return;
    }
    for (long long i = first; i < last; ++i) {
        const long long maj = m0 + sMaj * i, mn = n0 + sMin * minor;
        const long long x = xMajor ? maj : mn, y = xMajor ? mn : maj;
        const bool inside = t.oneBox
                                ? x >= box.left && x < box.right && y >= box.top && y < box.bottom
                                : x >= INT_MIN && x <= INT_MAX && y >= INT_MIN && y <= INT_MAX &&
                                      inClip(int(x), int(y));
        if ((!t.dotted || dotOn(int((startPhase + i) % 6))) && inside)
            row(t.bits, t.stride, int(y))[x] = argb;
        rem += 2 * dMin;
        while (rem >= den) {
            rem -= den;
            ++minor;
        }
    }
}

void Surface::stroke(const Point* points, int count, bool closed, int& phase) {
    if (pen_.style == PenStyle::Null || count < 2 || image_.isNull()) return;
    if (pen_.width <= 1) {
        // The pen, the clip and the picture's rows are looked up once.
        const LineTarget t = lineTarget();
        for (int i = 0; i + 1 < count; ++i) line(t, points[i], points[i + 1], phase);
        if (closed) line(t, points[count - 1], points[0], phase);
        return;
    }
    // Wide pens are solid, as the system's; round ends and joins.
    QPainter p;
    if (!beginPainter(p)) return;
    p.setPen(QPen(qcolour(pen_.colour), pen_.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPolygonF poly;
    poly.reserve(count);
    for (int i = 0; i < count; ++i) poly << QPointF(points[i].x + 0.5, points[i].y + 0.5);
    if (closed)
        p.drawPolygon(poly);
    else
        p.drawPolyline(poly);
}

void Surface::moveTo(int x, int y) {
    position_ = Point{x, y};
    dotPhase_ = 0;
}

void Surface::lineTo(int x, int y) {
    const Point pts[2] = {position_, Point{x, y}};
    stroke(pts, 2, false, dotPhase_);
    position_ = pts[1];
}

void Surface::polyline(const Point* points, int count) {
    int phase = 0;
    stroke(points, count, false, phase);
}

void Surface::polygon(const Point* points, int count) {
    if (image_.isNull() || count < 2) return;
    if (!brush_.hollow && count >= 3) {
        // Scanline fill, odd-even rule. Pixel centres sit on the integer
        // points, as for lines, so the fill meets the outline without gaps; a
        // centre on a left or top edge is inside, on a right or bottom one not.
        // Crossings are computed exactly in integers.
        struct Edge {
            long long xTop, yTop, dx, dy;  // dy > 0
        };
        std::vector<Edge> edges;
        edges.reserve(count);
        long long yMin = LLONG_MAX, yMax = LLONG_MIN;
        for (int i = 0; i < count; ++i) {
            Point a = points[i], b = points[(i + 1) % count];
            if (a.y == b.y) continue;
            if (a.y > b.y) std::swap(a, b);
            edges.push_back(Edge{a.x, a.y, (long long)b.x - a.x, (long long)b.y - a.y});
            yMin = std::min<long long>(yMin, a.y);
            yMax = std::max<long long>(yMax, b.y);
        }
        std::sort(edges.begin(), edges.end(),
                  [](const Edge& l, const Edge& r) { return l.yTop < r.yTop; });
        const uint32_t argb = toArgb(brush_.colour);
        const long long yFrom = std::max<long long>(yMin, 0);
        const long long yTo = std::min<long long>(yMax, height());
        std::vector<const Edge*> active;
        std::vector<long long> xs;
        size_t next = 0;
        for (long long y = yFrom; y < yTo; ++y) {
            while (next < edges.size() && edges[next].yTop <= y) active.push_back(&edges[next++]);
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [y](const Edge* e) { return e->yTop + e->dy <= y; }),
                         active.end());
            xs.clear();
            for (const Edge* e : active) {
                // First pixel at or right of the crossing.
                const Wide num = Wide(e->xTop) * e->dy + Wide(y - e->yTop) * e->dx;
                const Wide x = ceilDiv(num, e->dy);
                xs.push_back((long long)std::clamp<Wide>(x, INT_MIN, INT_MAX));
            }
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                fillSpan(int(y), int(xs[i]), int(xs[i + 1]), argb);
            }
        }
    }
    int phase = 0;
    stroke(points, count, true, phase);
}

// --- text ----------------------------------------------------------------------

std::string Surface::textKey(std::string_view text) const {
    // What qfont() is built from, whether a picture measures (its
    // resolution), and the text.
    std::string key = font_.face;
    key += '\0';
    key += std::to_string(font_.pixelHeight);
    key += font_.bold ? 'b' : 'n';
    key += image_.isNull() ? 'x' : 'p';
    key += '\0';
    key.append(text.data(), text.size());
    return key;
}

const Surface::TextMetrics& Surface::textMetrics(std::string_view text) const {
    std::string key = textKey(text);
    auto it = metrics_.find(key);
    if (it != metrics_.end()) return it->second;
    // A bound on what labels of changing numbers can add.
    if (metrics_.size() >= kTextsKept) metrics_.clear();
    const QFontMetrics fm =
        image_.isNull() ? QFontMetrics(qfont()) : QFontMetrics(qfont(), &image_);
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const TextMetrics m{s.isEmpty() ? 0 : fm.horizontalAdvance(s), fm.ascent(), fm.descent()};
    return metrics_.emplace(std::move(key), m).first->second;
}

const std::vector<Point>& Surface::textInk(std::string_view text, const TextMetrics& m) {
    std::string key = textKey(text);
    key += font_.rotated90 ? 'r' : 'h';
    auto it = inks_.find(key);
    if (it != inks_.end()) return it->second;
    if (inks_.size() >= kTextsKept) inks_.clear();
    // Drawn once as textOut would draw it at the picture's origin, with a
    // margin of a cell for overhanging glyphs; the pixels it sets are kept
    // as offsets from the text's reference point.
    const int cell = m.ascent + m.descent, pad = cell + 2;
    const int w = (font_.rotated90 ? cell : m.advance) + 2 * pad;
    const int h = (font_.rotated90 ? m.advance : cell) + 2 * pad;
    const Point origin{pad, font_.rotated90 ? m.advance + pad : pad};
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    mask.setDotsPerMeterX(image_.dotsPerMeterX());
    mask.setDotsPerMeterY(image_.dotsPerMeterY());
    mask.fill(0u);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(qfont());
        p.setPen(QColor(255, 255, 255));
        const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
        if (font_.rotated90) {
            p.translate(origin.x, origin.y);
            p.rotate(-90);
            p.drawText(QPoint(0, m.ascent), s);
        } else {
            p.drawText(QPoint(origin.x, origin.y + m.ascent), s);
        }
    }
    std::vector<Point> ink;
    for (int y = 0; y < h; ++y) {
        const uint32_t* line = row(mask.constBits(), mask.bytesPerLine(), y);
        for (int x = 0; x < w; ++x)
            if (line[x] >> 24) ink.push_back(Point{x - origin.x, y - origin.y});
    }
    return inks_.emplace(std::move(key), std::move(ink)).first->second;
}

Size Surface::textExtent(std::string_view text) const {
    const TextMetrics& m = textMetrics(text);
    return Size{m.advance, m.ascent + m.descent};
}

void Surface::textOut(int x, int y, std::string_view text) {
    if (image_.isNull()) return;
    const TextMetrics fm = textMetrics(text);
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const int advance = fm.advance;
    const int cell = fm.ascent + fm.descent;
    if (!transparentText_) {
        // Rotated, the cell stands on (x, y) and rises by the advance.
        const Rect box =
            font_.rotated90 ? Rect{x, y - advance, x + cell, y} : Rect{x, y, x + advance, y + cell};
        fillSolid(box, backgroundColour_);
    }
    if (s.isEmpty()) return;
    if (std::max(advance, cell) > kInkedTextLimit) {
        // A text too long to keep is drawn as it comes.
        QPainter p;
        if (!beginPainter(p)) return;
        p.setFont(qfont());
        p.setPen(qcolour(textColour_));
        if (font_.rotated90) {
            p.translate(x, y);
            p.rotate(-90);
            p.drawText(QPoint(0, fm.ascent), s);
        } else {
            p.drawText(QPoint(x, y + fm.ascent), s);
        }
        return;
    }
    // Aliased glyphs set whole pixels in the text colour and leave the rest:
    // the pixels a text sets are the same wherever it stands, so each text
    // is drawn once and its pixels set from then on.
    const uint32_t argb = toArgb(textColour_);
    uchar* bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    for (const Point& o : textInk(text, fm)) {
        const long long px = (long long)x + o.x, py = (long long)y + o.y;
        if (px < INT_MIN || px > INT_MAX || py < INT_MIN || py > INT_MAX) continue;
        if (inClip(int(px), int(py))) row(bits, stride, int(py))[px] = argb;
    }
}

// --- block copies ----------------------------------------------------------------

namespace {

// Runs f(dst, src, n) over every row piece of a copy that lies inside the
// destination's picture and clip. A copy within one picture goes through a
// snapshot of the source so overlapping areas copy as if at once.
template <class Pieces, class F>
void copyRows(QImage& dstImage, const Pieces& pieces, int dx, int dy, int w, int h,
              const QImage& srcImage, int sx, int sy, F&& f) {
    QImage snapshot;
    const QImage* src = &srcImage;
    if (&srcImage == &dstImage || srcImage.constBits() == dstImage.constBits()) {
        snapshot = srcImage.copy(sx, sy, w, h);
        src = &snapshot;
        sx = 0;
        sy = 0;
    }
    const uchar* sBits = src->constBits();
    const qsizetype sStride = src->bytesPerLine();
    uchar* dBits = dstImage.bits();
    const qsizetype dStride = dstImage.bytesPerLine();
    pieces(Rect{dx, dy, dx + w, dy + h}, [&](const Rect& p) {
        for (int y = p.top; y < p.bottom; ++y)
            f(row(dBits, dStride, y) + p.left, row(sBits, sStride, sy + y - dy) + sx + p.left - dx,
              p.width());
    });
}

}  // namespace

void Surface::blit(int dx, int dy, int w, int h, const Surface& src, int sx, int sy) {
    if (image_.isNull() || src.isNull() || !cutSource(dx, dy, w, h, sx, sy, src.image_)) return;
    copyRows(
        image_, [this](const Rect& r, auto&& f) { forEachPiece(r, f); }, dx, dy, w, h, src.image_,
        sx, sy,
        [](uint32_t* d, const uint32_t* s, int n) {
            std::memcpy(d, s, size_t(n) * sizeof(uint32_t));
        });
}

void Surface::transparentBlit(int dx, int dy, int w, int h, const Surface& src, int sx, int sy,
                              Colour key) {
    if (image_.isNull() || src.isNull() || !cutSource(dx, dy, w, h, sx, sy, src.image_)) return;
    const uint32_t keyRgb = toArgb(key) & 0xffffffu;
    copyRows(
        image_, [this](const Rect& r, auto&& f) { forEachPiece(r, f); }, dx, dy, w, h, src.image_,
        sx, sy,
        [keyRgb](uint32_t* d, const uint32_t* s, int n) {
            // A select rather than a branch: the compiler blends whole vectors.
            for (int i = 0; i < n; ++i) {
                const uint32_t v = s[i];
                d[i] = (v & 0xffffffu) != keyRgb ? (v | 0xff000000u) : d[i];
            }
        });
}

void Surface::alphaBlend(int dx, int dy, int w, int h, const Surface& src, int sx, int sy,
                         int alpha) {
    alpha = std::clamp(alpha, 0, 255);
    if (alpha == 0 || image_.isNull() || src.isNull() ||
        !cutSource(dx, dy, w, h, sx, sy, src.image_))
        return;
    const uint32_t a = uint32_t(alpha), b = 255u - a;
    copyRows(
        image_, [this](const Rect& r, auto&& f) { forEachPiece(r, f); }, dx, dy, w, h, src.image_,
        sx, sy,
        [a, b](uint32_t* d, const uint32_t* s, int n) {
            for (int i = 0; i < n; ++i) {
                const uint32_t sp = s[i], dp = d[i];
                const uint32_t r = (((sp >> 16) & 0xffu) * a + ((dp >> 16) & 0xffu) * b) / 255u;
                const uint32_t g = (((sp >> 8) & 0xffu) * a + ((dp >> 8) & 0xffu) * b) / 255u;
                const uint32_t bl = ((sp & 0xffu) * a + (dp & 0xffu) * b) / 255u;
                d[i] = 0xff000000u | (r << 16) | (g << 8) | bl;
            }
        });
}

}  // namespace platform
