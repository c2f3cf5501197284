#include "core/send_func.hpp"

namespace quorbit {

SendFunc SendFunc::delivering(Deliver deliver, AwaitRoom awaitRoom) {
    SendFunc sender;
    sender.ends_ = std::make_shared<const Ends>(Ends{std::move(deliver), std::move(awaitRoom), {}});
    return sender;
}

bool SendFunc::send(const JsonMap& reply, WhenFull whenFull) const {
    if (!*this) return false;
    if (ends_->deliver) return ends_->deliver(encodeJson(reply), whenFull, Frame::Text);
    ends_->observe(reply);
    return true;
}

void SendFunc::operator()(const JsonMap& reply) const { send(reply, WhenFull::Wait); }

bool SendFunc::offer(const JsonMap& reply) const { return send(reply, WhenFull::Skip); }

void SendFunc::queue(const JsonMap& reply) const { send(reply, WhenFull::Queue); }

bool SendFunc::bytes(std::string piece) const {
    if (!*this) return false;
    if (ends_->deliver) return ends_->deliver(std::move(piece), WhenFull::Wait, Frame::Binary);
    ends_->observe({{"data", std::move(piece)}, {"type", "bytes"}});
    return true;
}

bool SendFunc::roomOrLater(std::function<void()> resume) const {
    return !ends_ || !ends_->awaitRoom || ends_->awaitRoom(std::move(resume));
}

void SendFunc::output(std::string_view sessionID, std::string_view text) const {
    if (!*this) return;
    if (!ends_->deliver) {
        ends_->observe({{"type", "pty_output"}, {"session_id", sessionID}, {"data", text}});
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
    ends_->deliver(std::move(message), WhenFull::Queue, Frame::Text);
}

}  // namespace quorbit
