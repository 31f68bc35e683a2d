// The WAV recording writer: header fields, the 480000-byte chunks, the finished state, paths
// that cannot be created and a disk that fills up while recording (a file-size limit in a
// child process); sox reads every file it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "LogCapture.h"
#include "SdkJvm.h"
#include "recording/CRecordFileWriter.h"

using zqktv::CRecordFileWriter;

namespace {

// The process id keeps test processes that run at the same time from using each other's files.
std::string TempPath(const std::string& name) { return fixtures::Path("writer_" + std::to_string(getpid()) + "_" + name); }

// A file that does not exist gives -1, which differs from the 0 of an empty one.
long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Reads four bytes, lowest first. The top byte is widened to unsigned before the shift, since a
// value of 128 or more would reach the sign bit of an int. The caller must make sure that at + 3
// lies inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// What soxi says of a file: "rate channels samples-per-channel", or "" when it cannot read it.
std::string Soxi(const std::string& path) {
    // The three queries print one line each and are chained, so the first failure stops the rest.
    // The path sits in single quotes and must not contain one itself.
    const std::string cmd = "soxi -r '" + path + "' && soxi -c '" + path + "' && soxi -s '" + path + "'";
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return "";
    std::string out;
    char line[128];
    while (fgets(line, sizeof(line), p)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        out += (out.empty() ? "" : " ") + l;
    }
    // A failed query discards lines already collected, so a partial answer never looks like a
    // result.
    return pclose(p) == 0 ? out : "";
}

// The header a writer should leave for dataBytes sample bytes.
void ExpectHeader(const std::vector<uint8_t>& b, int rate, int channels, uint32_t dataBytes) {
    // A failed assertion leaves only this helper, and the calling test goes on. It must come first
    // because the field reads below do not check their range.
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8-byte tag and size field: 44 + dataBytes - 8.
    EXPECT_EQ(Le32(b, 4), dataBytes + 36);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(Le16(b, 20), 1u);
    EXPECT_EQ(Le16(b, 22), static_cast<uint32_t>(channels));
    EXPECT_EQ(Le32(b, 24), static_cast<uint32_t>(rate));
    // Bytes per second, for example 48000 * 2 * 2 = 192000.
    EXPECT_EQ(Le32(b, 28), static_cast<uint32_t>(rate * channels * 2));
    EXPECT_EQ(Le16(b, 32), static_cast<uint32_t>(channels * 2));
    EXPECT_EQ(Le16(b, 34), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(Le32(b, 40), dataBytes);
}

// The count is in samples over all channels, not in frames. A longer file still matches, so
// callers check the size separately.
bool SamplesMatch(const std::vector<uint8_t>& file, const std::vector<int16_t>& samples, size_t count) {
    if (file.size() < 44 + 2 * count) return false;
    return memcmp(file.data() + 44, samples.data(), 2 * count) == 0;
}

}  // namespace

TEST(CRecordFileWriter, ThousandStereoSamplesAt48kHz) {
    const std::string path = TempPath("1000.wav");
    std::vector<int16_t> samples = fixtures::RampSamples(1000);
    {
        CRecordFileWriter w;
        EXPECT_EQ(w.Open(path.c_str(), 48000, 2), 0);
        EXPECT_FALSE(w.IsFinished());
        // WriteData counts single samples: 600 here are 300 stereo frames. The two calls together
        // make 2000 bytes, or 500 frames.
        w.WriteData(samples.data(), 600);
        w.WriteData(samples.data() + 600, 400);
        // The header is on disk as soon as the file is open, before the first sample.
        EXPECT_EQ(FileSize(path), 44) << "samples wait in the chunk buffer";
        w.FinishWrite();
        EXPECT_TRUE(w.IsFinished());
    }
    std::vector<uint8_t> b = fixtures::Bytes(path);
    EXPECT_EQ(b.size(), 2044u);
    ExpectHeader(b, 48000, 2, 2000);
    EXPECT_TRUE(SamplesMatch(b, samples, 1000));
    EXPECT_EQ(Soxi(path), "48000 2 500");
    unlink(path.c_str());
}

TEST(CRecordFileWriter, EmptyTakeIsAHeaderOnly) {
    for (int channels : {1, 2}) {
        const std::string path = TempPath("empty" + std::to_string(channels) + ".wav");
        {
            CRecordFileWriter w;
            w.Open(path.c_str(), 44100, channels);
            // A null pointer, a count of zero and a negative count are all ignored, so none of
            // them may add to the data size.
            w.WriteData(nullptr, 10);
            short one = 5;
            w.WriteData(&one, 0);
            w.WriteData(&one, -3);
        }  // the destructor finishes the file
        std::vector<uint8_t> b = fixtures::Bytes(path);
        EXPECT_EQ(b.size(), 44u);
        ExpectHeader(b, 44100, channels, 0);
        EXPECT_EQ(Soxi(path), "44100 " + std::to_string(channels) + " 0");
        unlink(path.c_str());
    }
}

TEST(CRecordFileWriter, FinishTwiceWritesTheHeaderOnce) {
    const std::string path = TempPath("twice.wav");
    std::vector<int16_t> samples = fixtures::RampSamples(100);
    CRecordFileWriter w;
    w.Open(path.c_str(), 16000, 1);
    w.WriteData(samples.data(), 100);
    w.FinishWrite();
    // Spoil the header: a second finish, a write and the destructor must leave the file alone.
    std::vector<uint8_t> spoilt = fixtures::Bytes(path);
    ASSERT_EQ(spoilt.size(), 244u);
    memset(spoilt.data(), 'x', 44);
    // Write takes a name inside the fixture folder, so the folder part of the path is cut off.
    fixtures::Write(path.substr(path.rfind('/') + 1), spoilt);
    w.FinishWrite();
    w.WriteData(samples.data(), 100);
    w.FinishWrite();
    // A header written again would replace the x bytes, and accepted samples would make the file
    // longer than 244 bytes.
    EXPECT_EQ(fixtures::Bytes(path), spoilt);
    unlink(path.c_str());
}

TEST(CRecordFileWriter, ChunksReachTheFileAt480000Bytes) {
    // One chunk is 240000 samples. The cases hit it exactly, stop one sample short, reach it with
    // a second call, and cross it: three calls make 600000 bytes, so 480000 go out and 120000
    // stay.
    struct {
        std::vector<int> calls;   // samples per WriteData call
        long onDisk;              // file size before FinishWrite
        int buffered;
    } cases[] = {
        {{240000}, 44 + 480000, 0},
        {{239999}, 44, 479998},
        {{239999, 1}, 44 + 480000, 0},
        {{100000, 100000, 100000}, 44 + 480000, 120000},
        {{500000}, 44 + 960000, 40000},   // a long block: whole chunks at once, the rest waits
    };
    std::vector<int16_t> samples = fixtures::RampSamples(600000);
    for (const auto& c : cases) {
        const std::string path = TempPath("chunks.wav");
        CRecordFileWriter w;
        w.Open(path.c_str(), 48000, 2);
        size_t at = 0;
        for (int n : c.calls) {
            w.WriteData(samples.data() + at, n);
            at += static_cast<size_t>(n);
        }
        // The size is taken while the writer is still open, so a full chunk has to reach the file
        // without waiting for the finish.
        EXPECT_EQ(FileSize(path), c.onDisk) << c.calls.size() << " calls, first " << c.calls[0];
        EXPECT_EQ(w.Buffered(), c.buffered) << c.calls[0];
        w.FinishWrite();
        std::vector<uint8_t> b = fixtures::Bytes(path);
        EXPECT_EQ(b.size(), 44 + 2 * at);
        ExpectHeader(b, 48000, 2, static_cast<uint32_t>(2 * at));
        EXPECT_TRUE(SamplesMatch(b, samples, at)) << c.calls[0];
        // The case of 239999 samples ends in half a frame, and the division rounds it down to
        // 119999 frames.
        EXPECT_EQ(Soxi(path), "48000 2 " + std::to_string(at / 2)) << c.calls[0];
        unlink(path.c_str());
    }
}

TEST(CRecordFileWriter, OpenWhileWritingFinishesTheFirstFile) {
    const std::string first = TempPath("first.wav"), second = TempPath("second.wav");
    std::vector<int16_t> samples = fixtures::RampSamples(300);
    CRecordFileWriter w;
    w.Open(first.c_str(), 22050, 1);
    w.WriteData(samples.data(), 300);
    w.Open(second.c_str(), 48000, 2);
    w.WriteData(samples.data(), 200);
    // The second recording is still open here, so the first file must have been completed by the
    // second Open alone.
    EXPECT_EQ(Soxi(first), "22050 1 300");
    std::vector<uint8_t> b = fixtures::Bytes(first);
    EXPECT_TRUE(SamplesMatch(b, samples, 300));
    w.FinishWrite();
    EXPECT_EQ(Soxi(second), "48000 2 100");
    unlink(first.c_str());
    unlink(second.c_str());
}

TEST(CRecordFileWriter, PathThatCannotBeCreatedLeavesTheWriterFinished) {
    // The missing folder makes creating the file fail.
    const std::string path = fixtures::Dir() + "/no_such_folder_" + std::to_string(getpid()) + "/take.wav";
    std::vector<int16_t> samples = fixtures::RampSamples(240000);
    CRecordFileWriter w;
    // Open returns 0 even on failure, so a caller has to ask IsFinished to learn that nothing is
    // being recorded.
    EXPECT_EQ(w.Open(path.c_str(), 48000, 2), 0);
    EXPECT_TRUE(w.IsFinished());
    // Exactly one full chunk, enough to trigger a file write in a working recording. Here it must
    // be dropped, not kept in memory.
    w.WriteData(samples.data(), 240000);
    EXPECT_EQ(w.Buffered(), 0);
    w.FinishWrite();
    EXPECT_EQ(FileSize(path), -1);
    EXPECT_EQ(w.Open(nullptr, 48000, 2), 0);
    EXPECT_TRUE(w.IsFinished());
}

// A disk that fills up: a file-size limit in a child process (SIGXFSZ ignored, so the write
// fails with EFBIG). What reached the file stays a valid WAV of whole frames, and the failure
// is logged once.
TEST(CRecordFileWriter, FullDiskKeepsAValidRecording) {
    const std::string path = TempPath("full.wav");
    const long limit = 700001;   // room for one chunk and part of the next, not a whole frame
    std::vector<int16_t> samples = fixtures::RampSamples(600000);
    // Pending output is flushed before the fork, otherwise the child would inherit a copy of it.
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of this signal ends the process before the writer could see the
        // failed write.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        // The limit covers every file the process writes and stays in the child, which is why the
        // test forks.
        setrlimit(RLIMIT_FSIZE, &rl);
        LogCapture log;
        CRecordFileWriter w;
        w.Open(path.c_str(), 48000, 2);
        // The calls add up to 1200000 bytes. The third fills the first chunk, which fits; the
        // fifth fills the second, which passes the limit. The sixth then writes to a recording
        // that has already failed.
        for (int i = 0; i < 6; ++i) w.WriteData(samples.data() + i * 100000, 100000);
        // Asked before FinishWrite, so the failure must have been noticed during WriteData.
        const bool failed = w.HasFailed();
        w.FinishWrite();
        int errors = 0;
        for (const std::string& l : log.Lines("ZQKTVSDK"))
            if (l[0] == 'E') ++errors;
        // The exit status is how the result reaches the parent. _exit skips destructors and the
        // test framework's own shutdown, so the file has to be finished explicitly before it.
        _exit(failed ? errors : 100);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Catches a child that was ended by a signal, whose exit status would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "one ERROR line (100: the write did not fail)";

    // 700001 - 44 leaves 699957 bytes, rounded down to 699956, or 174989 whole frames. The file
    // must therefore end at 700000 bytes, without the stray byte that the limit still allowed.
    const uint32_t data = static_cast<uint32_t>((limit - 44) / 4 * 4);
    std::vector<uint8_t> b = fixtures::Bytes(path);
    EXPECT_EQ(b.size(), 44 + data);
    ExpectHeader(b, 48000, 2, data);
    EXPECT_TRUE(SamplesMatch(b, samples, data / 2));
    EXPECT_EQ(Soxi(path), "48000 2 " + std::to_string(data / 4));
    unlink(path.c_str());
}

// Gives these tests a suite name of their own on top of the shared JVM setup.
class CRecordFileWriterJvm : public SdkJvmTest {};

TEST_F(CRecordFileWriterJvm, KeepsAGlobalReferenceToItsJavaObject) {
    jobject obj = NewObject("java/lang/Object");
    ASSERT_NE(obj, nullptr);
    auto* w = new CRecordFileWriter(obj);
    ASSERT_NE(w->JavaObject(), nullptr);
    // A local reference would be valid only in the thread and native call that created it; a
    // global one lasts until it is released.
    EXPECT_EQ(env->GetObjectRefType(w->JavaObject()), JNIGlobalRefType);
    // Two references to one object can have different handle values, so comparing the handles
    // would prove nothing.
    EXPECT_TRUE(env->IsSameObject(w->JavaObject(), obj));
    // A writer that has not opened a file counts as finished.
    EXPECT_TRUE(w->IsFinished());
    delete w;
    CRecordFileWriter plain;
    EXPECT_EQ(plain.JavaObject(), nullptr);
}
