// The stale-listener removal against real listeners under Wine: another program on the port ends,
// this process never does.
#include <winsock2.h>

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
    killStaleListener(kPort);
    EXPECT_EQ(WaitForSingleObject(started->hProcess, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(started->hProcess, &code);
    EXPECT_EQ(code, 1u);  // ended by force, not by its own minute running out
    TerminateProcess(started->hProcess, 0);
    CloseHandle(started->hProcess);
    EXPECT_FALSE(accepting(kPort));
}
