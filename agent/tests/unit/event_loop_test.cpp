// The loop stays awake only while an answer is due: once the answer comes or its window ends it
// sleeps again, so a program that never answers does not keep a CPU busy.
#include <chrono>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "core/event_loop.hpp"

using namespace quorbit;
using namespace std::chrono_literals;

TEST(EventLoop, StaysAwakeOnlyUntilTheAnswerOrTheWindowsEnd) {
    struct Case {
        const char* name;
        std::chrono::microseconds window;
        bool answered;
    };
    for (const Case& c : {Case{"the window ends", 2ms, false}, Case{"the answer comes", 1h, true}}) {
        auto& io = eventLoop();
        io.restart();
        boost::asio::post(io, [&] {
            expectAnswerWithin(c.window);
            if (c.answered) boost::asio::post(io, answerArrived);
        });
        // The loop runs out of work, and so stops, only once it has stopped polling.
        io.run_for(10s);
        EXPECT_TRUE(io.stopped()) << c.name;
    }
}
