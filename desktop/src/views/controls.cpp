#include "views/controls.hpp"

#include <QPainter>
#include <QPainterPath>

#include "theme.hpp"
#include "views/icons.hpp"

Spinner::Spinner(const QColor& colour, int size, QWidget* parent) : QWidget(parent), colour_(colour) {
    setFixedSize(size, size);
    tick_.setInterval(16);
    connect(&tick_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) { tick_.start(); }
void Spinner::hideEvent(QHideEvent*) { tick_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width() / 9.0;
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = colour_;
    track.setAlphaF(0.18);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    p.setPen(QPen(colour_, w, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -angle_ * 16, 100 * 16);
}

PressableButton::PressableButton(QWidget* parent) : QAbstractButton(parent), spinner_(new Spinner(Qt::white, 20, this)) {
    setCursor(Qt::PointingHandCursor);
    spinner_->hide();
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void PressableButton::setLook(const Look& look) {
    look_ = look;
    updateGeometry();
    update();
}

void PressableButton::setBusy(bool busy) {
    busy_ = busy;
    spinner_->setVisible(busy);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    update();
}

bool PressableButton::hitButton(const QPoint& pos) const { return !busy_ && QAbstractButton::hitButton(pos); }

QSize PressableButton::sizeHint() const {
    const QFontMetrics metrics(look_.font);
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + (text().isEmpty() ? 0 : 8);
    return {metrics.horizontalAdvance(text()) + iconWidth + 36, qMax(metrics.height(), iconSize().height()) + 18};
}

void PressableButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {  // a little smaller while the pointer is down
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(0.96, 0.96);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(look_.border.alpha() ? QPen(look_.border, 1) : Qt::NoPen);
    p.setBrush(isDown() && look_.pressedBackground.alpha() ? look_.pressedBackground : look_.background);
    p.drawRoundedRect(box, look_.radius, look_.radius);
    if (busy_) {
        spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
        return;
    }
    p.setFont(look_.font);
    p.setPen(look_.foreground);
    const QFontMetrics metrics(look_.font);
    const int iconWidth = icon().isNull() ? 0 : iconSize().width();
    const int gap = iconWidth && !text().isEmpty() ? 8 : 0;
    const int room = width() - 24 - iconWidth - gap;
    const QString label = metrics.elidedText(text(), Qt::ElideRight, qMax(0, room));
    const int contentWidth = iconWidth + gap + metrics.horizontalAdvance(label);
    int x = (width() - contentWidth) / 2;
    if (iconWidth) {
        icon().paint(&p, QRect(x, (height() - iconSize().height()) / 2, iconWidth, iconSize().height()));
        x += iconWidth + gap;
    }
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    knob_.setDuration(150);
    knob_.setStartValue(0.0);
    knob_.setEndValue(1.0);
    connect(&knob_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        knob_.setDirection(on ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        if (isVisible()) knob_.start();
        else knob_.setCurrentTime(on ? knob_.duration() : 0);
        update();
    });
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = knob_.state() == QAbstractAnimation::Running ? knob_.currentValue().toReal() : (isChecked() ? 1.0 : 0.0);
    const QColor off(0xD1, 0xD5, 0xDB);
    const QColor track = QColor::fromRgbF(off.redF() + (theme::kAccent.redF() - off.redF()) * t,
                                          off.greenF() + (theme::kAccent.greenF() - off.greenF()) * t,
                                          off.blueF() + (theme::kAccent.blueF() - off.blueF()) * t);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    const qreal d = height() - 6;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(3 + t * (width() - d - 6), 3, d, d));
}

BrandLogo::BrandLogo(QWidget* parent) : QWidget(parent) { setMinimumSize(sizeHint()); }

void BrandLogo::setScale(qreal scale) {
    scale_ = scale;
    update();
}

void BrandLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale_, scale_);
    const QRectF tile(-34, -75, 68, 68);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, theme::kAccent.lighter(115));
    fill.setColorAt(1, theme::kAccent);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, 18, 18);
    p.drawPixmap(QRectF(-18, -59, 36, 36), iconPixmap(Icon::desktop, Qt::white, 36), QRectF());
    p.setPen(Qt::white);
    p.setFont(theme::text(22, QFont::Bold));
    p.drawText(QRectF(-120, 4, 240, 36), Qt::AlignCenter, QStringLiteral("Quorbit"));
    p.setPen(QColor(0xA1, 0xA1, 0xB5));
    p.setFont(theme::text(10.5));
    p.drawText(QRectF(-120, 40, 240, 24), Qt::AlignCenter, QStringLiteral("Desktop Companion"));
}
