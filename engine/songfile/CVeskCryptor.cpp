#include "CVeskCryptor.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>

#include "CAESCryptor.h"
#include "Md5String.h"
#include "SvSongFile.h"

namespace {

// The built-in song keys: the default of the key table setting.
const char* const kDefaultSongKeys[CVeskCryptor::kKeyCount] = {
    "c47de48e89456e9b", "44895f14261a988d", "8e3a8c36d5a7be7d", "f61ba20836663364", "3edf815210d2062d",
    "612d290e2084b108", "73ef3d100e05510c", "8f9b933edabc7aad", "2a177844a235861b", "5a5beb06070de00c",
    "8a03364c0b8db24f", "5818cc96519a890e", "6a17d3b06c3b4826", "ec687ff30c2739bd", "af003141cb0a3377",
    "851d96f70d3a0bd8", "8201dda2512549d4", "e541de72841fa309", "b58d129e746b4d21", "e3d96c8b77a23c61",
};

std::mutex g_keyMutex;
char g_keyTable[CVeskCryptor::kKeyCount][CVeskCryptor::kKeySlot];  // first byte 0 until built

const unsigned char kMagic[3] = {0xFF, 0xFF, 0x01};

// Copies the keys into the table; the caller holds g_keyMutex.
void FillTable(const char* const* keys) {
    for (int i = 0; i < CVeskCryptor::kKeyCount; ++i) {
        memcpy(g_keyTable[i], keys[i], CVeskCryptor::kKeyChars);
        g_keyTable[i][CVeskCryptor::kKeyChars] = 0;
    }
}

bool IsKey(const char* key) {
    if (!key) return false;
    for (int i = 0; i < CVeskCryptor::kKeyChars; ++i) {
        const char c = key[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return key[CVeskCryptor::kKeyChars] == 0;
}

// The id scrambler's digit tables and their markers, built when the library loads.
struct ScramblerTables {
    std::string entries[4][10];
    char markers[4];
    ScramblerTables() {
        static const char* const kDigits[4] = {"qhzfkdmwxb", "7r3ypn5gt2", "JsLvaeQcuU", "94oi8j61l0"};
        static const char kMarkers[4] = {'K', 'T', 'G', 'X'};
        for (int t = 0; t < 4; ++t) {
            for (int d = 0; d < 10; ++d) entries[t][d] = std::string(1, kDigits[t][d]);
            markers[t] = kMarkers[t];
        }
    }
};
const ScramblerTables g_scrambler;

}  // namespace

void InitKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    if (g_keyTable[0][0] != 0) return;
    FillTable(kDefaultSongKeys);
    srand(static_cast<unsigned>(time(nullptr)));
}

bool CVeskCryptor::SetKeyTable(const char* const* keys) {
    if (keys)
        for (int i = 0; i < kKeyCount; ++i)
            if (!IsKey(keys[i])) return false;
    std::lock_guard<std::mutex> lock(g_keyMutex);
    FillTable(keys ? keys : kDefaultSongKeys);
    return true;
}

bool CVeskCryptor::GetKey(int index, char slot[kKeySlot]) {
    if (index < 0 || index >= kKeyCount) return false;
    InitKey();
    std::lock_guard<std::mutex> lock(g_keyMutex);
    memcpy(slot, g_keyTable[index], kKeySlot);
    return true;
}

int CVeskCryptor::Encrypt(const char* plain, char*& out, int length) {
    out = nullptr;
    // The container needs room for a whole padding block and the header.
    if (!plain || length <= 0 || length > INT_MAX - 2 * kHeaderBytes) return 0;
    const int index = rand() % kKeyCount;
    char key[kKeySlot];
    GetKey(index, key);
    CAESCryptor aes;
    aes.MakeKey(key, key, 16, 16);
    char* buf = new char[length + 2 * kHeaderBytes]();
    const int n = aes.Encrypt(plain, buf + kHeaderBytes, length, 1);
    char* payload = buf + kHeaderBytes;
    memcpy(buf, kMagic, 3);
    buf[3] = static_cast<char>(index);
    buf[4] = payload[0];
    buf[5] = payload[n / 2];
    buf[6] = payload[n - 1];
    out = buf;
    return n + kHeaderBytes;
}

int CVeskCryptor::Decrypt(const char* data, char*& out, int length) {
    out = nullptr;
    if (!data || length <= kHeaderBytes || memcmp(data, kMagic, 3) != 0) return 0;
    const int n = length - kHeaderBytes;
    const char* payload = data + kHeaderBytes;
    if (data[4] != payload[0] || data[5] != payload[n / 2] || data[6] != payload[n - 1]) return 0;
    char key[kKeySlot];
    // An index past the table cannot come from the writer: the header is damaged or foreign.
    if (!GetKey(static_cast<unsigned char>(data[3]), key)) return 0;
    CAESCryptor aes;
    aes.MakeKey(key, key, 16, 16);
    out = new char[n]();
    // The cipher refuses a length that is not a whole number of blocks and a padding count
    // outside 1..16, so the plain length stays within the payload.
    const int plainLength = aes.Decrypt(payload, out, n, 1);
    // A refusal leaves the array as it was handed out: zeroed, not a wrong key's output.
    if (plainLength <= 0) memset(out, 0, n);
    return plainLength;
}

std::string CVeskCryptor::Md5(const char* data, int length) { return BufMd5(data, length); }

std::string CVeskCryptor::Md5(std::string text) { return StrMd5(std::move(text)); }

std::string CVeskCryptor::IdEncrypt(int id) { return CId2Str::Id2Str(id); }

std::string CId2Str::Id2Str(int id) {
    srand(static_cast<unsigned>(time(nullptr)));
    return int2String(id, rand() % 4 + 1);
}

std::string int2String(int id, int table) {
    char digits[16];
    snprintf(digits, sizeof digits, "%d", id);
    const std::string md5 = StrMd5(digits);
    const bool known = table >= 1 && table <= 4;
    std::string out;
    for (int p = 0; digits[p] != 0; ++p) {
        const int d = digits[p] == '-' ? 0 : digits[p] - '0';
        if (known) out += g_scrambler.entries[table - 1][d];
        if (p == 0) out += md5[0];
        if (p == 2) out += md5[1];
        if (p == 4) out += md5[2];
    }
    if (known) out += g_scrambler.markers[table - 1];
    return out;
}

int SvSetSongKeyTable(const char* const* keys) { return CVeskCryptor::SetKeyTable(keys) ? 0 : 1; }
