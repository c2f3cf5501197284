// File transfers: downloads in pieces, uploads whole or in pieces; for roads that carry bytes,
// both as raw binary messages (file_fetch, file_put) instead of base64.
#include "core/base64.hpp"
#include "core/log.hpp"
#include "platform/path_policy.hpp"
#include "protocol/command.hpp"
#include "protocol/pending_uploads.hpp"
#include "protocol/reply_pieces.hpp"

namespace quorbit {
namespace {

struct Download {
    std::string path;
    void fields(RequestFields& f) { f.text("path", path); }
};

struct Upload {
    std::string path;
    std::string data;  // base64
    void fields(RequestFields& f) { f.text("path", path).text("data", data); }
};

struct UploadPiece {
    std::string path;
    std::string chunk;  // base64
    std::int64_t index = 0;
    std::int64_t total = 0;
    void fields(RequestFields& f) { f.text("path", path).text("chunk", chunk).integer("index", index).integer("total", total); }
};

struct Put {
    std::string path;
    std::int64_t size = 0;
    void fields(RequestFields& f) { f.text("path", path).integer("size", size); }
};

// A piece of a file as one binary message: large enough to keep a fast link busy, small beside
// the outgoing queue's bound.
constexpr size_t kBytesPiece = 256 * 1024;

// The binary upload under way: its bytes arrive as binary messages after its file_put and go to
// the file as they come.
struct BinaryUpload : FeatureState {
    std::string path;
    size_t size = 0;
    size_t received = 0;
    UploadFile file;
    void phoneGone() override { *this = {}; }
};

// The uploads in pieces this phone has not finished.
struct Uploads : FeatureState {
    PendingUploads pending;
    void phoneGone() override { pending.closeFiles(); }
};

// The path's last element; both separators count, and a drive name is not a name.
std::string fileNameOf(std::string_view path) {
    if (path.empty()) return ".";
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
    bool driveLetter = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    if (driveLetter) path.remove_prefix(2);
    auto last = path.find_last_of("\\/");
    if (last != std::string_view::npos) path.remove_prefix(last + 1);
    if (path.empty()) return "\\";
    return std::string(path);
}

void download(CommandContext& c, const Download& r) {
    logf("[HANDLER] Downloading file: {}", r.path);
    auto bytes = c.platform.files->ReadFile(r.path);
    if (!bytes) return c.respondError(bytes.error());
    sendBase64InPieces(c.send, *bytes, {{"path", r.path}, {"filename", fileNameOf(r.path)}}, "file_data", "file_chunk");
}

void respondUploaded(CommandContext& c, const std::string& path) {
    c.respond({{"type", "upload_result"}, {"success", true}, {"path", path}});
}

void writeFile(CommandContext& c, const std::string& path, const std::string& bytes) {
    if (auto written = c.platform.files->WriteFile(path, bytes); !written) return c.respondError(written.error());
    respondUploaded(c, path);
}

// {"type": "file_begin", "path", "filename", "size"}, then the bytes in binary messages, each
// waiting for room in the phone's queue. Each piece is read as it goes: the first leaves at once
// instead of after the whole file, which is never held.
void fetch(CommandContext& c, const Download& r) {
    logf("[HANDLER] Downloading file as bytes: {}", r.path);
    auto file = c.platform.files->OpenFile(r.path);
    if (!file) return c.respondError(file.error());
    auto size = (*file)->Size();
    c.respond({{"type", "file_begin"},
               {"path", r.path},
               {"filename", fileNameOf(r.path)},
               {"size", static_cast<std::int64_t>(size)}});
    for (std::uint64_t sent = 0; sent < size;) {
        auto piece = (*file)->Read(kBytesPiece);
        if (!piece) return c.respondError(piece.error());
        // The page waits for the size announced; the error tells it no more comes.
        if (piece->empty()) return c.respondError(Error{fmt::format("{} shrank while being read", r.path)});
        sent += piece->size();
        if (!c.send.bytes(std::move(*piece))) return;
    }
}

void takePutBytes(CommandContext& c, std::string&& piece) {
    auto& upload = c.state<BinaryUpload>();
    if (piece.size() > upload.size - upload.received) {
        c.expectBytes(nullptr);
        c.respondError(Error{fmt::format("more than the {} bytes announced for {}", upload.size, upload.path)});
        upload = {};
        return;
    }
    upload.received += piece.size();
    upload.file.append(piece);
    if (upload.received < upload.size) return;
    c.expectBytes(nullptr);
    auto done = std::move(upload);
    upload = {};
    if (auto written = done.file.commit(); !written) return c.respondError(written.error());
    respondUploaded(c, done.path);
}

// Announces an upload of `size` bytes that follow as binary messages; a new one replaces an
// unfinished one.
void put(CommandContext& c, const Put& r) {
    logf("[HANDLER] Uploading file as bytes: {} ({} bytes)", r.path, r.size);
    auto& upload = c.state<BinaryUpload>();
    upload = {};
    c.expectBytes(nullptr);
    if (r.size < 0 || static_cast<std::uint64_t>(r.size) > kMaxReadBytes)
        return c.respondError(Error{fmt::format("a file of {} bytes; at most {} are taken", r.size, kMaxReadBytes)});
    if (r.size == 0) return writeFile(c, r.path, {});
    upload.path = r.path;
    upload.size = static_cast<size_t>(r.size);
    upload.file = UploadFile(*c.platform.files, r.path);
    c.expectBytes(takePutBytes);
}

void upload(CommandContext& c, const Upload& r) {
    logf("[HANDLER] Uploading file: {}", r.path);
    auto bytes = decodeBase64(r.data);
    if (!bytes) return c.respondError(wrap("invalid base64 data", bytes.error()).error());
    writeFile(c, r.path, *bytes);
}

void uploadPiece(CommandContext& c, UploadPiece&& r) {
    auto& pending = c.state<Uploads>().pending;
    auto complete = pending.add(*c.platform.files, r.path, r.index, r.total, std::move(r.chunk), std::chrono::steady_clock::now());
    if (!complete) return c.respondError(complete.error());
    logf("[HANDLER] Upload chunk {}/{} for {}", r.index + 1, r.total, r.path);  // index < total: no overflow
    if (!*complete) return;
    if (auto written = pending.finish(*c.platform.files, r.path); !written) return c.respondError(written.error());
    respondUploaded(c, r.path);
}

}  // namespace

namespace commands {

CommandList transfer() {
    return {
        {"file_download", download},
        {"file_upload", upload},
        {"file_upload_chunk", uploadPiece},
        {"file_fetch", fetch},
        {"file_put", put},
    };
}

}  // namespace commands
}  // namespace quorbit
