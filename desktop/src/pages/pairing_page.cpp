#include "pages/pairing_page.hpp"

#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSysInfo>
#include <QVBoxLayout>

#include "pages/page_style.hpp"
#include "services/agent_supervisor.hpp"
#include "services/auth_service.hpp"
#include "services/server_address.hpp"
#include "theme.hpp"
#include "views/animations.hpp"
#include "views/connection_status.hpp"
#include "views/controls.hpp"
#include "views/icons.hpp"
#include "views/pairing_code.hpp"

namespace {

QString platformName() {
#ifdef Q_OS_WIN
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    const QString kernel = QSysInfo::kernelType();
    return kernel.isEmpty() ? QStringLiteral("Linux") : kernel.left(1).toUpper() + kernel.mid(1);
#endif
}

PressableButton* headerButton(Icon icon, const QString& label, QWidget* parent) {
    auto* button = new PressableButton(parent);
    button->setIcon(makeIcon(icon, theme::kGrey, 18));
    button->setIconSize({18, 18});
    button->setText(label);
    button->setLook({Qt::transparent, QColor(0xF3, 0xF4, 0xF6), Qt::transparent, theme::kText, 10, theme::text(9.5)});
    button->setFixedHeight(36);
    button->setMaximumWidth(260);
    return button;
}

// Fades a stacked area over to `index`.
void crossFade(QStackedWidget* area, int index) {
    if (area->currentIndex() == index) return;
    area->setCurrentIndex(index);
    fadeIn(area->currentWidget(), 300);
}

}  // namespace

PairingPage::PairingPage(AgentSupervisor& supervisor, QWidget* parent) : QWidget(parent), supervisor_(supervisor) {
    paintBackground(*this, theme::kPage);
    if (const auto user = AuthService::instance().currentUser()) userEmail_ = user->email;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildHeader());
    column->addWidget(_buildBody(), 1);
    connect(&supervisor_, &AgentSupervisor::agentChanged, this, &PairingPage::_rebuildFromAgent);
    connect(&supervisor_, &AgentSupervisor::connectionChanged, this, &PairingPage::_showConnectionStatus);
    _rebuildFromAgent();
    _showConnectionStatus(supervisor_.connectionStatus());
}

QString PairingPage::_machineName() {
    const QString name = QHostInfo::localHostName();
    return name.isEmpty() ? QStringLiteral("This Computer") : name;
}

QString PairingPage::_qrContent() const {
    QString host = currentEndpoints().server;
    if (const int at = host.indexOf(QStringLiteral("https://")); at >= 0) host.remove(at, 8);
    return QStringLiteral("quorbit://") + supervisor_.agent().pairingCode().value_or(QStringLiteral("------")) +
           QLatin1Char('@') + host;
}

QWidget* PairingPage::_buildHeader() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(60);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 0, 12, 0);
    row->setSpacing(8);
    auto* logo = new QLabel(header);
    logo->setPixmap(iconPixmap(Icon::desktop, theme::kAccent, 22));
    row->addWidget(logo);
    row->addWidget(makeLabel(QStringLiteral("Quorbit"), theme::text(13, QFont::Bold), theme::kText, header));
    row->addStretch(1);
    settingsButton_ = headerButton(Icon::settings, {}, header);
    settingsButton_->setFixedWidth(36);
    settingsButton_->setToolTip(QStringLiteral("Settings"));
    connect(settingsButton_, &QAbstractButton::clicked, this, &PairingPage::settingsRequested);
    row->addWidget(settingsButton_);
    if (userEmail_) {
        emailButton_ = headerButton(Icon::person, *userEmail_, header);
        emailButton_->setToolTip(QStringLiteral("Sign out"));
        connect(emailButton_, &QAbstractButton::clicked, this, &PairingPage::signOutRequested);
        row->addWidget(emailButton_);
    }
    return header;
}

