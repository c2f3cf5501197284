// Start-up of the real agent binary: options, banner, port takeover, bind failures.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "agent_process.hpp"

using namespace quorbit::test;

TEST(AgentStartup, VersionRequest) {
    AgentProcess version({}, {"--version"});
    EXPECT_EQ(version.waitForExit(), 0);
    auto text = version.stdoutText();
    // The tree's release number, then the seven-character revision in brackets.
    std::string head = "quorbit-agent " QUORBIT_PROJECT_VERSION " (";
    EXPECT_TRUE(text.starts_with(head)) << text;
    EXPECT_EQ(text.size(), head.size() + 7 + 2) << text;
    EXPECT_TRUE(text.ends_with(")\n")) << text;

    AgentProcess shortForm({}, {"-v"});
    EXPECT_EQ(shortForm.waitForExit(), 0);
    EXPECT_EQ(shortForm.stdoutText(), text);
}

// Options answer and exit before the agent does anything else: no banner, no port.
TEST(AgentStartup, OptionsAnswerWithoutStarting) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> inStdout;
        std::string stderrText;
    };
    const std::vector<std::string> usage = {"Usage: quorbit-agent [--help | --version]\n", "6969", "/app/", "/status",
                                            "SIGNALING_URL", "DEVICE_ID", "SIGNALING_TOKEN", "TURN_URL",
                                            "HTTPS_PROXY", "QUORBIT_DESKTOP_SHELL", "\n  SHELL "};
    const std::vector<Case> cases = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--help", "--version"}, 0, usage, ""},
        {{"-V"}, 2, {}, "quorbit-agent: unknown option \"-V\" (see --help)\n"},
        {{"--helpme"}, 2, {}, "quorbit-agent: unknown option \"--helpme\" (see --help)\n"},
        {{"serve", "--version"}, 2, {}, "quorbit-agent: unknown option \"serve\" (see --help)\n"},
        {{""}, 2, {}, "quorbit-agent: unknown option \"\" (see --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        AgentProcess agent({}, c.args);
        EXPECT_EQ(agent.waitForExit(), c.exitCode);
        auto out = agent.stdoutText();
        if (c.inStdout.empty()) {
            EXPECT_EQ(out, "");
        }
        for (const auto& part : c.inStdout) EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
        EXPECT_EQ(out.find("Pairing Code"), std::string::npos);
        EXPECT_EQ(agent.stderrText(), c.stderrText);
    }
    EXPECT_EQ(httpGet("/status").status, 0);  // nothing listens
}

TEST(AgentStartup, BannerInLanModeAndWithSignalingConfigured) {
    {
        AgentProcess agent;
        auto code = agent.waitUntilListening();
        auto out = agent.stdoutText();
        EXPECT_NE(out.find("Platform:  linux\nLAN Mode:  ws://"), std::string::npos);
        EXPECT_NE(out.find("Signaling: Not configured (LAN mode only)\n"), std::string::npos);
        EXPECT_NE(out.find("  Pairing Code: " + code + "\n"), std::string::npos);
        EXPECT_NE(out.find("Waiting for connections...\n"), std::string::npos);
    }
    {
        // A URL without a device id still shows the signaling lines.
        AgentProcess agent(std::map<std::string, std::string>{{"SIGNALING_URL", "https://sig.invalid"}, {"DEVICE_ID", ""}});
        agent.waitUntilListening();
        EXPECT_NE(agent.stdoutText().find("Signaling: https://sig.invalid\nWebRTC:    Ready for P2P connections\n"),
                  std::string::npos);
    }
}

TEST(AgentStartup, SecondAgentReplacesTheFirst) {
    AgentProcess first;
    auto firstCode = first.waitUntilListening();
    AgentProcess second;
    auto secondCode = second.waitUntilListening();
    EXPECT_TRUE(second.waitForLine("[STARTUP] Killed stale process on port 6969: "));
    EXPECT_TRUE(first.waitForExit(5s));
    auto status = httpGet("/status");
    EXPECT_NE(status.body.find(secondCode), std::string::npos);
}

TEST(AgentStartup, BusyPortGivesTenRetriesThenExitStatusOne) {
    // This test holds the port; the agent runs in a process namespace of its own where the holder
    // is out of its reach, like a listener it has no right to kill.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::tcp::v6(), 6969});
    AgentProcess agent({}, {}, {"unshare", "--pid", "--fork", "--mount-proc"});
    EXPECT_EQ(agent.waitForExit(20s), 1);
    auto log = agent.stderrText();
    size_t retries = 0;
    for (size_t at = log.find("Port 6969 not ready yet, retrying in 500ms... ("); at != std::string::npos;
         at = log.find("Port 6969 not ready yet, retrying in 500ms... (", at + 1))
        ++retries;
    EXPECT_EQ(retries, 10u) << log;
    EXPECT_NE(log.find("Failed to bind port 6969 after retries: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Listening on"), std::string::npos);
}
