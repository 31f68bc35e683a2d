/*
 * Checks the cipher class against three references: fixed vectors, the openssl command line and a
 * slow byte-wise implementation kept in this file. Openssl can judge only 16-byte blocks, so the
 * 24- and 32-byte ones are compared with the byte-wise version. Most tests set a key and chain
 * with MakeKey, encrypt, compare, and decrypt back to the start. The first chain byte decides
 * whether a message is chained, so many tests choose it on purpose. The remaining tests pin
 * padding, refused arguments and the bytes that must stay untouched.
 */
#include "CAESCryptor.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads two digits per byte, so "2b7e" gives 0x2b and 0x7e; an odd last digit is dropped, and a
// pair that starts with no hex digit makes stoi throw.
std::vector<char> FromHex(const std::string& hex) {
    std::vector<char> v;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) v.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return v;
}

std::string ToHex(const char* p, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The mask is needed because char may be signed: 0xf3 is then -13, the shift gives -1, and
        // only & 15 turns that into 15, the digit f.
        s += kHex[(p[i] >> 4) & 15];
        s += kHex[p[i] & 15];
    }
    return s;
}

// Values run upward from start, so Counting(16, 0) begins with a zero byte and Counting(16, 1)
// does not, which is what selects unchained or chained mode in the tests below.
std::vector<char> Counting(int n, int start = 0) {
    std::vector<char> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<char>(start + i);
    return v;
}

// A scratch directory for the files handed to openssl, removed with the object.
struct TempDir {
    std::string path;
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/aes_test_XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it needs a writable, zero-terminated buffer. On
        // failure the path stays empty, which the destructor and the openssl test both check.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        path = mkdtemp(buf.data()) ? buf.data() : "";
    }
    ~TempDir() {
        if (!path.empty()) {
            std::string cmd = "rm -rf '" + path + "'";
            // A failed removal is ignored and leaves the directory behind.
            if (system(cmd.c_str()) != 0) {
            }
        }
    }
};

// Runs `openssl enc` on `plain`; returns the cipher text (empty on failure).
std::vector<char> OpensslEncrypt(const TempDir& dir, const std::vector<char>& plain, const std::vector<char>& key,
                                 const std::vector<char>* iv) {
    // The names are fixed, so each call overwrites the files of the one before; calls sharing a
    // directory must not overlap.
    const std::string in = dir.path + "/plain.bin", out = dir.path + "/cipher.bin";
    FILE* f = fopen(in.c_str(), "wb");
    if (!f) return {};
    fwrite(plain.data(), 1, plain.size(), f);
    fclose(f);
    // The key length picks the cipher: 32 bytes with an iv give aes-256-cbc, without one
    // aes-256-ecb. The key goes in raw as hex, with no password derivation, and openssl applies
    // its default block padding.
    std::string cmd = "openssl enc -aes-" + std::to_string(key.size() * 8) + (iv ? "-cbc" : "-ecb") +
                      " -nosalt -K " + ToHex(key.data(), key.size());
    if (iv) cmd += " -iv " + ToHex(iv->data(), iv->size());
    cmd += " -in '" + in + "' -out '" + out + "' 2>/dev/null";
    if (system(cmd.c_str()) != 0) return {};
    std::vector<char> cipher;
    f = fopen(out.c_str(), "rb");
    if (!f) return {};
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof(buf), f)) > 0) cipher.insert(cipher.end(), buf, buf + got);
    fclose(f);
    return cipher;
}

