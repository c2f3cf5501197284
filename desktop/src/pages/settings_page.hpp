#pragma once
// Who is signed in, the behaviour switches (stored at once) and the connection settings.
#include <QWidget>

#include <optional>

#include "services/preferences.hpp"

class PressableButton;
class QAbstractButton;
class ToggleSwitch;
class QLabel;
class QLineEdit;
class QVBoxLayout;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    ToggleSwitch* launchAtLoginSwitch() const { return launchAtLogin_; }
    ToggleSwitch* startMinimizedSwitch() const { return startMinimized_; }
    ToggleSwitch* notificationsSwitch() const { return showNotifications_; }
    QString signalingUrl() const;
    QString serverText() const;
    QAbstractButton* changeServerButton() const;
    QLineEdit* serverField() const { return serverField_; }
    QString serverError() const;
    // Checks the typed address and asks for it to be used; empty asks for the build's own server.
    void _saveServer();
    QWidget* signedInRow() const { return signedInRow_; }
    QWidget* signOutRow() const { return signOutRow_; }
    QWidget* backButton() const { return back_; }

signals:
    void backRequested();
    void signOutRequested();
    void serverChosen(const QString& url);

private:
    void _loadPrefs();
    static void _setLaunchAtLogin(bool value);
    QLabel* _sectionLabel(const QString& text);
    QWidget* _buildCard(const QList<QWidget*>& rows);
    QWidget* _infoRow(const QString& label, const QString& value, QLabel** valueLabel = nullptr);
    QWidget* _toggleRow(const QString& label, Preferences::Switch pref, ToggleSwitch** toggle);
    QWidget* _actionRow(const QString& label);
    QWidget* _serverRow();

    std::optional<QString> userEmail_;
    ToggleSwitch* launchAtLogin_ = nullptr;
    ToggleSwitch* startMinimized_ = nullptr;
    ToggleSwitch* showNotifications_ = nullptr;
    QLabel* signalingUrl_ = nullptr;
    QLabel* server_ = nullptr;
    PressableButton* changeServer_ = nullptr;
    QWidget* serverEditor_ = nullptr;
    QLineEdit* serverField_ = nullptr;
    QLabel* serverError_ = nullptr;
    QWidget* signedInRow_ = nullptr;
    QWidget* signOutRow_ = nullptr;
    QWidget* back_ = nullptr;
    QWidget* body_ = nullptr;
};
