// Screenshots, the mirror and file transfers through the real agent: the test X server
// (1920x1080) and files under a temporary home directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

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

// A key's value in a compact reply whose strings hold no quotes or escapes.
std::string field(const std::string& reply, const std::string& key) {
    auto at = reply.find("\"" + key + "\":");
    if (at == std::string::npos) return "<absent>";
    at += key.size() + 3;
    if (reply[at] == '"') return reply.substr(at + 1, reply.find('"', at + 1) - at - 1);
    return reply.substr(at, reply.find_first_of(",}", at) - at);
}

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 4093) & 0xff);
    return bytes;
}

class FileTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string code = agent_.waitUntilListening();
        client_ = std::make_unique<WsClient>();
        ASSERT_TRUE(client_->pair(code));
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    void writeHomeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(home_ / name, std::ios::binary) << bytes;
    }
    std::string readHomeFile(const std::string& name) {
        std::ifstream in(home_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Downloads `name` in pieces and returns the decoded bytes.
    std::string downloadInPieces(const std::string& name) {
        client_->sendText(R"({"type":"file_download","path":"~/)" + name + R"("})");
        std::string text;
        for (long index = 0;; ++index) {
            auto reply = client_->read(10s);
            if (!reply) return "<no reply>";
            EXPECT_EQ(field(*reply, "type"), "file_chunk");
            EXPECT_EQ(field(*reply, "filename"), name);
            EXPECT_EQ(field(*reply, "index"), std::to_string(index));
            text += field(*reply, "chunk");
            if (field(*reply, "index") == std::to_string(std::stol(field(*reply, "total")) - 1)) break;
        }
        auto bytes = quorbit::decodeBase64(text);
        return bytes ? *bytes : "<bad base64>";
    }

    // Temporary files the agent left in home: none, once every upload ended or was dropped.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_))
            if (entry.path().filename().string().starts_with(".quorbit-")) found.push_back(entry.path().string());
        return found;
    }

    std::filesystem::path home_ = [] {
        char pattern[] = "/tmp/quorbit-home-XXXXXX";
        return std::filesystem::path(mkdtemp(pattern));
    }();
    AgentProcess agent_{{{"HOME", home_.string()}}};
    std::unique_ptr<WsClient> client_;
};

TEST_F(FileTransfer, DownloadsAnEmptyFileWholeAndLargeOnesInPiecesUpToTheLimit) {
    writeHomeFile("empty.bin", "");
    client_->sendText(R"({"type":"file_download","path":"~/empty.bin"})");
    EXPECT_EQ(client_->read(), R"({"data":"","filename":"empty.bin","path":"~/empty.bin","type":"file_data"})");

    for (std::size_t size : {std::size_t{300 * 1024}, std::size_t{52428800}}) {
        std::string content = patterned(size);
        writeHomeFile("big.bin", content);
        EXPECT_TRUE(downloadInPieces("big.bin") == content) << size;
    }
    writeHomeFile("big.bin", patterned(52428801));
    client_->sendText(R"({"type":"file_download","path":"~/big.bin"})");
    EXPECT_EQ(client_->read(), R"x({"data":"file too large (50 MB, max 50 MB)","type":"error"})x");
}