QWidget* PairingPage::_buildBody() {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);

    // Machine line.
    auto* machine = new QHBoxLayout();
    machine->setSpacing(12);
    auto* tile = new QLabel(body);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(iconPixmap(Icon::laptop, theme::kAccent, 22));
    tile->setStyleSheet(QStringLiteral("background: #ECEBFF; border-radius: 10px;"));
    machine->addWidget(tile);
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    names->addWidget(makeLabel(_machineName(), theme::text(11.5, QFont::Bold), theme::kText, body));
    machineDetail_ = makeLabel({}, theme::text(9.5), theme::kGrey, body);
    names->addWidget(machineDetail_);
    machine->addLayout(names, 1);
    column->addLayout(machine);

    // Pairing card.
    QFrame* card = makeCard(body);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(20, 16, 20, 16);
    cardColumn->setSpacing(6);
    auto* title = makeLabel(QStringLiteral("Scan with Quorbit mobile app"), theme::text(12, QFont::DemiBold), theme::kText, card);
    title->setAlignment(Qt::AlignCenter);
    cardColumn->addWidget(title);
    auto* subtitle = makeLabel(QStringLiteral("or enter the code on the Connect screen"), theme::text(9.5), theme::kGrey, card);
    subtitle->setAlignment(Qt::AlignCenter);
    cardColumn->addWidget(subtitle);
    cardColumn->addSpacing(8);
    cardColumn->addWidget(_buildQrCode(card), 0, Qt::AlignHCenter);
    cardColumn->addSpacing(8);

    codeArea_ = new QStackedWidget(card);
    auto* waiting = new QWidget(codeArea_);
    auto* waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->setSpacing(10);
    waitingColumn->addWidget(new Spinner(theme::kAccent, 20, waiting), 0, Qt::AlignHCenter);
    codeMessage_ = makeLabel({}, theme::text(9.5), theme::kGrey, waiting);
    codeMessage_->setAlignment(Qt::AlignCenter);
    codeMessage_->setWordWrap(true);
    waitingColumn->addWidget(codeMessage_);
    codeWidget_ = new PairingCodeWidget(codeArea_);
    codeArea_->addWidget(waiting);
    codeArea_->addWidget(codeWidget_);
    cardColumn->addWidget(codeArea_);
    column->addWidget(card);
    reachNotice_ = makeLabel({}, theme::text(9.5), theme::kRed, body);
    reachNotice_->setWordWrap(true);
    reachNotice_->setVisible(false);
    column->addWidget(reachNotice_);
    column->addWidget(_buildBrowserCard(body));

    // Status row.
    QFrame* statusCard = makeCard(body);
    auto* statusRow = new QHBoxLayout(statusCard);
    statusRow->setContentsMargins(18, 12, 12, 12);
    statusRow->setSpacing(12);
    statusRow->addWidget(makeLabel(QStringLiteral("Status"), theme::text(10, QFont::DemiBold), theme::kGrey, statusCard));
    statusWidget_ = new ConnectionStatusWidget(statusCard);
    statusRow->addWidget(statusWidget_, 1);
    disconnect_ = new PressableButton(statusCard);
    disconnect_->setText(QStringLiteral("Disconnect"));
    disconnect_->setLook({QColor(0xFE, 0xF2, 0xF2), QColor(0xFE, 0xE2, 0xE2), QColor(0xFC, 0xA5, 0xA5), theme::kRed, 9,
                          theme::text(9.5, QFont::DemiBold)});
    disconnect_->setFixedHeight(34);
    connect(disconnect_, &QAbstractButton::clicked, &supervisor_, &AgentSupervisor::restart);
    statusRow->addWidget(disconnect_);
    statusCard->setMinimumHeight(60);
    column->addWidget(statusCard);

    // Connected device.
    deviceSection_ = new QWidget(body);
    auto* deviceColumn = new QVBoxLayout(deviceSection_);
    deviceColumn->setContentsMargins(0, 4, 0, 0);
    deviceColumn->setSpacing(8);
    deviceColumn->addWidget(makeLabel(QStringLiteral("Connected device"), theme::text(10, QFont::DemiBold), theme::kGrey, deviceSection_));
    QFrame* deviceCard = makeCard(deviceSection_);
    auto* deviceRow = new QHBoxLayout(deviceCard);
    deviceRow->setContentsMargins(16, 12, 16, 12);
    deviceRow->setSpacing(12);
    auto* phone = new QLabel(deviceCard);
    phone->setFixedSize(36, 36);
    phone->setAlignment(Qt::AlignCenter);
    phone->setPixmap(iconPixmap(Icon::phone, theme::kGreen, 20));
    phone->setStyleSheet(QStringLiteral("background: #E7F9F0; border-radius: 9px;"));
    deviceRow->addWidget(phone);
    deviceName_ = makeLabel({}, theme::text(10.5, QFont::DemiBold), theme::kText, deviceCard);
    deviceRow->addWidget(deviceName_, 1);
    deviceRow->addWidget(makeLabel(QStringLiteral("Active session"), theme::text(9), theme::kGreen, deviceCard));
    deviceColumn->addWidget(deviceCard);
    column->addWidget(deviceSection_);
    column->addStretch(1);

    // 500 ms entrance: fade in while sliding up from 4 % of the height.
    fadeIn(body, 500, [column, body](qreal progress) {
        column->setContentsMargins(20, 16 + int((1 - easeOut(progress)) * body->height() * 0.04), 20, 20);
    });
    return scroll;
}

