/*
 * Builds the Rijndael tables at compile time and uses them to encipher and decipher byte buffers.
 * MakeKey must succeed first: it stores the chain block and expands the key into one set of round
 * keys for each direction. Encrypt and Decrypt then walk a buffer, handle padding and chaining,
 * and hand single blocks to EncryptBlock or DecryptBlock, which pass 16-byte blocks on to the
 * unrolled versions. The running chain block and the work words live in the object, so two calls
 * on one object must not overlap.
 */
#include "CAESCryptor.h"

#include <string.h>

namespace {

// The cipher's constant tables, derived at compile time from the field GF(2^8) with the
// polynomial x^8 + x^4 + x^3 + x + 1, so that no hand-typed table can carry a wrong entry.
struct RijndaelTables {
    // Powers of 3 in the field: 1, 3, 5 and so on. They repeat after 255 steps, which makes
    // alog[255] equal to alog[0].
    uint8_t alog[256];
    uint8_t log[256];
    uint8_t S[256];
    uint8_t Si[256];
    uint8_t rcon[30];
    uint32_t T[8][256];  // T1..T4 encryption rounds, T5..T8 decryption rounds
    uint32_t U[4][256];  // inverse MixColumn of one byte in each row position
};

constexpr uint8_t XTime(uint8_t v) { return static_cast<uint8_t>((v << 1) ^ ((v & 0x80) ? 0x1B : 0)); }

// Multiplies by adding logarithms. The sum can reach 508, so it is taken modulo 255 to stay within
// one cycle of powers. A zero factor is caught first, because zero has no logarithm and log[0] is
// only a filler.
constexpr uint8_t Mul(const RijndaelTables& t, uint8_t a, uint8_t b) {
    return (a && b) ? t.alog[(t.log[a] + t.log[b]) % 255] : 0;
}

constexpr uint32_t Pack(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | uint32_t(b3);
}

constexpr RijndaelTables BuildTables() {
    RijndaelTables t{};
    // Powers of the generator 3 and their logarithms.
    uint8_t v = 1;
    for (int i = 0; i < 256; ++i) {
        t.alog[i] = v;
        v = static_cast<uint8_t>(v ^ XTime(v));
    }
    // Stops at 254: alog[255] is 1 again and would overwrite log[1] = 0 with 255.
    for (int i = 0; i < 255; ++i) t.log[t.alog[i]] = static_cast<uint8_t>(i);
    // S-box: multiplicative inverse followed by the affine map.
    for (int x = 0; x < 256; ++x) {
        // The inverse of 3^k is 3^(255-k). The outer modulo covers x = 1, where k is 0; 0 has no
        // inverse and is mapped to 0.
        uint8_t inv = x ? t.alog[(255 - t.log[x]) % 255] : 0;
        uint8_t s = inv;
        uint8_t r = inv;
        // Adds four left rotations of the inverse to itself. For x = 1 the inverse is 1, the sum
        // is 0x01 ^ 0x02 ^ 0x04 ^ 0x08 ^ 0x10 = 0x1F, and 0x63 turns that into S[1] = 0x7C.
        for (int k = 0; k < 4; ++k) {
            r = static_cast<uint8_t>((r << 1) | (r >> 7));
            s = static_cast<uint8_t>(s ^ r);
        }
        s = static_cast<uint8_t>(s ^ 0x63);
        t.S[x] = s;
        t.Si[s] = static_cast<uint8_t>(x);
    }
    uint8_t rc = 1;
    // Successive doublings of 1. MakeKey reads index 28 at most, with a 16-byte key and 32-byte
    // blocks, so 30 entries suffice.
    for (int i = 0; i < 30; ++i) {
        t.rcon[i] = rc;
        rc = XTime(rc);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.S[x];
        const uint8_t s2 = Mul(t, 2, s), s3 = Mul(t, 3, s);
        // MixColumn contribution of a byte in rows 0..3 (row 0 is the word's top byte).
        t.T[0][x] = Pack(s2, s, s, s3);
        t.T[1][x] = Pack(s3, s2, s, s);
        t.T[2][x] = Pack(s, s3, s2, s);
        t.T[3][x] = Pack(s, s, s3, s2);
        const uint8_t b = static_cast<uint8_t>(x);
        const uint8_t e = Mul(t, 0x0E, b), n = Mul(t, 0x09, b), d = Mul(t, 0x0D, b), k = Mul(t, 0x0B, b);
        t.U[0][x] = Pack(e, n, d, k);
        t.U[1][x] = Pack(k, e, n, d);
        t.U[2][x] = Pack(d, k, e, n);
        t.U[3][x] = Pack(n, d, k, e);
    }
    // Needs the finished Si table, hence the separate loop: each decryption entry undoes the S-box
    // and the MixColumn step in one lookup.
    for (int x = 0; x < 256; ++x)
        for (int row = 0; row < 4; ++row) t.T[4 + row][x] = t.U[row][t.Si[x]];
    return t;
}

constexpr RijndaelTables kTables = BuildTables();
static_assert(kTables.S[0x00] == 0x63 && kTables.S[0x53] == 0xED, "S-box");
static_assert(kTables.T[0][0] == 0xC66363A5u, "encryption round table");

// Reads the top byte first whatever the host's byte order. The unsigned view matters: where char
// is signed, a byte from 0x80 up would spread ones over the higher bytes.
inline uint32_t LoadWord(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

inline void StoreWord(uint32_t w, char* p) {
    p[0] = static_cast<char>(w >> 24);
    p[1] = static_cast<char>(w >> 16);
    p[2] = static_cast<char>(w >> 8);
    p[3] = static_cast<char>(w);
}

inline bool ValidLength(int n) { return n == 16 || n == 24 || n == 32; }

}  // namespace

const uint8_t (&CAESCryptor::sm_S)[256] = kTables.S;
const uint8_t (&CAESCryptor::sm_Si)[256] = kTables.Si;
const uint32_t (&CAESCryptor::sm_T1)[256] = kTables.T[0];
const uint32_t (&CAESCryptor::sm_T2)[256] = kTables.T[1];
const uint32_t (&CAESCryptor::sm_T3)[256] = kTables.T[2];
const uint32_t (&CAESCryptor::sm_T4)[256] = kTables.T[3];
const uint32_t (&CAESCryptor::sm_T5)[256] = kTables.T[4];
const uint32_t (&CAESCryptor::sm_T6)[256] = kTables.T[5];
const uint32_t (&CAESCryptor::sm_T7)[256] = kTables.T[6];
const uint32_t (&CAESCryptor::sm_T8)[256] = kTables.T[7];
const uint32_t (&CAESCryptor::sm_U1)[256] = kTables.U[0];
const uint32_t (&CAESCryptor::sm_U2)[256] = kTables.U[1];
const uint32_t (&CAESCryptor::sm_U3)[256] = kTables.U[2];
const uint32_t (&CAESCryptor::sm_U4)[256] = kTables.U[3];
const uint8_t (&CAESCryptor::sm_rcon)[30] = kTables.rcon;
const int CAESCryptor::sm_shifts[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3, 4}};
const uint8_t (&CAESCryptor::sm_alog)[256] = kTables.alog;
const uint8_t (&CAESCryptor::sm_log)[256] = kTables.log;

