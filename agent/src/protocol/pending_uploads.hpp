#pragma once
// Uploads in pieces that are still being collected, for one connection: bounded in size (pieces
// and paths), in pieces, in files and in time, and complete only with every piece from 0 to total - 1.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace quorbit {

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

    // Stores one piece of `path`'s upload (kept, not copied). Gives the joined text once the pieces 0 to total - 1
    // are all there, nothing while some are missing, or an error for a piece that does not fit.
    // A `total` other than the one the path's pieces came with starts the upload over; uploads
    // without a new piece for kIdleLimit are dropped.
    Result<std::optional<std::string>> add(const std::string& path, std::int64_t index, std::int64_t total,
                                           std::string piece, Clock::time_point now);

private:
    struct Upload {
        std::int64_t total = 0;
        std::map<std::int64_t, std::string> pieces;
        Clock::time_point lastPiece;
    };
    void drop(std::map<std::string, Upload>::iterator upload);

    std::map<std::string, Upload> uploads_;
    std::size_t bytes_ = 0;
    std::size_t pieces_ = 0;
};

}  // namespace quorbit
