// Screenshots, downloads, uploads and the mirror through the real handler, with an adapter of
// our own that serves pictures and files from memory and can be told to fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "event_loop_thread.hpp"
#include "protocol/command_handler.hpp"
#include "protocol/pending_uploads.hpp"

using namespace quorbit;
using namespace quorbit::test;
using namespace std::chrono_literals;

namespace {

// A file in memory that announces `size` bytes and may hold fewer, as one that shrank after it
// was opened.
class MemoryFile final : public FileReader {
public:
    MemoryFile(std::string bytes, std::uint64_t size) : FileReader(size), bytes_(std::move(bytes)) {}

protected:
    Result<size_t> ReadSome(char* into, size_t size) override {
        auto n = bytes_.copy(into, size, at_);
        at_ += n;
        return n;
    }

private:
    std::string bytes_;
    size_t at_ = 0;
};

// Bytes kept in memory until committed, then handed over.
class MemoryWriter final : public FileWriter {
public:
    explicit MemoryWriter(std::function<Status(std::string)> committed) : committed_(std::move(committed)) {}
    Status Append(std::string_view bytes) override {
        bytes_ += bytes;
        return ok;
    }
    Status Commit() override { return committed_(std::move(bytes_)); }

private:
    std::function<Status(std::string)> committed_;
    std::string bytes_;
};

// Pictures and files: the two concerns these commands use.
class TransferAdapter : public Capture, public Files {
public:
    // Screenshots and frames: scripted results, then `steadyFrame` for ever.
    std::mutex mu;
    std::deque<Result<std::string>> frames;
    Result<std::string> steadyFrame = std::string("frame");
    std::size_t captureCount = 0;
    std::size_t capturing = 0, mostAtOnce = 0;  // captures under way at once
    Result<std::string> screenshot = std::string("picture");

    Result<std::string> fileContent = std::string();
    size_t fileShrinksTo = std::string::npos;  // the bytes left to read once the file is open
    std::vector<std::pair<std::string, std::string>> writes;
    Status writeResult;

    // Takes a little while, as a real capture does, so that two loops would overlap.
    Result<std::string> CaptureScreenMirrorFrame() override {
        Result<std::string> next;
        {
            std::lock_guard lock(mu);
            ++captureCount;
            mostAtOnce = std::max(mostAtOnce, ++capturing);
            next = frames.empty() ? steadyFrame : frames.front();
            if (!frames.empty()) frames.pop_front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(mu);
        --capturing;
        return next;
    }
    std::size_t captures() {
        std::lock_guard lock(mu);
        return captureCount;
    }
    Result<std::string> CaptureScreenshot() override { return screenshot; }
    Result<std::unique_ptr<FileReader>> OpenFile(const std::string&) override {
        if (!fileContent) return std::unexpected(fileContent.error());
        return std::make_unique<MemoryFile>(fileContent->substr(0, fileShrinksTo), fileContent->size());
    }
    Result<std::unique_ptr<FileWriter>> OpenWriter(const std::string& path) override {
        return std::make_unique<MemoryWriter>([this, path](std::string bytes) {
            writes.emplace_back(path, std::move(bytes));
            return writeResult;
        });
    }

    Result<std::vector<FileEntry>> ListDirectory(const std::string&) override { return fail("not used here"); }
    Status DeleteFile(const std::string&) override { return fail("not used here"); }
};

Platform platformOver(const std::shared_ptr<TransferAdapter>& fake) {
    return {.name = "test", .capture = fake, .files = fake};
}

// Collects every reply, from whichever thread sends it. The waiters are woken under the lock: a
// reply sent from the pool just before the test ends must be done with this object once the test
// has seen it.
class Replies {
public:
    SendFunc sender() {
        return [this](const JsonMap& reply) {
            std::lock_guard lock(mu_);
            replies_.push_back(reply);
            changed_.notify_all();
        };
    }
    std::vector<JsonMap> all() {
        std::lock_guard lock(mu_);
        return replies_;
    }
    // Waits until `count` replies have arrived; returns them all.
    std::vector<JsonMap> waitFor(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mu_);
        changed_.wait_for(lock, timeout, [&] { return replies_.size() >= count; });
        return replies_;
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<JsonMap> replies_;
};

std::string text(const JsonMap& reply, const char* key) {
    auto found = reply.find(key);
    return found == reply.end() ? "<absent>" : found->second.as<std::string>();
}
std::int64_t number(const JsonMap& reply, const char* key) { return reply.at(key).as<std::int64_t>(); }

// Joins the text of a series of piece replies, checking their numbering on the way.
std::string joinPieces(const std::vector<JsonMap>& pieces) {
    std::string whole;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(number(pieces[i], "index"), static_cast<std::int64_t>(i));
        EXPECT_EQ(number(pieces[i], "total"), static_cast<std::int64_t>(pieces.size()));
        EXPECT_LE(text(pieces[i], "chunk").size(), 131072u);
        whole += text(pieces[i], "chunk");
    }
    return whole;
}

std::string allBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

class TransferCommands : public ::testing::Test {
protected:
    EventLoopThread loop;  // the mirror's ticks run there
    std::shared_ptr<TransferAdapter> fake = std::make_shared<TransferAdapter>();
    TransferAdapter& adapter = *fake;
    Platform platform = platformOver(fake);
    PTYManager ptyManager;
    Replies replies;
    std::unique_ptr<CommandHandler> handler = std::make_unique<CommandHandler>(platform, ptyManager, replies.sender());