CAESCryptor::CAESCryptor()
    : m_bKeyInit(false), m_Ke{}, m_Kd{}, m_keylength(0), m_blockSize(0), m_iROUNDS(0), m_chain0{}, m_chain{},
      m_a{}, m_t{} {}

CAESCryptor::~CAESCryptor() {}

void CAESCryptor::MakeKey(const char* key, const char* chain, int keyLength, int blockLength) {
    if (key == nullptr || !ValidLength(keyLength) || !ValidLength(blockLength)) return;
    m_keylength = keyLength;
    m_blockSize = blockLength;
    if (chain != nullptr) {
        memcpy(m_chain0, chain, blockLength);
    } else {
        memset(m_chain0, 0, sizeof(m_chain0));
    }
    memcpy(m_chain, m_chain0, sizeof(m_chain));

    const int nk = keyLength / 4;
    const int bc = blockLength / 4;
    // The longer of key and block sets the round count: 16 bytes for both give 10 rounds and 44
    // words, 32 bytes on either side give 14 rounds. The largest case, 8 x 15 = 120 words, fills w
    // exactly.
    m_iROUNDS = 6 + (nk > bc ? nk : bc);
    const int total = bc * (m_iROUNDS + 1);

    // Rijndael key schedule: the words of all round keys in one run.
    uint32_t w[(kMaxRounds + 1) * kMaxColumns];
    for (int i = 0; i < nk; ++i) w[i] = LoadWord(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t tmp = w[i - 1];
        // Every nk-th word is rotated by one byte (0x01020304 becomes 0x02030401), substituted and
        // given a round constant in its top byte.
        if (i % nk == 0) {
            tmp = (tmp << 8) | (tmp >> 24);
            tmp = Pack(sm_S[tmp >> 24], sm_S[(tmp >> 16) & 0xFF], sm_S[(tmp >> 8) & 0xFF], sm_S[tmp & 0xFF]) ^
                  (uint32_t(sm_rcon[i / nk - 1]) << 24);
        } else if (nk > 6 && i % nk == 4) {
            // Reached only with 32-byte keys (nk = 8, so i = 12, 20 and so on): a substitution
            // without rotation or constant.
            tmp = Pack(sm_S[tmp >> 24], sm_S[(tmp >> 16) & 0xFF], sm_S[(tmp >> 8) & 0xFF], sm_S[tmp & 0xFF]);
        }
        w[i] = w[i - nk] ^ tmp;
    }
    for (int r = 0; r <= m_iROUNDS; ++r)
        for (int j = 0; j < bc; ++j) {
            m_Ke[r][j] = w[r * bc + j];
            m_Kd[m_iROUNDS - r][j] = w[r * bc + j];
        }
    // The inner decryption round keys pass through the inverse MixColumn, so that decryption
    // runs with the same table structure as encryption.
    for (int r = 1; r < m_iROUNDS; ++r)
        for (int j = 0; j < bc; ++j) {
            // The first and last keys stay as they are because no mixing happens around them.
            // Mixing distributes over XOR, so adding a mixed key to a mixed state equals mixing
            // their sum.
            const uint32_t k = m_Kd[r][j];
            m_Kd[r][j] = sm_U1[k >> 24] ^ sm_U2[(k >> 16) & 0xFF] ^ sm_U3[(k >> 8) & 0xFF] ^ sm_U4[k & 0xFF];
        }
    m_bKeyInit = true;
}

