#pragma once
// Who is signed in, the behaviour switches (stored at once) and the connection settings.
#include <QWidget>

#include <optional>

class QuorbitDesktopApp;
class ToggleSwitch;
class QLabel;
class QVBoxLayout;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QuorbitDesktopApp& app);

    ToggleSwitch* launchAtLoginSwitch() const { return launchAtLogin_; }
    ToggleSwitch* startMinimizedSwitch() const { return startMinimized_; }
    ToggleSwitch* notificationsSwitch() const { return showNotifications_; }
    QString signalingUrl() const;
    QWidget* signedInRow() const { return signedInRow_; }
    QWidget* signOutRow() const { return signOutRow_; }
    QWidget* backButton() const { return back_; }

    void _signOut();

private:
    void _loadPrefs();
    static void _savePref(const QString& name, bool value);
    static void _setLaunchAtLogin(bool value);
    QLabel* _sectionLabel(const QString& text);
    QWidget* _buildCard(const QList<QWidget*>& rows);
    QWidget* _infoRow(const QString& label, const QString& value, QLabel** valueLabel = nullptr);
    QWidget* _toggleRow(const QString& label, const QString& pref, ToggleSwitch** toggle);
    QWidget* _actionRow(const QString& label);

    QuorbitDesktopApp& app_;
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