TEST_F(FileTransfer, UploadInPiecesOutOfOrderWritesTheOriginalAndABadPieceWritesNothing) {
    std::string content = patterned(200000);
    std::string text = quorbit::encodeBase64(content);
    std::size_t third = text.size() / 3;
    std::string pieces[3] = {text.substr(0, third), text.substr(third, third), text.substr(2 * third)};
    for (int index : {1, 2, 0}) {
        client_->sendText(R"({"type":"file_upload_chunk","path":"~/up/three.bin","index":)" + std::to_string(index) +
                         R"(,"total":3,"chunk":")" + pieces[index] + R"("})");
    }
    EXPECT_EQ(client_->read(), R"({"path":"~/up/three.bin","success":true,"type":"upload_result"})");
    EXPECT_TRUE(readHomeFile("up/three.bin") == content);

    client_->sendText(R"({"type":"file_upload_chunk","path":"~/bad.bin","index":0,"total":2,"chunk":"aGVs"})");
    client_->sendText(R"({"type":"file_upload_chunk","path":"~/bad.bin","index":1,"total":2,"chunk":"b?8="})");
    EXPECT_EQ(client_->read(),
              R"({"data":"invalid base64 data: illegal base64 data at input byte 5","type":"error"})");
    EXPECT_FALSE(std::filesystem::exists(home_ / "bad.bin"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(FileTransfer, UploadInPiecesWritesOnlyAWholeSetOfPieces) {
    auto piece = [&](const std::string& path, const std::string& chunk, int index, int total) {
        client_->sendText(R"({"type":"file_upload_chunk","path":")" + path + R"(","index":)" + std::to_string(index) +
                         R"(,"total":)" + std::to_string(total) + R"(,"chunk":")" + chunk + R"("})");
    };
    // An upload of three pieces abandoned after two, then the same file again in two pieces.
    std::string old = quorbit::encodeBase64("OLD-0 OLD-1 OLD-2"), fresh = quorbit::encodeBase64("NEW-0 NEW-1");
    piece("~/retry.txt", old.substr(0, 8), 0, 3);
    piece("~/retry.txt", old.substr(8, 8), 1, 3);
    piece("~/retry.txt", fresh.substr(0, 8), 0, 2);
    piece("~/retry.txt", fresh.substr(8), 1, 2);
    EXPECT_EQ(client_->read(), R"({"path":"~/retry.txt","success":true,"type":"upload_result"})");
    EXPECT_EQ(readHomeFile("retry.txt"), "NEW-0 NEW-1");
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "the abandoned upload's file went with it";

    // Pieces 1 and 2 of two never replace a file.
    writeHomeFile("kept.txt", "original");
    piece("~/kept.txt", "aGVs", 1, 2);
    piece("~/kept.txt", "bG8=", 2, 2);
    EXPECT_EQ(client_->read(), R"x({"data":"chunk index 2 out of range (total 2)","type":"error"})x");
    client_->sendText(R"({"type":"file_download","path":"~/kept.txt"})");
    EXPECT_EQ(client_->read(), R"({"data":"b3JpZ2luYWw=","filename":"kept.txt","path":"~/kept.txt","type":"file_data"})");
}

// An upload through a link writes the link's target, if that lies in home, and keeps its mode.
TEST_F(FileTransfer, UploadsThroughLinksKeepTheLinkAndTheTargetsMode) {
    namespace fs = std::filesystem;
    fs::create_directories(home_ / "dot");
    writeHomeFile("dot/secret", "old secret");
    fs::permissions(home_ / "dot/secret", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(home_ / "dot/secret", home_ / ".secretlink");
    fs::create_symlink("dot/secret", home_ / "relative");
    fs::path outside = home_.string() + "-outside";
    std::ofstream(outside) << "outside";
    fs::create_symlink(outside, home_ / "away");

    for (const std::string link : {".secretlink", "relative"}) {
        std::string content = "new secret via " + link;
        client_->sendText(R"({"type":"file_upload","path":"~/)" + link + R"(","data":")" +
                          quorbit::encodeBase64(content) + R"("})");
        EXPECT_EQ(client_->read(), R"({"path":"~/)" + link + R"(","success":true,"type":"upload_result"})");
        EXPECT_TRUE(fs::is_symlink(home_ / link)) << link;
        EXPECT_EQ(readHomeFile("dot/secret"), content);
        EXPECT_EQ(fs::status(home_ / "dot/secret").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    client_->sendText(R"({"type":"file_upload","path":"~/away","data":"eA=="})");
    EXPECT_EQ(client_->read(), R"({"data":"access restricted to home directory","type":"error"})");
    EXPECT_TRUE(fs::is_symlink(home_ / "away"));
    EXPECT_EQ(readHomeFile("../" + outside.filename().string()), "outside");
    fs::remove(outside);
}

// Names at the edges: the longest a name can be, a trailing separator, and bytes that are not
// UTF-8, which are listed so that the listed name opens the file.
TEST_F(FileTransfer, NamesAtTheEdges) {
    namespace fs = std::filesystem;
    for (size_t length : {size_t{240}, size_t{255}}) {
        std::string name(length, 'n');
        client_->sendText(R"({"type":"file_upload","path":"~/)" + name + R"(","data":"eA=="})");
        EXPECT_EQ(client_->read(), R"({"path":"~/)" + name + R"(","success":true,"type":"upload_result"})") << length;
        EXPECT_EQ(readHomeFile(name), "x") << length;
    }
    client_->sendText(R"({"type":"file_upload","path":"~/x/","data":"eA=="})");
    EXPECT_EQ(field(client_->read().value_or(""), "type"), "error");
    EXPECT_FALSE(fs::exists(home_ / "x"));

    // Two names that differ only in a byte that is not UTF-8, and one that holds a character of
    // the range those bytes are listed in.
    fs::create_directories(home_ / "odd");
    std::ofstream(home_ / "odd" / "a\xff") << "first";
    std::ofstream(home_ / "odd" / "a\xfe") << "second";
    std::ofstream(home_ / "odd" / "b\xee\xbe\x80") << "third";
    client_->sendText(R"({"type":"list_dir","path":"~/odd"})");
    auto listing = client_->read().value_or("");
    for (const auto& [listed, content] : std::vector<std::pair<std::string, std::string>>{
             {"a\uefff", "first"}, {"a\ueffe", "second"}, {"b\uefee\uefbe\uef80", "third"}}) {
        EXPECT_NE(listing.find(R"("name":")" + listed + R"(")"), std::string::npos) << listing;
        client_->sendText(R"({"type":"file_download","path":"~/odd/)" + listed + R"("})");
        auto reply = client_->read().value_or("");
        EXPECT_EQ(quorbit::decodeBase64(field(reply, "data")).value_or("<bad>"), content) << reply;
    }
}

// What a connection may make the agent hold for uploads in pieces counts their paths too.
TEST_F(FileTransfer, PendingUploadsAreBoundedInPathsToo) {
    auto piece = [&](const std::string& path) {
        client_->sendText(R"({"type":"file_upload_chunk","path":")" + path + R"(","index":0,"total":2,"chunk":""})");
    };
    for (int i = 0; i < 100; ++i) {
        piece("~/" + std::string(1 << 20, 'p') + std::to_string(i));
        EXPECT_EQ(client_->read(), R"x({"data":"path too long: over 4096 bytes","type":"error"})x") << i;
    }
    for (int i = 0; i < 64; ++i) piece("~/pending" + std::to_string(i));
    piece("~/one-too-many");
    EXPECT_EQ(client_->read(), R"x({"data":"too many uploads: over 64 pending","type":"error"})x");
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