void CAESCryptor::ResetChain() { memcpy(m_chain, m_chain0, sizeof(m_chain)); }

// Loads all 16 bytes before it stores any, so in and out may be the same buffer.
void CAESCryptor::DefEncryptBlock(const char* in, char* out) {
    if (!m_bKeyInit) return;
    const uint32_t(*k)[kMaxColumns] = m_Ke;
    uint32_t a0 = LoadWord(in) ^ k[0][0], a1 = LoadWord(in + 4) ^ k[0][1];
    uint32_t a2 = LoadWord(in + 8) ^ k[0][2], a3 = LoadWord(in + 12) ^ k[0][3];
    for (int r = 1; r < m_iROUNDS; ++r) {
        // Output column 0 takes its rows from columns 0, 1, 2 and 3, which performs the row shift;
        // each lookup covers S-box and MixColumn. The results go to temporaries because all four
        // need the old columns.
        const uint32_t t0 = sm_T1[a0 >> 24] ^ sm_T2[(a1 >> 16) & 0xFF] ^ sm_T3[(a2 >> 8) & 0xFF] ^ sm_T4[a3 & 0xFF] ^ k[r][0];
        const uint32_t t1 = sm_T1[a1 >> 24] ^ sm_T2[(a2 >> 16) & 0xFF] ^ sm_T3[(a3 >> 8) & 0xFF] ^ sm_T4[a0 & 0xFF] ^ k[r][1];
        const uint32_t t2 = sm_T1[a2 >> 24] ^ sm_T2[(a3 >> 16) & 0xFF] ^ sm_T3[(a0 >> 8) & 0xFF] ^ sm_T4[a1 & 0xFF] ^ k[r][2];
        const uint32_t t3 = sm_T1[a3 >> 24] ^ sm_T2[(a0 >> 16) & 0xFF] ^ sm_T3[(a1 >> 8) & 0xFF] ^ sm_T4[a2 & 0xFF] ^ k[r][3];
        a0 = t0; a1 = t1; a2 = t2; a3 = t3;
    }
    const uint32_t* kl = k[m_iROUNDS];
    const uint32_t a[4] = {a0, a1, a2, a3};
    // The last round has no MixColumn, so it uses the bare S-box. The mask wraps the column: j = 3
    // reads columns 3, 0, 1 and 2.
    for (int j = 0; j < 4; ++j) {
        const uint32_t w = Pack(sm_S[a[j] >> 24], sm_S[(a[(j + 1) & 3] >> 16) & 0xFF], sm_S[(a[(j + 2) & 3] >> 8) & 0xFF],
                                sm_S[a[(j + 3) & 3] & 0xFF]);
        StoreWord(w ^ kl[j], out + 4 * j);
    }
}

