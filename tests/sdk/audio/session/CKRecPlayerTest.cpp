/*
 * Drives the recording player through Open, its audio callbacks and Close, and checks the return
 * codes, the samples handed to the speaker and the WAV files a take leaves. The callback works in
 * place: the buffer holds microphone samples on entry and speaker samples on return, so a test
 * that checks the output refills it before the call. Constant inputs turn each mixing rule into
 * one expected number per block. The fade-in follows elapsed time rather than samples processed,
 * so tests that need exact speaker levels first sleep past half a second. A finished take's
 * recording is read after Close.
 */
#include <math.h>

#include "RecSessionFixture.h"
#include "engine/Engine.h"

using namespace sessiontest;
using zqktv::CKRecPlayer;

namespace {

class CKRecPlayerTest : public RecSessionTest {
protected:
    // The name depends on the test alone, so a second call within one test writes to the same file
    // name with the new value and length.
    std::string Accomp(int16_t value, double seconds) {
        return ConstantWav(tag + "_accomp.wav", value, seconds);
    }
    std::vector<int16_t> Block(int16_t value, int n = kBlock) { return std::vector<int16_t>(size_t(n), value); }
    // Runs one block through the audio callback and returns what the speaker plays.
    std::vector<int16_t> Run(CKRecPlayer& p, int16_t voice, int n = kBlock) {
        std::vector<int16_t> b = Block(voice, n);
        p.DoPCMAudioDataCallbackFunc(b.data(), n);
        return b;
    }
    // The player learns of the headset by polling, so changing the device answer is not enough:
    // the poll is reset and the helper waits until the player reports the new state. A failed
    // ASSERT here leaves only this helper, and the calling test runs on.
    void SetHeadset(CKRecPlayer& p, bool on) {
        device.headset = on;
        CKRecPlayer::ResetHeadsetPoll();
        ASSERT_TRUE(WaitUntil([&] { return p.IsHeadset() == on; }));
    }
};

// Each row makes Open fail at a different point. The codes -3 and -1 leave the existing monitor in
// place but not running, while 101, 202 and 303 remove it.
TEST_F(CKRecPlayerTest, OpenCodesAndWhatTheyLeave) {
    struct Case {
        const char* what;
        std::function<void(CKRecPlayerTest&)> arrange;
        bool withAccomp;
        int code;
        bool monitorAfter;   // torn down (false) or left as it was (true)
    } cases[] = {
        {"no storage", [](CKRecPlayerTest& t) { t.device.canWriteFile = false; }, true, -3, true},
        {"no microphone", [](CKRecPlayerTest& t) { t.device.authorizeMic = false; }, true, -1, true},
        {"missing accompaniment", [](CKRecPlayerTest&) {}, false, 101, false},
        {"no work thread", [](CKRecPlayerTest&) { CKRecPlayer::FailNextThreadStart(); }, true, 202, false},
        {"monitor cannot start",
         [](CKRecPlayerTest&) { duplex::DuplexStandIn::FailOpen(oboe::Direction::Output, oboe::Result::ErrorInternal); },
         true, 303, false},
        {"opened", [](CKRecPlayerTest&) {}, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the previous row arranged. Passing Result::OK clears the injected output
        // failure, which would otherwise carry over into this row.
        device.canWriteFile = true;
        device.authorizeMic = true;
        duplex::DuplexStandIn::FailOpen(oboe::Direction::Output, oboe::Result::OK);
        CKRecPlayer p(nullptr);
        // Arranged after the constructor, which already creates a monitor, so that the failure
        // meets Open and not the construction.
        c.arrange(*this);
        const std::string accomp = c.withAccomp ? Accomp(1000, 2) : Out("missing.wav");
        EXPECT_EQ(p.Open(accomp.c_str(), Out("mix.wav").c_str(), nullptr, nullptr, 0, true), c.code);
        EXPECT_EQ(p.HasMonitor(), c.monitorAfter);
        EXPECT_EQ(p.IsMonitorOn(), c.code == 0);
        // The monitor is the last thing to fail, when encoder and output files may already exist.
        // A size of 44 bytes is the WAV header alone: the file was completed without a single
        // sample.
        if (c.code == 303) {
            EXPECT_FALSE(p.HasEncoder());
            EXPECT_EQ(fixtures::Bytes(Out("mix.wav")).size(), 44u) << "the files are finished";
        }
        // Close has to work after a failed Open too, and it removes the monitor that codes -3 and
        // -1 left standing.
        p.Close();
        EXPECT_FALSE(p.HasMonitor());
    }
}

TEST_F(CKRecPlayerTest, MixingTable) {
    CKRecPlayer p(nullptr);
    // Reverb would add to the voice, and the table expects exact sums.
    p.GetEngine().SetReverbGain(0.0f);
    const std::string guide = ConstantWav(tag + "_guide.wav", 800, 2);
    ASSERT_EQ(p.Open(Accomp(1000, 5).c_str(), Out("mix.wav").c_str(), nullptr, guide.c_str(), 0, true), 0);
    EXPECT_EQ(Run(p, 1000), Block(0)) << "the first block after open is silent";
    std::this_thread::sleep_for(std::chrono::milliseconds(520));
    Run(p, 1000);   // the fade's last step

    // Speaker = accompaniment x volume + guide x 0.25 x volume, plus the voice only with both
    // headset and ear return, then scaled by the system volume capped at 1. Record = voice x
    // volume, plus the accompaniment only with a headset; the guide stays out of it. For "headset,
    // ear return, guide" that is 500 + 700 + 200 = 1400 on the speaker and 700 + 500 = 1200 in the
    // record.
    struct Case {
        const char* what;
        bool headset;
        bool ear;
        float voiceVolume, accompVolume, guideVolume, sysVolume;
        int16_t voice;
        int16_t speaker, record;
    } cases[] = {
        {"plain", false, false, 0.7f, 0.5f, 0.0f, 1.0f, 1000, 500, 700},
        {"no voice without headset, ear return on", false, true, 0.7f, 0.5f, 0.0f, 1.0f, 1000, 500, 700},
        {"guide gain 0.25", false, false, 0.7f, 0.5f, 1.0f, 1.0f, 1000, 700, 700},
        {"system volume scales the speaker only", false, false, 0.7f, 0.5f, 0.0f, 0.5f, 1000, 250, 700},
        {"system volume above 1 leaves it", false, false, 0.7f, 0.5f, 0.0f, 3.0f, 1000, 500, 700},
        {"32767 x 2.0 clipped", false, false, 2.0f, 0.5f, 0.0f, 1.0f, 32767, 500, 32767},
        {"-32768 x 2.0 clipped", false, false, 2.0f, 0.5f, 0.0f, 1.0f, -32768, 500, -32768},
        {"NaN volume is 0", false, false, NAN, 0.5f, 0.0f, 1.0f, 1000, 500, 0},
        {"huge volume is clipped", false, false, 1e30f, 1e30f, 0.0f, 1.0f, 1000, 32767, 32767},
        {"headset", true, false, 0.7f, 0.5f, 0.0f, 1.0f, 1000, 500, 1200},
        {"headset, ear return", true, true, 0.7f, 0.5f, 0.0f, 1.0f, 1000, 1200, 1200},
        {"headset, ear return, guide", true, true, 0.7f, 0.5f, 1.0f, 1.0f, 1000, 1400, 1200},
        {"headset, clipped sum", true, false, 2.0f, 1.0f, 0.0f, 1.0f, 32767, 1000, 32767},
    };
    // The two blocks run before the table are in the recording as well. Both end up as 700, the
    // voice of 1000 at the default volume 0.7: the fade silences the speaker at first but does not
    // touch the recorded voice.
    std::vector<int16_t> expectedRecord(2 * kBlock, 0);
    for (int i = 0; i < kBlock; ++i) expectedRecord[kBlock + i] = 700;
    expectedRecord.resize(2 * kBlock);
    for (int i = 0; i < kBlock; ++i) expectedRecord[i] = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Switches only on a change, because every switch waits for the poll. No audio runs
        // meanwhile, so the recording gains no extra blocks.
        if (p.IsHeadset() != c.headset) SetHeadset(p, c.headset);
        p.SetOnErBack(c.ear);
        p.SetRecordVolume(c.voiceVolume);
        p.SetAccompVolume(c.accompVolume);
        p.SetGuideVolume(c.guideVolume);
        p.SetSysVolume(c.sysVolume);
        EXPECT_EQ(Run(p, c.voice), Block(c.speaker));
        // All rows share one take, so each adds exactly one block to the recording and their order
        // matters.
        for (int i = 0; i < kBlock; ++i) expectedRecord.push_back(c.record);
    }
    p.Close();
    EXPECT_EQ(WavSamples(Out("mix.wav")), expectedRecord) << "the recording, block by block";
}

// The target level is 10000 x 0.5 = 5000. No block runs during the sleeps, yet the level rises,
// which shows that the fade is timed by the clock.
TEST_F(CKRecPlayerTest, FadeInOverHalfASecond) {
    CKRecPlayer p(nullptr);
    ASSERT_EQ(p.Open(Accomp(10000, 5).c_str(), nullptr, nullptr, nullptr, 0, true), 0);
    EXPECT_EQ(Run(p, 0), Block(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const std::vector<int16_t> half = Run(p, 0);
    // Halfway would be about 2500. The bounds of 1500 and 4000 are wide because a sleep may last
    // longer than asked.
    EXPECT_GT(half[0], 5000 * 0.3);
    EXPECT_LT(half[0], 5000 * 0.8);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Run(p, 0), Block(5000));
    EXPECT_EQ(Run(p, 0), Block(5000));
    p.Close();
}

// The start offset is given in seconds but positions are in milliseconds, so 12.5 becomes 12500.
// Seek returns 0 for a target before the start and the target itself for 20000.
TEST_F(CKRecPlayerTest, PositionSeekAndStart) {
    CKRecPlayer p(nullptr);
    ASSERT_EQ(p.Open(Accomp(1000, 20).c_str(), nullptr, nullptr, nullptr, 12.5f, true), 0);
    EXPECT_EQ(p.StartTime(), 12500);
    EXPECT_EQ(p.GetCurPos(), 12500);
    EXPECT_EQ(p.Seek(12000), 0);
    EXPECT_EQ(p.Seek(20000), 20000);
    for (int i = 0; i < 100; ++i) Run(p, 0);   // 100 blocks of 5 ms
    // 12500 + 100 x 5 ms = 13000: the position counts on from the start offset, and the two Seek
    // calls above have not moved it.
    EXPECT_EQ(p.GetCurPos(), 13000);
    EXPECT_NEAR(p.GetDuration(), 20.0f, 0.01f);
    p.Close();
    EXPECT_EQ(p.GetCurPos(), 0);
    EXPECT_EQ(p.GetDuration(), 0.0f);
}

// At 44100 Hz a block need not last a whole number of milliseconds, so rounding per block would
// drift over 240 seconds. The position must come from the running total. No accompaniment is
// opened, so none can end the take early.
TEST_F(CKRecPlayerTest, PositionAt44100StaysExactOverFourMinutes) {
    device.sampleRate = 44100;
    CKRecPlayer p(nullptr);
    ASSERT_EQ(p.Open(nullptr, nullptr, nullptr, nullptr, 0, true), 0);
    // 44100 x 2 x 240 = 21,168,000 samples. The last block is cut to what remains, so the total is
    // exactly 240 seconds.
    const int64_t samples = int64_t(44100) * 2 * 240;
    std::vector<int16_t> block(CKRecPlayer::kBlockSamples);
    for (int64_t done = 0; done < samples; done += block.size())
        p.DoPCMAudioDataCallbackFunc(block.data(), int(std::min<int64_t>(block.size(), samples - done)));
    EXPECT_EQ(p.GetCurPos(), 240000);
    p.Close();
}

// One call with 100000 samples must give the same result as many small ones, with no gap or repeat
// where the pieces meet. The mix holds the voice at 0.7, the voice file the microphone value
// unscaled.
TEST_F(CKRecPlayerTest, LargeBlocksAreProcessedInPieces) {
    CKRecPlayer p(nullptr);
    ASSERT_EQ(p.Open(Accomp(1000, 5).c_str(), Out("mix.wav").c_str(), Out("voice.wav").c_str(), nullptr, 0, true), 0);
    std::vector<int16_t> b(100000, 1000);
    EXPECT_EQ(p.DoPCMAudioDataCallbackFunc(b.data(), int(b.size())), int(b.size()));
    EXPECT_EQ(p.BytesPlayed(), 200000);
    p.Close();
    EXPECT_EQ(WavSamples(Out("mix.wav")), std::vector<int16_t>(100000, 700));
    EXPECT_EQ(WavSamples(Out("voice.wav")), std::vector<int16_t>(100000, 1000));
}

// 0.01 s of stereo is 960 samples, or two blocks. The callback returns 0 for a block it does not
// process and must still clear the buffer, or the microphone's 1234 would reach the speaker.
TEST_F(CKRecPlayerTest, BlocksNotProcessedAreSilence) {
    CKRecPlayer p(nullptr);
    ASSERT_EQ(p.Open(Accomp(1000, 0.01).c_str(), nullptr, nullptr, nullptr, 0, true), 0);
    std::vector<int16_t> b;
    do {
        b = Block(1234);
    } while (p.DoPCMAudioDataCallbackFunc(b.data(), kBlock) != 0);
    EXPECT_TRUE(p.IsFinished());
    EXPECT_EQ(b, Block(0)) << "the block at the accompaniment's end";
    b = Block(1234);
    EXPECT_EQ(p.DoPCMAudioDataCallbackFunc(b.data(), kBlock), 0);
    EXPECT_EQ(b, Block(0)) << "a block after the end";
    // The teardown happens on another thread after the callback has reported the end, so it has to
    // be waited for.
    EXPECT_TRUE(WaitUntil([&] { return !p.HasMonitor(); })) << "the work thread tears down";
    p.Close();   // closing already: nothing
}

// This variant takes its length in bytes, hence 2 * kBlock for 480 samples. It mixes the speaker
// as the sample variant does, but without a headset it records the microphone as it came, 1000 and
// not 700.
TEST_F(CKRecPlayerTest, ByteBufferVariant) {
    CKRecPlayer p(nullptr);
    p.GetEngine().SetReverbGain(0.0f);
    ASSERT_EQ(p.Open(Accomp(1000, 5).c_str(), Out("mix.wav").c_str(), nullptr, nullptr, 0, true), 0);
    std::vector<int16_t> b = Block(1000);
    EXPECT_EQ(CKRecPlayer::AudioDataCallbackFunc(reinterpret_cast<char*>(b.data()), 2 * kBlock, &p), 0);
    EXPECT_EQ(b, Block(0)) << "faded in from silence";
    std::this_thread::sleep_for(std::chrono::milliseconds(520));
    // Only the second block is checked; the first merely takes the fade to its end.
    for (int i = 0; i < 2; ++i) {
        b = Block(1000);
        p.DoAudioDataCallbackFunc(reinterpret_cast<char*>(b.data()), 2 * kBlock);
    }
    EXPECT_EQ(b, Block(500));
    SetHeadset(p, true);
    b = Block(1000);
    p.DoAudioDataCallbackFunc(reinterpret_cast<char*>(b.data()), 2 * kBlock);
    EXPECT_EQ(b, Block(500));
    p.SetOnErBack(true);
    b = Block(1000);
    p.DoAudioDataCallbackFunc(reinterpret_cast<char*>(b.data()), 2 * kBlock);
    EXPECT_EQ(b, Block(1200));
    // One block during the fade, two after it and two with the headset make five blocks of 960
    // bytes.
    EXPECT_EQ(p.BytesPlayed(), 5 * 2 * kBlock);
    p.Close();
    std::vector<int16_t> record(3 * kBlock, 1000);   // without headset: the microphone untouched
    record.insert(record.end(), 2 * kBlock, 1200);
    EXPECT_EQ(WavSamples(Out("mix.wav")), record);
}

TEST_F(CKRecPlayerTest, TestFeedRunsTheCallbackWhileItsFlagIsSet) {
    CKRecPlayer p(nullptr);
    ASSERT_EQ(p.Open(Accomp(1000, 5).c_str(), nullptr, nullptr, nullptr, 0, true), 0);
    // The feed thread holds a pointer to the player, so it must be joined before the player goes
    // out of scope. The join relies on Close making the thread return.
    std::thread feed(CKRecPlayer::TestRecFunc, &p);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p.BytesPlayed(), 0);
    p.SetTestFeed(true);
    EXPECT_TRUE(WaitUntil([&] { return p.BytesPlayed() >= 3 * 960; }));
    p.Close();
    feed.join();
}

// Covers the defaults and the calls made while nothing is open. Close can be repeated, and Pause
// and Play do not bring back a monitor that Close removed; only the next Open does.
TEST_F(CKRecPlayerTest, ControlWithoutATake) {
    CKRecPlayer p(nullptr);
    EXPECT_EQ(p.GetSampleRate(), kRate);
    EXPECT_EQ(p.GetChannels(), 2);
    EXPECT_EQ(p.GetBitRate(), 32000);
    EXPECT_EQ(p.GetRecordVolume(), 0.7f);
    EXPECT_EQ(p.GetAccompVolume(), 0.5f);
    EXPECT_EQ(p.GetGuideVolume(), 0.0f);
    EXPECT_EQ(p.GetDuration(), 0.0f);
    EXPECT_EQ(p.UseEncodeAAC(true, 64000), 0) << "created at once";
    EXPECT_TRUE(p.HasEncoder());
    // The first call returned 0 for success. With an encoder present, the call returns the
    // requested bit rate and creates nothing.
    EXPECT_EQ(p.UseEncodeAAC(true, 48000), 48000) << "no second encoder";
    p.Close();
    EXPECT_FALSE(p.HasMonitor());
    p.Close();
    p.Pause();   // no monitor: nothing
    p.Play();
    EXPECT_FALSE(p.HasMonitor());
    ASSERT_EQ(p.Open(Accomp(1000, 5).c_str(), nullptr, nullptr, nullptr, 0, false), 0) << "rebuilds the monitor";
    EXPECT_TRUE(p.IsMonitorOn()) << "runs with play false too";
    p.Pause();
    EXPECT_FALSE(p.IsMonitorOn());
    p.Play();
    EXPECT_TRUE(p.IsMonitorOn());
    ASSERT_EQ(p.Open(Accomp(1000, 5).c_str(), nullptr, nullptr, nullptr, 0, true), 0) << "over a running take";
    EXPECT_TRUE(p.IsMonitorOn());
    p.Close();
    EXPECT_FALSE(p.HasEncoder()) << "the work thread ends the encoder with the take";
}

TEST_F(CKRecPlayerTest, TakeEndingByItselfThenANewTake) {
    CKRecPlayer p(nullptr);
    ASSERT_EQ(p.Open(Accomp(1000, 0.1).c_str(), nullptr, nullptr, nullptr, 0, true), 0);
    // Here the device runs the blocks. 0.1 s is 4800 frames, or 20 blocks of 240; the loop also
    // stops when the device no longer runs one, so it cannot spin forever on a stopped stream.
    while (duplex::DuplexStandIn::Pump(1) == 1 && !p.IsFinished()) {
    }
    EXPECT_TRUE(WaitUntil([&] { return !p.HasMonitor(); }));
    EXPECT_TRUE(p.HasWorkThread()) << "ended by itself, not joined yet";
    // Open has to deal with the finished but unjoined work thread before starting another. There
    // is no Close afterwards: the destructor must end this take, since the fixture checks that no
    // stream stays open.
    ASSERT_EQ(p.Open(Accomp(1000, 0.1).c_str(), nullptr, nullptr, nullptr, 0, true), 0);
    EXPECT_TRUE(p.IsMonitorOn());
}

}  // namespace
