#pragma once
// Uploads in pieces that are still being collected, for one connection: bounded in size (pieces
// and paths), in pieces, in files and in time, and complete only with every piece from 0 to total - 1.
// Each piece is decoded from base64 as it arrives and, once the pieces before it are there, goes
// to the file at once, so the file is all but written when the last piece comes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace quorbit {

// The file an upload writes as its bytes come. The first error, opening included, is kept to be
// the upload's answer once the phone has sent everything, as when the file is written whole.
class UploadFile {
public:
    UploadFile() = default;
    UploadFile(Files& files, const std::string& path);
    // Open and without an error: the bytes go to the file.
    bool writing() const { return file_ && status_; }
    // Closed without an error: the file is to be written anew.
    bool closed() const { return !file_ && status_; }
    void append(std::string_view bytes);
    void close() { file_.reset(); }
    Status commit();

private:
    std::unique_ptr<FileWriter> file_;
    Status status_;
};

class PendingUploads {
public:
    using Clock = std::chrono::steady_clock;

    // The base64 text of a 50 MiB file is 66.7 MiB: one such upload fits, with a little room.
    static constexpr std::size_t kMaxBytes = std::size_t{72} << 20;
    static constexpr std::size_t kMaxPieces = 65536;
    // The paths count towards kMaxBytes too; none is longer than a path can be (Linux's PATH_MAX),
    // and only so many files are collected at once.
    static constexpr std::size_t kMaxPathBytes = 4096;
    static constexpr std::size_t kMaxUploads = 64;
    static constexpr Clock::duration kIdleLimit = std::chrono::minutes(5);

    // Stores one piece of `path`'s upload. True once the pieces 0 to total - 1 are all there, when
    // finish() ends it; an error for a piece that does not fit. A `total` other than the one the
    // path's pieces came with starts the upload over; uploads without a new piece for kIdleLimit
    // are dropped, and an upload's file stays as it was until finish() commits it.
    Result<bool> add(Files& files, const std::string& path, std::int64_t index, std::int64_t total,
                     std::string piece, Clock::time_point now);

    // Ends `path`'s complete upload: the file then holds the pieces' texts joined and decoded, or
    // the error says why not (a joined text that is no base64, a file that could not be written).
    Status finish(Files& files, const std::string& path);

    // The phone is gone, maybe for long: no file stays open for an upload it may never finish.
    void closeFiles();

private:
    struct Piece {
        std::string data;  // its bytes when `decoded`, else its text
        std::size_t textSize = 0;
        bool decoded = false;
    };
    struct Upload {
        std::int64_t total = 0;
        std::map<std::int64_t, Piece> pieces;
        Clock::time_point lastPiece;
        // Pieces 0 to `written` - 1 are in the file; once it is closed (the phone gone, or a piece in
        // it replaced by other bytes), finish() writes every piece anew.
        UploadFile file;
        std::int64_t written = 0;
    };
    Upload drop(std::map<std::string, Upload>::iterator upload);
    static void writeReady(Upload& upload);
    static Result<std::string> decodeRest(const Upload& upload);

    std::map<std::string, Upload> uploads_;
    std::size_t bytes_ = 0;
    std::size_t pieces_ = 0;
};

}  // namespace quorbit
