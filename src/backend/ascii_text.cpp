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
    return email.size() <= 255 && at != std::string_view::npos && at > 0 && at + 1 < email.size() &&
           email.find('@', at + 1) == std::string_view::npos && email.find_first_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace quorvane::backend