void CAESCryptor::DefDecryptBlock(const char* in, char* out) {
    if (!m_bKeyInit) return;
    const uint32_t(*k)[kMaxColumns] = m_Kd;
    uint32_t a0 = LoadWord(in) ^ k[0][0], a1 = LoadWord(in + 4) ^ k[0][1];
    uint32_t a2 = LoadWord(in + 8) ^ k[0][2], a3 = LoadWord(in + 12) ^ k[0][3];
    for (int r = 1; r < m_iROUNDS; ++r) {
        // Rows shift the other way here: column 0 reads columns 0, 3, 2 and 1.
        const uint32_t t0 = sm_T5[a0 >> 24] ^ sm_T6[(a3 >> 16) & 0xFF] ^ sm_T7[(a2 >> 8) & 0xFF] ^ sm_T8[a1 & 0xFF] ^ k[r][0];
        const uint32_t t1 = sm_T5[a1 >> 24] ^ sm_T6[(a0 >> 16) & 0xFF] ^ sm_T7[(a3 >> 8) & 0xFF] ^ sm_T8[a2 & 0xFF] ^ k[r][1];
        const uint32_t t2 = sm_T5[a2 >> 24] ^ sm_T6[(a1 >> 16) & 0xFF] ^ sm_T7[(a0 >> 8) & 0xFF] ^ sm_T8[a3 & 0xFF] ^ k[r][2];
        const uint32_t t3 = sm_T5[a3 >> 24] ^ sm_T6[(a2 >> 16) & 0xFF] ^ sm_T7[(a1 >> 8) & 0xFF] ^ sm_T8[a0 & 0xFF] ^ k[r][3];
        a0 = t0; a1 = t1; a2 = t2; a3 = t3;
    }
    const uint32_t* kl = k[m_iROUNDS];
    const uint32_t a[4] = {a0, a1, a2, a3};
    for (int j = 0; j < 4; ++j) {
        const uint32_t w = Pack(sm_Si[a[j] >> 24], sm_Si[(a[(j + 3) & 3] >> 16) & 0xFF], sm_Si[(a[(j + 2) & 3] >> 8) & 0xFF],
                                sm_Si[a[(j + 1) & 3] & 0xFF]);
        StoreWord(w ^ kl[j], out + 4 * j);
    }
}

void CAESCryptor::EncryptBlock(const char* in, char* out) {
    if (!m_bKeyInit) return;
    if (m_blockSize == 16) {
        DefEncryptBlock(in, out);
        return;
    }
    const int bc = m_blockSize / 4;
    const int* sh = sm_shifts[bc == 4 ? 0 : (bc == 6 ? 1 : 2)];
    for (int j = 0; j < bc; ++j) m_a[j] = LoadWord(in + 4 * j) ^ m_Ke[0][j];
    for (int r = 1; r < m_iROUNDS; ++r) {
        for (int j = 0; j < bc; ++j)
            m_t[j] = sm_T1[m_a[j] >> 24] ^ sm_T2[(m_a[(j + sh[1]) % bc] >> 16) & 0xFF] ^
                     sm_T3[(m_a[(j + sh[2]) % bc] >> 8) & 0xFF] ^ sm_T4[m_a[(j + sh[3]) % bc] & 0xFF] ^ m_Ke[r][j];
        memcpy(m_a, m_t, sizeof(uint32_t) * bc);
    }
    for (int j = 0; j < bc; ++j) {
        const uint32_t w = Pack(sm_S[m_a[j] >> 24], sm_S[(m_a[(j + sh[1]) % bc] >> 16) & 0xFF],
                                sm_S[(m_a[(j + sh[2]) % bc] >> 8) & 0xFF], sm_S[m_a[(j + sh[3]) % bc] & 0xFF]);
        StoreWord(w ^ m_Ke[m_iROUNDS][j], out + 4 * j);
    }
}

