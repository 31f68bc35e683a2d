/*
 * Returns MD5 hex digests as std::string objects, without the terminating zero.
 */
#include "Md5String.h"

#include "Md5.h"

std::string BufMd5(const char* data, int n) {
    char hex[33];
    Md5HexDigits(data, n, hex);
    return std::string(hex, 32);
}

std::string StrMd5(std::string s) { return BufMd5(s.data(), static_cast<int>(s.size())); }
