#include "views/connection_status.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include "theme.hpp"

PulsingDot::PulsingDot(QWidget* parent) : QWidget(parent), pulse_(this, "opacity") {
    setFixedSize(10, 10);
    // 0.4 → 1.0 and back, 1.4 s each way.
    pulse_.setDuration(2800);
    pulse_.setKeyValueAt(0, 0.4);
    pulse_.setKeyValueAt(0.5, 1.0);
    pulse_.setKeyValueAt(1, 0.4);
    pulse_.setEasingCurve(QEasingCurve::InOutSine);
    pulse_.setLoopCount(-1);
}

void PulsingDot::set(const QColor& colour, bool pulsing) {
    colour_ = colour;
    if (pulsing && pulse_.state() != QAbstractAnimation::Running) pulse_.start();
    if (!pulsing) {
        pulse_.stop();
        setOpacity(1.0);
    }
    update();
}

void PulsingDot::setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

void PulsingDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawEllipse(rect());
}

ConnectionStatusWidget::ConnectionStatusWidget(QWidget* parent)
    : QWidget(parent), dot_(new PulsingDot(this)), label_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(dot_);
    row->addWidget(label_, 1);
    label_->setFont(theme::text(10.5, QFont::Medium));
    setStatus(ConnectionStatus::waiting());
}

void ConnectionStatusWidget::setStatus(const ConnectionStatus& status) {
    QColor colour;
    QString text;
    switch (status.state) {
        case ConnectionState::waiting:
            colour = theme::kAccent;
            text = QStringLiteral("Waiting for connection…");
            break;
        case ConnectionState::connected:
            colour = theme::kGreen;
            text = QStringLiteral("Connected — ") + status.clientName.value_or(QStringLiteral("Phone"));
            break;
        case ConnectionState::offline:
            colour = theme::kGrey;
            text = QStringLiteral("Offline — check your internet");
            break;
    }
    dot_->set(colour, status.state != ConnectionState::offline);
    label_->setText(text);
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}
