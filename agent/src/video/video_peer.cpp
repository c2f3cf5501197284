#include "video/video_peer.hpp"

#include <mutex>

namespace quorbit {
namespace {

std::mutex makerMu;
VideoPeerMaker maker;  // guarded by makerMu

}  // namespace

void provideVideoPeers(VideoPeerMaker given) {
    std::lock_guard lock(makerMu);
    maker = std::move(given);
}

Result<std::unique_ptr<VideoPeer>> makeVideoPeer(VideoPeerEvents events) {
    VideoPeerMaker make;
    {
        std::lock_guard lock(makerMu);
        make = maker;
    }
    if (!make) return fail("this agent was built without video");
    return make(std::move(events));
}

}  // namespace quorbit
