// Screenshots and the mirror through the real agent on the test X server (1920x1080).
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include "agent_process.hpp"
#include "core/base64.hpp"
#include "ws_client.hpp"

using namespace quorbit::test;

namespace {

// The "data" of a compact reply {"data":"...","type":"<type>"}; base64 needs no escapes.
std::string dataOf(const std::optional<std::string>& reply, const std::string& type) {
    const std::string head = R"({"data":")", tail = R"(","type":")" + type + R"("})";
    if (!reply || reply->size() < head.size() + tail.size() || reply->rfind(head, 0) != 0 ||
        reply->compare(reply->size() - tail.size(), tail.size(), tail) != 0) {
        ADD_FAILURE() << "not a " << type << " reply: " << reply.value_or("<none>").substr(0, 200);
        return {};
    }
    return reply->substr(head.size(), reply->size() - head.size() - tail.size());
}

std::pair<int, int> jpegSize(const std::string& base64Text) {
    auto jpeg = quorbit::decodeBase64(base64Text);
    if (!jpeg) return {0, 0};
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(jpeg->data()), jpeg->size(), &width, &height,
                        &subsampling, &colorspace);
    tjDestroy(decoder);
    return {width, height};
}

}  // namespace

TEST(ScreenTransfer, ScreenshotAndMirrorFramesReachThePhoneAndTheMirrorEndsWithItsConnection) {
    AgentProcess agent;
    std::string code = agent.waitUntilListening();
    {
        WsClient client;
        ASSERT_TRUE(client.pair(code));
        client.sendText(R"({"type":"screenshot"})");
        EXPECT_EQ(jpegSize(dataOf(client.read(), "screenshot_data")), (std::pair{1280, 720}));

        client.sendText(R"({"type":"start_mirror","fps":10})");
        EXPECT_TRUE(agent.waitForLine("[HANDLER] Starting screen mirror at 10 FPS (interval=100ms)"));
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(jpegSize(dataOf(client.read(), "screen_frame")), (std::pair{960, 540}));
    }
    // The phone went away without stop_mirror.
    EXPECT_TRUE(agent.waitForLine("Client disconnected"));
    EXPECT_TRUE(agent.waitForLine("[HANDLER] Screen mirror stopped"));
}