// Straightforward byte-wise Rijndael encryption of one block (any of the three block lengths),
// written independently of the table-driven class to check its longer blocks.
struct PlainRijndael {
    // Multiplies in the AES byte field by shift and add. When the top bit is shifted out, 0x1B
    // folds it back: Mul(0x80, 2) shifts to 0, becomes 0x1B, and returns that.
    static uint8_t Mul(uint8_t a, uint8_t b) {
        uint8_t p = 0;
        for (int i = 0; i < 8; ++i) {
            if (b & 1) p ^= a;
            bool hi = a & 0x80;
            a = static_cast<uint8_t>(a << 1);
            if (hi) a ^= 0x1B;
            b >>= 1;
        }
        return p;
    }
    // Finds the field inverse by trying all candidates, then mixes its bits and adds 0x63. Zero
    // has no inverse and keeps inv at 0, giving 0x63; for x = 1 the inverse is 1, the mix yields
    // 0x1F, and the result is 0x7C.
    static uint8_t Sub(uint8_t x) {
        uint8_t inv = 0;
        for (int c = 1; c < 256 && x; ++c)
            if (Mul(x, static_cast<uint8_t>(c)) == 1) inv = static_cast<uint8_t>(c);
        uint8_t s = 0x63;
        for (int bit = 0; bit < 8; ++bit) {
            int v = ((inv >> bit) ^ (inv >> ((bit + 4) & 7)) ^ (inv >> ((bit + 5) & 7)) ^ (inv >> ((bit + 6) & 7)) ^
                     (inv >> ((bit + 7) & 7))) & 1;
            s ^= static_cast<uint8_t>(v << bit);
        }
        return s;
    }
    static std::vector<uint8_t> Encrypt(const std::vector<char>& key, const std::vector<char>& in) {
        // Sizes are counted in 4-byte words, and the larger of key and block sets the rounds: a
        // 16-byte key with a 32-byte block gives 6 + 8 = 14.
        const int nk = key.size() / 4, nb = in.size() / 4, nr = 6 + std::max(nk, nb);
        uint8_t sbox[256];
        for (int i = 0; i < 256; ++i) sbox[i] = Sub(static_cast<uint8_t>(i));
        // One round key of nb words is used before the first round and one after each round, hence
        // nr + 1.
        std::vector<std::array<uint8_t, 4>> w(nb * (nr + 1));
        for (int i = 0; i < nk; ++i)
            for (int r = 0; r < 4; ++r) w[i][r] = static_cast<uint8_t>(key[4 * i + r]);
        uint8_t rcon = 1;
        // Each new word is the word nk places back XORed with its predecessor, which is first
        // transformed at every nk-th word. Keys of 32 bytes get an extra substitution halfway
        // between.
        for (int i = nk; i < nb * (nr + 1); ++i) {
            std::array<uint8_t, 4> t = w[i - 1];
            if (i % nk == 0) {
                t = {static_cast<uint8_t>(sbox[t[1]] ^ rcon), sbox[t[2]], sbox[t[3]], sbox[t[0]]};
                // Long blocks with short keys need more than eight round constants, so doubling
                // goes through Mul: 0x80 continues as 0x1B instead of dropping to 0.
                rcon = Mul(rcon, 2);
            } else if (nk > 6 && i % nk == 4) {
                for (auto& b : t) b = sbox[b];
            }
            for (int r = 0; r < 4; ++r) w[i][r] = w[i - nk][r] ^ t[r];
        }
        // Rows 1 to 3 rotate by 1, 2 and 3 columns, except for 32-byte blocks, where they rotate
        // by 1, 3 and 4.
        const int shift[3] = {1, nb == 8 ? 3 : 2, nb == 8 ? 4 : 3};
        std::vector<uint8_t> s(in.begin(), in.end());
        auto addKey = [&](int round) {
            for (int c = 0; c < nb; ++c)
                for (int r = 0; r < 4; ++r) s[4 * c + r] ^= w[round * nb + c][r];
        };
        addKey(0);
        for (int round = 1; round <= nr; ++round) {
            for (auto& b : s) b = sbox[b];
            // The rotation reads from s and writes to t, since moving bytes in place would
            // overwrite columns still to be read.
            std::vector<uint8_t> t = s;
            for (int r = 1; r < 4; ++r)
                for (int c = 0; c < nb; ++c) t[4 * c + r] = s[4 * ((c + shift[r - 1]) % nb) + r];
            s = t;
            // The last round skips the column mix, as the cipher defines it.
            if (round != nr)
                for (int c = 0; c < nb; ++c) {
                    uint8_t* a = &s[4 * c];
                    // Each output byte depends on all four inputs, so they are saved before the
                    // column is overwritten.
                    uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
                    a[0] = Mul(a0, 2) ^ Mul(a1, 3) ^ a2 ^ a3;
                    a[1] = a0 ^ Mul(a1, 2) ^ Mul(a2, 3) ^ a3;
                    a[2] = a0 ^ a1 ^ Mul(a2, 2) ^ Mul(a3, 3);
                    a[3] = Mul(a0, 3) ^ a1 ^ a2 ^ Mul(a3, 2);
                }
            addKey(round);
        }
        return s;
    }
};

}  // namespace

