#pragma once
// The small controls every screen shares: a progress spinner, a button that shrinks while pressed,
// an on/off switch, and the brand logo.
#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(const QColor& colour, int size = 22, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QColor colour_;
    QTimer tick_;
    int angle_ = 0;
};

// Runs its action when released over it (QAbstractButton::clicked); a press dragged away runs
// nothing. While down it draws itself slightly smaller.
class PressableButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor background = Qt::transparent;
        QColor pressedBackground = Qt::transparent;
        QColor border = Qt::transparent;
        QColor foreground;
        qreal radius = 10;
        QFont font;
    };

    explicit PressableButton(QWidget* parent = nullptr);
    void setLook(const Look& look);
    const Look& look() const { return look_; }
    void setIconKind(const QIcon& icon) { setIcon(icon); update(); }
    // While busy a spinner replaces the label and presses do nothing.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    Look look_;
    bool busy_ = false;
    Spinner* spinner_;
};

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 26}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVariantAnimation knob_;
};

// The tile with the desktop icon, "Quorbit" and "Desktop Companion", drawn at `scale` and `opacity`
// so the splash screen can grow it in.
class BrandLogo : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale WRITE setScale)
public:
    explicit BrandLogo(QWidget* parent = nullptr);
    qreal scale() const { return scale_; }
    void setScale(qreal scale);
    QSize sizeHint() const override { return {240, 150}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal scale_ = 1.0;
};
