// A 50 MiB file_download through the remote road's data channel, received by a libdatachannel
// phone in this process, beside the same download over the LAN WebSocket from the same agent run.
// The offer goes through the tests' signaling server on loopback. Replies are only counted, so the
// phones are not what is measured. Figures are MiB/s of file bytes; scripts/bench.d/remote.sh runs
// this on the bare loopback and on one shaped to 400 Mbit/s.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <rtc/rtc.hpp>

#include "../tests/remote/signaling_server.hpp"
#include "agent_process.hpp"
#include "ws_client.hpp"

namespace {

using namespace quorbit::test;
using namespace std::chrono_literals;
namespace beast = boost::beast;
namespace json = boost::json;
namespace net = boost::asio;

constexpr std::size_t kFileSize = 50 << 20;
// Pieces of 131072 characters of the file's base64 text.
constexpr std::size_t kPieces = ((kFileSize + 2) / 3 * 4 + 131071) / 131072;
constexpr std::size_t kMaxMessage = 262144;

double mebibytesPerSecond(std::chrono::steady_clock::duration took) {
    return double(kFileSize) / (1 << 20) / std::chrono::duration<double>(took).count();
}

// Counts what arrives and wakes the waiter when enough did, or the channel closed.
class Inbox {
public:
    void arrived() {
        std::lock_guard lock(mu_);
        ++count_;
        changed_.notify_all();
    }
    void closed() {
        std::lock_guard lock(mu_);
        closed_ = true;
        changed_.notify_all();
    }
    bool waitFor(std::size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= count || closed_; }) && count_ >= count;
    }
    void reset() {
        std::lock_guard lock(mu_);
        count_ = 0;
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
    bool closed_ = false;
};

// The phone: a peer connection with one data channel, its offer sent through the signaling
// server's phone socket and the agent's answer and candidates read back from it.
class DataChannelPhone {
public:
    explicit DataChannelPhone(const std::string& signalingPort) {
        net::connect(signaling_.next_layer(), net::ip::tcp::resolver(io_).resolve("127.0.0.1", signalingPort));
        signaling_.handshake("127.0.0.1", "/ws/phone");
        rtc::Configuration configuration;
        configuration.maxMessageSize = kMaxMessage;
        peer_ = std::make_unique<rtc::PeerConnection>(configuration);
        peer_->onGatheringStateChange([this](rtc::PeerConnection::GatheringState state) {
            if (state == rtc::PeerConnection::GatheringState::Complete) gathered_.arrived();
        });
        channel_ = peer_->createDataChannel("quorbit");
        channel_->onOpen([this] { opened_.arrived(); });
        channel_->onClosed([this] {
            opened_.closed();
            inbox_.closed();
        });
        channel_->onMessage([this](rtc::message_variant) { inbox_.arrived(); });
        // The whole offer, candidates included, then only reads: the socket has one user at a time.
        if (gathered_.waitFor(1, 10s)) {
            json::object message{{"type", "offer"}, {"sdp", {{"type", "offer"}, {"sdp", std::string(*peer_->localDescription())}}}};
            signaling_.write(net::buffer(json::serialize(message)));
        }
        reader_ = std::thread([this] { readSignaling(); });
    }
    ~DataChannelPhone() {
        channel_->resetCallbacks();
        peer_->resetCallbacks();
        channel_->close();
        peer_->close();
        beast::error_code ignored;
        signaling_.next_layer().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
        reader_.join();
    }

    bool waitOpen() { return opened_.waitFor(1, 30s); }
    void send(const std::string& text) { channel_->send(text); }
    Inbox& inbox() { return inbox_; }

private:
    void readSignaling() {
        beast::flat_buffer buffer;
        for (;;) {
            beast::error_code ec;
            signaling_.read(buffer, ec);
            if (ec) return;
            auto value = json::parse(beast::buffers_to_string(buffer.data()), ec);
            buffer.consume(buffer.size());
            if (ec || !value.is_object()) continue;
            const auto& message = value.as_object();
            auto text = [](const json::object& object, std::string_view field) {
                const auto* found = object.if_contains(field);
                return found && found->is_string() ? std::string(found->get_string()) : std::string();
            };
            const auto* sdp = message.if_contains("sdp");
            const auto* candidate = message.if_contains("candidate");
            auto type = text(message, "type");
            if (type == "answer" && sdp && sdp->is_object()) {
                peer_->setRemoteDescription(rtc::Description(text(sdp->get_object(), "sdp"), "answer"));
            } else if (type == "ice_candidate" && candidate && candidate->is_object()) {
                peer_->addRemoteCandidate(
                    rtc::Candidate(text(candidate->get_object(), "candidate"), text(candidate->get_object(), "sdpMid")));
            }
        }
    }

    net::io_context io_;
    beast::websocket::stream<net::ip::tcp::socket> signaling_{io_};
    std::unique_ptr<rtc::PeerConnection> peer_;
    std::shared_ptr<rtc::DataChannel> channel_;
    Inbox gathered_, opened_, inbox_;
    std::thread reader_;
};

std::optional<double> downloadOverChannel(DataChannelPhone& phone) {
    phone.inbox().reset();
    auto start = std::chrono::steady_clock::now();
    phone.send(R"({"type":"file_download","path":"~/big.bin"})");
    if (!phone.inbox().waitFor(kPieces, 120s)) return std::nullopt;
    return mebibytesPerSecond(std::chrono::steady_clock::now() - start);
}

std::optional<double> downloadOverLan(WsClient& client) {
    auto start = std::chrono::steady_clock::now();
    client.sendText(R"({"type":"file_download","path":"~/big.bin"})");
    for (std::size_t i = 0; i < kPieces; ++i)
        if (!client.read(30s)) return std::nullopt;
    return mebibytesPerSecond(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main() {
    rtc::InitLogger(rtc::LogLevel::Warning);
    auto home = std::filesystem::temp_directory_path() / ("quorbit-bench-remote-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    {
        std::string bytes(kFileSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + i / 4093) & 0xff);
        std::ofstream(home / "big.bin", std::ios::binary) << bytes;
    }
    int status = 1;
    {
        SignalingServer signaling;
        AgentProcess agent({{"HOME", home.string()}, {"SIGNALING_URL", signaling.baseURL()}, {"DEVICE_ID", "bench"}});
        auto code = agent.waitUntilListening();
        if (!signaling.waitForDevice()) {
            std::puts("the agent did not reach the signaling server");
        } else {
            DataChannelPhone phone(std::to_string(signaling.port()));
            WsClient lan;
            lan.pair(code);
            if (!phone.waitOpen()) {
                std::printf("the data channel did not open; the agent said:\n%s", agent.stderrText().c_str());
            } else {
                auto remote = downloadOverChannel(phone);
                auto local = downloadOverLan(lan);
                if (remote && local) {
                    std::printf("50 MiB file_download: data channel %.1f MiB/s, LAN WebSocket %.1f MiB/s, ratio %.2f (>= 0.5 wanted)\n",
                                *remote, *local, *remote / *local);
                    status = 0;
                } else {
                    std::printf("a download ended early (data channel %s, LAN %s)\n", remote ? "done" : "short",
                                local ? "done" : "short");
                }
            }
        }
    }
    std::filesystem::remove_all(home);
    return status;
}