TEST(CAESCryptor, Fips197Vectors) {
    struct { const char* key; const char* plain; const char* cipher; } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (auto c : cases) {
        std::vector<char> key = FromHex(c.key), plain = FromHex(c.plain), chain(16, 0);
        CAESCryptor aes;
        aes.MakeKey(key.data(), chain.data(), static_cast<int>(key.size()), 16);
        char out[16], back[16];
        aes.EncryptBlock(plain.data(), out);
        EXPECT_EQ(ToHex(out, 16), c.cipher) << c.key;
        aes.DecryptBlock(out, back);
        EXPECT_EQ(ToHex(back, 16), c.plain) << c.key;
    }
    // The two substitution tables must be inverses of each other, checked here on one pair.
    EXPECT_EQ(CAESCryptor::sm_S[0x53], 0xED);
    EXPECT_EQ(CAESCryptor::sm_Si[0xED], 0x53);
}

TEST(CAESCryptor, MatchesOpensslInChainedAndUnchainedModes) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // The fixed seed gives the same keys and texts on every run, so a failure can be repeated.
    std::mt19937 rng(42);
    for (int keyLen : {16, 24, 32}) {
        std::vector<char> key(keyLen);
        for (auto& b : key) b = static_cast<char>(rng());
        // First chain byte non-zero: CBC (a zero elsewhere still chains); zero: every block alone.
        std::vector<char> cbcChain = Counting(16, 1), zeroInside = Counting(16, 1), ecbChain = Counting(16, 0);
        zeroInside[5] = 0;
        for (int n : {1, 15, 16, 17, 31, 32, 33, 100}) {
            std::vector<char> plain(n);
            for (auto& b : plain) b = static_cast<char>(rng());
            struct { const std::vector<char>* chain; bool chained; } modes[] = {
                {&cbcChain, true}, {&zeroInside, true}, {&ecbChain, false}};
            for (auto m : modes) {
                CAESCryptor aes;
                aes.MakeKey(key.data(), m.chain->data(), keyLen, 16);
                // Padding adds between 1 and 16 bytes, so n + 16 always holds the result.
                std::vector<char> mine(n + 16);
                const int len = aes.Encrypt(plain.data(), mine.data(), n, 1);
                // A length of 17 becomes 17 + 16 - 1 = 32, while 16 also becomes 32 because a full
                // block gains another one.
                ASSERT_EQ(len, n + 16 - n % 16);
                mine.resize(len);
                std::vector<char> ref = OpensslEncrypt(dir, plain, key, m.chained ? m.chain : nullptr);
                EXPECT_EQ(mine, ref) << "key " << keyLen << " n " << n << " chained " << m.chained;

                // The filler is not zero, so the check on back[n] proves that Decrypt wrote the
                // byte.
                std::vector<char> back(len + 1, 'x');
                EXPECT_EQ(aes.Decrypt(ref.data(), back.data(), len, 1), n);
                EXPECT_EQ(std::vector<char>(back.begin(), back.begin() + n), plain);
                EXPECT_EQ(back[n], 0);  // zero byte right after the plain text
            }
        }
    }
}

