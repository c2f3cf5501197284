#pragma once
// The pairing URI and its QR code drawn with half-block characters for a terminal.
#include <string>

namespace quorbit {

std::string GetPairingURI(const std::string& code, const std::string& signalingURL);

// The QR block (level M, smallest version, 4-module quiet zone) with the code lines under it,
// or the boxed fallback when the URI does not fit any version.
std::string GenerateQRText(const std::string& code, const std::string& signalingURL);

std::string fallbackText(const std::string& code);

// The browser remote's address with the code in its fragment, which browsers never send.
std::string browserRemoteURL(const std::string& code, const std::string& localIP);

// A second QR block, for a phone's camera that opens the browser remote and pairs at once.
std::string browserQRText(const std::string& code, const std::string& localIP);

}  // namespace quorbit
