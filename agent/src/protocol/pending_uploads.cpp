#include "protocol/pending_uploads.hpp"

namespace quorbit {

void PendingUploads::drop(std::map<std::string, Upload>::iterator upload) {
    for (const auto& [index, piece] : upload->second.pieces) bytes_ -= piece.size();
    bytes_ -= upload->first.size();
    pieces_ -= upload->second.pieces.size();
    uploads_.erase(upload);
}

Result<std::optional<std::string>> PendingUploads::add(const std::string& path, std::int64_t index,
                                                       std::int64_t total, std::string piece,
                                                       Clock::time_point now) {
    for (auto upload = uploads_.begin(); upload != uploads_.end();) {
        auto next = std::next(upload);
        if (now - upload->second.lastPiece > kIdleLimit) drop(upload);
        upload = next;
    }
    if (index < 0 || index >= total) return fail("chunk index {} out of range (total {})", index, total);

    auto upload = uploads_.find(path);
    if (upload != uploads_.end() && upload->second.total != total) {
        drop(upload);
        upload = uploads_.end();
    }
    if (upload == uploads_.end()) {
        if (path.size() > kMaxPathBytes) return fail("path too long: over {} bytes", kMaxPathBytes);
        if (uploads_.size() == kMaxUploads) return fail("too many uploads: over {} pending", kMaxUploads);
        if (bytes_ + path.size() > kMaxBytes) return fail("upload too large: over {} MB pending", kMaxBytes >> 20);
        upload = uploads_.emplace(path, Upload{total, {}, now}).first;
        bytes_ += path.size();
    }
    auto& pieces = upload->second.pieces;
    auto earlier = pieces.find(index);
    std::size_t replaced = earlier == pieces.end() ? 0 : earlier->second.size();
    bool newPiece = earlier == pieces.end();
    if (bytes_ - replaced + piece.size() > kMaxBytes) {
        drop(upload);
        return fail("upload too large: over {} MB pending", kMaxBytes >> 20);
    }
    if (newPiece && pieces_ == kMaxPieces) {
        drop(upload);
        return fail("upload in too many pieces: over {} pending", kMaxPieces);
    }
    bytes_ = bytes_ - replaced + piece.size();
    if (newPiece) ++pieces_;
    pieces[index] = std::move(piece);
    upload->second.lastPiece = now;
    if (static_cast<std::int64_t>(pieces.size()) != total) return std::nullopt;

    // Every index lies in 0..total-1 and they are distinct, so all of them are here.
    std::size_t size = 0;
    for (const auto& [at, text] : pieces) size += text.size();
    std::string whole;
    whole.reserve(size);
    for (const auto& [at, text] : pieces) whole += text;
    drop(upload);
    return whole;
}

}  // namespace quorbit
