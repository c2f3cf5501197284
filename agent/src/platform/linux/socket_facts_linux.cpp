#include <sys/resource.h>
#include <unistd.h>

#include "platform/linux/tcp_sockets.hpp"
#include "platform/socket_facts.hpp"

namespace quorbit {

namespace ip = boost::asio::ip;

bool socketOwnedByOurUser(const ip::tcp::endpoint& own, const ip::tcp::endpoint& peer) {
    auto user = tcpSocketUser(own, peer);
    return user && *user == ::geteuid();
}

std::size_t openDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024 * 1024;
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace quorbit
