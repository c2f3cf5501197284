#include "lan/sealed_frames.hpp"

#include <array>

#include <sodium.h>

#include "lan/cpace.hpp"

namespace quorbit {

namespace {

using Nonce = std::array<unsigned char, crypto_aead_chacha20poly1305_ietf_NPUBBYTES>;

// Four zero bytes, then the frame's number, big-endian.
Nonce nonceFor(std::uint64_t number) {
    Nonce nonce{};
    for (size_t i = 0; i < 8; ++i) nonce[nonce.size() - 1 - i] = static_cast<unsigned char>(number >> (8 * i));
    return nonce;
}

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

constexpr char kTextKind = 0;
constexpr char kBinaryKind = 1;

}  // namespace

FrameSealer::FrameSealer(std::string key) : key_(std::move(key)) { cpace::sodiumReady(); }
FrameSealer::~FrameSealer() { sodium_memzero(key_.data(), key_.size()); }

std::string FrameSealer::seal(Frame kind, std::string_view message) {
    std::string plain;
    plain.reserve(message.size() + 1);
    plain.push_back(kind == Frame::Text ? kTextKind : kBinaryKind);
    plain.append(message);
    std::string sealed(plain.size() + crypto_aead_chacha20poly1305_ietf_ABYTES, '\0');
    Nonce nonce = nonceFor(next_++);
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sealed.data()), &length,
                                              bytes(plain), plain.size(), nullptr, 0, nullptr, nonce.data(),
                                              bytes(key_));
    sealed.resize(length);
    return sealed;
}

FrameOpener::FrameOpener(std::string key) : key_(std::move(key)) { cpace::sodiumReady(); }
FrameOpener::~FrameOpener() { sodium_memzero(key_.data(), key_.size()); }

std::optional<OpenedFrame> FrameOpener::open(std::string_view frame) {
    if (broken_ || frame.size() < kSealOverhead) {
        broken_ = true;
        return std::nullopt;
    }
    std::string plain(frame.size() - crypto_aead_chacha20poly1305_ietf_ABYTES, '\0');
    Nonce nonce = nonceFor(next_);
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr,
                                                  bytes(frame), frame.size(), nullptr, 0, nonce.data(),
                                                  bytes(key_)) != 0 ||
        (plain[0] != kTextKind && plain[0] != kBinaryKind)) {
        broken_ = true;
        return std::nullopt;
    }
    ++next_;
    return OpenedFrame{plain[0] == kTextKind ? Frame::Text : Frame::Binary, plain.substr(1)};
}

}  // namespace quorbit
