#pragma once
// Building blocks the screens share: backgrounds, cards, dividers, text.
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>

void paintBackground(QWidget& page, const QColor& colour);
QFrame* makeCard(QWidget* parent);
QFrame* makeDivider(QWidget* parent);
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
