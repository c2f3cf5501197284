#include "lan/lan_server.hpp"

#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <algorithm>

#include "core/log.hpp"
#include "lan/http_session.hpp"
#include "lan/peer_address.hpp"

namespace quorbit {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::chrono::milliseconds kFirstRetry{100};
constexpr std::chrono::milliseconds kLongestRetry{2000};

std::string machineName() {
    boost::system::error_code ec;
    auto name = net::ip::host_name(ec);
    return ec ? std::string() : name;
}

// Strangers together may hold a quarter of the descriptors we may open; the rest stays for
// paired phones, terminals, files and the machine's own /status requests.
size_t unpairedLimit(size_t openDescriptorLimit) { return std::clamp<size_t>(openDescriptorLimit / 4, 16, 256); }

}  // namespace

LanServer::LanServer(net::io_context& io, LanHost host, std::string startupCode)
    : io_(io),
      acceptor_(io),
      retryTimer_(io),
      retryDelay_(kFirstRetry),
      spare_(io),
      context_(std::make_shared<LanContext>(host, std::move(startupCode), machineName(),
                                            unpairedLimit(host.openDescriptorLimit))) {}

Status LanServer::listen(unsigned short port) {
    boost::system::error_code ec;
    if (acceptor_.is_open()) acceptor_.close(ec);
    // One dual-stack socket serves both families; a host without IPv6 gets an IPv4 socket.
    tcp::endpoint endpoint(tcp::v6(), port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor_.set_option(net::ip::v6_only(false), ec);
    } else {
        endpoint = tcp::endpoint(tcp::v4(), port);
        acceptor_.open(endpoint.protocol(), ec);
        if (ec) return fail("listen tcp :{}: socket: {}", port, ec.message());
    }
#ifdef _WIN32
    // On Windows SO_REUSEADDR would let another program bind the same port and take the phones'
    // connections; this keeps the port ours alone.
    acceptor_.set_option(net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
    acceptor_.set_option(net::socket_base::reuse_address(true), ec);
#endif
    // A failure to set either is harmless.
    if (acceptor_.bind(endpoint, ec); ec) {
        acceptor_.close();
        return fail("listen tcp :{}: bind: {}", port, ec.message());
    }
    if (acceptor_.listen(net::socket_base::max_listen_connections, ec); ec) {
        acceptor_.close();
        return fail("listen tcp :{}: listen: {}", port, ec.message());
    }
    return ok;
}

void LanServer::serve() {
    boost::system::error_code ec;
    acceptor_.non_blocking(true, ec);  // for the one synchronous accept of shedOneConnection
    spare_.open(tcp::v4(), ec);
    acceptNext();
}

bool LanServer::stop(std::chrono::milliseconds limit) {
    net::post(io_, [this] {
        boost::system::error_code ec;
        acceptor_.close(ec);
        retryTimer_.cancel();
    });
    context_->live.closeAll();
    return context_->live.waitUntilEmpty(limit);
}

void LanServer::acceptNext() {
    acceptor_.async_accept(io_, [this](boost::system::error_code ec, LoopSocket socket) {
        if (ec == net::error::operation_aborted) return;
        if (!ec) {
            retryDelay_ = kFirstRetry;
            admit(std::move(socket));
            acceptNext();
            return;
        }
        acceptErrors_.write(fmt::format("accept error: {}", ec.message()));
        if (ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system)
            shedOneConnection();
        retryTimer_.expires_after(retryDelay_);
        retryDelay_ = std::min(retryDelay_ * 2, kLongestRetry);
        retryTimer_.async_wait([this](boost::system::error_code) { acceptNext(); });
    });
}

void LanServer::admit(LoopSocket socket) {
    boost::system::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    if (ec) return;  // gone already
    // Keystrokes, echoes and replies are small: none may wait for the acknowledgement of the one
    // before (Nagle), which the phone may hold back for tens of milliseconds.
    socket.set_option(tcp::no_delay(true), ec);
    bool loopback = isLoopback(peer.address());
    if (auto ticket = context_->unpaired.admit(senderKey(peer.address()), loopback)) {
        startHttpSession(std::move(socket), context_, std::move(*ticket));
        return;
    }
    if (!loopback) return refuse(*context_, socket, peer);
    // Every account on this machine shares loopback; the agent's own user has room of its own.
    auto local = socket.local_endpoint(ec);
    if (ec) return;
    auto held = std::make_shared<LoopSocket>(std::move(socket));
    context_->peerOwners.ask(held->get_executor(), local, peer, [context = context_, held, peer](bool ours) {
        auto ticket = ours ? context->unpaired.admit(kOwnUserSender, true) : std::nullopt;
        if (!ticket) return refuse(*context, *held, peer);
        startHttpSession(std::move(*held), context, std::move(*ticket));
    });
}

void LanServer::refuse(LanContext& context, LoopSocket& socket, const tcp::endpoint& peer) {
    context.refusedConnections.write(
        fmt::format("Refused connection from {}: too many unpaired connections", formatPeer(peer)));
    boost::system::error_code ec;
    socket.close(ec);
}

void LanServer::shedOneConnection() {
    boost::system::error_code ec;
    spare_.close(ec);
    tcp::socket waiting(io_);
    acceptor_.accept(waiting, ec);  // would_block when nobody waits
    waiting.close(ec);
    spare_.open(tcp::v4(), ec);
}

}  // namespace quorbit