    void send(const std::string& json) { handler->HandleMessage(json); }
};

TEST_F(TransferCommands, ScreenshotIsSentWholeUpToOnePieceAndInPiecesBeyond) {
    struct Case {
        std::size_t length;
        std::size_t replies;
    };
    for (auto [length, expectedReplies] : {Case{0, 1}, Case{131072, 1}, Case{131073, 2}, Case{262145, 3}}) {
        SCOPED_TRACE(length);
        auto local = std::make_shared<TransferAdapter>();
        Platform localPlatform = platformOver(local);
        Replies got;
        CommandHandler h(localPlatform, ptyManager, got.sender());
        std::string picture = allBytes(length);
        for (auto& c : picture) c = static_cast<char>('A' + (static_cast<unsigned char>(c) % 26));
        local->screenshot = picture;
        h.HandleMessage(R"({"type":"screenshot"})");
        auto sent = got.all();
        ASSERT_EQ(sent.size(), expectedReplies);
        if (expectedReplies == 1) {
            EXPECT_EQ(sent[0], (JsonMap{{"type", "screenshot_data"}, {"data", picture}}));
            continue;
        }
        for (auto& piece : sent) EXPECT_EQ(text(piece, "type"), "screenshot_chunk");
        EXPECT_EQ(joinPieces(sent), picture);
        EXPECT_EQ(text(sent.back(), "chunk").size(), length - (expectedReplies - 1) * 131072);
    }
}

TEST_F(TransferCommands, FailedCaptureOrReadAnswersTheErrorAndNoData) {
    adapter.screenshot = fail("cannot open display \":99\"");
    adapter.fileContent = fail("file too large (50 MB, max 50 MB)");
    send(R"({"type":"screenshot"})");
    send(R"({"type":"file_download","path":"~/big.bin"})");
    EXPECT_EQ(replies.all(), (std::vector<JsonMap>{
                                 {{"type", "error"}, {"data", "cannot open display \":99\""}},
                                 {{"type", "error"}, {"data", "file too large (50 MB, max 50 MB)"}},
                             }));
}

TEST_F(TransferCommands, DownloadNamesTheFileAfterTheLastElementOfThePath) {
    struct Case {
        const char* path;
        const char* filename;
    };
    const Case cases[] = {
        {R"(C:\Users\Bob\report.txt)", "report.txt"},
        {"~/Documents/notes.md", "notes.md"},
        {R"(~\mixed/sep\arate.txt)", "arate.txt"},
        {"photos/2024/", "2024"},
        {R"(photos\\)", "photos"},
        {"plain", "plain"},
        {"", "."},
        {"/", "\\"},
        {R"(\\/)", "\\"},
        {"C:", "\\"},
        {R"(C:\)", "\\"},
        {"C:file.txt", "file.txt"},
        {".", "."},
        {"a/..", ".."},
    };
    adapter.fileContent = std::string("hello");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Replies got;
        CommandHandler h(platform, ptyManager, got.sender());
        h.HandleMessage(encodeJson(JsonMap{{"type", "file_download"}, {"path", c.path}}));
        EXPECT_EQ(got.all(), (std::vector<JsonMap>{{{"type", "file_data"},
                                                     {"path", c.path},
                                                     {"filename", c.filename},
                                                     {"data", "aGVsbG8="}}}));
    }
}

