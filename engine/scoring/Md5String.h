// MD5 digests as text: 32 lower-case hexadecimal digits, two per digest byte in digest order.
#pragma once

#include <string>

std::string BufMd5(const char* data, int n);
std::string StrMd5(std::string s);
