#pragma once
// Who is signed in, the behaviour switches (stored at once) and the connection settings.
#include <QWidget>

#include <optional>

#include "services/preferences.hpp"

class ToggleSwitch;
class QLabel;
class QVBoxLayout;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    ToggleSwitch* launchAtLoginSwitch() const { return launchAtLogin_; }
    ToggleSwitch* startMinimizedSwitch() const { return startMinimized_; }
    ToggleSwitch* notificationsSwitch() const { return showNotifications_; }
    QString signalingUrl() const;
    QWidget* signedInRow() const { return signedInRow_; }
    QWidget* signOutRow() const { return signOutRow_; }
    QWidget* backButton() const { return back_; }

signals:
    void backRequested();
    void signOutRequested();

private:
    void _loadPrefs();
    static void _setLaunchAtLogin(bool value);
    QLabel* _sectionLabel(const QString& text);
    QWidget* _buildCard(const QList<QWidget*>& rows);
    QWidget* _infoRow(const QString& label, const QString& value, QLabel** valueLabel = nullptr);
    QWidget* _toggleRow(const QString& label, Preferences::Switch pref, ToggleSwitch** toggle);
    QWidget* _actionRow(const QString& label);

    std::optional<QString> userEmail_;
    ToggleSwitch* launchAtLogin_ = nullptr;
    ToggleSwitch* startMinimized_ = nullptr;
    ToggleSwitch* showNotifications_ = nullptr;
    QLabel* signalingUrl_ = nullptr;
    QWidget* signedInRow_ = nullptr;
    QWidget* signOutRow_ = nullptr;
    QWidget* back_ = nullptr;
    QWidget* body_ = nullptr;
};