TEST_F(TransferCommands, DownloadOfAnEmptyFileIsOneReplyWithEmptyData) {
    adapter.fileContent = std::string();
    send(R"({"type":"file_download","path":"~/empty"})");
    EXPECT_EQ(replies.all(), (std::vector<JsonMap>{
                                 {{"type", "file_data"}, {"path", "~/empty"}, {"filename", "empty"}, {"data", ""}}}));
}

// Each piece is encoded as it goes: the pieces must still be those of the whole file's text, cut
// every 131072 characters, whole up to one piece.
TEST_F(TransferCommands, LargeDownloadsArriveAsPiecesThatDecodeToTheFile) {
    for (std::size_t size : {std::size_t{98304}, std::size_t{98305}, std::size_t{300 * 1024 + 1}, std::size_t{52428800}}) {
        SCOPED_TRACE(size);
        auto local = std::make_shared<TransferAdapter>();
        Platform localPlatform = platformOver(local);
        Replies got;
        CommandHandler h(localPlatform, ptyManager, got.sender());
        std::string content = allBytes(size);
        local->fileContent = content;
        h.HandleMessage(R"({"type":"file_download","path":"~/dir/data.bin"})");
        auto sent = got.all();
        std::string whole = encodeBase64(content);
        if (whole.size() <= 131072) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(text(sent[0], "type"), "file_data");
            EXPECT_TRUE(text(sent[0], "data") == whole);
            continue;
        }
        ASSERT_EQ(sent.size(), (whole.size() + 131071) / 131072);
        for (std::size_t i = 0; i < sent.size(); ++i)
            ASSERT_TRUE(text(sent[i], "chunk") == std::string_view(whole).substr(i * 131072, 131072)) << "piece " << i;
        for (auto& piece : sent) {
            EXPECT_EQ(text(piece, "type"), "file_chunk");
            EXPECT_EQ(text(piece, "path"), "~/dir/data.bin");
            EXPECT_EQ(text(piece, "filename"), "data.bin");
        }
        auto decoded = decodeBase64(joinPieces(sent));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(*decoded == content);
    }
}

TEST_F(TransferCommands, UploadDecodesBase64AndWritesTheBytes) {
    std::string content = allBytes(1000);
    std::string encoded = encodeBase64(content);
    encoded.insert(76, "\r\n");
    encoded.insert(encoded.begin() + 200, '\n');
    send(encodeJson(JsonMap{{"type", "file_upload"}, {"path", "~/up.bin"}, {"data", encoded}}));
    ASSERT_EQ(adapter.writes.size(), 1u);
    EXPECT_EQ(adapter.writes[0].first, "~/up.bin");
    EXPECT_TRUE(adapter.writes[0].second == content);
    EXPECT_EQ(replies.all(),
              (std::vector<JsonMap>{{{"type", "upload_result"}, {"success", true}, {"path", "~/up.bin"}}}));
}

