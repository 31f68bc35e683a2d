/*
 * Checks the MD5 functions against the system's md5sum command, against digests written out as
 * constants, and against their own one-shot result when the same bytes arrive in pieces. Message
 * supplies repeatable input, Md5sum hashes it through a temporary file, and Hex turns a raw digest
 * into the lower-case text that BufMd5 returns.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Md5.h"
#include "Md5String.h"

namespace {

std::string Hex(const unsigned char d[16]) {
    char s[33];
    // The size 3 leaves room for the terminator, which the next pair overwrites; the last one
    // lands in s[32].
    for (int i = 0; i < 16; ++i) snprintf(s + 2 * i, 3, "%02x", d[i]);
    return std::string(s, 32);
}

// md5sum of the bytes, through a temporary file.
std::string Md5sum(const std::vector<char>& data) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/md5_test_XXXXXX";
    std::vector<char> path(tmpl.begin(), tmpl.end());
    path.push_back(0);
    int fd = mkstemp(path.data());
    if (fd < 0) return "";
    if (!data.empty() && write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
        close(fd);
        return "";
    }
    close(fd);
    std::string cmd = std::string("md5sum '") + path.data() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char line[256] = {0};
    if (p) {
        if (!fgets(line, sizeof(line), p)) line[0] = 0;
        pclose(p);
    }
    unlink(path.data());
    // The digest is the first 32 characters of the output line. If the command printed nothing the
    // result is empty, which the caller's size check reports.
    return std::string(line).substr(0, 32);
}

std::vector<char> Message(int n) {
    std::vector<char> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<char>(i * 7 + 3);
    return v;
}

}  // namespace

TEST(Md5, MatchesMd5sumAtThePaddingBoundaries) {
    // Padding adds one marker byte and an 8-byte length, so 55 bytes still fit one 64-byte block
    // and 56 need a second. 119 and 120 are the same edge one block later.
    for (int n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 150, 1000}) {
        std::vector<char> msg = Message(n);
        const std::string ref = Md5sum(msg);
        ASSERT_EQ(ref.size(), 32u) << n;
        EXPECT_EQ(BufMd5(msg.data(), n), ref) << n;
    }
}

TEST(Md5, SplitAppendsGiveTheSameDigest) {
    const std::vector<char> msg = Message(150);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(msg.data());
    const std::string whole = BufMd5(msg.data(), 150);
    for (int a = 0; a <= 150; ++a) {
        for (int b = a; b <= 150; b += 13) {
            md5_state_t st;
            md5_init(&st);
            md5_append(&st, u, a);
            md5_append(&st, u + a, 0);
            md5_append(&st, u + a, b - a);
            md5_append(&st, u + b, -3);  // non-positive lengths append nothing
            md5_append(&st, u + b, 150 - b);
            unsigned char d[16];
            md5_finish(&st, d);
            ASSERT_EQ(Hex(d), whole) << a << "," << b;
        }
    }
}

TEST(Md5, KnownDigestsAndStringForm) {
    EXPECT_EQ(StrMd5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(StrMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(StrMd5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(BufMd5("abc", -1), "d41d8cd98f00b204e9800998ecf8427e");
    std::string withZero("a\0b", 3);
    EXPECT_EQ(StrMd5(withZero), BufMd5(withZero.data(), 3));
    EXPECT_NE(StrMd5(withZero), StrMd5("a"));
}
