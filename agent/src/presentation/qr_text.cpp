#include "presentation/qr_text.hpp"

#include <optional>

#include <fmt/format.h>
#if QUORBIT_WITH_QR
#include <qrcodegen.hpp>
#endif

namespace quorbit {

std::string GetPairingURI(const std::string& code, const std::string& signalingURL) {
    if (signalingURL.empty()) return fmt::format("remotedesktop://{}", code);
    return fmt::format("remotedesktop://{}@{}", code, signalingURL);
}

std::string browserRemoteURL(const std::string& code, const std::string& localIP) {
    return fmt::format("http://{}:6969/app/#{}", localIP, code);
}

#if !QUORBIT_WITH_QR
// Built without the QR encoder: the boxed code stands in, as it does for a URI too long to encode,
// and the browser link is given as text.
std::string GenerateQRText(const std::string& code, const std::string&) { return fallbackText(code); }

std::string browserQRText(const std::string& code, const std::string& localIP) {
    return fmt::format("  Open in a browser: {}\n\n", browserRemoteURL(code, localIP));
}
#else
namespace {

constexpr int kQuietZone = 4;

// Light modules are drawn, dark ones left blank: the block reads right on a dark terminal.
const char* halfBlock(bool upperDark, bool lowerDark) {
    if (upperDark && lowerDark) return " ";
    if (upperDark) return "\u2584";
    if (lowerDark) return "\u2580";
    return "\u2588";
}

// The symbol for `text` (level M, smallest version, quiet zone), or nothing when it does not fit.
std::optional<std::string> qrBlock(const std::string& text) {
    using qrcodegen::QrCode;
    std::optional<QrCode> qr;
    try {
        // boostEcl off: exactly level M, in the smallest version that holds the text.
        qr = QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(text.c_str()), QrCode::Ecc::MEDIUM,
                                    QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
    } catch (const qrcodegen::data_too_long&) {
        return std::nullopt;
    }

    int size = qr->getSize() + 2 * kQuietZone;
    auto dark = [&](int x, int y) {
        return qr->getModule(x - kQuietZone, y - kQuietZone);  // false outside the symbol
    };
    std::string out = "\n";
    for (int y = 0; y < size; y += 2) {
        out += "  ";
        for (int x = 0; x < size; ++x) out += halfBlock(dark(x, y), y + 1 < size && dark(x, y + 1));
        out += "\n";
    }
    return out;
}

}  // namespace

std::string GenerateQRText(const std::string& code, const std::string& signalingURL) {
    auto block = qrBlock(GetPairingURI(code, signalingURL));
    if (!block) return fallbackText(code);
    std::string out = *block;
    out += "\n";
    out += fmt::format("  Pairing Code: {}\n", code);
    out += "  Scan QR in mobile app or enter the code manually.\n";
    out += "\n";
    return out;
}

std::string browserQRText(const std::string& code, const std::string& localIP) {
    std::string url = browserRemoteURL(code, localIP);
    std::string out = qrBlock(url).value_or("");
    out += fmt::format("\n  Open in a browser: {}\n\n", url);
    return out;
}
#endif

std::string fallbackText(const std::string& code) {
    std::string out = "\n";
    out += "┌─────────────────────────────────┐\n";
    out += "│                                 │\n";
    out += fmt::format("│   Pairing Code: {:<14}  │\n", code);
    out += "│                                 │\n";
    out += "│   Enter the code in the app     │\n";
    out += "│   to pair your device.          │\n";
    out += "│                                 │\n";
    out += "└─────────────────────────────────┘\n";
    return out;
}

}  // namespace quorbit