TEST_F(TransferCommands, UploadWithBadBase64OrAFailedWriteAnswersAnErrorOnly) {
    struct Case {
        const char* data;
        const char* error;
    };
    const Case cases[] = {
        {"aGVsbG8", "invalid base64 data: illegal base64 data at input byte 4"},
        {"aGV*bG8=", "invalid base64 data: illegal base64 data at input byte 3"},
        {"aGVsbG8=aGVs", "invalid base64 data: illegal base64 data at input byte 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        Replies got;
        CommandHandler h(platform, ptyManager, got.sender());
        h.HandleMessage(encodeJson(JsonMap{{"type", "file_upload"}, {"path", "~/x"}, {"data", c.data}}));
        EXPECT_EQ(got.all(), (std::vector<JsonMap>{{{"type", "error"}, {"data", c.error}}}));
    }
    EXPECT_TRUE(adapter.writes.empty());

    adapter.writeResult = fail("path traversal not allowed");
    send(R"({"type":"file_upload","path":"~/a..b","data":"aGk="})");
    EXPECT_EQ(replies.all(), (std::vector<JsonMap>{{{"type", "error"}, {"data", "path traversal not allowed"}}}));
}

std::string chunkMessage(const std::string& path, const std::string& chunk, int index, int total) {
    return encodeJson(
        JsonMap{{"type", "file_upload_chunk"}, {"path", path}, {"chunk", chunk}, {"index", index}, {"total", total}});
}

TEST_F(TransferCommands, UploadInPiecesOutOfOrderEqualsTheOriginal) {
    std::string content = allBytes(10000);
    std::string encoded = encodeBase64(content);
    std::string pieces[3] = {encoded.substr(0, 5000), encoded.substr(5000, 4001), encoded.substr(9001)};
    send(chunkMessage("~/a.bin", pieces[2], 2, 3));
    send(chunkMessage("~/a.bin", "garbage that is replaced", 0, 3));
    send(chunkMessage("~/b.bin", "QU", 0, 2));  // another upload, still incomplete
    send(chunkMessage("~/a.bin", pieces[0], 0, 3));
    EXPECT_TRUE(replies.all().empty());
    EXPECT_TRUE(adapter.writes.empty());
    send(chunkMessage("~/a.bin", pieces[1], 1, 3));
    ASSERT_EQ(adapter.writes.size(), 1u);
    EXPECT_TRUE(adapter.writes[0].second == content);
    EXPECT_EQ(replies.all(),
              (std::vector<JsonMap>{{{"type", "upload_result"}, {"success", true}, {"path", "~/a.bin"}}}));

    // The completed path starts afresh; the other one still has its piece.
    send(chunkMessage("~/b.bin", "I=", 1, 2));
    ASSERT_EQ(adapter.writes.size(), 2u);
    EXPECT_EQ(adapter.writes[1], (std::pair<std::string, std::string>{"~/b.bin", "AB"}));
}

TEST_F(TransferCommands, UploadInPiecesNeedsEveryIndexOfOneTotal) {
    // An abandoned upload of three pieces, then a retry in two: only the retry's pieces count.
    send(chunkMessage("~/retry", encodeBase64("OLD-0 OLD-1 OLD-2").substr(0, 8), 0, 3));
    send(chunkMessage("~/retry", encodeBase64("OLD-0 OLD-1 OLD-2").substr(8, 8), 1, 3));
    std::string fresh = encodeBase64("NEW-0 NEW-1");
    send(chunkMessage("~/retry", fresh.substr(0, 8), 0, 2));
    EXPECT_TRUE(adapter.writes.empty());
    send(chunkMessage("~/retry", fresh.substr(8), 1, 2));
    ASSERT_EQ(adapter.writes.size(), 1u);
    EXPECT_EQ(adapter.writes[0], (std::pair<std::string, std::string>{"~/retry", "NEW-0 NEW-1"}));

    // Pieces 1 and 2 of two: the second lies outside, and one piece never makes the whole.
    EXPECT_EQ(replies.all(),
              (std::vector<JsonMap>{{{"type", "upload_result"}, {"success", true}, {"path", "~/retry"}}}));
    send(chunkMessage("~/kept", "aGVs", 1, 2));
    send(chunkMessage("~/kept", "bG8=", 2, 2));
    EXPECT_EQ(adapter.writes.size(), 1u);
    EXPECT_EQ(replies.all().back(), (JsonMap{{"type", "error"}, {"data", "chunk index 2 out of range (total 2)"}}));

    struct Case {
        int index;
        int total;
    };
    for (auto c : {Case{-1, 2}, Case{0, 0}, Case{0, -3}, Case{5, 3}}) {
        Replies got;
        CommandHandler h(platform, ptyManager, got.sender());
        h.HandleMessage(chunkMessage("~/x", "aGk=", c.index, c.total));
        EXPECT_EQ(got.all(), (std::vector<JsonMap>{{{"type", "error"},
                                                    {"data", fmt::format("chunk index {} out of range (total {})",
                                                                         c.index, c.total)}}}))
            << c.index << "/" << c.total;
    }
    EXPECT_EQ(adapter.writes.size(), 1u);
}

// Files whose writes are only kept, for the uploads' own tests.
class KeptFiles : public Files {
public:
    std::map<std::string, std::string> written;
    Result<std::unique_ptr<FileWriter>> OpenWriter(const std::string& path) override {
        return std::make_unique<MemoryWriter>([this, path](std::string bytes) {
            written[path] = std::move(bytes);
            return ok;
        });
    }
    Result<std::vector<FileEntry>> ListDirectory(const std::string&) override { return fail("not used here"); }
    Result<std::unique_ptr<FileReader>> OpenFile(const std::string&) override { return fail("not used here"); }
    Status DeleteFile(const std::string&) override { return fail("not used here"); }
};

// One connection's uploads in pieces, over files that are only kept.
struct Collecting {
    KeptFiles files;
    PendingUploads uploads;

    // The file's bytes once the piece completes its upload, else "<incomplete>" or the error.
    std::string add(const std::string& path, std::int64_t index, std::int64_t total, std::string piece,
                    PendingUploads::Clock::time_point now = {}) {
        auto complete = uploads.add(files, path, index, total, std::move(piece), now);
        if (!complete) return fmt::format("error: {}", complete.error().message);
        if (!*complete) return "<incomplete>";
        if (auto finished = uploads.finish(files, path); !finished) return fmt::format("error: {}", finished.error().message);
        return files.written.at(path);
    }
};

TEST(PendingUploads, IdlePiecesAreDroppedAndTheSizeIsBounded) {
    using namespace std::chrono_literals;
    Collecting uploads;
    auto start = PendingUploads::Clock::time_point{};
    auto piece = [](std::string_view bytes) { return encodeBase64(bytes); };

    // Activity keeps an upload; five minutes without a piece drop it, other paths' pieces too.
    EXPECT_EQ(uploads.add("a", 0, 3, piece("A0a"), start), "<incomplete>");
    EXPECT_EQ(uploads.add("b", 0, 2, piece("B0b"), start), "<incomplete>");
    EXPECT_EQ(uploads.add("a", 1, 3, piece("A1a"), start + 4min), "<incomplete>");
    EXPECT_EQ(uploads.add("a", 2, 3, piece("A2a"), start + 8min), "A0aA1aA2a");
    EXPECT_EQ(uploads.add("b", 1, 2, piece("B1b"), start + 8min), "<incomplete>") << "b's first piece was dropped";
    EXPECT_EQ(uploads.add("b", 0, 2, piece("B0b"), start + 9min), "B0bB1b");

    // The pending text of a connection, paths included, is bounded, however the pieces are kept:
    // the upload that would pass the bound is dropped. Two halves leave room for the longest path
    // used here.
    std::string half((PendingUploads::kMaxBytes - 8) / 2 / 4 * 4, 'Q');
    EXPECT_EQ(uploads.add("big", 0, 3, half, start), "<incomplete>");
    EXPECT_EQ(uploads.add("other", 0, 2, piece("xxx"), start), "<incomplete>");
    EXPECT_EQ(uploads.add("big", 1, 3, half, start), "error: upload too large: over 72 MB pending");
    EXPECT_EQ(uploads.add("big", 2, 3, "Q", start), "<incomplete>") << "big starts again from nothing";
    EXPECT_EQ(uploads.add("other", 1, 2, piece("yyy"), start), "xxxyyy");
    EXPECT_EQ(uploads.add("big2", 0, 2, half, start), "<incomplete>");
    EXPECT_EQ(uploads.add("big2", 0, 2, half.substr(4), start), "<incomplete>") << "a replaced piece counts once";
    EXPECT_EQ(uploads.add("big2", 1, 2, half, start).size(), (2 * half.size() - 4) / 4 * 3);

    // So is the number of pieces, however small they are.
    Collecting many;
    auto total = static_cast<std::int64_t>(PendingUploads::kMaxPieces) + 1;
    for (std::int64_t index = 0; index + 1 < total; ++index) ASSERT_EQ(many.add("m", index, total, "", start), "<incomplete>");
    EXPECT_EQ(many.add("m", total - 1, total, "", start), "error: upload in too many pieces: over 65536 pending");
}

// Pieces are decoded as they come, yet the file and any error are those of decoding the joined text,
// wherever it is cut and in whatever order the pieces arrive.
TEST(PendingUploads, PiecesDecodeAsTheirJoinedTextWouldHoweverItIsCut) {
    const std::string texts[] = {
        encodeBase64(allBytes(1000)),        // padded at the end
        encodeBase64(allBytes(999)),         // no padding
        "Zm9v\r\nYmFy",                       // line breaks
        "Zm9vYmFyYmF6!mFy",                  // a bad byte late
        "Zm9vYg==Zm9v",                      // padding in the middle
        "Zm9vYmFyYg",                        // padding missing
    };
    for (const auto& text : texts) {
        auto expected = decodeBase64(text);
        std::string want = expected ? *expected : fmt::format("error: invalid base64 data: {}", expected.error().message);
        for (std::size_t cut : {1u, 3u, 4u, 5u, 8u, 400u}) {
            std::vector<std::string> pieces;
            for (std::size_t at = 0; at < text.size(); at += cut) pieces.push_back(text.substr(at, cut));
            auto total = static_cast<std::int64_t>(pieces.size());
            for (bool backwards : {false, true}) {
                Collecting uploads;
                std::string got;
                for (std::int64_t i = 0; i < total; ++i) {
                    auto index = backwards ? total - 1 - i : i;
                    got = uploads.add("f", index, total, pieces[static_cast<std::size_t>(index)]);
                }
                EXPECT_EQ(got, want) << text << " cut every " << cut << (backwards ? ", backwards" : "");
            }
        }
    }
}

// Pieces go to the file as they come; one sent again with other bytes, or a phone gone meanwhile,
// still gives the file of the last pieces sent.
TEST(PendingUploads, APieceSentAgainReplacesTheOneAlreadyWritten) {
    std::string text = encodeBase64("0123456789AB");
    Collecting again;
    EXPECT_EQ(again.add("f", 0, 3, text.substr(0, 4)), "<incomplete>");
    EXPECT_EQ(again.add("f", 1, 3, text.substr(4, 4)), "<incomplete>");
    EXPECT_EQ(again.add("f", 0, 3, text.substr(0, 4)), "<incomplete>") << "the same bytes again";
    EXPECT_EQ(again.add("f", 1, 3, encodeBase64("xyz")), "<incomplete>");
    EXPECT_EQ(again.add("f", 2, 3, text.substr(8)), "012xyz6789AB");

    Collecting gone;
    EXPECT_EQ(gone.add("f", 0, 2, text.substr(0, 8)), "<incomplete>");
    gone.uploads.closeFiles();
    EXPECT_EQ(gone.add("f", 1, 2, text.substr(8)), "0123456789AB");
}

TEST_F(TransferCommands, UploadInPiecesWithABadPieceWritesNothingAndForgetsThePieces) {
    send(chunkMessage("~/bad", "aGVs", 0, 2));
    send(chunkMessage("~/bad", "b*8=", 1, 2));
    EXPECT_TRUE(adapter.writes.empty());
    EXPECT_EQ(replies.all(), (std::vector<JsonMap>{{{"type", "error"},
                                                    {"data", "invalid base64 data: illegal base64 data at input byte 5"}}}));
    // The client sends everything again; the broken piece is not remembered.
    send(chunkMessage("~/bad", "bG8=", 1, 2));
    EXPECT_TRUE(adapter.writes.empty());
    send(chunkMessage("~/bad", "aGVs", 0, 2));
    ASSERT_EQ(adapter.writes.size(), 1u);
    EXPECT_EQ(adapter.writes[0].second, "hello");
}

// ---- the mirror ----

std::string captureLog(const std::function<void()>& work) {
    ::testing::internal::CaptureStderr();
    work();
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(TransferCommands, MirrorRateFallsBackToThreeAndTheIntervalIsWholeMilliseconds) {
    struct Case {
        const char* fps;
        const char* logged;
    };
    const Case cases[] = {
        {"", "at 3 FPS (interval=333ms)"},       {R"(,"fps":0)", "at 3 FPS (interval=333ms)"},
        {R"(,"fps":11)", "at 3 FPS (interval=333ms)"}, {R"(,"fps":-5)", "at 3 FPS (interval=333ms)"},
        {R"(,"fps":1)", "at 1 FPS (interval=1s)"},     {R"(,"fps":7)", "at 7 FPS (interval=142ms)"},
        {R"(,"fps":10)", "at 10 FPS (interval=100ms)"},
    };
    for (const auto& c : cases) {
        std::string log = captureLog([&] {
            send(fmt::format(R"({{"type":"start_mirror","quality":80{}}})", c.fps));
            send(R"({"type":"stop_mirror"})");
        });
        EXPECT_THAT(log, ::testing::HasSubstr(std::string("[HANDLER] Starting screen mirror ") + c.logged)) << c.fps;
    }
}

TEST_F(TransferCommands, MirrorSendsNoFrameAtStartAndStopsOnRequest) {
    std::string log = captureLog([&] {
        send(R"({"type":"start_mirror","fps":1})");
        send(R"({"type":"stop_mirror"})");
        send(R"({"type":"stop_mirror"})");  // nothing running: harmless
        handler.reset();
    });
    EXPECT_EQ(adapter.captures(), 0u);
    EXPECT_TRUE(replies.all().empty());
    EXPECT_THAT(log, ::testing::HasSubstr("[HANDLER] Stopping screen mirror"));
    EXPECT_THAT(log, ::testing::HasSubstr("[HANDLER] Screen mirror stopped"));
}

TEST_F(TransferCommands, MirrorFramesAreSentWholeOrInPieces) {
    std::string big(131073, 'F');
    adapter.frames = {std::string("small"), big};
    send(R"({"type":"start_mirror","fps":10})");
    auto sent = replies.waitFor(3);
    handler.reset();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], (JsonMap{{"type", "screen_frame"}, {"data", "small"}}));
    EXPECT_EQ(text(sent[1], "type"), "screen_frame_chunk");
    EXPECT_EQ(text(sent[2], "type"), "screen_frame_chunk");
    EXPECT_EQ(joinPieces({sent[1], sent[2]}), big);
}

