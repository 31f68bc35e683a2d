// The SDK's payload cipher. The enciphered form of n plain bytes (n >= 1) is a 16-byte header
// {0xFF, 0xFF, 0x01, key index 0..19, twelve zero bytes} and the AES-128-CBC cipher text of the
// bytes padded to whole blocks (p = 16 - n % 16 bytes of value p), keyed by one entry of a
// 40-key table that also serves as the initialisation vector: entries 0..19 for Encrypt,
// 20..39 for EncryptHttpData. The service holds the same table.
// The key table is a setting: built-in keys, replaced by a file of 40 lines of 16 ASCII
// characters named by the environment variable ZQKTVSDK_KEY_TABLE, read once at first use (a
// malformed file keeps the built-in keys and logs one ERROR line).
// Threads: any thread; each encipherment reseeds the C library's random generator with the
// current second, so calls within one second pick the same key.
#pragma once

namespace zqktv {

class CZQCryptor {
public:
    enum : int { kKeyCount = 40, kKeyLength = 16, kHeaderLength = 16 };

    // out = a new buffer (delete[]) of n + 32 zeroed bytes holding the enciphered form; returns
    // its length, 16 + 16 * (n / 16 + 1). Null data or n <= 0: out = null, 0.
    static int Encrypt(const char* data, char*& out, int n);
    static int EncryptHttpData(const char* data, char*& out, int n);
    // Undo Encrypt and EncryptHttpData: out = a new buffer (delete[]) of the plain bytes and one
    // zero byte; returns the plain length. Data that is not in the enciphered form of that half
    // of the table, or does not decipher: out = null, 0.
    static int Decrypt(const char* data, char*& out, int n);
    static int DecryptHttpData(const char* data, char*& out, int n);
    // Whether data has the enciphered form (header and length) of either routine.
    static bool IsEncrypted(const char* data, int n);

    // 32 lower-case hexadecimal digits and a zero into out (33 bytes): the MD5 of a file of up
    // to 131 bytes, else of 32 bytes sampled after its first 100. out is untouched when the
    // file cannot be opened.
    static void GetFileChecksum(const char* path, char* out);

    // Entry `index` (0..39) of the key table in use: 16 characters, not terminated; null for
    // another index.
    static const char* Key(int index);

    // The text whose characters are OR-ed into the sampled bytes of a file fingerprint.
    static const char kFileFingerprint[17];
};

}  // namespace zqktv