TEST(CAESCryptor, PaddingAndChainRule) {
    std::vector<char> key = Counting(16), chain = Counting(16, 0);
    CAESCryptor aes;
    aes.MakeKey(key.data(), chain.data(), 16, 16);

    // A message that fills its block is followed by a whole block of padding.
    std::vector<char> plain = Counting(16, 100), out(32), raw(16);
    EXPECT_EQ(aes.Encrypt(plain.data(), out.data(), 16, 1), 32);
    // Without chaining, the second block decrypts on its own and shows the raw padding: sixteen
    // bytes of value 16.
    aes.DecryptBlock(out.data() + 16, raw.data());
    EXPECT_EQ(raw, std::vector<char>(16, 16));

    // Unchained: equal plain blocks give equal cipher blocks; chained they differ.
    std::vector<char> twin(32, 'A'), c1(48), c2(48);
    aes.Encrypt(twin.data(), c1.data(), 32, 1);
    EXPECT_TRUE(std::equal(c1.begin(), c1.begin() + 16, c1.begin() + 16));
    chain[0] = 1;
    CAESCryptor chained;
    chained.MakeKey(key.data(), chain.data(), 16, 16);
    chained.Encrypt(twin.data(), c2.data(), 32, 1);
    EXPECT_FALSE(std::equal(c2.begin(), c2.begin() + 16, c2.begin() + 16));

    // Encrypting in place gives the same as into another buffer.
    std::vector<char> inPlace(48);
    // The buffer is 48 bytes for a 32-byte message because the padding block is written there too.
    // The match with c2 also shows that each Encrypt call restarts from the original chain, not
    // from where the last message ended.
    std::copy(twin.begin(), twin.end(), inPlace.begin());
    chained.Encrypt(inPlace.data(), inPlace.data(), 32, 1);
    EXPECT_EQ(inPlace, c2);
}

TEST(CAESCryptor, RefusalsReturnZeroAndWriteNothing) {
    std::vector<char> key = Counting(16), chain = Counting(16, 1);
    std::vector<char> buf(64, 'x');
    const std::vector<char> untouched = buf;

    CAESCryptor none;  // no key yet
    EXPECT_EQ(none.Encrypt(key.data(), buf.data(), 16, 1), 0);
    EXPECT_EQ(none.Decrypt(key.data(), buf.data(), 16, 1), 0);
    EXPECT_EQ(buf, untouched);

    CAESCryptor aes;
    aes.MakeKey(key.data(), chain.data(), 16, 16);
    EXPECT_EQ(aes.Encrypt(key.data(), buf.data(), 0, 1), 0);
    EXPECT_EQ(aes.Encrypt(key.data(), buf.data(), -4, 1), 0);
    EXPECT_EQ(aes.Encrypt(key.data(), buf.data(), 5, 0), 16);  // other modes only size
    EXPECT_EQ(aes.Encrypt(key.data(), nullptr, 5, 1), 0);
    EXPECT_EQ(aes.Encrypt(nullptr, buf.data(), 5, 1), 0);
    EXPECT_EQ(aes.Decrypt(key.data(), nullptr, 16, 1), 0);
    // 17 is not a multiple of the block length.
    EXPECT_EQ(aes.Decrypt(key.data(), buf.data(), 17, 1), 0);
    EXPECT_EQ(aes.Decrypt(key.data(), buf.data(), 16, 2), 0);
    EXPECT_EQ(aes.Decrypt(key.data(), buf.data(), -16, 1), 0);
    EXPECT_EQ(buf, untouched);

    // A bad length leaves the previous key in force.
    std::vector<char> plain = Counting(10, 7), c1(16), c2(16);
    aes.Encrypt(plain.data(), c1.data(), 10, 1);
    std::vector<char> other = Counting(32, 50);
    // Three bad calls follow: a key length of 20, a block length of 8 and a null key. Each carries
    // different key bytes or none, so a call that took effect would change c2.
    aes.MakeKey(other.data(), chain.data(), 20, 16);
    aes.MakeKey(other.data(), chain.data(), 16, 8);
    aes.MakeKey(nullptr, chain.data(), 16, 16);
    aes.Encrypt(plain.data(), c2.data(), 10, 1);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(aes.GetKeyLength(), 16);
}