TEST_F(TransferCommands, MirrorReportsTheFirstFailureOfARunAndEndsAtTheEleventh) {
    // Ten failures, a success that resets the count, then failures until the loop gives up.
    for (int i = 0; i < 10; ++i) adapter.frames.push_back(fail("grab {}", i + 1));
    adapter.frames.push_back(std::string("frame"));
    adapter.steadyFrame = fail("display gone");
    std::string log = captureLog([&] {
        send(R"({"type":"start_mirror","fps":10})");
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (adapter.captures() < 22 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(400ms);  // time for a twelfth capture, which must not come
    });
    EXPECT_EQ(adapter.captures(), 22u);
    const std::string hint = ". Grant Screen Recording permission in System Settings.";
    EXPECT_EQ(replies.all(), (std::vector<JsonMap>{
                                 {{"type", "error"}, {"data", "Screen capture failed: grab 1" + hint}},
                                 {{"type", "screen_frame"}, {"data", "frame"}},
                                 {{"type", "error"}, {"data", "Screen capture failed: display gone" + hint}},
                             }));
    EXPECT_THAT(log, ::testing::HasSubstr("[MIRROR] Capture error (#10): grab 10"));
    EXPECT_THAT(log, ::testing::HasSubstr("[MIRROR] Capture error (#11): display gone"));
    EXPECT_THAT(log, ::testing::HasSubstr("[MIRROR] Too many errors, stopping"));
}

TEST_F(TransferCommands, SecondStartLeavesOneLoopAndTheHandlersEndStopsIt) {
    send(R"({"type":"start_mirror","fps":10})");
    replies.waitFor(2);
    send(R"({"type":"start_mirror","fps":10})");
    replies.waitFor(replies.all().size() + 10);
    handler.reset();
    std::size_t after = adapter.captures();
    std::size_t sent = replies.all().size();
    {
        std::lock_guard lock(adapter.mu);
        EXPECT_EQ(adapter.mostAtOnce, 1u) << "two capture loops ran at once";
    }
    std::this_thread::sleep_for(300ms);
    // A capture already under way as the connection ended may finish, unsent.
    EXPECT_LE(adapter.captures(), after + 1) << "the mirror went on after its connection ended";
    EXPECT_EQ(replies.all().size(), sent) << "a frame was sent after the connection ended";
}

}  // namespace

