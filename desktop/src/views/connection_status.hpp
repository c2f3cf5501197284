#pragma once
// The status row's dot and text for a ConnectionStatus.
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

#include "services/device_service.hpp"

class PulsingDot : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    explicit PulsingDot(QWidget* parent = nullptr);
    void set(const QColor& colour, bool pulsing);
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor colour_;
    qreal opacity_ = 1.0;
    QPropertyAnimation pulse_;
};

class ConnectionStatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionStatusWidget(QWidget* parent = nullptr);
    void setStatus(const ConnectionStatus& status);
    QString text() const { return label_->text(); }

private:
    PulsingDot* dot_;
    QLabel* label_;
};