TEST(CAESCryptor, DecryptRefusesPaddingOutsideTheLastBlock) {
    std::vector<char> key = Counting(16), chain = Counting(16, 0);
    CAESCryptor aes;
    aes.MakeKey(key.data(), chain.data(), 16, 16);
    // Unchained, so a chosen last plain byte can be planted directly.
    for (int last : {0, 17, 200, 255}) {
        std::vector<char> block = Counting(16, 3), cipher(32);
        // Valid counts are 1 to 16, so 0 and 17 sit just outside. 200 and 255 become negative
        // where char is signed, which a signed comparison would mistake for small counts.
        block[15] = static_cast<char>(last);
        aes.EncryptBlock(block.data(), cipher.data());
        aes.EncryptBlock(block.data(), cipher.data() + 16);
        // Eight guard bytes follow the 32 that Decrypt may use. The test expects only the result 0
        // and intact guards, and says nothing about the first 32 bytes.
        std::vector<char> out(32 + 8, 'z');
        EXPECT_EQ(aes.Decrypt(cipher.data(), out.data(), 32, 1), 0) << last;
        for (int i = 32; i < 40; ++i) EXPECT_EQ(out[i], 'z') << last;  // nothing past the caller's n bytes
    }
    // The largest valid count, a whole block, leaves the message before it.
    std::vector<char> plain = Counting(16, 9), cipher(32), out(32);
    ASSERT_EQ(aes.Encrypt(plain.data(), cipher.data(), 16, 1), 32);
    EXPECT_EQ(aes.Decrypt(cipher.data(), out.data(), 32, 1), 16);
    EXPECT_EQ(out[16], 0);
}

TEST(CAESCryptor, LongerBlocksAndRoundCounts) {
    struct { int key; int block; int rounds; } cases[] = {
        {16, 16, 10}, {24, 16, 12}, {32, 16, 14}, {16, 24, 12}, {24, 24, 12}, {32, 24, 14},
        {16, 32, 14}, {24, 32, 14}, {32, 32, 14}};
    std::mt19937 rng(3);
    for (auto c : cases) {
        std::vector<char> key(c.key), chain(c.block), block(c.block);
        for (auto& b : key) b = static_cast<char>(rng());
        // Setting the low bit keeps every chain byte non-zero, so the message part below runs
        // chained.
        for (auto& b : chain) b = static_cast<char>(rng() | 1);
        for (auto& b : block) b = static_cast<char>(rng());
        CAESCryptor aes;
        aes.MakeKey(key.data(), chain.data(), c.key, c.block);
        EXPECT_EQ(aes.GetRounds(), c.rounds) << c.key << "/" << c.block;
        std::vector<char> out(c.block), back(c.block);
        // The reference takes no chain, so a match here also shows that the single-block calls
        // ignore it.
        aes.EncryptBlock(block.data(), out.data());
        std::vector<uint8_t> ref = PlainRijndael::Encrypt(key, block);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), ref) << c.key << "/" << c.block;
        aes.DecryptBlock(out.data(), back.data());
        EXPECT_EQ(back, block) << c.key << "/" << c.block;

        // Whole messages round-trip in chained mode with this block length.
        std::vector<char> msg(3 * c.block + 5);
        for (auto& b : msg) b = static_cast<char>(rng());
        // Three blocks and 5 bytes pad to four blocks: with 24-byte blocks, 77 bytes become 96.
        std::vector<char> enc(4 * c.block), dec(4 * c.block);
        const int len = aes.Encrypt(msg.data(), enc.data(), static_cast<int>(msg.size()), 1);
        EXPECT_EQ(len, 4 * c.block);
        EXPECT_EQ(aes.Decrypt(enc.data(), dec.data(), len, 1), static_cast<int>(msg.size()));
        EXPECT_TRUE(std::equal(msg.begin(), msg.end(), dec.begin()));
    }
}
