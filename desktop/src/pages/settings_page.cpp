#include "pages/settings_page.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "config.hpp"
#include "pages/page_style.hpp"
#include "services/auth_service.hpp"
#include "services/launch_at_login.hpp"
#include "services/preferences.hpp"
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
    sections->addWidget(_buildCard({_infoRow(QStringLiteral("Signaling URL"), config().serviceBaseUrl, &signalingUrl_),
                                    _infoRow(QStringLiteral("Agent Port"), QStringLiteral("6969"))}));
    sections->addStretch(1);
    column->addWidget(scroll, 1);

    _loadPrefs();
}

QString SettingsPage::signalingUrl() const { return signalingUrl_->text(); }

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

void SettingsPage::_loadPrefs() {
    using Switch = Preferences::Switch;
    launchAtLogin_->setChecked(Preferences::value(Switch::launchAtLogin, false));
    startMinimized_->setChecked(Preferences::value(Switch::startMinimized, true));
    showNotifications_->setChecked(Preferences::value(Switch::showNotifications, true));
    signalingUrl_->setText(Preferences::signalingUrl(config().serviceBaseUrl));
}

void SettingsPage::_setLaunchAtLogin(bool value) {
    if (!setLaunchAtLogin(value)) qInfo().noquote() << "[settings] could not change the start at login";
}
