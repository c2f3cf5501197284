#include "platform/linux/tcp_sockets.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket_facts.hpp"

namespace quorbit {
namespace {

namespace ip = boost::asio::ip;

constexpr int kMostSockets = 65536;  // listed in one answer; a machine's listeners end long before

// One netlink socket for one question.
class DiagSocket {
public:
    DiagSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
        timeval limit{1, 0};  // the kernel answers at once; still, no wait without an end
        if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~DiagSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;

    // Hands each socket of the answer to `take`: the one socket asked for, or every socket of a
    // listing. None when the kernel cannot be asked or finds no such socket.
    template <class Take>
    void ask(const inet_diag_req_v2& request, bool listing, Take take) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 body;
        } message{};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST | (listing ? NLM_F_DUMP : 0);
        message.body = request;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (fd_ < 0 || ::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                                sizeof kernel) != static_cast<ssize_t>(sizeof message))
            return;
        alignas(nlmsghdr) std::array<char, 32 * 1024> buffer;
        for (int taken = 0; taken < kMostSockets;) {
            ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            auto length = static_cast<unsigned>(got);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
                 header = NLMSG_NEXT(header, length)) {
                if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) return;
                if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    continue;
                take(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header)));
                if (!listing) return;
                ++taken;
            }
        }
    }

private:
    int fd_;
};

void putAddress(const ip::address& address, __be32 (&words)[4]) {
    auto bytes = address.to_v6().to_bytes();
    std::memcpy(words, bytes.data(), bytes.size());
}

}  // namespace

std::optional<uid_t> tcpSocketUser(const ip::tcp::endpoint& own, const ip::tcp::endpoint& peer) {
    // Asked as IPv6: with both ends mapped, the kernel looks among the IPv4 connections, which
    // hold plain IPv4 sockets and dual-stack ones alike.
    inet_diag_req_v2 request{};
    request.sdiag_family = AF_INET6;
    request.sdiag_protocol = IPPROTO_TCP;
    request.id.idiag_sport = htons(own.port());
    request.id.idiag_dport = htons(peer.port());
    putAddress(inIPv6Form(own).address(), request.id.idiag_src);
    putAddress(inIPv6Form(peer).address(), request.id.idiag_dst);
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::optional<uid_t> user;
    DiagSocket().ask(request, false, [&](const inet_diag_msg& socket) {
        // The lookup falls back to a listener on the own end's port, and finds closed sockets
        // waiting out their time: neither is a connection anyone owns.
        if (socket.idiag_state != TCP_LISTEN && socket.idiag_state != TCP_TIME_WAIT) user = socket.idiag_uid;
    });
    return user;
}

std::vector<ino_t> listeningSocketInodes(unsigned short port) {
    std::vector<ino_t> inodes;
    for (auto family : {AF_INET, AF_INET6}) {
        inet_diag_req_v2 request{};
        request.sdiag_family = static_cast<__u8>(family);
        request.sdiag_protocol = IPPROTO_TCP;
        request.idiag_states = 1U << TCP_LISTEN;  // only the listeners' table is walked
        DiagSocket().ask(request, true, [&](const inet_diag_msg& socket) {
            if (ntohs(socket.id.idiag_sport) == port && socket.idiag_inode != 0) inodes.push_back(socket.idiag_inode);
        });
    }
    return inodes;
}

}  // namespace quorbit
