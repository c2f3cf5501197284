// A Redis link against a real Redis: scripts called by digest run exactly once whether Redis knows
// them, never saw them or was made to forget them, and deferred commands hand every reply to its own
// caller, in order, even around a command or a lost connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cluster_parts.hpp"
#include "redis_link.hpp"

using namespace quorbit::server;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

// Counts its runs, so that a call run twice shows.
const RedisScript kCount{"return redis.call('INCR', KEYS[1])"};
const RedisScript kRefuse{"return redis.error_reply('refused')"};

TEST(ServerRedisLink, ScriptCallsRunOnceWhateverRedisRemembers) {
    quorbit::test::RedisProcess redis;
    auto link = RedisLink::connect(*parseRedisUrl(redis.url()), 1s);
    ASSERT_TRUE(link) << link.error().message;
    const std::vector<ScriptCall> calls{{&kCount, {"1", "runs"}}, {&kRefuse, {"0"}}, {&kCount, {"1", "runs"}}};
    struct Case {
        const char* name;
        std::vector<std::string> before;
    };
    const std::vector<Case> cases{{"never seen", {"PING"}}, {"known", {"PING"}}, {"forgotten", {"SCRIPT", "FLUSH"}}};
    for (const auto& [name, before] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(link->command(before));
        ASSERT_TRUE(link->command({"SET", "runs", "0"}));
        auto replies = link->evaluate(calls);
        ASSERT_TRUE(replies) << replies.error().message;
        ASSERT_EQ(replies->size(), 3u);
        EXPECT_EQ((*replies)[0].integer, 1);
        EXPECT_EQ((*replies)[1].kind, RedisReply::Kind::Error);
        EXPECT_THAT((*replies)[1].text, HasSubstr("refused"));
        EXPECT_EQ((*replies)[2].integer, 2);
        // Redis knows it by our digest now, so the next calls send no text.
        auto known = link->command({"SCRIPT", "EXISTS", kCount.digest()});
        ASSERT_TRUE(known && known->items.size() == 1);
        EXPECT_EQ(known->items[0].integer, 1);
    }
}

TEST(ServerRedisLink, DeferredRepliesReachTheirOwnCallersInOrder) {
    quorbit::test::RedisProcess redis;
    auto link = RedisLink::connect(*parseRedisUrl(redis.url()), 1s);
    ASSERT_TRUE(link) << link.error().message;
    std::vector<std::string> heard;
    auto hear = [&heard](quorbit::Result<RedisReply> reply) {
        heard.push_back(reply ? std::to_string(reply->integer) : "lost");
    };
    link->defer({"INCR", "n"}, hear);
    link->defer({"INCR", "n"}, hear);
    auto between = link->command({"INCRBY", "n", "10"});  // after the deferred ones, with its own reply
    ASSERT_TRUE(between);
    EXPECT_EQ(between->integer, 12);
    link->defer({"INCR", "n"}, hear);
    link->settle();
    EXPECT_EQ(heard, (std::vector<std::string>{"1", "2", "13"}));

    heard.clear();
    link->defer({"INCR", "n"}, hear);
    auto other = RedisLink::connect(*parseRedisUrl(redis.url()), 1s);
    ASSERT_TRUE(other && other->command({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"}));
    link->defer({"INCR", "n"}, hear);
    link->settle();
    EXPECT_EQ(heard, (std::vector<std::string>{"lost", "lost"}));
}

}  // namespace
