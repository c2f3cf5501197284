#include "views/pairing_code.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <qrcodegen.hpp>

#include "theme.hpp"
#include "views/controls.hpp"
#include "views/icons.hpp"

PairingCodeWidget::PairingCodeWidget(QWidget* parent)
    : QWidget(parent), codeLabel_(new QLabel(this)), copy_(new PressableButton(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QFont font = theme::mono(24);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    codeLabel_->setFont(font);
    codeLabel_->setAlignment(Qt::AlignCenter);
    codeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(codeLabel_);
    column->addWidget(copy_, 0, Qt::AlignHCenter);
    copy_->setIconSize({16, 16});
    setCopied(false);

    connect(copy_, &QAbstractButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(code_);
        setCopied(true);
        // Each press reverts after its own two seconds.
        QTimer::singleShot(2000, this, [this] { setCopied(false); });
    });
}

void PairingCodeWidget::setCode(const QString& code) {
    code_ = code;
    codeLabel_->setText(code.toUpper());
}

void PairingCodeWidget::setCopied(bool copied) {
    const QColor colour = copied ? theme::kGreen : theme::kAccent;
    QColor tint = colour;
    tint.setAlphaF(0.10);
    QColor pressed = colour;
    pressed.setAlphaF(0.18);
    copy_->setLook({tint, pressed, Qt::transparent, colour, 9, theme::text(10, QFont::Medium)});
    copy_->setText(copied ? QStringLiteral("Copied!") : QStringLiteral("Copy Code"));
    copy_->setIcon(makeIcon(copied ? Icon::check : Icon::copy, colour, 16));
    copy_->setFixedSize(copy_->sizeHint().width() + 8, 36);
}

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }

void QrCodeView::setContent(const QString& content) {
    if (content == content_) return;
    content_ = content;
    const auto qr = qrcodegen::QrCode::encodeText(content.toUtf8().constData(), qrcodegen::QrCode::Ecc::LOW);
    modules_.assign(qr.getSize(), std::vector<bool>(qr.getSize()));
    for (int y = 0; y < qr.getSize(); ++y)
        for (int x = 0; x < qr.getSize(); ++x) modules_[y][x] = qr.getModule(x, y);
    update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::kBorder, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    if (modules_.empty()) return;
    const int count = int(modules_.size()) + 8;  // four modules of quiet border on each side
    const qreal unit = std::floor(qreal(qMin(width(), height())) / count);
    const qreal origin = (width() - unit * modules_.size()) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kText);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (size_t y = 0; y < modules_.size(); ++y)
        for (size_t x = 0; x < modules_.size(); ++x)
            if (modules_[y][x]) p.drawRect(QRectF(origin + x * unit, origin + y * unit, unit, unit));
}
