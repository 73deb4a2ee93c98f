// Small text rules shared by the services: case folding of ASCII letters and e-mail addresses.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::backend {

std::string asciiLower(std::string_view text);
// One "@" with something on both sides, no white space, at most 255 characters.
bool plausibleEmail(std::string_view email);

}  // namespace quorvane::backend
