#include "pages/settings_page.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "pages/page_style.hpp"
#include "services/auth_service.hpp"
#include "services/launch_at_login.hpp"
#include "services/preferences.hpp"
#include "services/server_address.hpp"
#include "theme.hpp"
#include "views/controls.hpp"
#include "views/icons.hpp"

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
    paintBackground(*this, theme::kPage);
    if (const auto user = AuthService::instance().currentUser()) userEmail_ = user->email;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(60);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 18, 0);
    auto* back = new PressableButton(header);
    back->setIcon(makeIcon(Icon::back, theme::kText, 20));
    back->setIconSize({20, 20});
    back->setLook({Qt::transparent, QColor(0xF3, 0xF4, 0xF6), Qt::transparent, theme::kText, 10, theme::text(10)});
    back->setFixedSize(38, 38);
    back->setToolTip(QStringLiteral("Back"));
    connect(back, &QAbstractButton::clicked, this, &SettingsPage::backRequested);
    back_ = back;
    headerRow->addWidget(back);
    headerRow->addWidget(makeLabel(QStringLiteral("Settings"), theme::text(13, QFont::Bold), theme::kText, header));
    headerRow->addStretch(1);
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    body_ = new QWidget(scroll);
    scroll->setWidget(body_);
    auto* sections = new QVBoxLayout(body_);
    sections->setContentsMargins(20, 16, 20, 20);
    sections->setSpacing(8);

    sections->addWidget(_sectionLabel(QStringLiteral("Account")));
    QList<QWidget*> account;
    if (userEmail_) {
        signedInRow_ = _infoRow(QStringLiteral("Signed in as"), *userEmail_);
        account.append(signedInRow_);
    }
    signOutRow_ = _actionRow(QStringLiteral("Sign Out"));
    account.append(signOutRow_);
    sections->addWidget(_buildCard(account));

    sections->addSpacing(10);
    sections->addWidget(_sectionLabel(QStringLiteral("Behavior")));
    sections->addWidget(_buildCard({_toggleRow(QStringLiteral("Launch at login"), Preferences::Switch::launchAtLogin, &launchAtLogin_),
                                    _toggleRow(QStringLiteral("Start minimized to tray"), Preferences::Switch::startMinimized, &startMinimized_),
                                    _toggleRow(QStringLiteral("Show notifications"), Preferences::Switch::showNotifications, &showNotifications_)}));

    sections->addSpacing(10);
    sections->addWidget(_sectionLabel(QStringLiteral("Connection")));
    sections->addWidget(_buildCard({_serverRow(),
                                    _infoRow(QStringLiteral("Signaling URL"), {}, &signalingUrl_),
                                    _infoRow(QStringLiteral("Agent Port"), QStringLiteral("6969"))}));
    sections->addStretch(1);
    column->addWidget(scroll, 1);

    _loadPrefs();
}

QString SettingsPage::signalingUrl() const { return signalingUrl_->text(); }
QString SettingsPage::serverText() const { return server_->text(); }
QAbstractButton* SettingsPage::changeServerButton() const { return changeServer_; }
QString SettingsPage::serverError() const { return serverError_->isVisible() ? serverError_->text() : QString(); }

QLabel* SettingsPage::_sectionLabel(const QString& text) {
    QFont font = theme::text(8.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* label = makeLabel(text, font, theme::kGrey, body_);
    label->setContentsMargins(4, 0, 0, 2);
    return label;
}

QWidget* SettingsPage::_buildCard(const QList<QWidget*>& rows) {
    QFrame* card = makeCard(body_);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) column->addWidget(makeDivider(card));
        rows[i]->setParent(card);
        column->addWidget(rows[i]);
    }
    return card;
}

QWidget* SettingsPage::_infoRow(const QString& label, const QString& value, QLabel** valueLabel) {
    auto* row = new QWidget(body_);
    row->setMinimumHeight(50);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(makeLabel(label, theme::text(10.5), theme::kText, row));
    layout->addStretch(1);
    auto* shown = makeLabel(value, theme::text(10), theme::kGrey, row);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(shown);
    if (valueLabel) *valueLabel = shown;
    return row;
}

QWidget* SettingsPage::_toggleRow(const QString& label, Preferences::Switch pref, ToggleSwitch** toggle) {
    auto* row = new QWidget(body_);
    row->setMinimumHeight(54);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(makeLabel(label, theme::text(10.5), theme::kText, row));
    layout->addStretch(1);
    *toggle = new ToggleSwitch(row);
    layout->addWidget(*toggle);
    // Only the user's flips are stored; loading the preferences sets the switches silently.
    connect(*toggle, &QAbstractButton::clicked, this, [pref](bool on) {
        Preferences::set(pref, on);
        if (pref == Preferences::Switch::launchAtLogin) _setLaunchAtLogin(on);
    });
    return row;
}

