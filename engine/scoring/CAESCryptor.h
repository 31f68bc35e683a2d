// Rijndael block cipher (16-, 24- or 32-byte keys and blocks; AES with 16-byte blocks) in
// cipher-block chaining with its own padding, on byte buffers.
// Chaining is switched by the initial chain block: when its first byte is 0 every block is
// enciphered on its own; stored data relies on that rule.
// Units: lengths in bytes. Threads: an object belongs to one thread; the tables are constant.
// Owner: every user keeps a short-lived object of its own; keys and chain blocks come from
// the caller and the object holds no secret of its own.
#pragma once

#include <stdint.h>

class CAESCryptor {
public:
    enum : int { kMaxBlock = 32, kMaxRounds = 14, kMaxColumns = 8 };

    CAESCryptor();
    virtual ~CAESCryptor();

    // Expands `key` (keyLength bytes) and takes blockLength bytes of `chain` as the initial
    // chain block. A null key or a length other than 16, 24 or 32 leaves the object as it was.
    void MakeKey(const char* key, const char* chain, int keyLength = 16, int blockLength = 16);
    // Running chain block = initial chain block.
    void ResetChain();

    // One block of the block length; nothing happens without a key.
    void EncryptBlock(const char* in, char* out);
    void DecryptBlock(const char* in, char* out);
    // The same for 16-byte blocks, with the four columns unrolled.
    void DefEncryptBlock(const char* in, char* out);
    void DefDecryptBlock(const char* in, char* out);

    // Pads n bytes (p = B - n mod B bytes of value p) and, in mode 1, enciphers them into out,
    // which holds n + p bytes. Returns n + p, or 0 for n <= 0, a null input, no key or (in
    // mode 1) a null output.
    int Encrypt(const char* in, char* out, int n, int mode);
    // Deciphers n bytes (a multiple of the block length) in mode 1 into out (n bytes), writes a
    // zero byte after the plain text and returns its length. Returns 0 for n <= 0, no key, a
    // length that is not a multiple of the block, another mode, or a padding count outside
    // 1..block length.
    int Decrypt(const char* in, char* out, int n, int mode);
    // Does nothing; kept for callers of the interface.
    void Test();

    int GetKeyLength() const { return m_keylength; }
    int GetBlockSize() const { return m_blockSize; }
    int GetRounds() const { return m_iROUNDS; }

    static const uint8_t (&sm_S)[256];
    static const uint8_t (&sm_Si)[256];
    static const uint32_t (&sm_T1)[256];
    static const uint32_t (&sm_T2)[256];
    static const uint32_t (&sm_T3)[256];
    static const uint32_t (&sm_T4)[256];
    static const uint32_t (&sm_T5)[256];
    static const uint32_t (&sm_T6)[256];
    static const uint32_t (&sm_T7)[256];
    static const uint32_t (&sm_T8)[256];
    static const uint32_t (&sm_U1)[256];
    static const uint32_t (&sm_U2)[256];
    static const uint32_t (&sm_U3)[256];
    static const uint32_t (&sm_U4)[256];
    static const uint8_t (&sm_rcon)[30];
    static const int sm_shifts[3][4];   // row offsets for 4, 6 and 8 columns
    static const uint8_t (&sm_alog)[256];
    static const uint8_t (&sm_log)[256];

private:
    bool m_bKeyInit;
    uint32_t m_Ke[kMaxRounds + 1][kMaxColumns];  // encryption round keys
    uint32_t m_Kd[kMaxRounds + 1][kMaxColumns];  // decryption round keys (equivalent inverse cipher)
    int m_keylength;                             // bytes
    int m_blockSize;                             // bytes
    int m_iROUNDS;
    char m_chain0[kMaxBlock];                    // initial chain block
    char m_chain[kMaxBlock];                     // running chain block
    uint32_t m_a[kMaxColumns];                   // work words of the block functions
    uint32_t m_t[kMaxColumns];
};
