#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "platform/socket_facts.hpp"
#include "platform/windows/win32.hpp"

namespace quorbit {
namespace {

namespace ip = boost::asio::ip;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The connections (listeners left out) of one address family with owning process ids; it may grow between the size query
// and the read, so a few attempts.
std::vector<unsigned char> tcpTable(ULONG family) {
    std::vector<unsigned char> table;
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                           TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (result == NO_ERROR) return table;
        if (result != ERROR_INSUFFICIENT_BUFFER) break;
        table.resize(size);
    }
    return {};
}

ip::tcp::endpoint v4Endpoint(DWORD address, DWORD port) {
    ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), &address, 4);  // network order as stored
    return inIPv6Form({ip::address_v4(bytes), ntohs(static_cast<u_short>(port))});
}

ip::tcp::endpoint v6Endpoint(const UCHAR (&address)[16], DWORD port) {
    ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), address, 16);
    return {ip::address_v6(bytes), ntohs(static_cast<u_short>(port))};
}

// The process that owns the socket whose own end is `own` and whose peer end is `peer`.
std::optional<DWORD> owningProcess(const ip::tcp::endpoint& own, const ip::tcp::endpoint& peer) {
    auto v4 = tcpTable(AF_INET);
    if (!v4.empty()) {
        const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const auto& row = rows->table[i];
            if (v4Endpoint(row.dwLocalAddr, row.dwLocalPort) == own &&
                v4Endpoint(row.dwRemoteAddr, row.dwRemotePort) == peer)
                return row.dwOwningPid;
        }
    }
    auto v6 = tcpTable(AF_INET6);
    if (!v6.empty()) {
        const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const auto& row = rows->table[i];
            if (v6Endpoint(row.ucLocalAddr, row.dwLocalPort) == own &&
                v6Endpoint(row.ucRemoteAddr, row.dwRemotePort) == peer)
                return row.dwOwningPid;
        }
    }
    return std::nullopt;
}

// The user SID of a process's token, as bytes.
std::vector<unsigned char> tokenUser(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return {};
    UniqueHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(rawToken, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(rawToken, TokenUser, buffer.data(), size, &size)) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!IsValidSid(sid)) return {};
    auto* first = static_cast<unsigned char*>(sid);
    return {first, first + GetLengthSid(sid)};
}

}  // namespace

bool socketOwnedByOurUser(const ip::tcp::endpoint& own, const ip::tcp::endpoint& peer) {
    auto pid = owningProcess(own, peer);
    if (!pid) return false;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
    if (!process) return false;  // another user's process, as a rule
    auto theirs = tokenUser(process.get());
    return !theirs.empty() && theirs == tokenUser(GetCurrentProcess());
}

// Windows sockets are not drawn from a small per-process table.
std::size_t openDescriptorLimit() { return 1024 * 1024; }

}  // namespace quorbit