QWidget* SettingsPage::_actionRow(const QString& label) {
    auto* button = new PressableButton(body_);
    button->setText(label);
    button->setLook({Qt::transparent, QColor(0xFE, 0xF2, 0xF2), Qt::transparent, theme::kRed, 12, theme::text(10.5, QFont::Medium)});
    button->setMinimumHeight(50);
    connect(button, &QAbstractButton::clicked, this, &SettingsPage::signOutRequested);
    return button;
}

QWidget* SettingsPage::_serverRow() {
    auto* row = new QWidget(body_);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);
    auto* line = new QHBoxLayout();
    line->addWidget(makeLabel(QStringLiteral("Server"), theme::text(10.5), theme::kText, row));
    line->addStretch(1);
    const QString server = currentEndpoints().server;
    server_ = makeLabel(server.isEmpty() ? QStringLiteral("Not set") : server, theme::text(10), theme::kGrey, row);
    server_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(server_);
    changeServer_ = new PressableButton(row);
    changeServer_->setText(QStringLiteral("Change"));
    changeServer_->setLook({Qt::transparent, QColor(0xF3, 0xF4, 0xF6), Qt::transparent, theme::kAccent, 8, theme::text(10, QFont::Medium)});
    changeServer_->setFixedHeight(32);
    line->addWidget(changeServer_);
    column->addLayout(line);

    serverEditor_ = new QWidget(row);
    auto* editor = new QVBoxLayout(serverEditor_);
    editor->setContentsMargins(0, 0, 0, 4);
    editor->setSpacing(6);
    serverField_ = new QLineEdit(serverEditor_);
    serverField_->setFixedHeight(38);
    serverField_->setMaxLength(int(kMaxServerUrlLength));
    serverField_->setText(Preferences::server());
    const QString builtIn = endpointsFor({}).server;
    serverField_->setPlaceholderText(builtIn.isEmpty() ? QStringLiteral("https://example.com:8443")
                                                       : builtIn + QStringLiteral(" (built in)"));
    connect(serverField_, &QLineEdit::returnPressed, this, &SettingsPage::_saveServer);
    editor->addWidget(serverField_);
    auto* hint = makeLabel(QStringLiteral("Changing the server signs you out. Leave it empty for the built-in one."),
                           theme::text(9), theme::kGrey, serverEditor_);
    hint->setWordWrap(true);
    editor->addWidget(hint);
    serverError_ = makeLabel({}, theme::text(9.5), theme::kRed, serverEditor_);
    serverError_->setWordWrap(true);
    serverError_->hide();
    editor->addWidget(serverError_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new PressableButton(serverEditor_);
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setLook({Qt::transparent, QColor(0xF3, 0xF4, 0xF6), Qt::transparent, theme::kGrey, 8, theme::text(10, QFont::Medium)});
    auto* save = new PressableButton(serverEditor_);
    save->setText(QStringLiteral("Save"));
    save->setLook({theme::kAccent, theme::kAccent.darker(110), Qt::transparent, Qt::white, 8, theme::text(10, QFont::DemiBold)});
    for (auto* button : {cancel, save}) {
        button->setFixedSize(84, 32);
        buttons->addWidget(button);
    }
    editor->addLayout(buttons);
    serverEditor_->hide();
    column->addWidget(serverEditor_);

    connect(changeServer_, &QAbstractButton::clicked, this, [this] {
        serverEditor_->show();
        changeServer_->hide();
        serverField_->setFocus();
    });
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        serverEditor_->hide();
        serverError_->hide();
        changeServer_->show();
    });
    connect(save, &QAbstractButton::clicked, this, &SettingsPage::_saveServer);
    return row;
}

void SettingsPage::_saveServer() {
    QString url;
    if (!serverField_->text().trimmed().isEmpty()) {
        const auto checked = validateServerUrl(serverField_->text());
        if (!checked) {
            serverError_->setText(checked.error());
            serverError_->show();
            return;
        }
        url = *checked;
    }
    serverError_->hide();
    serverEditor_->hide();
    changeServer_->show();
    emit serverChosen(url);
}

void SettingsPage::_loadPrefs() {
    using Switch = Preferences::Switch;
    launchAtLogin_->setChecked(Preferences::value(Switch::launchAtLogin, false));
    startMinimized_->setChecked(Preferences::value(Switch::startMinimized, true));
    showNotifications_->setChecked(Preferences::value(Switch::showNotifications, true));
    signalingUrl_->setText(Preferences::signalingUrl(currentEndpoints().server));
}

void SettingsPage::_setLaunchAtLogin(bool value) {
    if (!setLaunchAtLogin(value)) qInfo().noquote() << "[settings] could not change the start at login";
}
