// The stale-listener removal against real listeners: another program on the port ends, this
// process never does. Wine 8's TCP table names no owning process, so the part with another
// program skips there.
#include <winsock2.h>

#include "platform/windows/win32.hpp"

#include <vector>

#include <iphlpapi.h>

#include <gtest/gtest.h>

#include "core/command_line.hpp"
#include "core/process_windows.hpp"
#include "core/win32_text.hpp"
#include "platform/host.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;

namespace {

constexpr int kPort = 6969;

struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

bool accepting(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closesocket(s);
    return connected;
}

// Whether the system's TCP table names a process for the port's IPv4 listener.
bool ownerKnown(int port) {
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
    std::vector<unsigned char> table(size);
    if (GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR)
        return false;
    auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i)
        if (ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) == port && rows->table[i].dwOwningPid != 0) return true;
    return false;
}

}  // namespace

TEST(WindowsListener, AnotherProgramOnThePortEndsButNeverThisProcess) {
    Winsock winsock;
    {
        SOCKET own = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kPort);
        ASSERT_EQ(bind(own, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(own, 4), 0);
        killStaleListener(kPort);  // were this process ended, the test would not go on
        EXPECT_TRUE(accepting(kPort));
        closesocket(own);
    }

    auto fixture = fromWide((executableDirectory() / "fixtures" / "tcp_listener.exe").native());
    HANDLE nul = openNullDevice(GENERIC_READ | GENERIC_WRITE);
    auto started = createProcessWithHandles(fixture, windowsCommandLine({fixture, std::to_string(kPort)}), nul, nul, nul);
    CloseHandle(nul);
    ASSERT_TRUE(started) << started.error().message;
    CloseHandle(started->hThread);
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
        listening = accepting(kPort);
        if (!listening) Sleep(100);
    }
    ASSERT_TRUE(listening);
    if (!ownerKnown(kPort)) {
        TerminateProcess(started->hProcess, 0);
        CloseHandle(started->hProcess);
        GTEST_SKIP() << "the TCP table names no owning process for the listener (Wine 8 reports 0)";
    }
    testing::internal::CaptureStderr();
    killStaleListener(kPort);
    auto log = testing::internal::GetCapturedStderr();
    // The log names the program that was ended.
    EXPECT_NE(log.find(fmt::format("[STARTUP] Killed stale process on port {}: killed PID {} (tcp_listener.exe)", kPort,
                                   started->dwProcessId)),
              std::string::npos)
        << log;
    EXPECT_EQ(WaitForSingleObject(started->hProcess, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(started->hProcess, &code);
    EXPECT_EQ(code, 1u);  // ended by force, not by its own minute running out
    TerminateProcess(started->hProcess, 0);
    CloseHandle(started->hProcess);
    EXPECT_FALSE(accepting(kPort));
}
