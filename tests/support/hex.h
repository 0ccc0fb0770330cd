#pragma once
// Bytes written as lowercase hexadecimal digits, two a byte, the way the
// program writes a signature: the form every test compares digests in.

#include <cstddef>
#include <string>

inline std::string HexText(const unsigned char *bytes, size_t count)
{
    static const char Digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; i++) {
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 15];
    }
    return text;
}
