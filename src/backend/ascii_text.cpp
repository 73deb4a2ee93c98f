/*
 * Lower-cases, checks and percent-encodes short texts byte by byte, keeping no state between
 * calls.
 */
#include "ascii_text.h"

#include <cctype>

namespace quorvane::backend {

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool plausibleEmail(std::string_view email) {
    const std::size_t at = email.find('@');
    // With "a@" the sign is at 1 and 1 + 1 < 2 fails, so an empty domain is refused.
    return email.size() <= 255 && at != std::string_view::npos && at > 0 && at + 1 < email.size() &&
           email.find('@', at + 1) == std::string_view::npos && email.find_first_of(" \t\r\n") == std::string_view::npos;
}

std::string percentEncoded(std::string_view text, std::string_view kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A plain char may be negative, which isalnum does not accept and which would index kHex
        // out of range. For "/" (0x2F) the two halves are 2 and 15, giving "%2F".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || kept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

}  // namespace quorvane::backend
