#pragma once
// The companion's line icons, drawn rather than shipped so they stay sharp at any scale.
#include <QColor>
#include <QIcon>
#include <QPixmap>

enum class Icon { desktop, laptop, settings, person, eye, eyeOff, copy, check, phone, back };

QPixmap iconPixmap(Icon icon, const QColor& colour, int size);
QIcon makeIcon(Icon icon, const QColor& colour, int size = 20);
