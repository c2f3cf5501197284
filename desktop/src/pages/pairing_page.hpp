#pragma once
// The main screen: the pairing code as QR code and text, and whether a phone is connected, as
// the agent supervisor tells them.
#include <QWidget>

#include <optional>

#include "services/device_service.hpp"

class AgentSupervisor;

class ConnectionStatusWidget;
class PairingCodeWidget;
class PressableButton;
class QLabel;
class QStackedWidget;
class QrCodeView;

class PairingPage : public QWidget {
    Q_OBJECT
public:
    explicit PairingPage(AgentSupervisor& supervisor, QWidget* parent = nullptr);

    static QString _machineName();
    QString _qrContent() const;

    // The parts the screen's tests look at.
    PressableButton* emailButton() const { return emailButton_; }
    PressableButton* settingsButton() const { return settingsButton_; }
    PressableButton* disconnectButton() const { return disconnect_; }
    QWidget* connectedDeviceSection() const { return deviceSection_; }
    ConnectionStatusWidget* statusWidget() const { return statusWidget_; }
    PairingCodeWidget* codeWidget() const { return codeWidget_; }
    QLabel* machineLine() const { return machineDetail_; }
    QLabel* codeAreaMessage() const { return codeMessage_; }
    QLabel* reachNotice() const { return reachNotice_; }
    QrCodeView* qrView() const { return qr_; }
    QrCodeView* browserQrView() const { return browserQr_; }
    QLabel* browserLink() const { return browserLink_; }

signals:
    void settingsRequested();
    void signOutRequested();

private:
    void _showConnectionStatus(const ConnectionStatus& status);
    void _rebuildFromAgent();
    QWidget* _buildHeader();
    QWidget* _buildBody();
    QWidget* _buildQrCode(QWidget* parent);
    QWidget* _buildBrowserCard(QWidget* parent);

    AgentSupervisor& supervisor_;
    std::optional<QString> userEmail_;

    PressableButton* emailButton_ = nullptr;
    PressableButton* settingsButton_ = nullptr;
    PressableButton* disconnect_ = nullptr;
    QWidget* deviceSection_ = nullptr;
    QLabel* deviceName_ = nullptr;
    ConnectionStatusWidget* statusWidget_ = nullptr;
    PairingCodeWidget* codeWidget_ = nullptr;
    QLabel* machineDetail_ = nullptr;
    QLabel* codeMessage_ = nullptr;
    QLabel* reachNotice_ = nullptr;
    QStackedWidget* qrArea_ = nullptr;
    QStackedWidget* codeArea_ = nullptr;
    QrCodeView* qr_ = nullptr;
    QWidget* browserCard_ = nullptr;
    QrCodeView* browserQr_ = nullptr;
    QLabel* browserLink_ = nullptr;
};
