/*
 * Checks the SDK's cipher, its file checksum and its key table from outside, against results from
 * the openssl helpers or worked out in the tests. Tables of Routine pointers let one loop body run
 * both halves of the 40-key table: keys 0 to 19 for Encrypt, 20 to 39 for EncryptHttpData. An
 * enciphered buffer is a 16-byte header and then padded cipher blocks, and the tests build, undo
 * and damage that layout in turn. Checksums are taken through ChecksumFile, which owns a temporary
 * file. Key table cases run in child processes, because a process keeps the first table it reads.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "CZQCryptor.h"
#include "LogCapture.h"
#include "OpensslCli.h"
#include "SdkMd5.h"

using namespace zqktv;

namespace {

typedef int (*Routine)(const char*, char*&, int);

// Runs one cipher routine and moves its new[] buffer into a string, so callers have nothing to
// free. A null buffer becomes an empty string, and the returned length keeps zero bytes inside the
// data.
std::string Apply(Routine routine, const std::string& in) {
    char* out = nullptr;
    const int n = routine(in.data(), out, static_cast<int>(in.size()));
    std::string result = out ? std::string(out, static_cast<size_t>(n)) : std::string();
    delete[] out;
    return result;
}

TEST(CZQCryptor, FormIsHeaderThenWholeBlocksThatOpensslDeciphers) {
    struct { Routine routine; int firstKey; } halves[] = {{CZQCryptor::Encrypt, 0}, {CZQCryptor::EncryptHttpData, 20}};
    // The total is 16 header bytes plus the text padded to the next whole block, with a full extra
    // block when it already fits: 15 bytes give 16 + 16 = 32, 16 bytes give 16 + 32 = 48, and 100
    // bytes give 16 + 112 = 128.
    struct { size_t n; size_t total; } sizes[] = {{1, 32}, {5, 32}, {15, 32}, {16, 48}, {17, 48}, {31, 48}, {100, 128}};
    for (auto h : halves) {
        for (auto s : sizes) {
            std::string plain(s.n, '\0');
            for (size_t i = 0; i < s.n; ++i) plain[i] = static_cast<char>(i * 37 + 200);   // bytes above 0x7F too
            const std::string enc = Apply(h.routine, plain);
            ASSERT_EQ(enc.size(), s.total) << s.n;
            EXPECT_EQ(enc.substr(0, 3), "\xff\xff\x01");
            const int k = static_cast<unsigned char>(enc[3]);
            // Stops the test here because k is added to firstKey below: 20 + 19 = 39 is the last
            // key of the table.
            ASSERT_LT(k, 20);
            // Built by count, since a literal of zero bytes would compare as an empty string.
            EXPECT_EQ(enc.substr(4, 12), std::string(12, '\0'));
            // Header byte 3 is relative to the routine's half, so k = 4 from EncryptHttpData means
            // key 24. Deciphering with openssl keeps an error shared by the SDK's own two
            // directions from passing.
            EXPECT_EQ(opensslcli::Decipher(enc.substr(16), CZQCryptor::Key(h.firstKey + k)), plain)
                << "key " << h.firstKey + k << ", " << s.n << " bytes";
        }
    }
}

TEST(CZQCryptor, NothingForNullOrEmptyInput) {
    // A non-null marker that is not dereferenced: finding null afterwards proves that the routine
    // itself cleared the pointer. It is set again before each call for the same reason.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(CZQCryptor::Encrypt(nullptr, out, 5), 0);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<char*>(1);
    EXPECT_EQ(CZQCryptor::EncryptHttpData("abc", out, 0), 0);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<char*>(1);
    EXPECT_EQ(CZQCryptor::Decrypt(nullptr, out, 32), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(CZQCryptor::IsEncrypted(nullptr, 32));
}

// The output depends on the clock's second, so two calls are comparable when no second boundary
// falls around them. Up to five attempts are made before the test gives up.
TEST(CZQCryptor, OneSecondOneKeyAndOneOutput) {
    const std::string plain = "appId=A1&opration=enter";
    for (int attempt = 0; attempt < 5; ++attempt) {
        const time_t before = time(nullptr);
        const std::string a = Apply(CZQCryptor::EncryptHttpData, plain);
        const std::string b = Apply(CZQCryptor::EncryptHttpData, plain);
        if (time(nullptr) != before) continue;   // a second boundary fell between the calls
        EXPECT_EQ(a, b);
        return;
    }
    FAIL() << "no two calls within one second";
}

TEST(CZQCryptor, DecryptUndoesEncryptOfItsOwnHalf) {
    struct { Routine enc; Routine dec; } pairs[] = {{CZQCryptor::Encrypt, CZQCryptor::Decrypt},
                                                    {CZQCryptor::EncryptHttpData, CZQCryptor::DecryptHttpData}};
    for (auto p : pairs) {
        // The sizes sit around the block edge: 15 bytes leave room for one byte of padding, 16
        // need a whole padding block, and 300 run over many blocks.
        for (size_t n : {1, 15, 16, 17, 300}) {
            std::string plain(n, 'x');
            for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>('a' + i % 26);
            const std::string enc = Apply(p.enc, plain);
            char* out = nullptr;
            const int len = p.dec(enc.data(), out, static_cast<int>(enc.size()));
            // Takes ownership before the ASSERT, which returns from the test on failure and would
            // otherwise leak the buffer.
            std::unique_ptr<char[]> owned(out);
            ASSERT_EQ(len, static_cast<int>(n));
            EXPECT_EQ(std::string(out, n), plain);
            EXPECT_EQ(out[n], 0);   // callers read it as text
        }
    }
}

// Seven bytes of text make a 32-byte message, and each row then breaks one property of it or
// replaces it. A refusal must give both a zero length and a null output.
TEST(CZQCryptor, OnlyTheEncipheredFormIsRecognisedAndDeciphered) {
    const std::string good = Apply(CZQCryptor::EncryptHttpData, std::string("{\"o\":0}"));
    EXPECT_TRUE(CZQCryptor::IsEncrypted(good.data(), static_cast<int>(good.size())));
    // Works on a copy, so the rows do not add up their damage and good stays valid for the next
    // one.
    auto changed = [&](size_t at, char value) {
        std::string s = good;
        s[at] = value;
        return s;
    };
    // The order of the rows matters, because the checks at the end of the test pick some of them
    // by index. Key index 20 is the first value past a half, whose indices run from 0 to 19.
    struct { std::string data; const char* what; } bad[] = {
        {good.substr(0, good.size() - 1), "cut by one byte"},
        {good.substr(0, 16), "header alone"},
        {good + std::string(16, '\0'), "a block of zeros added"},
        {changed(0, 0x7F), "first mark"},
        {changed(2, 0x02), "version byte"},
        {changed(3, 20), "key index past the half"},
        {changed(9, 1), "reserved byte"},
        {changed(good.size() - 1, static_cast<char>(good.back() ^ 0x55)), "last cipher byte"},
        {"{\"o\":0,\"b\":\"ws\",\"a\":\"rtmp\"}    ", "plain text"},
    };
    for (auto& b : bad) {
        char* out = reinterpret_cast<char*>(1);
        const int n = CZQCryptor::DecryptHttpData(b.data.data(), out, static_cast<int>(b.data.size()));
        // With a zero length, out may still be the marker 1, which must not be passed to delete[].
        if (n != 0) delete[] out;
        EXPECT_EQ(n, 0) << b.what;
        // After an unexpected success the buffer is already freed, so null is compared with null
        // and the failure is reported by the length check alone.
        EXPECT_EQ(n == 0 ? out : nullptr, nullptr) << b.what;
    }
    // Rows 3 to 5 are the first mark, the version byte and the key index. Row 0, checked after the
    // loop, has 31 bytes and so no whole number of blocks. A row added before these shifts the
    // indices.
    for (int i = 0; i < 3; ++i)   // the header checks alone
        EXPECT_FALSE(CZQCryptor::IsEncrypted(bad[i + 3].data.data(), static_cast<int>(bad[i + 3].data.size()))) << bad[i + 3].what;
    EXPECT_FALSE(CZQCryptor::IsEncrypted(bad[0].data.data(), static_cast<int>(bad[0].data.size())));
}

// Owns a temporary file with the given bytes and removes it on destruction. Copying one would make
// two owners of the same path, and the first to go would remove the file under the other.
class ChecksumFile {
public:
    explicit ChecksumFile(const std::string& bytes) : m_path(opensslcli::TempFile(bytes)) {}
    ~ChecksumFile() { unlink(m_path.c_str()); }
    const std::string& Path() const { return m_path; }
    // The buffer is larger than the 33 bytes expected and filled with 'q', so the two checks show
    // that the text ends at index 32 and that the next byte was not touched.
    std::string Checksum() const {
        char out[40];
        memset(out, 'q', sizeof out);
        CZQCryptor::GetFileChecksum(m_path.c_str(), out);
        EXPECT_EQ(out[32], 0);
        EXPECT_EQ(out[33], 'q');
        return std::string(out);
    }

private:
    std::string m_path;
};

// Gives bytes 3, 10, 17 and so on. As 7 is odd, values repeat only after 256 bytes, so a sample
// taken at a slightly wrong offset has a different value.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

TEST(CZQCryptor, ChecksumOfSmallFilesIsTheirMd5) {
    // 131 is the last size before sampling starts at 100 + 32 = 132 bytes. Size 0 covers the empty
    // file.
    for (size_t n : {0, 1, 100, 131}) {
        ChecksumFile f(Pattern(n));
        EXPECT_EQ(f.Checksum(), opensslcli::Md5sum(f.Path())) << n << " bytes";
    }
}

TEST(CZQCryptor, ChecksumOfLargerFilesSamplesThirtyTwoBytesAfterTheFirstHundred) {
    // Up to 231 bytes the samples are the 32 bytes from offset 100 on, each OR-ed with the
    // fingerprint text.
    for (size_t n : {132, 200}) {
        const std::string bytes = Pattern(n);
        char sampled[32];
        // The fingerprint is used in a cycle of 16: sample 17 is bytes[117] OR-ed with fingerprint
        // byte 1.
        for (int i = 0; i < 32; ++i) sampled[i] = static_cast<char>(bytes[100 + i] | CZQCryptor::kFileFingerprint[i % 16]);
        char expect[33];
        BufMd5(sampled, 32, expect);
        EXPECT_EQ(ChecksumFile(bytes).Checksum(), expect) << n << " bytes";
    }

    // In a large file the samples spread to its end: the byte at the last sample's offset
    // counts, the bytes between samples and before offset 100 do not.
    const size_t n = 100000;
    // For 100000 bytes the step is 99900 / 32 = 3121.875, and the last sample is at 31 * 3121.875
    // + 0.5, cut to 96778. The offset is rounded and has no 100 added to it.
    const float step = (n - 100) / 32.0f;
    const size_t last = static_cast<size_t>(31 * step + 0.5f);
    std::string bytes(n, '\0');
    const std::string base = ChecksumFile(bytes).Checksum();
    std::string edited = bytes;
    edited[5] = edited[last + 1] = edited[last - 1] = '\xff';
    EXPECT_EQ(ChecksumFile(edited).Checksum(), base);
    // A 0xff byte stays 0xff whatever is OR-ed into it, while the zero byte before it gave the
    // bare fingerprint character, so the sample changes.
    edited[last] = '\xff';
    EXPECT_NE(ChecksumFile(edited).Checksum(), base);
}

// The call reports nothing about a missing file, so a caller can tell only by setting the buffer
// beforehand.
TEST(CZQCryptor, ChecksumOfAMissingFileLeavesTheOutputAlone) {
    char out[33] = "untouched";
    CZQCryptor::GetFileChecksum("/nonexistent/zqktv/file", out);
    EXPECT_STREQ(out, "untouched");
}

// The key table is read once per process, so each case runs in a fresh child process.
class CZQCryptorKeyTable : public ::testing::Test {
protected:
    // This style starts the test program anew for the child instead of just forking, so a key
    // table already read by the parent is not inherited.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // In the child: points the setting at a file with `text`, takes the first key and exits
    // with 0 when `check` holds for the keys and the ERROR lines logged.
    // A null text names a file that does not exist.
    template <class Check>
    static void InChild(const char* text, Check check) {
        // An empty text is not null: it makes a real file of zero bytes.
        const std::string path = text ? opensslcli::TempFile(text) : "/nonexistent/zqktv/keys";
        // Must come before the first call of Key, which settles the table for the rest of the
        // process. The capture below is likewise in place by then, to catch an error line logged
        // while reading.
        setenv("ZQKTVSDK_KEY_TABLE", path.c_str(), 1);
        LogCapture log;
        // Copies the two ends of the table, keys 0 and 39, as 16 raw bytes each.
        const std::string first(CZQCryptor::Key(0), 16), last(CZQCryptor::Key(39), 16);
        // Read once: a later change of the file is not seen.
        if (FILE* f = fopen(path.c_str(), "wb")) fclose(f);
        const bool stable = std::string(CZQCryptor::Key(0), 16) == first;
        // Enciphers once before the log is read, so a line logged by this use of the table would
        // also reach the check.
        std::string enc = Apply(CZQCryptor::Encrypt, "x");
        // Done by hand, because _exit runs no destructors or exit handlers. Both conditions end up
        // in the exit code, which is what the parent sees.
        unlink(path.c_str());
        _exit(stable && check(first, last, log.Lines("ZQKTVSDK")) ? 0 : 1);
    }

    static std::string Lines(int count, int length, const char* ending = "\n") {
        std::string t;
        for (int i = 0; i < count; ++i) t += std::string(static_cast<size_t>(length), static_cast<char>('A' + i % 26)) + ending;
        return t;
    }
};

TEST_F(CZQCryptorKeyTable, AFileOfFortyKeysReplacesTheBuiltInTable) {
    // Forty lines of 16 letters and a newline take 40 * 17 = 680 bytes, so the last row keeps 679
    // to drop the final newline.
    struct { std::string text; const char* what; } files[] = {
        {Lines(40, 16), "newline endings"},
        {Lines(40, 16, "\r\n"), "CR LF endings"},
        {Lines(40, 16).substr(0, 40 * 17 - 1), "no ending after the last key"},
    };
    for (auto& f : files) {
        EXPECT_EXIT(InChild(f.text.c_str(), [](const std::string& first, const std::string& last,
                                       const std::vector<std::string>& lines) {
                        return first == std::string(16, 'A') && last == std::string(16, 'N') && lines.empty();
                    }),
                    ::testing::ExitedWithCode(0), "")
            << f.what;
    }
}

TEST_F(CZQCryptorKeyTable, AMalformedFileKeepsTheBuiltInKeysWithOneErrorLine) {
    std::string nonAscii = Lines(40, 16);
    // Index 3 lies in the first key. The tab below at index 20 lies in the second, which starts at
    // 17, so both files keep 40 lines of 16 bytes and fail by content alone.
    nonAscii[3] = '\xc3';
    std::string tab = Lines(40, 16);
    tab[20] = '\t';
    // The short and long key rows still have 40 lines, so the line length is their sole defect.
    struct { std::string text; const char* what; } files[] = {
        {Lines(39, 16), "39 lines"},
        {Lines(41, 16), "41 lines"},
        {Lines(40, 16) + "\n", "a blank line at the end"},
        {Lines(1, 15) + Lines(39, 16), "a short key"},
        {Lines(1, 17) + Lines(39, 16), "a long key"},
        {nonAscii, "a byte outside ASCII"},
        {tab, "a control character"},
        {"", "an empty file"},
        {std::string(100000, 'A'), "a large file"},
        {"", "a file that does not exist"},
    };
    for (auto& f : files) {
        // The last row has the same empty text as the empty file, so its label decides that a null
        // text is passed.
        const bool missing = strcmp(f.what, "a file that does not exist") == 0;
        // The files with letters begin with 'A', so a first key of 16 'A's would mean that a
        // rejected file was used, even in part. The rfind at position 0 tests for a prefix.
        EXPECT_EXIT(InChild(missing ? nullptr : f.text.c_str(), [](const std::string& first, const std::string&, const std::vector<std::string>& lines) {
                        return first != std::string(16, 'A') && lines.size() == 1 && lines[0].rfind("E/ZQKTVSDK: ZQKTVSDK_KEY_TABLE: ", 0) == 0;
                    }),
                    ::testing::ExitedWithCode(0), "")
            << f.what;
    }
}

}  // namespace
