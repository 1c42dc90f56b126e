// Message digests of texts, as the class library's hash helpers give them.
#pragma once
#include <string>

namespace classlib {

// Lower-case hexadecimal MD5 of the bytes given; empty when the system's hash provider fails.
std::wstring Md5HexOfBytes(const std::string& bytes);
// Lower-case hexadecimal SHA-256 of the bytes given; empty when the system's hash provider fails.
std::wstring Sha256HexOfBytes(const std::string& bytes);
// Lower-case hexadecimal MD5 of Text in the default text encoding (the ANSI code page).
std::wstring Md5Hex(const std::wstring& text);

}  // namespace classlib
