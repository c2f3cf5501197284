#include "core/send_func.hpp"

namespace quorbit {

SendFunc SendFunc::delivering(Deliver deliver, AwaitRoom awaitRoom) {
    SendFunc sender;
    sender.deliver_ = std::move(deliver);
    sender.awaitRoom_ = std::move(awaitRoom);
    return sender;
}

bool SendFunc::send(const JsonMap& reply, WhenFull whenFull) const {
    if (deliver_) return deliver_(encodeJson(reply), whenFull, Frame::Text);
    if (observe_) observe_(reply);
    return bool(observe_);
}

void SendFunc::operator()(const JsonMap& reply) const { send(reply, WhenFull::Wait); }

bool SendFunc::offer(const JsonMap& reply) const { return send(reply, WhenFull::Skip); }

void SendFunc::queue(const JsonMap& reply) const { send(reply, WhenFull::Queue); }

bool SendFunc::bytes(std::string piece) const {
    if (deliver_) return deliver_(std::move(piece), WhenFull::Wait, Frame::Binary);
    if (observe_) observe_({{"data", std::move(piece)}, {"type", "bytes"}});
    return bool(observe_);
}

bool SendFunc::roomOrLater(std::function<void()> resume) const {
    return !awaitRoom_ || awaitRoom_(std::move(resume));
}

void SendFunc::output(std::string_view sessionID, std::string_view text) const {
    if (!deliver_) {
        if (observe_) observe_({{"type", "pty_output"}, {"session_id", sessionID}, {"data", text}});
        return;
    }
    // The map's key order, written directly: no map and no copy of the text on the way.
    std::string message;
    message.reserve(text.size() + text.size() / 8 + sessionID.size() + 64);
    message += R"({"data":)";
    appendJsonString(message, text);
    message += R"(,"session_id":)";
    appendJsonString(message, sessionID);
    message += R"(,"type":"pty_output"})";
    deliver_(std::move(message), WhenFull::Queue, Frame::Text);
}

}  // namespace quorbit
