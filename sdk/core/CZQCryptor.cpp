/*
 * Enciphers and deciphers payloads with AES and computes MD5 checksums of files. The public cipher
 * pairs all run through EncryptWith and DecryptWith and differ only in the first table row they
 * pass, 0 or 20. Both take their key from Keys, which fills one shared table on first use and only
 * reads it afterwards. The chosen row travels in the header, so the receiver finds the same key
 * without being told. IsEncrypted must pass before DecryptWith trusts that row number. The
 * checksum code uses neither the key table nor the cipher.
 */
#include "CZQCryptor.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>
#include <string>

#include "CZQKTVSDKManager.h"
#include "SdkAESCryptor.h"
#include "SdkMd5.h"

namespace zqktv {
namespace {

// Rows hold 16 bytes with no terminator, while the built-in rows below have 17 for the literal's
// closing zero. The two layouts differ, so keys are copied row by row rather than as one block.
typedef char KeyTable[CZQCryptor::kKeyCount][CZQCryptor::kKeyLength];

// The built-in keys: 0..19 for lyric and local data, 20..39 for service data.
const char kDefaultKeys[CZQCryptor::kKeyCount][CZQCryptor::kKeyLength + 1] = {
    "uDlUKOLd3rn6XyOC", "8EgrTdtTRnLXBHUn", "5q2sPCF4x4ekawMW", "mxaeTJybvbBUWm2Y",
    "Ca6QSgk2LIuHIYln", "qf7jmcZaBXeZjKcx", "3hFKwogQZ1El51HJ", "N0zVgFyFhpiUw5uq",
    "STiNcH9x6Z3ARf73", "fK1uQWDdp9uQh5hC", "DIvMzcBFTn4pqJdk", "knipKIQheaWDSxIF",
    "UXD8mlb6cVUCLarj", "xV0XiFfieJjDJvOf", "bJzRoHgLTOjEQw96", "yHDdnAnw88XYskpk",
    "fBWmSZgCCiISlnSE", "p4iN4LDR4uBTevno", "gjaWfn8z1TDlVtc2", "1bCI0qAl9TLJjoFy",
    "1QXaaGMsu0Y3zO8S", "nyOzo1AQvPJn5KEC", "UgZUv40zybjVNK1V", "b0Ud78VyU0YB7See",
    "o778DOCfGevoT5zQ", "W6P0spxRx9mDErfC", "tgYJFY6AAwwKNary", "hhMhsPYz0slIitqh",
    "Jz3nxOaToQnaEjvw", "NAaksJsYCwwncg5Q", "SBgUYbgSUVV9GWH7", "xu3vRAFgrtjeUraz",
    "xLyesu2wz7PCqA8h", "RoTK4nqLBD283nhE", "3HIojuEV7zkE5NCA", "7bPHNHhyZFMfX0Ja",
    "ynHXb7z6PIDSKmQX", "peau1kOtG4FQz1zR", "BtzXHF4GaIsp6G0S", "YUZvhAba2XzQr4lc",
};

// Serves both as the first row of the service half and as the limit for the row number in a
// header.
const int kHalf = CZQCryptor::kKeyCount / 2;

// Reads a table file: exactly 40 lines ("\n" or "\r\n", the last one may lack it) of exactly 16
// printable ASCII characters. False, with table untouched, for anything else.
bool ReadKeyTableFile(const char* path, KeyTable& table) {
    // Binary mode keeps any "\r" visible, so the length limit and the line-end checks below see
    // the file's real bytes.
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    // The longest well-formed file is 40 lines of 16 characters and "\r\n".
    char text[CZQCryptor::kKeyCount * (CZQCryptor::kKeyLength + 2) + 1];
    const size_t n = fread(text, 1, sizeof text, f);
    fclose(f);
    // The buffer is one byte longer than the longest valid file: 40 * 18 + 1 = 721. Filling it
    // proves the file is too long.
    if (n == sizeof text) return false;
    // Parsing goes into a local copy, so a file that fails on its last line has not altered any
    // key in the caller's table.
    KeyTable read;
    size_t pos = 0;
    for (int line = 0; line < CZQCryptor::kKeyCount; ++line) {
        for (int i = 0; i < CZQCryptor::kKeyLength; ++i, ++pos) {
            // Bytes above 0x7E are refused whether char is signed or not: as signed values they
            // are negative and fall below 0x20.
            if (pos >= n || text[pos] < 0x20 || text[pos] > 0x7E) return false;
            read[line][i] = text[pos];
        }
        if (pos < n && text[pos] == '\r') ++pos;
        // Only the last line may end without "\n"; a "\r" followed by anything else inside the
        // file is refused here.
        if (pos < n && text[pos] == '\n') {
            ++pos;
        } else if (pos < n || line + 1 < CZQCryptor::kKeyCount) {
            return false;
        }
    }
    // Anything after the fortieth line, even a blank line, makes the file invalid.
    if (pos != n) return false;
    memcpy(table, read, sizeof read);
    return true;
}

// The table in use, loaded once: the built-in keys or the file named by ZQKTVSDK_KEY_TABLE.
const KeyTable& Keys() {
    static KeyTable table;
    static std::once_flag once;
    // Concurrent first callers wait here until the table is complete. The built-in keys go in
    // first, so a refused file leaves a usable table.
    std::call_once(once, [] {
        for (int i = 0; i < CZQCryptor::kKeyCount; ++i) memcpy(table[i], kDefaultKeys[i], CZQCryptor::kKeyLength);
        const char* path = getenv("ZQKTVSDK_KEY_TABLE");
        if (path && *path && !ReadKeyTableFile(path, table))
            __android_log_print(ANDROID_LOG_ERROR, kSdkLogTag,
                                "ZQKTVSDK_KEY_TABLE: %s cannot be read as 40 lines of 16 ASCII characters; the built-in keys stay in use",
                                path);
    });
    return table;
}

int EncryptWith(int firstKey, const char* data, char*& out, int n) {
    out = nullptr;
    if (!data || n <= 0) return 0;
    srand(static_cast<unsigned>(time(nullptr)));
    // k is the row within the half, 0..19, and that is what the header stores. Service row 27 is
    // written as 7, and DecryptWith adds 20 again to reach it.
    const int k = rand() % kHalf;
    const char* key = Keys()[firstKey + k];
    // The 32 extra bytes cover the header and up to 16 bytes of padding: n = 16 fills all 48, n =
    // 5 uses 32 of 37. The trailing () zeroes header bytes 4 to 15, which IsEncrypted requires to
    // be zero.
    char* buffer = new char[static_cast<size_t>(n) + 32]();
    buffer[0] = static_cast<char>(0xFF);
    buffer[1] = static_cast<char>(0xFF);
    buffer[2] = 0x01;
    buffer[3] = static_cast<char>(k);
    CAESCryptor aes;
    aes.MakeKey(key, key, CZQCryptor::kKeyLength, CZQCryptor::kKeyLength);
    const int cipher = aes.Encrypt(data, buffer + CZQCryptor::kHeaderLength, n, 1);
    // out is still null here, so a failed call leaves the caller nothing to free.
    if (cipher <= 0) {
        delete[] buffer;
        return 0;
    }
    out = buffer;
    return CZQCryptor::kHeaderLength + cipher;
}

int DecryptWith(int firstKey, const char* data, char*& out, int n) {
    out = nullptr;
    // This check also keeps the row below 20 and the cipher length at 16 or more, which the lines
    // below rely on.
    if (!CZQCryptor::IsEncrypted(data, n)) return 0;
    const char* key = Keys()[firstKey + static_cast<unsigned char>(data[3])];
    const int cipher = n - CZQCryptor::kHeaderLength;
    // The extra byte holds the terminator, which lets callers treat deciphered text as a C string.
    char* plain = new char[static_cast<size_t>(cipher) + 1];
    CAESCryptor aes;
    aes.MakeKey(key, key, CZQCryptor::kKeyLength, CZQCryptor::kKeyLength);
    const int length = aes.Decrypt(data + CZQCryptor::kHeaderLength, plain, cipher, 1);
    if (length <= 0) {
        delete[] plain;
        return 0;
    }
    plain[length] = 0;
    out = plain;
    return length;
}

}  // namespace

// Changing a character changes the checksum of files longer than 131 bytes; shorter files are
// hashed without it.
const char CZQCryptor::kFileFingerprint[17] = "kTvFpS6x2mQa9LzR";

int CZQCryptor::Encrypt(const char* data, char*& out, int n) { return EncryptWith(0, data, out, n); }

int CZQCryptor::EncryptHttpData(const char* data, char*& out, int n) { return EncryptWith(kHalf, data, out, n); }

int CZQCryptor::Decrypt(const char* data, char*& out, int n) { return DecryptWith(0, data, out, n); }

int CZQCryptor::DecryptHttpData(const char* data, char*& out, int n) { return DecryptWith(kHalf, data, out, n); }

// Both halves share one header form, so a true result does not tell which decipher routine fits. A
// length of 32 passes; 40 fails, because 24 is not a whole number of blocks.
bool CZQCryptor::IsEncrypted(const char* data, int n) {
    // Header and at least one whole cipher block; the cipher text is whole blocks.
    if (!data || n < kHeaderLength + 16 || (n - kHeaderLength) % 16 != 0) return false;
    // Where char is signed, a 0xFF byte would read as -1 and never equal 0xFF, hence the unsigned
    // view.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data);
    if (b[0] != 0xFF || b[1] != 0xFF || b[2] != 0x01 || b[3] >= kHalf) return false;
    for (int i = 4; i < kHeaderLength; ++i)
        if (b[i] != 0) return false;
    return true;
}

void CZQCryptor::GetFileChecksum(const char* path, char* out) {
    if (!path || !out) return;
    FILE* f = fopen(path, "rb");
    if (!f) return;
    // -1 stands for an unknown size, so a file that cannot be measured or rewound also leaves out
    // untouched.
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return;
    }
    // The smallest file that is sampled has 132 bytes, which makes the step below exactly (132 -
    // 100) / 32 = 1.
    if (size <= 131) {
        char whole[131];
        const size_t n = fread(whole, 1, static_cast<size_t>(size), f);
        fclose(f);
        BufMd5(whole, static_cast<int>(n), out);
        return;
    }
    // 32 bytes spread over the file after its first 100, each OR-ed with the fingerprint.
    const float step = static_cast<float>(size - 100) / 32.0f;
    char sampled[32] = {};
    fseek(f, 100, SEEK_SET);
    for (int i = 0; i < 32; ++i) {
        const int c = fgetc(f);
        // EOF is negative and would turn the OR into 0xFF, so a failed read counts as a zero byte.
        sampled[i] = static_cast<char>((c == EOF ? 0 : c) | CZQCryptor::kFileFingerprint[i % 16]);
        const long t = static_cast<long>((i + 1) * step + 0.5f);
        if (ftell(f) < t) fseek(f, t, SEEK_SET);
    }
    fclose(f);
    BufMd5(sampled, 32, out);
}

// The pointer refers to the shared table and stays valid for the life of the process; it must not
// be freed.
const char* CZQCryptor::Key(int index) {
    if (index < 0 || index >= kKeyCount) return nullptr;
    return Keys()[index];
}

}  // namespace zqktv
