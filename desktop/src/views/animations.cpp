#include "views/animations.hpp"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

qreal easeOut(qreal progress) { return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress); }

void fadeIn(QWidget* widget, int milliseconds, std::function<void(qreal)> alongside, QGraphicsEffect* after) {
    auto* opacity = new QGraphicsOpacityEffect(widget);
    opacity->setOpacity(0.0);
    widget->setGraphicsEffect(opacity);
    if (alongside) alongside(0.0);
    auto* animation = new QVariantAnimation(widget);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(milliseconds);
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget,
                     [opacity, alongside = std::move(alongside)](const QVariant& value) {
                         const qreal progress = value.toReal();
                         opacity->setOpacity(easeOut(progress));
                         if (alongside) alongside(progress);
                     });
    QObject::connect(animation, &QAbstractAnimation::finished, widget, [widget, after] { widget->setGraphicsEffect(after); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
