#pragma once
// The application root: a stack of screens. Each screen opens the next one directly; a screen
// that leaves the stack is destroyed, which runs its clean-up.
#include <QList>
#include <QWidget>

class QuorbitDesktopApp : public QWidget {
    Q_OBJECT
public:
    enum class Transition { fade, fadeSlideUp, slide };

    explicit QuorbitDesktopApp(QWidget* parent = nullptr);

    // Shows the first screen (the splash screen).
    void begin();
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
