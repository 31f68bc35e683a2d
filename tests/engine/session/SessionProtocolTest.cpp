/*
 * Walks the session calls through their life cycle: SvStart(), blocks of audio through
 * SvGetScore() or SvProcessAudio(), then SvStop(). The tests pin the return codes, the output
 * arguments and the shared globals, such as g_bStarted and g_pLogFile, that change along the way.
 * Blocks are refused unless a start has succeeded, a second start leaves the running session
 * alone, and a stop without a session still fills its outputs. The sessions that do start here
 * have no notes, so they track pitch and level without a score to report.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "CGetPitchAndFeatureRT.h"
#include "SessionTestKit.h"

using namespace sessionkit;

namespace {

// Passes the vector size as the frame count, so it suits mono sessions only. The final 0 is the
// silent flag, and event and value are thrown away.
int Feed(std::vector<short>& pcm, int* pitch, int* level = nullptr) {
    int event = 0, value = 0;
    return SvGetScore(pcm.data(), static_cast<int>(pcm.size()), pitch, &event, level, &value, nullptr, nullptr, 0);
}

}  // namespace

class SessionProtocol : public SessionTest {};

TEST_F(SessionProtocol, StartCodes) {
    NoteInfo one[1] = {MakeNote(0, 36)};
    struct {
        const NoteInfo* notes;
        int count, rate, channels, code;
    } cases[] = {
        {one, 1, 44100, 1, 1},      {nullptr, 0, 7999, 1, 2},  {nullptr, 0, 48001, 1, 2},
        {nullptr, 0, -44100, 1, 2}, {nullptr, 0, 44100, 3, 1}, {nullptr, 0, 44100, 0, 1},
        {nullptr, 0, 8000, 1, 0},   {nullptr, 0, 48000, 2, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(SvStart(c.notes, c.count, c.rate, c.channels, nullptr, 0, 0, nullptr, nullptr), c.code)
            << c.rate << " " << c.channels;
        EXPECT_EQ(g_bStarted, c.code == 0 ? 1 : 0);
        // Needed between cases: while a session is running, a further SvStart() returns 0 without
        // looking at the new format, which would hide the code of the next row.
        SvStop(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(g_bStarted, 0);
    }
}

TEST_F(SessionProtocol, SecondStartKeepsTheFirstSession) {
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(g_nSampleRate, 44100);
    // Returns 0 although 16000 Hz and two channels are not adopted. A caller that wants another
    // format must stop the session first.
    EXPECT_EQ(SvStart(nullptr, 0, 16000, 2, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(g_nSampleRate, 44100);
    EXPECT_EQ(g_pitchAndFeatureRT.Channels(), 1);
    EXPECT_EQ(g_bStarted, 1);
}

TEST_F(SessionProtocol, BlockCallsWithoutASessionReturnMinusOne) {
    std::vector<short> pcm = Tone(512, 44100, 440.0, 8000.0);
    std::vector<float> fpcm(pcm.begin(), pcm.end());
    auto refused = [&](const char* when) {
        // Start values that a refused call must leave in place.
        int pitch = 99, level = 99;
        EXPECT_EQ(Feed(pcm, &pitch, &level), -1) << when;
        // The floats keep their 16-bit magnitudes, hence the full scale of 32768.
        EXPECT_EQ(SvGetScore(fpcm.data(), 512, &pitch, nullptr, &level, 32768.0f, nullptr, nullptr, nullptr, 0), -1)
            << when;
        std::vector<short> out(pcm.size(), 7);
        EXPECT_EQ(SvProcessAudio(pcm.data(), out.data(), 512, &pitch, nullptr, &level, nullptr, nullptr, nullptr,
                                 nullptr, 0),
                  -1)
            << when;
        EXPECT_EQ(pitch, 99) << when;
        EXPECT_EQ(level, 99) << when;
    };
    refused("before any start");
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    int pitch = 0;
    // The same block is accepted while the session runs, so the refusals around it come from the
    // session state and not from the data.
    EXPECT_EQ(Feed(pcm, &pitch), 0);
    SvStop(nullptr, nullptr, nullptr, nullptr);
    refused("after a stop");
    // 7000 Hz is below the accepted range. A failed start must leave the library refusing blocks,
    // just as if it had not been called.
    EXPECT_EQ(SvStart(nullptr, 0, 7000, 1, nullptr, 0, 0, nullptr, nullptr), 2);
    refused("after a failed start");
}

TEST_F(SessionProtocol, StopWithoutSessionZeroesRecordsAndWritesNoData) {
    const std::string p1 = TempPath("nd1.txt"), p2 = TempPath("nd2.txt"), p3 = TempPath("nd3.txt"),
                      pj = TempPath("nd.json");
    // Removes files from an earlier run, which could otherwise satisfy the comparison at the end.
    for (const auto& p : {p1, p2, p3, pj}) remove(p.c_str());
    ScoreDetail detail;
    SkillDetail skill;
    TempoDetail tempo;
    int delay = 5;
    // Refills the outputs before each form of SvStop(), so that zeros can only come from the call
    // under test.
    auto dirty = [&] {
        memset(&detail, 0xA5, sizeof(detail));
        memset(&skill, 0xA5, sizeof(skill));
        memset(&tempo, 0xA5, sizeof(tempo));
        delay = 5;
    };
    auto zeroed = [&](const char* form) {
        const ScoreDetail zd{};
        const SkillDetail zs{};
        const TempoDetail zt{};
        // Compares whole records, so clearing a few fields in SvStop() would not be enough.
        EXPECT_EQ(memcmp(&detail, &zd, sizeof(zd)), 0) << form;
        EXPECT_EQ(memcmp(&skill, &zs, sizeof(zs)), 0) << form;
        EXPECT_EQ(memcmp(&tempo, &zt, sizeof(zt)), 0) << form;
        EXPECT_EQ(delay, 0) << form;
        EXPECT_EQ(g_bStarted, 0) << form;
    };
    dirty();
    EXPECT_EQ(SvStop(const_cast<char*>(p1.c_str()), const_cast<char*>(p2.c_str()), const_cast<char*>(p3.c_str()),
                     &detail, &delay, &skill, &tempo),
              0);
    zeroed("text");
    dirty();
    EXPECT_EQ(SvStop(const_cast<char*>(pj.c_str()), &detail, &delay, &skill, &tempo), 0);
    zeroed("json");
    dirty();
    EXPECT_EQ(SvStop(&detail, &delay, &skill, &tempo), 0);
    zeroed("records");
    for (const auto& p : {p1, p2, p3, pj}) {
        EXPECT_EQ(ReadFile(p), kNoData) << p;
        // Fixes the length as well, since comparing with the shared kNoData alone would accept any
        // change made to that constant.
        EXPECT_EQ(ReadFile(p).size(), 83u);
        remove(p.c_str());
    }
    // Null and unwritable paths are skipped.
    EXPECT_EQ(SvStop(nullptr, const_cast<char*>("/nonexistent-dir/x.txt"), nullptr, nullptr, nullptr, nullptr,
                     nullptr),
              0);
}

TEST_F(SessionProtocol, PitchOnlySessionStopWritesNoDataToEveryTextPath) {
    const std::string p[3] = {TempPath("po1.txt"), TempPath("po2.txt"), TempPath("po3.txt")};
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    std::vector<short> pcm = Tone(4410, 44100, 440.0, 8000.0);
    int pitch = 0;
    Feed(pcm, &pitch);
    ScoreDetail detail;
    // All bits set makes the float a NaN, which compares unequal to 0, so the check below fails
    // unless SvStop() writes the field.
    memset(&detail, 0xFF, sizeof(detail));
    int delay = 9;
    EXPECT_EQ(SvStop(const_cast<char*>(p[0].c_str()), const_cast<char*>(p[1].c_str()), const_cast<char*>(p[2].c_str()),
                     &detail, &delay, nullptr, nullptr),
              0);
    EXPECT_EQ(detail.fRemappedTotal, 0.0f);
    EXPECT_EQ(delay, 0);
    for (const auto& path : p) {
        EXPECT_EQ(ReadFile(path), kNoData);
        remove(path.c_str());
    }
}

TEST_F(SessionProtocol, DebugLogRecreatedAtEachStartAndClosedAtEachStop) {
    const std::string log = TempPath("debug.log");
    // Old content at the path shows whether SvStart() empties the file or appends to it.
    FILE* f = fopen(log.c_str(), "w");
    fputs("left over from before\n", f);
    fclose(f);
    SvEnableDebugLog(const_cast<char*>(log.c_str()));
    EXPECT_EQ(g_bDebugLog, 1);
    for (int take = 0; take < 2; ++take) {
        ASSERT_EQ(SvStart(nullptr, 0, 16000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
        ASSERT_NE(g_pLogFile, nullptr);
        // The log is still open, so its buffered text must be flushed before the file can be read.
        fflush(g_pLogFile);
        const std::string text = ReadFile(log);
        EXPECT_EQ(text.find("left over"), std::string::npos);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // "begins with" test.
        EXPECT_EQ(text.rfind("CKaraScoreRT::Start()\n", 0), 0u) << text;
        SvStop(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(g_pLogFile, nullptr);
    }
    remove(log.c_str());

    // A path that does not fit the name buffer turns the log off and leaves the buffer intact.
    const std::string tooLong(500, 'a');
    SvEnableDebugLog(const_cast<char*>(tooLong.c_str()));
    EXPECT_EQ(g_bDebugLog, 0);
    // The name still holds the earlier path, so the rejected one was not copied, not even in part.
    EXPECT_EQ(std::string(g_logFileName), log);
    ASSERT_EQ(SvStart(nullptr, 0, 16000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(g_pLogFile, nullptr);
    const std::string longest(499, 'b');
    SvEnableDebugLog(const_cast<char*>(longest.c_str()));
    EXPECT_EQ(g_bDebugLog, 1);
    EXPECT_EQ(std::string(g_logFileName), longest);
}

TEST_F(SessionProtocol, PitchOnlySessionTracksPitchAndLevel) {
    // A 440 Hz tone at 44.1 kHz mono, in the SDK's 1024-byte blocks: A4 is 36 eighth tones.
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(g_pitchAndFeatureRT.ScoringMode(), 0);
    std::vector<short> tone = Tone(44100, 44100, 440.0, 12000.0);
    // Values that a pitch-only session does not report, so the zeros expected later must have been
    // written by the calls.
    int pitch = 0, level = -1, event = 7, value = 7;
    // The condition leaves out an incomplete last block: 44100 samples give 86 blocks of 512 and
    // 68 samples are not fed.
    for (size_t i = 0; i + 512 <= tone.size(); i += 512)
        EXPECT_EQ(SvGetScore(tone.data() + i, 512, &pitch, &event, &level, &value, nullptr, nullptr, 0), 0);
    EXPECT_EQ(pitch, 36);
    EXPECT_EQ(event, 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(level, LoudnessMeter(12000));

    // The same tone as floats at full scale 1.0 gives the same pitch and level.
    SvStop(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    std::vector<float> f(tone.size());
    // Dividing a 16-bit value by a power of two is exact in a float, so both runs see the same
    // signal.
    for (size_t i = 0; i < f.size(); ++i) f[i] = tone[i] / 32768.0f;
    int fpitch = 0, flevel = -1;
    for (size_t i = 0; i + 512 <= f.size(); i += 512)
        SvGetScore(f.data() + i, 512, &fpitch, nullptr, &flevel, 1.0f, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(fpitch, 36);
    EXPECT_EQ(flevel, level);

    // Silence reads level 0 and an unvoiced pitch; a full-scale square reads 100, and float
    // input beyond its full scale is capped there.
    std::vector<short> silence(4096, 0);
    Feed(silence, &pitch, &level);
    EXPECT_EQ(level, 0);
    std::vector<short> square(4096);
    // Flips every 50 samples, a period of 100 samples or 441 Hz at this rate.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? -32768 : 32767;
    Feed(square, &pitch, &level);
    EXPECT_EQ(level, 100);
    std::vector<float> loud(2048, 3.0f);
    SvGetScore(loud.data(), 2048, &fpitch, nullptr, &flevel, 1.0f, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(flevel, 100);
}

TEST_F(SessionProtocol, BlocksCompleteEngineFramesAsTheyFill) {
    // 512 frames at 44.1 kHz are about 186 engine samples: a frame completes in about three
    // calls of four, and the engine samples advance by whole frames only.
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    std::vector<short> tone = Tone(512 * 400, 44100, 440.0, 8000.0);
    int pitch = 0, completed = 0, before = g_pitchAndFeatureRT.EngineSamplesDone();
    for (int call = 0; call < 400; ++call) {
        SvGetScore(tone.data() + call * 512, 512, &pitch, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        const int now = g_pitchAndFeatureRT.EngineSamplesDone();
        // A call adds fewer than 256 engine samples to the pending ones, so it can complete one
        // frame at most.
        EXPECT_LE(now - before, 256);
        if (now != before) ++completed;
        before = now;
    }
    // The tolerance accepts 288 to 294 frames, so a small delay or rounding in the rate conversion
    // does not matter.
    EXPECT_NEAR(completed, 291, 3);  // 400 x 512 x 16000 / 44100 / 256 = 290.2
}

TEST_F(SessionProtocol, SilentArgumentIsPassedToTheScorers) {
    ASSERT_EQ(SvStart(nullptr, 0, 16000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    std::vector<short> pcm(256, 0);
    // The samples are zero in both calls, so the flag can follow only the last argument. The
    // second call shows that it does not stick. All output pointers may be null.
    SvGetScore(pcm.data(), 256, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(g_bSilentBuffer, 1);
    SvGetScore(pcm.data(), 256, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(g_bSilentBuffer, 0);
}

TEST_F(SessionProtocol, ProcessAudioInAPitchOnlySession) {
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    std::vector<short> tone = Tone(44100, 44100, 440.0, 12000.0), out(tone.size(), 0);
    int pitch = 0, event = 9, level = 0;
    // Input and output advance together, so the last 68 output samples stay zero.
    for (size_t i = 0; i + 512 <= tone.size(); i += 512)
        EXPECT_EQ(SvProcessAudio(tone.data() + i, out.data() + i, 512, &pitch, &event, &level, nullptr, nullptr,
                                 nullptr, nullptr, 0),
                  0);
    EXPECT_EQ(pitch, 36);
    EXPECT_EQ(event, 0);
    EXPECT_GT(level, 0);
    int voiced = 0;
    for (short s : out) voiced += s != 0;
    // The limit is below the 44032 samples processed, to allow for zeros at the start and at
    // crossings.
    EXPECT_GT(voiced, 40000);
    // A negative frame count is no frames: nothing is written.
    std::vector<short> untouched(64, 3);
    EXPECT_EQ(SvProcessAudio(tone.data(), untouched.data(), -64, &pitch, &event, &level, nullptr, nullptr, nullptr,
                             nullptr, 0),
              0);
    EXPECT_EQ(untouched, std::vector<short>(64, 3));
}
