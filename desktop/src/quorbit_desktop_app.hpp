#pragma once
// The companion's window: a stack of screens. It knows no screen by name (the flow decides which
// comes next); a screen that leaves the stack is destroyed, which runs its clean-up.
#include <QList>
#include <QWidget>

class QuorbitDesktopApp : public QWidget {
    Q_OBJECT
public:
    enum class Transition { fade, fadeSlideUp, slide };

    explicit QuorbitDesktopApp(QWidget* parent = nullptr);

    void replace(QWidget* page, Transition transition = Transition::slide);
    void push(QWidget* page);
    void pop();
    // Opens `page` and removes every other screen.
    void resetTo(QWidget* page);

    QWidget* top() const { return pages_.isEmpty() ? nullptr : pages_.last(); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void present(QWidget* page, Transition transition);

    QList<QWidget*> pages_;
};
