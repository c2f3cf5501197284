#include "theme.hpp"

#include <QApplication>
#include <QDirIterator>
#include <QFontDatabase>

namespace theme {
namespace {

QString textFamily = QStringLiteral("sans-serif");
QString monoFamily = QStringLiteral("monospace");

const char* kStyleSheet = R"(
QWidget { color: #111827; }
QLabel { background: transparent; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QFrame#card { background: #FFFFFF; border: 1px solid #E5E7EB; border-radius: 14px; }
QFrame#header { background: #FFFFFF; border: none; border-bottom: 1px solid #E5E7EB; }
QFrame#divider { background: #E5E7EB; border: none; max-height: 1px; min-height: 1px; }
QLineEdit { background: #F3F4F6; border: 1px solid transparent; border-radius: 10px; padding: 0 12px;
            font-size: 11pt; lineedit-password-character: 8226; selection-background-color: #635BFF; }
QLineEdit:focus { border: 1px solid #635BFF; background: #FFFFFF; }
QScrollBar:vertical { width: 6px; background: transparent; }
QScrollBar::handle:vertical { background: #D1D5DB; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
)";

}  // namespace

void apply() {
    QDirIterator fonts(QStringLiteral(":/fonts"), QDir::Files);
    while (fonts.hasNext()) QFontDatabase::addApplicationFont(fonts.next());
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Rubik"))) textFamily = QStringLiteral("Rubik");
    if (families.contains(QStringLiteral("JetBrains Mono"))) monoFamily = QStringLiteral("JetBrains Mono");
    QApplication::setFont(text(10));
    qApp->setStyleSheet(QString::fromLatin1(kStyleSheet));
}

QFont text(qreal pointSize, QFont::Weight weight) {
    QFont font(textFamily);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont mono(qreal pointSize, QFont::Weight weight) {
    QFont font(monoFamily);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace theme
