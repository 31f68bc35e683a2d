/*
 * Checks the SDK's digest and cipher helpers against fixed answers: the MD5 of three texts, one
 * enciphered AES block, and a message taken through Encrypt and back through Decrypt. The two
 * tests work on local buffers and share no state.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "SdkAESCryptor.h"
#include "SdkMd5.h"

TEST(SdkMd5, WritesThirtyTwoDigitsAndAZeroIntoTheCallersBuffer) {
    struct { const char* text; const char* digest; } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto c : cases) {
        char out[40];
        memset(out, 'q', sizeof(out));
        zqktv::BufMd5(c.text, static_cast<int>(strlen(c.text)), out);
        EXPECT_STREQ(out, c.digest);
        for (int i = 33; i < 40; ++i) EXPECT_EQ(out[i], 'q');  // 33 bytes and not one more
    }
}

TEST(SdkAESCryptor, SameCipherAsTheEngine) {
    const unsigned char key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                   0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    const unsigned char plain[16] = {0x32, 0x43, 0xf6, 0xa8, 0x88, 0x5a, 0x30, 0x8d,
                                     0x31, 0x31, 0x98, 0xa2, 0xe0, 0x37, 0x07, 0x34};
    const unsigned char expect[16] = {0x39, 0x25, 0x84, 0x1d, 0x02, 0xdc, 0x09, 0xfb,
                                      0xdc, 0x11, 0x85, 0x97, 0x19, 0x6a, 0x0b, 0x32};
    zqktv::CAESCryptor aes;
    // The key text doubling as the chain block, as the SDK's callers use it.
    aes.MakeKey(reinterpret_cast<const char*>(key), reinterpret_cast<const char*>(key), 16, 16);
    // expect is the AES-128 example of FIPS-197, the plain block enciphered on its own, so
    // EncryptBlock must not mix in the chain block given to MakeKey.
    char out[16];
    aes.EncryptBlock(reinterpret_cast<const char*>(plain), out);
    EXPECT_EQ(memcmp(out, expect, 16), 0);

    const std::string msg = "room command body";
    // The 17 characters fill one block and one byte of the next, so padding brings them to 32. The
    // zeroed 33-byte buffers hold that, and std::string(dec.data()) needs a zero right after the
    // 17th character.
    std::vector<char> enc(msg.size() + 16), dec(msg.size() + 16);
    const int len = aes.Encrypt(msg.data(), enc.data(), static_cast<int>(msg.size()), 1);
    EXPECT_EQ(len, 32);
    EXPECT_EQ(aes.Decrypt(enc.data(), dec.data(), len, 1), static_cast<int>(msg.size()));
    EXPECT_EQ(std::string(dec.data()), msg);
}
