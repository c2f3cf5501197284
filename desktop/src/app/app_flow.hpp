#pragma once
// Which screen comes next: the flow creates every screen, listens to its signals and moves the
// window's stack on. Screens never create or include each other.
#include <QObject>

#include "quorbit_desktop_app.hpp"
#include "services/agent_supervisor.hpp"

class LoginPage;

class AppFlow : public QObject {
    Q_OBJECT
public:
    explicit AppFlow(QuorbitDesktopApp& window);

    // The splash screen, then sign-in or pairing as the kept session decides.
    void begin();
    void showLogin();
    // Starts the agent; LAN-only runs it without the account's device id.
    void showPairing(bool lanOnly);

    // Points the companion at another server (empty: the build's own). The session belongs to the
    // server it came from, so a change ends it and leads to sign-in; the same server changes nothing.
    void useServer(const QString& url);

    AgentSupervisor& supervisor() { return supervisor_; }

private:
    using Transition = QuorbitDesktopApp::Transition;

    LoginPage* makeLogin();
    void openPairing(bool lanOnly, Transition transition);
    void showSettings();
    // Stops the agent, ends the account's session and returns to sign-in.
    void signOut();

    QuorbitDesktopApp& window_;
    AgentSupervisor supervisor_;
};
