#include "protocol/pending_uploads.hpp"

#include "core/base64.hpp"

namespace quorbit {

UploadFile::UploadFile(Files& files, const std::string& path) {
    auto file = files.OpenWriter(path);
    if (file) file_ = std::move(*file);
    else status_ = std::unexpected(file.error());
}

void UploadFile::append(std::string_view bytes) {
    if (writing()) status_ = file_->Append(bytes);
}

Status UploadFile::commit() {
    if (!status_) return status_;
    return file_->Commit();
}

PendingUploads::Upload PendingUploads::drop(std::map<std::string, Upload>::iterator upload) {
    for (const auto& [index, piece] : upload->second.pieces) bytes_ -= piece.textSize;
    bytes_ -= upload->first.size();
    pieces_ -= upload->second.pieces.size();
    Upload dropped = std::move(upload->second);
    uploads_.erase(upload);
    return dropped;
}

Result<bool> PendingUploads::add(Files& files, const std::string& path, std::int64_t index, std::int64_t total,
                                 std::string piece, Clock::time_point now) {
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
        upload = uploads_.emplace(path, Upload{.total = total, .lastPiece = now}).first;
        bytes_ += path.size();
        upload->second.file = UploadFile(files, path);
    }
    auto& pieces = upload->second.pieces;
    auto earlier = pieces.find(index);
    std::size_t replaced = earlier == pieces.end() ? 0 : earlier->second.textSize;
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
    std::size_t textSize = piece.size();
    auto bytes = decodePlainBase64(piece);
    Piece stored = bytes ? Piece{std::move(*bytes), textSize, true} : Piece{std::move(piece), textSize, false};
    // A piece the file already holds, sent again: the same bytes change nothing.
    if (index < upload->second.written && (!stored.decoded || stored.data != pieces[index].data))
        upload->second.file.close();
    pieces[index] = std::move(stored);
    upload->second.lastPiece = now;
    writeReady(upload->second);
    return static_cast<std::int64_t>(pieces.size()) == total;
}

// The decoded pieces that follow those in the file go to it; a piece kept as text, and all after it,
// wait for finish().
void PendingUploads::writeReady(Upload& upload) {
    for (auto piece = upload.pieces.find(upload.written); upload.file.writing() && piece != upload.pieces.end() &&
                                                          piece->first == upload.written && piece->second.decoded;
         ++piece, ++upload.written)
        upload.file.append(piece->second.data);
}

// The bytes of the pieces after those in the file. Pieces of whole quanta decode alone as they
// would within the joined text; from the first other piece on (the padded last one, or a text with
// line breaks or bad bytes) the text is decoded as it came, so the bytes and any error's offset are
// those of decoding the joined text.
Result<std::string> PendingUploads::decodeRest(const Upload& upload) {
    std::string bytes;
    std::size_t offset = 0;
    auto piece = upload.pieces.begin();
    for (; piece != upload.pieces.end() && piece->second.decoded; ++piece) {
        if (piece->first >= upload.written) bytes += piece->second.data;
        offset += piece->second.textSize;
    }
    if (piece == upload.pieces.end()) return bytes;
    std::string rest;
    for (; piece != upload.pieces.end(); ++piece)
        rest += piece->second.decoded ? encodeBase64(piece->second.data) : piece->second.data;
    if (auto decoded = decodeBase64Onto(rest, offset, bytes); !decoded) return std::unexpected(decoded.error());
    return bytes;
}

Status PendingUploads::finish(Files& files, const std::string& path) {
    auto found = uploads_.find(path);
    if (found == uploads_.end()) return fail("no upload of {} under way", path);
    Upload upload = drop(found);
    if (upload.file.closed()) {  // written anew, whole
        upload.written = 0;
        upload.file = UploadFile(files, path);
    }
    auto rest = decodeRest(upload);
    if (!rest) return wrap("invalid base64 data", rest.error());
    upload.file.append(*rest);
    return upload.file.commit();
}

void PendingUploads::closeFiles() {
    for (auto& [path, upload] : uploads_) upload.file.close();
}

}  // namespace quorbit
