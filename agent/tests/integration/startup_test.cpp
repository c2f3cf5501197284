// Start-up of the real agent binary: version request, banner, port takeover, bind failures.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "agent_process.hpp"

using namespace quorbit::test;

TEST(AgentStartup, VersionRequestOnlyAsFirstArgument) {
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

    for (std::vector<std::string> args : {std::vector<std::string>{"-V"}, {"serve", "--version"}}) {
        AgentProcess agent(std::map<std::string, std::string>{{"PORT", "7777"}}, args);
        agent.waitUntilListening();  // not a version request; PORT changes nothing
        EXPECT_EQ(agent.stdoutText().find("quorbit-agent "), std::string::npos);
    }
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
