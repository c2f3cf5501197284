#include "core/event_loop.hpp"

#include <boost/asio/post.hpp>

namespace quorbit {
namespace {

using Clock = std::chrono::steady_clock;

// Touched on the loop's thread only.
Clock::time_point awakeUntil;
bool polling = false;

// A handler that posts itself keeps the loop from sleeping: with a handler ready, the loop asks
// the kernel for events without waiting.
void stayAwake() {
    if (Clock::now() < awakeUntil) {
        boost::asio::post(eventLoop(), stayAwake);
        return;
    }
    polling = false;
}

}  // namespace

boost::asio::io_context& eventLoop() {
    // Never destroyed: handlers may still hold its objects when the process ends. One thread runs
    // it, so it need not wake another for what it posts.
    static auto* io = new boost::asio::io_context(1);
    return *io;
}

void expectAnswerWithin(std::chrono::microseconds window) {
    awakeUntil = Clock::now() + window;
    if (polling) return;
    polling = true;
    boost::asio::post(eventLoop(), stayAwake);
}

void answerArrived() { awakeUntil = Clock::time_point::min(); }

}  // namespace quorbit
