// The signature of the order, result and account files that the program and this PC's
// add-on exchange (the auth line of link/order_files.h).
#pragma once

#include <string>
#include <string_view>

namespace vc {

// The signature of a file's text under the link key: lower-case hexadecimal HMAC-SHA256.
std::string linkSignature(std::string_view key, std::string_view file);

// The text with its auth line added: the text must end with a line end.
std::string withSignature(std::string_view key, std::string_view text);

// True when the file has exactly one auth line and it holds the file's signature under `key`;
// never with an empty key.
bool signedWith(std::string_view key, std::string_view file);

}  // namespace vc