QWidget* PairingPage::_buildQrCode(QWidget* parent) {
    qrArea_ = new QStackedWidget(parent);
    qrArea_->setFixedSize(176, 176);
    auto* placeholder = new QFrame(qrArea_);
    placeholder->setStyleSheet(QStringLiteral("background: #F3F4F6; border-radius: 12px;"));
    auto* center = new QVBoxLayout(placeholder);
    center->addWidget(new Spinner(theme::kAccent, 22, placeholder), 0, Qt::AlignCenter);
    qr_ = new QrCodeView(qrArea_);
    qrArea_->addWidget(placeholder);
    qrArea_->addWidget(qr_);
    return qrArea_;
}

// The browser remote: any phone's camera opens the agent's own page with the code in the fragment.
QWidget* PairingPage::_buildBrowserCard(QWidget* parent) {
    QFrame* card = makeCard(parent);
    browserCard_ = card;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    browserQr_ = new QrCodeView(card);
    browserQr_->setFixedSize(112, 112);
    row->addWidget(browserQr_);
    auto* text = new QVBoxLayout();
    text->setSpacing(4);
    text->addWidget(makeLabel(QStringLiteral("Open in a browser"), theme::text(11, QFont::DemiBold), theme::kText, card));
    text->addWidget(makeLabel(QStringLiteral("No app needed: scan with the phone's camera on the same network."),
                              theme::text(9), theme::kGrey, card));
    browserLink_ = makeLabel({}, theme::text(9), theme::kAccent, card);
    browserLink_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    browserLink_->setWordWrap(true);
    text->addWidget(browserLink_);
    text->addStretch(1);
    row->addLayout(text, 1);
    card->setVisible(false);
    return card;
}

void PairingPage::_rebuildFromAgent() {
    AgentService& agent = supervisor_.agent();
    const auto& code = agent.pairingCode();
    machineDetail_->setText(platformName() + QStringLiteral(" · ") +
                            agent.lanIp().value_or(QStringLiteral("Getting IP…")));
    if (code) {
        qr_->setContent(_qrContent());
        codeWidget_->setCode(*code);
        if (const auto& ip = agent.lanIp()) {
            const QString link = QStringLiteral("http://%1:6969/app/#%2").arg(*ip, *code);
            browserQr_->setContent(link);
            browserLink_->setText(link);
        }
    } else {
        const AgentStatus& status = agent.status();
        codeMessage_->setText(status.state == AgentState::error ? status.errorMessage.value_or(QStringLiteral("Agent error"))
                                                                : QStringLiteral("Starting agent…"));
    }
    reachNotice_->setText(agent.reachNotice().value_or(QString()));
    reachNotice_->setVisible(agent.reachNotice().has_value());
    crossFade(qrArea_, code ? 1 : 0);
    crossFade(codeArea_, code ? 1 : 0);
    browserCard_->setVisible(code && agent.lanIp());
}

void PairingPage::_showConnectionStatus(const ConnectionStatus& status) {
    statusWidget_->setStatus(status);
    const bool connected = status.state == ConnectionState::connected;
    disconnect_->setVisible(connected);
    deviceSection_->setVisible(connected);
    deviceName_->setText(status.clientName.value_or(QStringLiteral("Mobile Device")));
}
