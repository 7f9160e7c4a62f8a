/*
 * Draws each tool bar picture with a painting function on a 32-unit canvas and turns it into a
 * QIcon. drawn_icon runs the same function once per size in kSizes, each time on a transparent
 * pixmap with a scale that maps the canvas onto it, and adds every pixmap to one icon. paint_sheet
 * draws a paper sheet that both the open-record and the printer pictures reuse. Within a picture,
 * later shapes cover earlier ones, so the order of the drawing calls decides what shows in front.
 */
#include "windows/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <functional>

namespace quillon::icons {

namespace {

// Every picture is drawn on a 32 × 32 canvas and scaled to the pixmap size.
constexpr int kCanvas = 32;
// Each size gets its own pixmap. At 24, for instance, the scale is 24/32 = 0.75, so the canvas
// point (8, 4) lands on pixel (6, 3).
constexpr int kSizes[] = {16, 24, 32, 48, 64};

using Painting = std::function<void(QPainter&)>;

QIcon drawn_icon(const Painting& paint) {
    QIcon icon;
    for (const int size : kSizes) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined, so it is cleared first and only the painted
        // shapes end up opaque.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(static_cast<qreal>(size) / kCanvas, static_cast<qreal>(size) / kCanvas);
        paint(painter);
        // Painting is finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The width is in canvas units and scales with the pixmap: the default 1.5 becomes 0.75 px at 16
// and 3 px at 64.
QPen outline(const QColor& colour, qreal width = 1.5) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A sheet of paper with a folded corner and a few text lines.
void paint_sheet(QPainter& p, const QRectF& r) {
    // The fold takes 30% of the sheet's width, for example 4.2 units for the printer's 14-wide
    // sheet.
    const qreal fold = r.width() * 0.3;
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    p.setPen(outline(QColor(90, 90, 90), 1.2));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setPen(outline(QColor(120, 140, 170), 1.2));
    // Text lines start 2 units below the fold and are 3.5 apart, stopping 2 short of the bottom.
    // For the sheet at (9, 4, 15, 17): the fold is 4.5, lines fall at 10.5, 14 and 17.5, and 21 is
    // past the limit of 19.
    for (qreal y = r.top() + fold + 2; y < r.bottom() - 2; y += 3.5) {
        p.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 2.5, y));
    }
}

}  // namespace

QIcon start_icon() {
    return drawn_icon([](QPainter& p) {
        const QPolygonF triangle{{QPointF(8, 4), QPointF(28, 16), QPointF(8, 28)}};
        p.setPen(outline(QColor(20, 110, 40)));
        p.setBrush(QColor(40, 180, 70));
        p.drawPolygon(triangle);
    });
}

QIcon stop_icon() {
    return drawn_icon([](QPainter& p) {
        p.setPen(outline(QColor(140, 20, 20)));
        p.setBrush(QColor(215, 40, 40));
        p.drawRoundedRect(QRectF(6, 6, 20, 20), 2, 2);
    });
}

QIcon open_record_icon() {
    return drawn_icon([](QPainter& p) {
        // Back of the folder, the record sheet standing in it, then the open front.
        QPainterPath back;
        back.moveTo(3, 27);
        back.lineTo(3, 7);
        back.lineTo(11, 7);
        back.lineTo(13, 10);
        back.lineTo(25, 10);
        back.lineTo(25, 27);
        back.closeSubpath();
        p.setPen(outline(QColor(150, 110, 20)));
        p.setBrush(QColor(230, 180, 60));
        p.drawPath(back);

        // The sheet goes after the folder's back and before its front, so the front covers the
        // sheet's lower part.
        paint_sheet(p, QRectF(9, 4, 15, 17));

        const QPolygonF front{{QPointF(3, 27), QPointF(8, 15), QPointF(30, 15), QPointF(25, 27)}};
        p.setPen(outline(QColor(150, 110, 20)));
        p.setBrush(QColor(250, 210, 90));
        p.drawPolygon(front);
    });
}

QIcon record_draw_icon() {
    return drawn_icon([](QPainter& p) {
        p.setPen(outline(QColor(90, 90, 90), 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 4, 26, 24));
        p.setPen(QPen(QColor(200, 200, 200), 0.8));
        for (const qreal y : {10.0, 16.0, 22.0}) {
            p.drawLine(QPointF(4, y), QPointF(28, y));
        }
        const QPolygonF trace{
            {QPointF(5, 22), QPointF(10, 14), QPointF(15, 18), QPointF(20, 8), QPointF(27, 12)}};
        p.setPen(outline(QColor(24, 116, 205), 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(trace);
    });
}

QIcon data_table_icon() {
    return drawn_icon([](QPainter& p) {
        const QRectF table(3, 5, 26, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(table);
        p.setBrush(QColor(60, 120, 190));
        p.drawRect(QRectF(table.left(), table.top(), table.width(), 5.5));
        p.setPen(QPen(QColor(90, 90, 90), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(table);
        // Row lines start under the 5.5-high heading. For the table at (3, 5, 26, 22) they fall at
        // 10.5, 16 and 21.5, and 27 is not below the bottom of 27.
        for (qreal y = table.top() + 5.5; y < table.bottom(); y += 5.5) {
            p.drawLine(QPointF(table.left(), y), QPointF(table.right(), y));
        }
        for (const qreal x : {11.5, 20.5}) {
            p.drawLine(QPointF(x, table.top()), QPointF(x, table.bottom()));
        }
    });
}

QIcon data_save_icon() {
    return drawn_icon([](QPainter& p) {
        const QColor body(70, 110, 160);
        const QColor top(120, 165, 215);
        p.setPen(outline(QColor(40, 60, 100), 1.2));
        p.setBrush(body);
        QPainterPath cylinder;
        cylinder.moveTo(6, 8);
        cylinder.lineTo(6, 25);
        // QPainterPath::arcTo takes degrees: starting at 180 and sweeping 180 traces the lower
        // half of the ellipse, the cylinder's rounded base.
        cylinder.arcTo(QRectF(6, 21, 20, 8), 180, 180);
        cylinder.lineTo(26, 8);
        cylinder.closeSubpath();
        p.drawPath(cylinder);
        p.setBrush(Qt::NoBrush);
        // QPainter::drawArc takes sixteenths of a degree, hence the factor 16; these two lower
        // half-arcs mark the bands.
        p.drawArc(QRectF(6, 12, 20, 8), 180 * 16, 180 * 16);
        p.drawArc(QRectF(6, 17, 20, 8), 180 * 16, 180 * 16);
        p.setBrush(top);
        // The top ellipse is drawn last so it covers the body's flat upper edge.
        p.drawEllipse(QRectF(6, 4, 20, 8));
    });
}

QIcon printer_icon() {
    return drawn_icon([](QPainter& p) {
        // The sheet comes first, so the printer body covers its lower part and only the top shows.
        paint_sheet(p, QRectF(9, 2, 14, 13));
        p.setPen(outline(QColor(60, 60, 60), 1.2));
        p.setBrush(QColor(170, 175, 185));
        p.drawRoundedRect(QRectF(3, 12, 26, 11), 2.5, 2.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 20, 16, 9));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 190, 80));
        p.drawEllipse(QRectF(24, 15, 2.5, 2.5));
    });
}

}  // namespace quillon::icons