TEST_F(TransferCommands, FetchSendsTheFileAsBinaryPiecesAfterItsSize) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{600 * 1024 + 5}}) {
        adapter.fileContent = allBytes(size);
        std::size_t before = replies.all().size();
        send(R"({"type":"file_fetch","path":"~/Documents/a.bin"})");
        auto all = replies.all();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(text(all[0], "type"), "file_begin");
        EXPECT_EQ(text(all[0], "filename"), "a.bin");
        EXPECT_EQ(number(all[0], "size"), static_cast<std::int64_t>(size));
        std::string joined;
        for (std::size_t i = 1; i < all.size(); ++i) {
            EXPECT_EQ(text(all[i], "type"), "bytes");
            EXPECT_LE(text(all[i], "data").size(), 256u * 1024);
            joined += text(all[i], "data");
        }
        EXPECT_TRUE(joined == *adapter.fileContent) << size;
    }
}

// The page waits for the size announced: a file that shrank after it was opened must end in an
// error, not leave the page waiting.
TEST_F(TransferCommands, FetchOfAFileThatShrankEndsInAnErrorAfterTheBytesLeft) {
    adapter.fileContent = allBytes(600 * 1024);
    adapter.fileShrinksTo = 300 * 1024;
    send(R"({"type":"file_fetch","path":"~/a.bin"})");
    auto all = replies.all();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(number(all[0], "size"), 600 * 1024);
    EXPECT_TRUE(text(all[1], "data") + text(all[2], "data") == adapter.fileContent->substr(0, 300 * 1024));
    EXPECT_EQ(all[3], (JsonMap{{"type", "error"}, {"data", "~/a.bin shrank while being read"}}));
}

