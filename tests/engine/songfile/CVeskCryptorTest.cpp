/*
 * Checks the song containers, their key table, the MD5 helper and the id strings built on it. A
 * container is a 16-byte header (FF FF 01, the key index, three bytes copied from the payload,
 * then zeros) followed by an AES-128-CBC payload whose key also serves as IV. Encrypting and
 * decrypting are tested against each other and against the openssl and md5sum programs, which must
 * be installed. The key table is shared by the whole process, so the test that replaces it puts
 * the default back.
 */
#include "CVeskCryptor.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "SongFileTestKit.h"
#include "SvSongFile.h"

using songtest::Hex;
using songtest::TempDir;

namespace {

// A fixed seed gives the same bytes on every run, so a failure can be repeated. The bytes can
// include zeros, so the result must be compared by length and not as a C string.
std::vector<char> Text(size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::vector<char> v(n);
    for (auto& c : v) c = static_cast<char>(rng());
    return v;
}

// Relies on the slot ending in a zero, since the string is built without a length.
std::string Key(int index) {
    char slot[CVeskCryptor::kKeySlot];
    EXPECT_TRUE(CVeskCryptor::GetKey(index, slot));
    return std::string(slot);
}

// Runs `openssl enc` with the song key `index` as key and IV; empty on failure.
std::vector<char> Openssl(TempDir& dir, const std::vector<char>& in, int index, bool decrypt, bool pad = true) {
    const std::string key = Key(index);
    const std::string src = dir.Write("in.bin", in), dst = dir.Path("out.bin");
    // The key and IV are given as the hex of the key's 16 characters, so openssl derives nothing
    // from a password. Without padding the input must be a multiple of 16 bytes.
    std::string cmd = std::string("openssl enc ") + (decrypt ? "-d " : "") + "-aes-128-cbc -nosalt -K " +
                      Hex(key.data(), 16) + " -iv " + Hex(key.data(), 16) + (pad ? "" : " -nopad") + " -in '" + src +
                      "' -out '" + dst + "' 2>/dev/null";
    if (system(cmd.c_str()) != 0) return {};
    return dir.Read("out.bin");
}

// A container around `payload` under key `index` with the check bytes of the payload.
std::vector<char> Container(const std::vector<char>& payload, int index) {
    const size_t n = payload.size();
    std::vector<char> c(16 + n, 0);
    c[0] = c[1] = static_cast<char>(0xFF);
    c[2] = 1;
    c[3] = static_cast<char>(index);
    // The check bytes are the first, middle and last payload byte: 0, 16 and 31 for 32 bytes. An
    // empty payload has none, and n - 1 would wrap around.
    if (n > 0) {
        c[4] = payload[0];
        c[5] = payload[n / 2];
        c[6] = payload[n - 1];
    }
    std::copy(payload.begin(), payload.end(), c.begin() + 16);
    return c;
}

// Frees a buffer that Encrypt or Decrypt allocated for the caller. Use one per call: a second
// result would replace the pointer and leak the first buffer.
struct Owned {
    char* p = nullptr;
    ~Owned() { delete[] p; }
};

}  // namespace

// Padding always adds 1 to 16 bytes, so 16 bytes of text grow to 32, and the header makes 48. The
// check bytes are taken from the enciphered payload, not from the text.
TEST(CVeskCryptor, SixteenByteTextMakesA48ByteContainer) {
    const std::vector<char> text = Text(16);
    Owned box, plain;
    ASSERT_EQ(CVeskCryptor::Encrypt(text.data(), box.p, 16), 48);
    const unsigned char* h = reinterpret_cast<unsigned char*>(box.p);
    EXPECT_EQ(h[0], 0xFF);
    EXPECT_EQ(h[1], 0xFF);
    EXPECT_EQ(h[2], 0x01);
    EXPECT_LT(h[3], 20);
    EXPECT_EQ(h[4], h[16]);
    EXPECT_EQ(h[5], h[16 + 16]);
    EXPECT_EQ(h[6], h[16 + 31]);
    for (int i = 7; i < 16; ++i) EXPECT_EQ(h[i], 0) << i;

    ASSERT_EQ(CVeskCryptor::Decrypt(box.p, plain.p, 48), 16);
    EXPECT_EQ(memcmp(plain.p, text.data(), 16), 0);
    // The plain buffer has one more byte than the text, set to zero, so text can be read as a C
    // string.
    EXPECT_EQ(plain.p[16], 0);
}

