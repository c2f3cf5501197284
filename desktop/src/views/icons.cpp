#include "views/icons.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace {

// Every icon is drawn on a 24-unit grid with a 2-unit round stroke.
void draw(QPainter& p, Icon icon) {
    switch (icon) {
        case Icon::desktop:
            p.drawRoundedRect(QRectF(3, 4, 18, 12), 2, 2);
            p.drawLine(QPointF(9, 20), QPointF(15, 20));
            p.drawLine(QPointF(12, 16), QPointF(12, 20));
            break;
        case Icon::laptop:
            p.drawRoundedRect(QRectF(5, 5, 14, 10), 1.5, 1.5);
            p.drawLine(QPointF(2.5, 18.5), QPointF(21.5, 18.5));
            break;
        case Icon::settings: {
            // A cog: eight square teeth around a ring, and the axle hole.
            QPolygonF cog;
            for (int i = 0; i < 8; ++i) {
                const double a = i * M_PI / 4;
                for (auto [da, r] : {std::pair{-0.36, 7.0}, std::pair{-0.2, 9.5}, std::pair{0.2, 9.5}, std::pair{0.36, 7.0}})
                    cog << QPointF(12 + r * std::cos(a + da), 12 + r * std::sin(a + da));
            }
            p.drawPolygon(cog);
            p.drawEllipse(QPointF(12, 12), 3, 3);
            break;
        }
        case Icon::person:
            p.drawEllipse(QPointF(12, 8), 4, 4);
            p.drawArc(QRectF(4.5, 14, 15, 12), 0, 180 * 16);
            break;
        case Icon::eye:
        case Icon::eyeOff: {
            QPainterPath eye;
            eye.moveTo(2, 12);
            eye.quadTo(12, 2, 22, 12);
            eye.quadTo(12, 22, 2, 12);
            p.drawPath(eye);
            p.drawEllipse(QPointF(12, 12), 3, 3);
            if (icon == Icon::eyeOff) p.drawLine(QPointF(4, 4), QPointF(20, 20));
            break;
        }
        case Icon::copy:
            p.drawRoundedRect(QRectF(9, 9, 12, 12), 2, 2);
            p.drawPolyline(QPolygonF{QPointF(5, 15), QPointF(3.5, 15), QPointF(3.5, 3.5), QPointF(15, 3.5), QPointF(15, 5)});
            break;
        case Icon::check:
            p.drawPolyline(QPolygonF{QPointF(4.5, 12.5), QPointF(9.5, 17.5), QPointF(19.5, 6.5)});
            break;
        case Icon::phone:
            p.drawRoundedRect(QRectF(6, 2.5, 12, 19), 2.5, 2.5);
            p.drawLine(QPointF(10.5, 18), QPointF(13.5, 18));
            break;
        case Icon::back:
            p.drawLine(QPointF(19, 12), QPointF(5, 12));
            p.drawPolyline(QPolygonF{QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)});
            break;
    }
}

}  // namespace

QPixmap iconPixmap(Icon icon, const QColor& colour, int size) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p, icon);
    return pixmap;
}

QIcon makeIcon(Icon icon, const QColor& colour, int size) { return QIcon(iconPixmap(icon, colour, size)); }
