// The plug-in's icon, drawn at any size rather than stored as a bitmap.
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "resources/Resources.h"

namespace res {

namespace {

// A dark rounded square, a green waveform trace across it and a red
// record dot in the top right corner. Drawn in a 32-unit box, scaled.
QImage drawMainIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    p.setPen(QPen(QColor(90, 90, 100), 1.0));
    p.setBrush(QColor(28, 30, 36));
    p.drawRoundedRect(QRectF(0.5, 0.5, 31.0, 31.0), 6.0, 6.0);

    // A decaying burst: its envelope keeps the trace inside the square.
    QPainterPath trace;
    constexpr double kPi = 3.14159265358979323846;
    for (int i = 0; i <= 48; ++i) {
        const double x = 3.0 + 26.0 * i / 48.0;
        const double t = i / 48.0;
        const double y = 19.0 - 9.0 * std::sin(t * kPi) * std::sin(t * 7.0 * kPi);
        if (i == 0)
            trace.moveTo(x, y);
        else
            trace.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 220, 90), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(trace);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 40, 40));
    p.drawEllipse(QPointF(25.0, 7.0), 3.2, 3.2);
    p.end();
    return image;
}

}  // namespace

QImage iconImage(int id, int size) {
    if (id != kIconMain || size <= 0) return {};
    return drawMainIcon(size);
}

}  // namespace res