TEST(CVeskCryptor, EncryptRefusesMissingInput) {
    // An address that is never read: finding null afterwards proves that the call set the pointer
    // even though it refused the input.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(CVeskCryptor::Encrypt(nullptr, out, 10), 0);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<char*>(1);
    EXPECT_EQ(CVeskCryptor::Encrypt("abc", out, 0), 0);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<char*>(1);
    EXPECT_EQ(CVeskCryptor::Encrypt("abc", out, -3), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(CVeskCryptor, RefusedHeadersLeaveNoBuffer) {
    Owned box;
    const std::vector<char> text = Text(40, 7);
    // 40 bytes are padded to 48, plus the header.
    ASSERT_EQ(CVeskCryptor::Encrypt(text.data(), box.p, 40), 64);
    const std::vector<char> good(box.p, box.p + 64);

    // Random cipher text behind FF FF 01 with zero check bytes, as the SDK's payload cipher
    // writes; the payload bytes under the check positions are made non-zero.
    std::vector<char> zeroChecks = Container(Text(48, 3), 0);
    zeroChecks[4] = zeroChecks[5] = zeroChecks[6] = 0;
    zeroChecks[16] = zeroChecks[16 + 24] = zeroChecks[16 + 47] = 0x5A;

    struct Case {
        const char* what;
        std::vector<char> data;
    };
    std::vector<Case> cases;
    cases.push_back({"header only", std::vector<char>(good.begin(), good.begin() + 16)});
    // Byte 3 is left out because it is the key index, where another value below 20 still makes a
    // valid header; values outside the table follow below.
    for (int byte : {0, 1, 2, 4, 5, 6}) {
        std::vector<char> d = good;
        d[byte] ^= 0x01;
        cases.push_back({byte == 5 ? "check byte 2 changed" : "header byte changed", d});
    }
    cases.push_back({"zero check bytes over random cipher text", zeroChecks});
    // 20 is the first index past the table. 128 and 255 are negative in a signed char, so they
    // would pass a check for less than 20 that read the byte as signed.
    for (int index : {20, 21, 128, 255}) {
        std::vector<char> d = good;
        d[3] = static_cast<char>(index);
        cases.push_back({"key index outside the table", d});
    }
    for (const auto& c : cases) {
        char* out = reinterpret_cast<char*>(1);
        EXPECT_EQ(CVeskCryptor::Decrypt(c.data.data(), out, static_cast<int>(c.data.size())), 0) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(CVeskCryptor::Decrypt(nullptr, out, 64), 0);
    EXPECT_EQ(out, nullptr);
}

// These headers are valid, so the refusal comes from the cipher step, after the buffer was
// allocated. The result is 0, but the caller has a buffer to free, and it holds no partly
// deciphered text.
TEST(CVeskCryptor, CipherRefusalsGiveZeroAndAZeroedBuffer) {
    TempDir dir;
    // Last plain byte 0 and 17: padding counts outside 1..16, enciphered without padding.
    std::vector<char> badPad0 = Text(32, 5), badPad17 = Text(32, 6);
    badPad0.back() = 0;
    badPad17.back() = 17;
    std::vector<char> unaligned = Container(Text(20, 4), 2);  // 20 payload bytes

    struct Case {
        const char* what;
        std::vector<char> data;
    } cases[] = {
        {"padding count 0", Container(Openssl(dir, badPad0, 3, false, false), 3)},
        {"padding count 17", Container(Openssl(dir, badPad17, 3, false, false), 3)},
        {"payload not a whole number of blocks", unaligned},
    };
    for (const auto& c : cases) {
        // Openssl returns nothing when the program fails; without this check such a case would be
        // refused for being header only.
        ASSERT_GT(c.data.size(), 16u) << c.what;
        Owned out;
        EXPECT_EQ(CVeskCryptor::Decrypt(c.data.data(), out.p, static_cast<int>(c.data.size())), 0) << c.what;
        ASSERT_NE(out.p, nullptr) << c.what;
        for (size_t i = 0; i + 16 < c.data.size(); ++i) ASSERT_EQ(out.p[i], 0) << c.what << " byte " << i;
    }
}

TEST(CVeskCryptor, ContainersMatchOpensslBothWays) {
    TempDir dir;
    std::set<int> indices;
    // The sizes lie on both sides of a block boundary: 15 bytes give a total of 32, while 16 and
    // 17 give 48.
    for (size_t n : {1u, 15u, 16u, 17u, 100u, 4096u}) {
        const std::vector<char> text = Text(n, static_cast<unsigned>(n));
        Owned box;
        const int total = CVeskCryptor::Encrypt(text.data(), box.p, static_cast<int>(n));
        ASSERT_EQ(total, static_cast<int>(16 + (n / 16 + 1) * 16)) << n;
        const int index = static_cast<unsigned char>(box.p[3]);
        indices.insert(index);
        const std::vector<char> payload(box.p + 16, box.p + total);
        EXPECT_EQ(Openssl(dir, payload, index, true), text) << n;

        // The other way: openssl enciphers, the test writes the header.
        const int other = static_cast<int>(n % 20);
        const std::vector<char> container = Container(Openssl(dir, text, other, false), other);
        Owned plain;
        ASSERT_EQ(CVeskCryptor::Decrypt(container.data(), plain.p, static_cast<int>(container.size())),
                  static_cast<int>(n));
        EXPECT_EQ(std::vector<char>(plain.p, plain.p + n), text) << n;
        EXPECT_EQ(plain.p[n], 0);
    }
    for (int i : indices) EXPECT_LT(i, 20);
}

TEST(CVeskCryptor, WriterPicksEveryKeyOfTheTable) {
    std::set<int> indices;
    // Stops as soon as all 20 keys were seen. If the picks are even, missing one in 2000 tries is
    // practically impossible.
    for (int i = 0; i < 2000 && indices.size() < 20; ++i) {
        Owned box;
        ASSERT_EQ(CVeskCryptor::Encrypt("x", box.p, 1), 32);
        indices.insert(static_cast<unsigned char>(box.p[3]));
    }
    EXPECT_EQ(indices.size(), 20u);
    EXPECT_LT(*indices.rbegin(), 20);
}

TEST(CVeskCryptor, KeyTableIsASetting) {
    std::vector<std::string> keys;
    // Each key is 16 hex digits, 15 equal ones and a capital F, so both letter cases are used.
    for (int i = 0; i < 20; ++i) keys.push_back(std::string(15, "0123456789abcdef"[i % 16]) + "F");
    std::vector<const char*> ptrs;
    // The pointers are taken only once the list is complete, since growing the vector can move the
    // strings.
    for (auto& k : keys) ptrs.push_back(k.c_str());

    const std::string text = "a song text of some length";
    Owned underDefault;
    const int n = CVeskCryptor::Encrypt(text.data(), underDefault.p, static_cast<int>(text.size()));
    const std::string defaultKey0 = Key(0);
    EXPECT_EQ(defaultKey0.size(), 16u);

    ASSERT_EQ(SvSetSongKeyTable(ptrs.data()), 0);
    EXPECT_EQ(Key(7), keys[7]);
    Owned underCustom, back, wrong;
    const int m = CVeskCryptor::Encrypt(text.data(), underCustom.p, static_cast<int>(text.size()));
    ASSERT_EQ(CVeskCryptor::Decrypt(underCustom.p, back.p, m), static_cast<int>(text.size()));
    EXPECT_EQ(std::string(back.p), text);
    // A wrong key usually breaks the padding and gives 0, but the padding can come out valid by
    // chance, so other text is accepted too.
    const int r = CVeskCryptor::Decrypt(underDefault.p, wrong.p, n);
    EXPECT_TRUE(r == 0 || std::string(wrong.p, r) != text);

    // A malformed table changes nothing.
    std::vector<const char*> bad = ptrs;
    // Not a hex digit, then one character short, then a null entry. Each is refused, and the
    // custom table stays in force.
    bad[19] = "0123456789abcdeg";
    EXPECT_EQ(SvSetSongKeyTable(bad.data()), 1);
    bad[19] = "0123456789abcde";
    EXPECT_EQ(SvSetSongKeyTable(bad.data()), 1);
    bad[19] = nullptr;
    EXPECT_EQ(SvSetSongKeyTable(bad.data()), 1);
    EXPECT_EQ(Key(19), keys[19]);

    // Null brings the default table back, which the other tests need; the container made before
    // the change opens again.
    ASSERT_EQ(SvSetSongKeyTable(nullptr), 0);
    EXPECT_EQ(Key(0), defaultKey0);
    Owned again;
    EXPECT_EQ(CVeskCryptor::Decrypt(underDefault.p, again.p, n), static_cast<int>(text.size()));
    char slot[CVeskCryptor::kKeySlot];
    EXPECT_FALSE(CVeskCryptor::GetKey(20, slot));
    EXPECT_FALSE(CVeskCryptor::GetKey(-1, slot));
}

TEST(CVeskCryptor, Md5MatchesMd5sum) {
    TempDir dir;
    const std::vector<char> data = Text(1000, 9);
    const std::string path = dir.Write("data.bin", data), out = dir.Path("sum.txt");
    ASSERT_EQ(system(("md5sum '" + path + "' > '" + out + "'").c_str()), 0);
    const std::vector<char> sum = dir.Read("sum.txt");
    ASSERT_GE(sum.size(), 32u);
    // md5sum prints the 32 hex digits first and the file name after them.
    const std::string expected(sum.begin(), sum.begin() + 32);
    EXPECT_EQ(CVeskCryptor::Md5(data.data(), static_cast<int>(data.size())), expected);
    EXPECT_EQ(CVeskCryptor::Md5(std::string(data.begin(), data.end())), expected);
    EXPECT_EQ(CVeskCryptor::Md5(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

// The number is written digit by digit through one of four tables, the first three MD5 characters
// go in at positions 1, 4 and 7, and a letter that names the table closes the string. For 12345
// that makes 5 + 3 + 1 = 9 characters, with digits at 0, 2, 3, 5 and 6.
TEST(IdScrambler, DigitsMd5CharactersAndMarker) {
    const std::string md5 = CVeskCryptor::Md5(std::string("12345"));
    std::set<char> markers;
    for (int t = 1; t <= 4; ++t) {
        const std::string s = int2String(12345, t);
        ASSERT_EQ(s.size(), 9u) << t;
        EXPECT_EQ(s[1], md5[0]);
        EXPECT_EQ(s[4], md5[1]);
        EXPECT_EQ(s[7], md5[2]);
        EXPECT_TRUE(s[8] >= 'A' && s[8] <= 'Z') << s;
        markers.insert(s[8]);
        // One entry per digit: equal digits give equal entries, and '-' reads as 0.
        const std::string ones = int2String(11111, t);
        EXPECT_EQ(ones[0], ones[2]);
        EXPECT_EQ(ones[0], ones[6]);
        EXPECT_EQ(int2String(-12, t)[0], int2String(0, t)[0]);
        EXPECT_NE(int2String(1, t)[0], int2String(2, t)[0]);
        EXPECT_EQ(int2String(7, t).size(), 3u);  // digit, MD5 character 0, marker
    }
    EXPECT_EQ(markers.size(), 4u);
    // For a table number outside 1 to 4 only the three MD5 characters are left.
    for (int t : {0, 5, -1}) EXPECT_EQ(int2String(12345, t), md5.substr(0, 3)) << t;
    // The smallest int has 11 characters with its minus sign, so it must be written out without
    // being negated.
    EXPECT_EQ(int2String(-2147483647 - 1, 1).size(), 11u + 3u + 1u);

    std::set<std::string> forms;
    for (int t = 1; t <= 4; ++t) forms.insert(int2String(12345, t));
    EXPECT_EQ(forms.size(), 4u);
    // Either function may use any of the four tables, so the test asks only that its result is one
    // of the four forms.
    EXPECT_EQ(forms.count(CVeskCryptor::IdEncrypt(12345)), 1u);
    EXPECT_EQ(forms.count(CId2Str::Id2Str(12345)), 1u);
}
