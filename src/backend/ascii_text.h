// Small text rules shared by the services: case folding of ASCII letters, e-mail addresses and
// percent-encoding.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::backend {

std::string asciiLower(std::string_view text);
// One "@" with something on both sides, no white space, at most 255 characters.
bool plausibleEmail(std::string_view email);
// Every byte as %XX except ASCII letters, digits and the characters in `kept`.
std::string percentEncoded(std::string_view text, std::string_view kept);

}  // namespace quorvane::backend
