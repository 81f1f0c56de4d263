/*
 * Draws the application's icons in code: each named glyph is painted with QPainter primitives on a
 * 32 by 32 canvas, so no image files are read. icon() wraps the name in an engine whose pixmap
 * method makes a transparent image of the requested size, scales the canvas to it and lets draw
 * paint the glyph. For the disabled mode it then fades the glyph to translucent grey. Small
 * helpers paint shared parts such as the shaded disc behind the media glyphs, arrows, a speaker, a
 * handset and a person. A name that draw does not know gives a fully transparent icon.
 */
#include "dialogs/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace icons {

namespace {

const QColor Green(0x2e, 0x9d, 0x3a);
const QColor Blue(0x2a, 0x6f, 0xc9);
const QColor DarkBlue(0x1c, 0x3f, 0x7a);
const QColor Red(0xd0, 0x34, 0x2c);
const QColor Orange(0xf0, 0x8a, 0x24);
const QColor Gold(0xe0, 0xa8, 0x1e);
const QColor Grey(0x70, 0x78, 0x84);
const QColor White(Qt::white);

// The gradient centre at (12, 10) lies above and left of the disc centre (16, 16), so the lighter
// highlight sits upper left; the disc fills the canvas with a 2-unit margin.
void disc(QPainter& p, const QColor& c) {
    QRadialGradient g(QPointF(12, 10), 20);
    g.setColorAt(0, c.lighter(135));
    g.setColorAt(1, c);
    p.setPen(QPen(c.darker(140), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(2, 2, 28, 28));
}

// box and polygon switch the pen off and leave it off, so a later stroke in the same glyph must
// set a pen again, as the draw branches do.
void polygon(QPainter& p, std::initializer_list<QPointF> points, const QColor& fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

void box(QPainter& p, const QRectF& r, const QColor& fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRect(r);
}

void speaker(QPainter& p, const QColor& c) {
    polygon(p, {{3, 12}, {9, 12}, {16, 5}, {16, 27}, {9, 20}, {3, 20}}, c);
}

void window(QPainter& p) {
    p.setPen(QPen(DarkBlue, 1.5));
    p.setBrush(White);
    p.drawRect(QRectF(3, 5, 26, 22));
    box(p, QRectF(3, 5, 26, 5), Blue);
}

// The shaft stops at 60% of the way so its round cap stays inside the head, a triangle reaching 11
// units back at ±0.6 radians. Example: from (14, 16) to (30, 16) the angle is 0, the shaft ends at
// x 23.6 and the head corners are about (20.9, 9.8) and (20.9, 22.2).
void arrow(QPainter& p, const QPointF& from, const QPointF& to, const QColor& c) {
    const QLineF line(from, to);
    p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap));
    const QLineF shaft(from, line.pointAt(0.6));
    p.drawLine(shaft);
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const auto at = [&](double angle, double len) {
        return QPointF(to.x() - len * std::cos(a + angle), to.y() - len * std::sin(a + angle));
    };
    polygon(p, {to, at(0.6, 11), at(-0.6, 11)}, c);
}

// A head circle of radius 4.5 × scale at (x, y) over a closed cubic hump whose base lies 14 ×
// scale below it; scale sizes the figure around that point.
void person(QPainter& p, double x, double y, double scale, const QColor& c) {
    p.setPen(QPen(c.darker(150), 1));
    p.setBrush(c);
    p.drawEllipse(QPointF(x, y), 4.5 * scale, 4.5 * scale);
    QPainterPath body;
    body.moveTo(x - 8 * scale, y + 14 * scale);
    body.cubicTo(x - 8 * scale, y + 5 * scale, x + 8 * scale, y + 5 * scale, x + 8 * scale, y + 14 * scale);
    body.closeSubpath();
    p.drawPath(body);
}

void handset(QPainter& p, const QColor& c) {
    QPainterPath h;
    h.moveTo(7, 5);
    h.lineTo(12, 5);
    h.lineTo(13, 11);
    h.lineTo(10, 13);
    h.cubicTo(11, 17, 15, 21, 19, 22);
    h.lineTo(21, 19);
    h.lineTo(27, 20);
    h.lineTo(27, 25);
    h.cubicTo(15, 27, 5, 17, 7, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(h);
}

// Names match exactly, case included. Within a branch later shapes cover earlier ones, so the
// background is drawn first.
void draw(QPainter& p, const QString& n) {
    p.setRenderHint(QPainter::Antialiasing);
    if (n == QLatin1String("app")) {
        QLinearGradient g(0, 0, 0, 32);
        g.setColorAt(0, Blue.lighter(120));
        g.setColorAt(1, DarkBlue);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        handset(p, White);
        p.setBrush(Red);
        p.setPen(QPen(White, 1.5));
        p.drawEllipse(QPointF(23, 9), 5, 5);
    } else if (n == QLatin1String("login")) {
        p.setPen(QPen(Gold.darker(130), 1));
        p.setBrush(Gold);
        p.drawEllipse(QRectF(3, 9, 13, 13));
        p.setBrush(White);
        p.drawEllipse(QRectF(6.5, 13, 5, 5));
        box(p, QRectF(15, 13.5, 14, 4), Gold);
        box(p, QRectF(23, 17, 3, 5), Gold);
        box(p, QRectF(27, 17, 2.5, 4), Gold);
    } else if (n == QLatin1String("logout")) {
        p.setPen(QPen(QColor(0x7a, 0x4a, 0x20), 1));
        p.setBrush(QColor(0xb0, 0x74, 0x3c));
        p.drawRect(QRectF(4, 3, 14, 26));
        p.setBrush(Gold);
        p.drawEllipse(QPointF(15, 16), 1.5, 1.5);
        arrow(p, QPointF(14, 16), QPointF(30, 16), Green);
    } else if (n == QLatin1String("exit")) {
        disc(p, Red);
        p.setPen(QPen(White, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock:
        // starting at 125° and spanning 290° ends at 55°, leaving a gap centred at the top, where
        // the vertical stroke goes.
        p.drawArc(QRectF(9, 9, 14, 14), 125 * 16, 290 * 16);
        p.drawLine(QPointF(16, 7), QPointF(16, 15));
    } else if (n == QLatin1String("lines")) {
        handset(p, DarkBlue);
        p.setPen(QPen(Green, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Both quarter arcs share the centre (22, 8) with radii 8 and 4, covering the upper-right
        // quadrant beside the handset.
        p.drawArc(QRectF(14, 0, 16, 16), 0, 90 * 16);
        p.drawArc(QRectF(18, 4, 8, 8), 0, 90 * 16);
    } else if (n == QLatin1String("play")) {
        disc(p, Green);
        polygon(p, {{12, 9}, {24, 16}, {12, 23}}, White);
    } else if (n == QLatin1String("pause")) {
        disc(p, Blue);
        box(p, QRectF(10.5, 9, 4, 14), White);
        box(p, QRectF(17.5, 9, 4, 14), White);
    } else if (n == QLatin1String("stop")) {
        disc(p, Red);
        box(p, QRectF(10, 10, 12, 12), White);
    } else if (n == QLatin1String("forward")) {
        disc(p, Blue);
        polygon(p, {{8, 10}, {16, 16}, {8, 22}}, White);
        polygon(p, {{16, 10}, {24, 16}, {16, 22}}, White);
    } else if (n == QLatin1String("back")) {
        disc(p, Blue);
        polygon(p, {{24, 10}, {16, 16}, {24, 22}}, White);
        polygon(p, {{16, 10}, {8, 16}, {16, 22}}, White);
    } else if (n == QLatin1String("start")) {
        disc(p, Blue);
        box(p, QRectF(8, 10, 2.5, 12), White);
        polygon(p, {{18, 10}, {11, 16}, {18, 22}}, White);
        polygon(p, {{25, 10}, {18, 16}, {25, 22}}, White);
    } else if (n == QLatin1String("end")) {
        disc(p, Blue);
        polygon(p, {{7, 10}, {14, 16}, {7, 22}}, White);
        polygon(p, {{14, 10}, {21, 16}, {14, 22}}, White);
        box(p, QRectF(21.5, 10, 2.5, 12), White);
    } else if (n == QLatin1String("volup") || n == QLatin1String("voldown")) {
        speaker(p, DarkBlue);
        const QColor c = n == QLatin1String("volup") ? Green : Red;
        box(p, QRectF(18, 14.5, 12, 3), c);
        if (n == QLatin1String("volup"))
            box(p, QRectF(22.5, 10, 3, 12), c);
    } else if (n == QLatin1String("save")) {
        p.setPen(QPen(DarkBlue, 1));
        p.setBrush(Blue);
        p.drawRoundedRect(QRectF(3, 3, 26, 26), 3, 3);
        box(p, QRectF(8, 4, 16, 9), White);
        box(p, QRectF(19, 5.5, 3, 6), DarkBlue);
        box(p, QRectF(7, 17, 18, 12), QColor(0xe8, 0xee, 0xf6));
    } else if (n == QLatin1String("export")) {
        p.setPen(QPen(Orange.darker(140), 1));
        p.setBrush(Orange);
        p.drawRect(QRectF(3, 13, 18, 16));
        arrow(p, QPointF(12, 20), QPointF(29, 4), Green);
    } else if (n == QLatin1String("filter")) {
        p.setPen(QPen(Orange.darker(150), 1));
        p.setBrush(Orange);
        p.drawPolygon(QPolygonF({QPointF(3, 5), QPointF(29, 5), QPointF(19, 17), QPointF(19, 28),
                                 QPointF(13, 25), QPointF(13, 17)}));
    } else if (n == QLatin1String("monitor")) {
        p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.5));
        p.setBrush(QColor(0x9c, 0xd0, 0xf5));
        p.drawRoundedRect(QRectF(2, 4, 28, 19), 2, 2);
        box(p, QRectF(13, 23, 6, 3), Grey);
        box(p, QRectF(8, 26, 16, 3), Grey);
        p.setPen(QPen(Green, 2));
        p.drawPolyline(QPolygonF({QPointF(5, 15), QPointF(10, 15), QPointF(13, 8), QPointF(17, 20),
                                  QPointF(20, 12), QPointF(27, 12)}));
    } else if (n == QLatin1String("users")) {
        // The smaller figure is drawn first so the larger one in front overlaps it.
        person(p, 20, 7, 0.9, Green);
        person(p, 12, 11, 1.1, Blue);
    } else if (n == QLatin1String("options")) {
        // Eight teeth, one every π/4, each a 5 by 6 rectangle from radius 8 to 14, rotated about
        // the origin and then moved to the canvas centre (16, 16), so they overlap the body circle
        // of radius 10.
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            const double a = i * std::numbers::pi / 4;
            QPainterPath tooth;
            tooth.addRect(QRectF(-2.5, -14, 5, 6));
            gear.addPath(QTransform().translate(16, 16).rotateRadians(a).map(tooth));
        }
        gear.addEllipse(QPointF(16, 16), 10, 10);
        p.setPen(QPen(Grey.darker(140), 1));
        p.setBrush(Grey);
        // simplified() merges the overlapping teeth and body into one outline, so the pen draws
        // only the outer edge and not the seams inside.
        p.drawPath(gear.simplified());
        p.setBrush(White);
        p.drawEllipse(QPointF(16, 16), 4, 4);
    } else if (n == QLatin1String("language")) {
        disc(p, Blue);
        p.setPen(QPen(White, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(10, 3, 12, 26));
        p.drawLine(QPointF(16, 2), QPointF(16, 30));
        p.drawLine(QPointF(3, 12), QPointF(29, 12));
        p.drawLine(QPointF(3, 20), QPointF(29, 20));
    } else if (n == QLatin1String("events")) {
        p.setPen(QPen(Gold.darker(150), 1));
        p.setBrush(QColor(0xff, 0xf3, 0xb0));
        p.drawRect(QRectF(5, 3, 22, 26));
        p.setPen(QPen(Grey, 2));
        // Four ruled lines, at y 9, 14, 19 and 24.
        for (int y = 9; y <= 24; y += 5)
            p.drawLine(QPointF(9, y), QPointF(23, y));
    } else if (n == QLatin1String("about")) {
        disc(p, Blue);
        p.setPen(Qt::NoPen);
        p.setBrush(White);
        p.drawEllipse(QPointF(16, 9.5), 2.2, 2.2);
        box(p, QRectF(14, 14, 4, 11), White);
    } else if (n == QLatin1String("show")) {
        window(p);
        arrow(p, QPointF(16, 26), QPointF(16, 12), Green);
    } else if (n == QLatin1String("hide")) {
        window(p);
        box(p, QRectF(9, 21, 14, 3.5), DarkBlue);
    } else if (n == QLatin1String("recording")) {
        p.setPen(QPen(Blue, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Seven vertical bars, 4 units apart from x 4 to 28, each centred on y 16; the third, with
        // height 22, runs from y 5 to 27.
        const int heights[] = {6, 14, 22, 12, 18, 8, 4};
        for (int i = 0; i < 7; ++i)
            p.drawLine(QPointF(4 + i * 4, 16 - heights[i] / 2.0), QPointF(4 + i * 4, 16 + heights[i] / 2.0));
    } else if (n == QLatin1String("playing")) {
        speaker(p, Green);
        p.setPen(QPen(Green, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Spans of 120° starting at -60° give arcs opening to the right of the speaker, a small
        // and a large one.
        p.drawArc(QRectF(12, 10, 8, 12), -60 * 16, 120 * 16);
        p.drawArc(QRectF(12, 5, 16, 22), -60 * 16, 120 * 16);
    }
}

class GlyphEngine : public QIconEngine {
public:
    explicit GlyphEngine(QString name) : m_name(std::move(name)) {}

    // Draws the pixmap made for the target rectangle's size, so every mode and size goes through
    // the same painting path.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // The image starts fully transparent, so anything draw leaves unpainted stays see-through.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            // Width and height are scaled separately, so a size that is not square stretches the
            // glyph.
            p.scale(size.width() / 32.0, size.height() / 32.0);
            draw(p, m_name);
        }
        // Premultiplied pixels are re-weighted: alpha becomes 2/5 of its value and the grey is
        // scaled to match. Example: an opaque pixel with grey 200 gets alpha 255 × 2 / 5 = 102 and
        // grey 200 × 102 / 255 = 80.
        if (mode == QIcon::Disabled) {
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const int a = qAlpha(line[x]) * 2 / 5;
                    // qMax keeps the divisor at least 1 for fully transparent pixels, whose new
                    // alpha and grey are 0 anyway.
                    const int g = qGray(line[x]) * a / qMax(1, qAlpha(line[x]));
                    line[x] = qRgba(g, g, g, a);
                }
            }
        }
        return QPixmap::fromImage(image);
    }

    // Any requested size is reported as available, since every size is drawn fresh.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new GlyphEngine(m_name); }
    QString key() const override { return QStringLiteral("linvaro-glyph"); }

private:
    QString m_name;
};

} // namespace

// The QIcon takes ownership of the engine it is handed; each call makes a new engine for the name.
QIcon icon(const QString& name) {
    return QIcon(new GlyphEngine(name));
}

} // namespace icons