TEST_F(TransferCommands, PutWritesTheAnnouncedBytesThatFollowAsBinaryMessages) {
    std::string content = allBytes(300 * 1024 + 3);
    send(R"({"type":"file_put","path":"~/up.bin","size":)" + std::to_string(content.size()) + "}");
    for (std::size_t at = 0; at < content.size(); at += 100 * 1024) handler->HandleBytes(content.substr(at, 100 * 1024));
    ASSERT_EQ(adapter.writes.size(), 1u);
    EXPECT_EQ(adapter.writes[0].first, "~/up.bin");
    EXPECT_TRUE(adapter.writes[0].second == content);
    EXPECT_EQ(replies.all(),
              (std::vector<JsonMap>{{{"type", "upload_result"}, {"success", true}, {"path", "~/up.bin"}}}));

    // Bytes with no upload announced, more bytes than announced, or too large a file: errors only.
    handler->HandleBytes("stray");
    send(R"({"type":"file_put","path":"~/two.bin","size":4})");
    handler->HandleBytes("12345");
    handler->HandleBytes("1234");
    send(R"({"type":"file_put","path":"~/huge.bin","size":52428801})");
    auto all = replies.all();
    ASSERT_EQ(all.size(), 5u);
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_EQ(text(all[i], "type"), "error") << i;
    EXPECT_EQ(adapter.writes.size(), 1u);

    // An empty file needs no bytes.
    send(R"({"type":"file_put","path":"~/empty","size":0})");
    ASSERT_EQ(adapter.writes.size(), 2u);
    EXPECT_EQ(adapter.writes[1].second, "");
}
