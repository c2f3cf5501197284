#pragma once
// The companion's one entrance animation: a widget fades in while `alongside` moves or grows it
// with the animation's linear progress (0 to 1; it applies its own easing). When the entrance
// ends, the opacity effect goes (it would only slow every later repaint) and `after`, if given,
// takes its place.
#include <QtGlobal>

#include <functional>

class QGraphicsEffect;
class QWidget;

void fadeIn(QWidget* widget, int milliseconds, std::function<void(qreal progress)> alongside = {},
            QGraphicsEffect* after = nullptr);

// The easing every entrance uses for its fade and its movement.
qreal easeOut(qreal progress);
