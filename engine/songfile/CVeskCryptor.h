// The enciphered song-file container, its MD5 helpers and the id scrambler.
//
// Container (n = total length - 16, a multiple of 16):
//   0..1 FF FF, 2 01, 3 key index 0..19, 4..6 check bytes = cipher bytes 0, n / 2 and n - 1,
//   7..15 zero, 16.. the song text under AES-128-CBC with padding (key = IV = one table key).
// Threads: the key table is built once on first use and guarded, so any thread may call in;
// the scrambler tables are built when the library loads. Writer and reader share one table.
#pragma once

#include <string>

class CVeskCryptor {
public:
    enum : int {
        kHeaderBytes = 16,
        kKeyCount = 20,
        kKeyChars = 16,        // hexadecimal digits of one key
        kKeySlot = 17,         // a key and its terminating 0
    };

    // Wraps `length` bytes of `plain` in a container under a key chosen by rand(); out gets a
    // new[] array of length + 32 bytes. Returns the container length, or 0 (out null) for a
    // missing input or a length of 0 or less.
    static int Encrypt(const char* plain, char*& out, int length);
    // Unwraps a container. Returns the plain length, out a new[] array of length - 16 bytes
    // holding the text and a 0 byte. Returns 0 with out null for a refused header (short, not
    // FF FF 01, a key index outside the table, a check byte that differs); returns 0 with out
    // holding the zeroed array when the cipher refuses (caller frees it either way).
    static int Decrypt(const char* data, char*& out, int length);

    // 32 lower-case hexadecimal digits of the MD5 digest.
    static std::string Md5(const char* data, int length);
    static std::string Md5(std::string text);

    static std::string IdEncrypt(int id);

    // Replaces the song key table (kKeyCount keys of kKeyChars hexadecimal digits each); null
    // restores the built-in table. Returns false, changing nothing, when a key is not
    // kKeyChars hexadecimal digits. Containers written under one table read only under it.
    static bool SetKeyTable(const char* const* keys);
    // Copies key `index` (kKeyChars characters and a 0) into slot; false outside the table.
    static bool GetKey(int index, char slot[kKeySlot]);
};

// Fills the key table from the current setting the first time it is called.
void InitKey();

class CId2Str {
public:
    // int2String(id, a table picked by rand() after seeding it with the current time).
    static std::string Id2Str(int id);
};

// One table entry per decimal digit of `id`, MD5 characters 0..2 of the decimal text after
// digits 0, 2 and 4, then the table's marker. A table outside 1..4 gives the MD5 characters alone.
std::string int2String(int id, int table);
