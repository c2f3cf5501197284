#pragma once
// The companion's light theme: one accent colour, Rubik for text, JetBrains Mono for the code.
#include <QColor>
#include <QFont>
#include <QString>

namespace theme {

inline const QColor kAccent{0x63, 0x5B, 0xFF};
inline const QColor kRed{0xEF, 0x44, 0x44};
inline const QColor kGreen{0x3E, 0xCF, 0x8E};
inline const QColor kGrey{0x6B, 0x72, 0x80};
inline const QColor kText{0x11, 0x18, 0x27};
inline const QColor kBorder{0xE5, 0xE7, 0xEB};
inline const QColor kPage{0xF6, 0xF7, 0xFB};
inline const QColor kDark{0x0F, 0x10, 0x1A};

// Registers the bundled typefaces and sets Rubik (or a system sans-serif) as the application font.
void apply();
QFont text(qreal pointSize, QFont::Weight weight = QFont::Normal);
QFont mono(qreal pointSize, QFont::Weight weight = QFont::Bold);

}  // namespace theme