void CAESCryptor::DecryptBlock(const char* in, char* out) {
    if (!m_bKeyInit) return;
    if (m_blockSize == 16) {
        DefDecryptBlock(in, out);
        return;
    }
    const int bc = m_blockSize / 4;
    const int* sh = sm_shifts[bc == 4 ? 0 : (bc == 6 ? 1 : 2)];
    for (int j = 0; j < bc; ++j) m_a[j] = LoadWord(in + 4 * j) ^ m_Kd[0][j];
    for (int r = 1; r < m_iROUNDS; ++r) {
        // Adding bc before the subtraction keeps the index from going negative: for j = 0 with 6
        // columns and a shift of 3 it gives column 3, where 0 - 3 would point before the array.
        for (int j = 0; j < bc; ++j)
            m_t[j] = sm_T5[m_a[j] >> 24] ^ sm_T6[(m_a[(j + bc - sh[1]) % bc] >> 16) & 0xFF] ^
                     sm_T7[(m_a[(j + bc - sh[2]) % bc] >> 8) & 0xFF] ^ sm_T8[m_a[(j + bc - sh[3]) % bc] & 0xFF] ^
                     m_Kd[r][j];
        memcpy(m_a, m_t, sizeof(uint32_t) * bc);
    }
    for (int j = 0; j < bc; ++j) {
        const uint32_t w = Pack(sm_Si[m_a[j] >> 24], sm_Si[(m_a[(j + bc - sh[1]) % bc] >> 16) & 0xFF],
                                sm_Si[(m_a[(j + bc - sh[2]) % bc] >> 8) & 0xFF], sm_Si[m_a[(j + bc - sh[3]) % bc] & 0xFF]);
        StoreWord(w ^ m_Kd[m_iROUNDS][j], out + 4 * j);
    }
}

int CAESCryptor::Encrypt(const char* in, char* out, int n, int mode) {
    if (n <= 0 || in == nullptr || !m_bKeyInit) return 0;
    const int bs = m_blockSize;
    // Between 1 and bs: with 16-byte blocks, 20 bytes get 12 more and 16 bytes get a whole block
    // of 16. Even full blocks are padded, so that Decrypt finds a count in the last byte.
    const int pad = bs - n % bs;
    const int total = n + pad;
    if (mode != 1) return total;
    if (out == nullptr) return 0;
    // Each call starts from the initial chain block, so calls are independent and do not continue
    // one stream.
    ResetChain();
    const bool chained = m_chain0[0] != 0;
    char block[kMaxBlock];
    for (int off = 0; off < total; off += bs) {
        // The last block (or a whole extra one) carries the padding bytes of value `pad`.
        const int have = n - off >= bs ? bs : (n - off > 0 ? n - off : 0);
        memcpy(block, in + off, have);
        memset(block + have, pad, bs - have);
        if (chained)
            for (int i = 0; i < bs; ++i) block[i] ^= m_chain[i];
        EncryptBlock(block, out + off);
        memcpy(m_chain, out + off, bs);
    }
    return total;
}

int CAESCryptor::Decrypt(const char* in, char* out, int n, int mode) {
    if (n <= 0 || in == nullptr || out == nullptr || !m_bKeyInit || mode != 1) return 0;
    const int bs = m_blockSize;
    if (n % bs != 0) return 0;
    ResetChain();
    const bool chained = m_chain0[0] != 0;
    char cipher[kMaxBlock];
    for (int off = 0; off < n; off += bs) {
        memcpy(cipher, in + off, bs);  // in and out may be the same buffer
        DecryptBlock(cipher, out + off);
        if (chained)
            for (int i = 0; i < bs; ++i) out[off + i] ^= m_chain[i];
        memcpy(m_chain, cipher, bs);
    }
    // A padding count outside the last block means a wrong key or damaged data.
    const int pad = static_cast<unsigned char>(out[n - 1]);
    if (pad < 1 || pad > bs) return 0;
    const int len = n - pad;
    // pad is at least 1, so len stays below n and the zero lands inside the buffer, on the first
    // padding byte.
    out[len] = 0;
    return len;
}

void CAESCryptor::Test() {}
