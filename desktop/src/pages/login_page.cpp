#include "pages/login_page.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "pages/page_style.hpp"
#include "services/auth_service.hpp"
#include "services/server_address.hpp"
#include "theme.hpp"
#include "views/animations.hpp"
#include "views/controls.hpp"
#include "views/icons.hpp"

namespace {

// A labelled, filled text field.
QWidget* field(const QString& label, QLineEdit* edit, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeLabel(label, theme::text(9, QFont::Medium), theme::kGrey, box));
    edit->setFixedHeight(44);
    column->addWidget(edit);
    return box;
}

// Where accounts live now, as the person knows it: the server, or the build's own account service
// when the build names no server; empty when there is neither.
QString accountServer() {
    const ServiceEndpoints service = currentEndpoints();
    return service.server.isEmpty() ? service.authUrl : service.server;
}

// A text button in the colour links have on the dark background.
PressableButton* linkButton(const QString& text, qreal pointSize, QWidget* parent) {
    auto* button = new PressableButton(parent);
    button->setText(text);
    button->setLook({Qt::transparent, QColor(255, 255, 255, 20), Qt::transparent, QColor(0xC7, 0xC4, 0xFF), 10,
                     theme::text(pointSize, QFont::Medium)});
    return button;
}

}  // namespace

LoginPage::LoginPage(QWidget* parent)
    : QWidget(parent),
      currentServer_(accountServer()),
      accountForm_(new QWidget(this)),
      serverForm_(new QWidget(this)),
      email_(new QLineEdit(this)),
      password_(new QLineEdit(this)),
      server_(new QLineEdit(this)),
      serverLine_(new QLabel(this)),
      changeServer_(linkButton(QStringLiteral("Change"), 9.5, this)),
      cancelServer_(new PressableButton(this)),
      error_(new QLabel(this)),
      signInTab_(new PressableButton(this)),
      createTab_(new PressableButton(this)),
      submit_(new PressableButton(this)) {
    paintBackground(*this, theme::kDark);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* column = new QWidget(this);
    column->setFixedWidth(360);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(new BrandLogo(column), 0, Qt::AlignHCenter);

    QFrame* card = makeCard(column);
    card->setStyleSheet(QStringLiteral("QFrame#card { border: none; border-radius: 18px; }"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(22, 22, 22, 22);
    cardLayout->setSpacing(14);

    auto* accountLayout = new QVBoxLayout(accountForm_);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->setSpacing(14);
    accountForm_->setParent(card);
    cardLayout->addWidget(accountForm_);
    auto* tabs = new QFrame(accountForm_);
    tabs->setStyleSheet(QStringLiteral("background: #F3F4F6; border-radius: 12px;"));
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(4, 4, 4, 4);
    tabRow->setSpacing(4);
    for (auto [tab, label] : {std::pair{signInTab_, "Sign In"}, std::pair{createTab_, "Create Account"}}) {
        tab->setParent(tabs);
        tab->setText(QString::fromLatin1(label));
        tab->setFixedHeight(36);
        tabRow->addWidget(tab, 1);
    }
    connect(signInTab_, &QAbstractButton::clicked, this, [this] { selectTab(true); });
    connect(createTab_, &QAbstractButton::clicked, this, [this] { selectTab(false); });
    accountLayout->addWidget(tabs);

    email_->setPlaceholderText(QStringLiteral("you@example.com"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("Your password"));
    eye_ = password_->addAction(makeIcon(Icon::eye, theme::kGrey, 18), QLineEdit::TrailingPosition);
    eye_->setToolTip(QStringLiteral("Show password"));
    connect(eye_, &QAction::triggered, this, [this] {
        const bool show = password_->echoMode() == QLineEdit::Password;
        password_->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
        // A crossed-out eye while the password is shown, an open eye while it is hidden.
        eye_->setIcon(makeIcon(show ? Icon::eyeOff : Icon::eye, theme::kGrey, 18));
        eye_->setToolTip(show ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
    });
    accountLayout->addWidget(field(QStringLiteral("Email"), email_, accountForm_));
    accountLayout->addWidget(field(QStringLiteral("Password"), password_, accountForm_));

    auto* serverLayout = new QVBoxLayout(serverForm_);
    serverLayout->setContentsMargins(0, 0, 0, 0);
    serverLayout->setSpacing(10);
    serverForm_->setParent(card);
    serverLayout->addWidget(makeLabel(QStringLiteral("Your Quorbit server"), theme::text(12, QFont::DemiBold), theme::kText, serverForm_));
    serverLayout->addWidget(makeLabel(QStringLiteral("Your account and remote connections go through it."),
                                      theme::text(9.5), theme::kGrey, serverForm_));
    server_->setPlaceholderText(QStringLiteral("https://example.com:8443"));
    server_->setMaxLength(int(kMaxServerUrlLength));
    server_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    serverLayout->addWidget(field(QStringLiteral("Server"), server_, serverForm_));
    connect(server_, &QLineEdit::returnPressed, this, &LoginPage::_useServer);
    cardLayout->addWidget(serverForm_);
    connect(email_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
    connect(password_, &QLineEdit::returnPressed, this, &LoginPage::_submit);

    error_->setWordWrap(true);
    error_->setFont(theme::text(9.5));
    error_->setStyleSheet(QStringLiteral("color: #EF4444;"));
    error_->hide();
    cardLayout->addWidget(error_);

    submit_->setFixedHeight(46);
    submit_->setLook({theme::kAccent, theme::kAccent.darker(110), Qt::transparent, Qt::white, 12, theme::text(11, QFont::DemiBold)});
    connect(submit_, &QAbstractButton::clicked, this, [this] {
        if (serverFormShown_) _useServer();
        else _submit();
    });
    cardLayout->addWidget(submit_);
    cancelServer_->setText(QStringLiteral("Cancel"));
    cancelServer_->setLook({Qt::transparent, QColor(0xF3, 0xF4, 0xF6), Qt::transparent, theme::kGrey, 10, theme::text(10, QFont::Medium)});
    cancelServer_->setFixedHeight(34);
    connect(cancelServer_, &QAbstractButton::clicked, this, [this] { showServerForm(false); });
    cardLayout->addWidget(cancelServer_);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 12);
    shadow->setColor(QColor(0, 0, 0, 90));
    layout->addWidget(card);

    auto* serverRow = new QHBoxLayout();
    serverRow->setSpacing(2);
    serverRow->addStretch(1);
    serverLine_->setFont(theme::text(9.5));
    serverLine_->setStyleSheet(QStringLiteral("color: #8B8DA3;"));
    serverLine_->setText(QStringLiteral("Server: ") + currentServer_);
    serverLine_->setParent(column);
    serverRow->addWidget(serverLine_);
    changeServer_->setParent(column);
    changeServer_->setFixedHeight(28);
    connect(changeServer_, &QAbstractButton::clicked, this, [this] { showServerForm(true); });
    serverRow->addWidget(changeServer_);
    serverRow->addStretch(1);
    layout->addLayout(serverRow);

    auto* orRow = new QHBoxLayout();
    auto* left = makeDivider(column);
    auto* right = makeDivider(column);
    left->setStyleSheet(QStringLiteral("background: #2A2B3D;"));
    right->setStyleSheet(QStringLiteral("background: #2A2B3D;"));
    orRow->addWidget(left, 1);
    orRow->addWidget(makeLabel(QStringLiteral("or"), theme::text(9.5), QColor(0x8B, 0x8D, 0xA3), column));
    orRow->addWidget(right, 1);
    layout->addLayout(orRow);

    auto* lanOnly = linkButton(QStringLiteral("Continue without account (LAN only)"), 10.5, column);
    connect(lanOnly, &QAbstractButton::clicked, this, &LoginPage::_continueLanOnly);
    layout->addWidget(lanOnly, 0, Qt::AlignHCenter);

    selectTab(true);
    showServerForm(currentServer_.isEmpty());

    // 500 ms: the card slides up from 6 % of its height below its place and fades in.
    fadeIn(card, 500, [card](qreal progress) {
        card->setContentsMargins(0, int((1 - easeOut(progress)) * card->height() * 0.06), 0, 0);
    }, shadow);
}

void LoginPage::selectTab(bool signIn) {
    isSignIn_ = signIn;
    setError({});
    for (auto* tab : {signInTab_, createTab_}) {
        const bool selected = (tab == signInTab_) == signIn;
        tab->setLook({selected ? Qt::white : Qt::transparent, selected ? Qt::white : QColor(0xE5, 0xE7, 0xEB), Qt::transparent,
                      selected ? theme::kText : theme::kGrey, 9, theme::text(10, selected ? QFont::DemiBold : QFont::Normal)});
    }
    submit_->setText(signIn ? QStringLiteral("Sign In") : QStringLiteral("Create Account"));
}

void LoginPage::showServerForm(bool shown) {
    serverFormShown_ = shown;
    setError({});
    accountForm_->setVisible(!shown);
    serverForm_->setVisible(shown);
    cancelServer_->setVisible(shown && !currentServer_.isEmpty());
    serverLine_->setVisible(!shown);
    changeServer_->setVisible(!shown);
    if (shown) {
        server_->setText(currentServer_);
        submit_->setText(QStringLiteral("Use This Server"));
    } else {
        selectTab(isSignIn_);
    }
}

void LoginPage::_useServer() {
    const auto url = validateServerUrl(server_->text());
    if (!url) return setError(url.error());
    setError({});
    emit serverChosen(*url);
}

void LoginPage::setError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

void LoginPage::setLoading(bool loading) {
    loading_ = loading;
    submit_->setBusy(loading);
}

void LoginPage::_submit() {
    const QString email = email_->text().trimmed();
    const QString password = password_->text();
    if (email.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Please fill in all fields."));
        return;
    }
    setLoading(true);
    setError({});
    QPointer<LoginPage> self(this);
    auto finish = [self](const AuthResult& result) {
        if (!self) return;
        self->setLoading(false);
        if (result.success) emit self->signedIn();
        else self->setError(result.message.value_or(QString()));
    };
    if (isSignIn_) AuthService::instance().signIn(email, password, finish);
    else AuthService::instance().signUp(email, password, finish);
}

void LoginPage::_continueLanOnly() { emit lanOnlyChosen(); }
