#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "CKaraScoreRT.h"
#include "SessionGlobals.h"
#include "SungTake.h"
#include "SvParams.h"
#include "SvScoreOutput.h"

using namespace sungtake;

namespace {

// Captures what the scorer writes into the session's debug log.
struct LogCapture {
    FILE* saved;
    LogCapture() : saved(g_pLogFile) { g_pLogFile = tmpfile(); }
    ~LogCapture() {
        if (g_pLogFile) fclose(g_pLogFile);
        g_pLogFile = saved;
    }
    std::string Take() {
        fflush(g_pLogFile);
        long n = ftell(g_pLogFile);
        std::string s(static_cast<size_t>(n), '\0');
        rewind(g_pLogFile);
        size_t got = fread(&s[0], 1, s.size(), g_pLogFile);
        s.resize(got);
        fclose(g_pLogFile);
        g_pLogFile = tmpfile();
        return s;
    }
};

std::vector<NoteInfo> Notes(const std::vector<std::pair<uint32_t, int>>& list) {
    std::vector<NoteInfo> n;
    for (auto& e : list) n.push_back(MakeNote(e.first, e.second));
    return n;
}

// A song of one note at `pitch` from 0 to `ms`.
std::vector<NoteInfo> OneNote(int pitch, uint32_t ms) { return Notes({{0, pitch}, {ms, kPitchRest}}); }

struct Caller {
    std::vector<float> scores, accum;
    InProgScoreDetail progress{};
    int samples = -1;
    explicit Caller(size_t n) : scores(n, -1.0f), accum(n, -1.0f) {}
};

}  // namespace

TEST(KaraScoreRT, StartCodesAndLog) {
    LogCapture log;
    std::vector<NoteInfo> notes = OneNote(0, 60000);
    Caller c(notes.size());
    struct Case {
        int rate, channels, count;
        bool list;
        int code;
        const char* lines;
    } cases[] = {
        {44100, 1, 2, true, 2, "CKaraScoreRT::Start()\n"},
        {16000, 3, 2, true, 3, "CKaraScoreRT::Start()\n"},
        {16000, 0, 2, true, 3, "CKaraScoreRT::Start()\n"},
        {16000, 1, 0, true, 1, "CKaraScoreRT::Start()\n"},
        {16000, 1, -5, true, 1, "CKaraScoreRT::Start()\n"},
    };
    for (const Case& k : cases) {
        CKaraScoreRT rt;
        EXPECT_EQ(rt.Start(k.list ? notes.data() : nullptr, k.count, k.rate, k.channels, &c.samples, c.scores.data(),
                           nullptr, nullptr, &c.progress),
                  k.code)
            << k.rate << " " << k.channels << " " << k.count;
        EXPECT_EQ(log.Take(), k.lines);
        EXPECT_FALSE(rt.IsStarted());
        PitchData* track = reinterpret_cast<PitchData*>(1);
        int frames = -1;
        rt.GetPitchData(&track, &frames);
        EXPECT_EQ(track, nullptr);  // nothing allocated
        EXPECT_EQ(frames, 0);
        float buf[256] = {};
        int p;
        float r;
        EXPECT_EQ(rt.Process(buf, 256, &p, &r, 0), -1);
    }

    CKaraScoreRT rt;
    ASSERT_EQ(rt.Start(notes.data(), 2, 16000, 1, &c.samples, c.scores.data(), c.accum.data(), nullptr, &c.progress), 0);
    EXPECT_EQ(log.Take(), "CKaraScoreRT::Start()\nTotal frame no.=3950, Current frame=0\n");
    EXPECT_EQ(c.samples, 1011200);
    c.samples = -1;
    EXPECT_EQ(rt.Start(notes.data(), 2, 8000, 2, &c.samples, c.scores.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(log.Take(), "CKaraScoreRT::Start()\nAlready started.\n");
    EXPECT_EQ(c.samples, -1);  // nothing changed
    EXPECT_EQ(rt.HopSize(), 256);

    ScoreDetail d{};
    int delay = -1;
    ScoreOutput out{};
    EXPECT_EQ(rt.Stop(&d, &delay, &out, nullptr), 0);
    EXPECT_EQ(log.Take(), "CKaraScoreRT::Stop()\nSystem delay is 0 ms\nCKaraScoreRT::Stop()\n");
    rt.ReleaseResources();

    CKaraScoreRT idle;
    d.fPitch = d.fAccumPitch = 5.0f;
    delay = 7;
    EXPECT_EQ(idle.Stop(&d, &delay, &out, nullptr), 0);
    EXPECT_EQ(log.Take(),
              "CKaraScoreRT::Stop()\nCKaraScoreRT is not started. There is nothing to do in CKaraScoreRT::Stop().\n");
    EXPECT_EQ(d.fPitch, 0.0f);
    EXPECT_EQ(d.fAccumPitch, 0.0f);
    EXPECT_EQ(delay, 0);
}

TEST(KaraScoreRT, FrameCounts) {
    struct Case {
        uint32_t lastMs;
        int rate;
        bool list;
        int frames, samples;
    } cases[] = {
        {60000, 16000, true, 3950, 1011200},
        {60000, 8000, true, 3950, 3950 * 128},
        {1000, 16000, true, 62 + 200, 262 * 256},
        {0, 16000, false, 18750, 18750 * 256},
    };
    for (const Case& k : cases) {
        std::vector<NoteInfo> notes = OneNote(0, k.lastMs);
        Caller c(notes.size());
        CKaraScoreRT rt;
        ASSERT_EQ(rt.Start(k.list ? notes.data() : nullptr, 2, k.rate, 1, &c.samples, c.scores.data(), nullptr,
                           nullptr, nullptr),
                  0);
        EXPECT_EQ(rt.TotalFrames(), k.frames) << k.lastMs;
        EXPECT_EQ(c.samples, k.samples) << k.lastMs;
        PitchData* track = nullptr;
        int frames = 0;
        rt.GetPitchData(&track, &frames);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(frames, k.frames);
        for (int f : {0, frames - 1}) {
            EXPECT_EQ(track[f].nStdPitch, -128);
            EXPECT_EQ(track[f].nRealPitch, -512);
            EXPECT_EQ(track[f].nSteadyPitch, -512);
            EXPECT_EQ(track[f].fReliability, -2.0f);
            EXPECT_EQ(track[f].nLevel, 0);
        }
        rt.ReleaseResources();
        rt.GetPitchData(&track, &frames);
        EXPECT_EQ(track, nullptr);
    }
}

// Only the take's own hop and an existing channel are accepted.
TEST(KaraScoreRT, ProcessRefusals) {
    std::vector<NoteInfo> notes = OneNote(0, 2000);
    Caller c(notes.size());
    float pcm[512] = {};
    int p = 0, o = 0, ev = 0;
    float r = 0.0f;
    CKaraScoreRT idle;
    EXPECT_EQ(idle.Process(pcm, 200, &p, &o, &r, 0, nullptr), 1);
    EXPECT_EQ(idle.Process(pcm, 256, &p, &o, &r, 0, nullptr), -1);
    EXPECT_EQ(idle.Process(pcm, 256, &p, &r, &ev, 0), -1);
    EXPECT_EQ(idle.Process(pcm, 128, &p, &r, 0), -1);

    CKaraScoreRT mono;
    ASSERT_EQ(mono.Start(notes.data(), 2, 16000, 1, &c.samples, c.scores.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mono.Process(pcm, 200, &p, &o, &r, 0, nullptr), 1);
    EXPECT_EQ(mono.Process(pcm, 128, &p, &o, &r, 0, nullptr), 1);  // 8-kHz frame in a 16-kHz take
    EXPECT_EQ(mono.Process(pcm, 256, &p, &o, &r, 1, nullptr), 1);  // no second channel
    EXPECT_EQ(mono.Process(pcm, 256, &p, &o, &r, -1, nullptr), 1);
    EXPECT_EQ(mono.Process(nullptr, 256, &p, &o, &r, 0, nullptr), 1);
    EXPECT_EQ(mono.Process(pcm, 256, &p, &r, &ev, 0), 1);  // the lyric form in a note take
    EXPECT_EQ(mono.CurrentFrame(), 0);
    EXPECT_EQ(mono.Process(pcm, 256, &p, &o, &r, 0, nullptr), 0);
    EXPECT_EQ(mono.CurrentFrame(), 1);

    CKaraScoreRT stereo;
    ASSERT_EQ(stereo.Start(notes.data(), 2, 8000, 2, &c.samples, c.scores.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stereo.HopSize(), 128);
    EXPECT_EQ(stereo.Process(pcm, 256, &p, &o, &r, 0, nullptr), 1);  // 16-kHz frame in an 8-kHz take
    EXPECT_EQ(stereo.Process(pcm, 128, &p, &o, &r, 2, nullptr), 1);
    EXPECT_EQ(stereo.Process(pcm, 128, &p, &o, &r, 1, nullptr), 0);
    EXPECT_EQ(stereo.Process(pcm, 128, &p, &r, 1), 0);
    EXPECT_EQ(stereo.CurrentFrame(), 2);

    // Released without a stop: the started flag stays, but every form refuses instead of
    // reaching for the deleted tracker.
    stereo.ReleaseResources();
    EXPECT_EQ(stereo.Process(pcm, 128, &p, &o, &r, 1, nullptr), -1);
    EXPECT_EQ(stereo.Process(pcm, 128, &p, &r, &ev, 1), -1);
    EXPECT_EQ(stereo.Process(pcm, 128, &p, &r, 1), -1);
}

// Silence: every frame is counted, the display is gated, the track holds levels of 0, and
// nothing is scored.
TEST(KaraScoreRT, ZeroInput) {
    std::vector<NoteInfo> notes = Notes({{500, 0}, {1500, 8}, {2500, kPitchRest}});
    Caller c(notes.size());
    CKaraScoreRT rt;
    ASSERT_EQ(rt.Start(notes.data(), 3, 16000, 1, &c.samples, c.scores.data(), c.accum.data(), nullptr, &c.progress), 0);
    std::vector<float> pcm(16000 * 4, 0.0f);
    std::vector<FrameOut> out = RunNotes(rt, pcm);
    for (const FrameOut& f : out) {
        ASSERT_EQ(f.result, 0);
        EXPECT_EQ(f.pitch, -128);
    }
    EXPECT_EQ(rt.CurrentFrame(), 250);
    EXPECT_EQ(rt.TimeMs(), 250 * 16);
    PitchData* track;
    int frames;
    rt.GetPitchData(&track, &frames);
    for (int f = 0; f < 250; ++f) {
        EXPECT_EQ(track[f].nLevel, 0);
        EXPECT_GE(track[f].nRealPitch, -127);  // analysed and clamped
    }
    EXPECT_EQ(track[250].nRealPitch, -512);  // not reached
    ScoreDetail d{};
    int delay = -1;
    ScoreOutput o{};
    EXPECT_EQ(rt.Stop(&d, &delay, &o, nullptr), 0);
    EXPECT_EQ(d.fPitch, 0.0f);
    EXPECT_EQ(c.scores[0], 0.0f);
    EXPECT_EQ(c.scores[1], 0.0f);
}

// The display pitch is folded into the octave of the note being sung; the shift counts octaves.
TEST(KaraScoreRT, OctaveFolding) {
    // The tracker reads a tone sung at 24 as 25, so the edges of the octave (exactly 24 above
    // or below the reference) are met with a reference of 1.
    struct Case {
        int ref, sung, shown, shift;
    } cases[] = {{0, 60, 12, 1},   {0, 25, -23, 1}, {0, 23, 23, 0},   {0, 0, 0, 0},    {0, -23, -23, 0},
                 {0, -30, 18, -1}, {0, -79, 17, -2}, {1, 25, 25, 0},  {1, -23, -23, 0}};
    for (const Case& k : cases) {
        std::vector<NoteInfo> notes = OneNote(k.ref, 3000);
        Caller c(notes.size());
        CKaraScoreRT rt;
        ASSERT_EQ(rt.Start(notes.data(), 2, 16000, 1, &c.samples, c.scores.data(), nullptr, nullptr, nullptr), 0);
        std::vector<float> pcm = Sing({{0, 1500, static_cast<double>(k.sung), 6000.0f}}, 1500);
        std::vector<FrameOut> out = RunNotes(rt, pcm);
        // Once the smoothing has settled, every frame shows the folded pitch.
        for (size_t i = 40; i < out.size() - 5; ++i) {
            ASSERT_EQ(out[i].pitch, k.shown) << k.sung << " frame " << i;
            ASSERT_EQ(out[i].octave, k.shift) << k.sung << " frame " << i;
        }
    }
}

// In a rest the display shows the next note, smoothed from 0 at Start; the octave output is
// left alone; the gate still silences what is quiet.
TEST(KaraScoreRT, RestDisplaySmoothingAndGate) {
    std::vector<NoteInfo> notes = Notes({{0, kPitchRest}, {2000, 20}, {4000, kPitchRest}});
    Caller c(notes.size());
    CKaraScoreRT rt;
    ASSERT_EQ(rt.Start(notes.data(), 3, 16000, 1, &c.samples, c.scores.data(), nullptr, nullptr, nullptr), 0);
    // A loud voice from the first sample on, at a pitch far from the note.
    std::vector<float> pcm = Sing({{0, 1000, -40.0, 12000.0f}}, 1000);
    std::vector<FrameOut> out = RunNotes(rt, pcm);
    ASSERT_GE(out.size(), 30u);
    // The tracker's envelope reaches the voice one frame late, so the gate hides the first
    // output (10); the smoothing runs on behind it.
    EXPECT_EQ(out[0].pitch, -128);
    EXPECT_EQ(out[1].pitch, 15);
    EXPECT_EQ(out[2].pitch, 18);
    for (size_t i = 10; i < 60; ++i) {
        EXPECT_EQ(out[i].pitch, 20) << i;
        EXPECT_EQ(out[i].octave, 99) << i;
    }

    // With the gate open from the first frame, the smoothing shows its start from 0: 10, 15, 18.
    {
        const float savedRms = g_fRmsThrd, savedVocal = g_fVocalThrd;
        g_fRmsThrd = g_fVocalThrd = 0.0f;
        CKaraScoreRT open;
        ASSERT_EQ(open.Start(notes.data(), 3, 16000, 1, &c.samples, c.scores.data(), nullptr, nullptr, nullptr), 0);
        std::vector<FrameOut> o = RunNotes(open, pcm);
        g_fRmsThrd = savedRms;
        g_fVocalThrd = savedVocal;
        ASSERT_GE(o.size(), 3u);
        EXPECT_EQ(o[0].pitch, 10);
        EXPECT_EQ(o[1].pitch, 15);
        EXPECT_EQ(o[2].pitch, 18);
    }

    // Gate: silence, and noise under the voice threshold, are silent; a quiet but clean tone passes.
    struct Case {
        const char* name;
        std::vector<float> pcm;
        bool passes;
    } cases[] = {
        {"silence", std::vector<float>(16000, 0.0f), false},
        {"noise of peak 1000", Noise(1000, 1000.0f), false},
        {"tone of peak 1000", Sing({{0, 1000, 0.0, 1000.0f / 2.2f}}, 1000), true},
        {"tone below the floor", Sing({{0, 1000, 0.0, 150.0f / 2.2f}}, 1000), false},
    };
    for (Case& k : cases) {
        std::vector<NoteInfo> n2 = OneNote(0, 3000);
        CKaraScoreRT g;
        ASSERT_EQ(g.Start(n2.data(), 2, 16000, 1, &c.samples, c.scores.data(), nullptr, nullptr, nullptr), 0);
        std::vector<FrameOut> o = RunNotes(g, k.pcm);
        int passed = 0;
        for (size_t i = 20; i < o.size(); ++i) passed += o[i].pitch != -128;
        if (k.passes)
            EXPECT_EQ(passed, static_cast<int>(o.size()) - 20) << k.name;
        else
            EXPECT_EQ(passed, 0) << k.name;
    }
}

// A take without notes tracks pitch only: the track is filled unclamped, no time passes, and
// Stop reports no scores.
TEST(KaraScoreRT, PitchOnlyTake) {
    LogCapture log;
    CKaraScoreRT rt;
    int samples = 0;
    ASSERT_EQ(rt.Start(static_cast<NoteInfo*>(nullptr), 0, 16000, 1, &samples, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(log.Take(), "CKaraScoreRT::Start()\n");
    EXPECT_EQ(samples, 18750 * 256);
    std::vector<float> pcm = Sing({{0, 1000, 8.0, 6000.0f}}, 1000);
    int p = 0, o = 0;
    float r = 0.0f;
    EXPECT_EQ(rt.Process(&pcm[0], 256, &p, &o, &r, 0, nullptr), 1);  // no notes for the note form
    std::vector<int> shown;
    for (size_t i = 0; i + 256 <= pcm.size(); i += 256) {
        ASSERT_EQ(rt.Process(&pcm[i], 256, &p, &r, 0), 0);
        shown.push_back(p);
    }
    EXPECT_EQ(rt.CurrentFrame(), 62);
    EXPECT_EQ(rt.TimeMs(), 0);
    EXPECT_EQ(shown.back(), 8);
    PitchData* track;
    int frames;
    rt.GetPitchData(&track, &frames);
    EXPECT_EQ(track[30].nRealPitch, 8);
    EXPECT_GT(track[30].fReliability, 0.8f);
    EXPECT_EQ(track[30].nLevel, 0);
    EXPECT_EQ(track[60].nRealPitch, -512);  // the last batch is not complete

    ScoreDetail d{};
    int delay = -1;
    ScoreOutput out{};
    EXPECT_EQ(rt.Stop(&d, &delay, &out, nullptr), 0);
    EXPECT_EQ(d.fTempo, -1.0f);
    EXPECT_EQ(d.fPitch, -1.0f);
    EXPECT_EQ(d.fAccumPitch, -1.0f);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(out.pScoreDetail, &d);
    EXPECT_EQ(out.pPitchData, track);
    EXPECT_EQ(out.nFrameCount, 18750);
    EXPECT_EQ(out.pNoteInfo, nullptr);
    EXPECT_EQ(out.pSentenceData, nullptr);
    EXPECT_EQ(rt.GetPitchOffset(), 0);
    float s = 0.0f;
    EXPECT_EQ(rt.GetPitchScore(0, 0, &s), -1);
    EXPECT_EQ(s, -1.0f);
    EXPECT_EQ(rt.GetLongNotesScore(), -1.0f);
    BlockInfo* blocks = reinterpret_cast<BlockInfo*>(1);
    int count = -3;
    EXPECT_EQ(rt.GetBlockInfo(&blocks, &count), 0);
    EXPECT_EQ(count, -3);  // untouched
    EXPECT_EQ(rt.GetBlkInfo(count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(rt.IsStarted());
}

namespace {

// Two phrases of six 400-ms notes with a rest between; the singer sings every note, `offKey`
// of them `offBy` eighth tones off, 40 ms late.
struct Phrase {
    std::vector<NoteInfo> notes;
    std::vector<Segment> sung;
    int totalMs;
    Phrase(const std::vector<int>& offKey, double offBy) {
        const int melody[] = {0, 8, 16, 20, 16, 8};
        int ms = 1000;
        for (int phrase = 0; phrase < 2; ++phrase) {
            for (int k = 0; k < 6; ++k, ms += 400) {
                const int idx = static_cast<int>(notes.size());
                notes.push_back(MakeNote(ms, melody[k] + 4 * phrase));
                double p = melody[k] + 4 * phrase;
                for (int o : offKey)
                    if (o == idx) p += offBy;
                sung.push_back({ms + 40, 380, p, 5000.0f});
            }
            notes.push_back(MakeNote(ms, kPitchRest, kNoteSentenceEnd));
            ms += 1200;
        }
        notes.push_back(MakeNote(ms, kPitchRest));
        totalMs = ms + 1500;
    }
};

struct TakeResult {
    std::vector<float> scores;
    ScoreDetail detail{};
    ScoreOutput out{};
    InProgScoreDetail progress{};
    int delay = 0;
    int stop = -1;
    std::vector<SentenceData> sentences;
};

TakeResult Score(Phrase& ph) {
    TakeResult r;
    r.scores.assign(ph.notes.size(), -1.0f);
    std::vector<float> accum(ph.notes.size(), -1.0f);
    CKaraScoreRT rt;
    int samples = 0;
    EXPECT_EQ(rt.Start(ph.notes.data(), static_cast<int>(ph.notes.size()), 16000, 1, &samples, r.scores.data(),
                       accum.data(), nullptr, &r.progress),
              0);
    std::vector<float> pcm = Sing(ph.sung, ph.totalMs);
    std::vector<FrameOut> frames = RunNotes(rt, pcm);
    for (const FrameOut& f : frames) EXPECT_EQ(f.result, 0);
    TempoDetail tempo{};
    r.stop = rt.Stop(&r.detail, &r.delay, &r.out, &tempo);
    if (r.out.pSentenceData) r.sentences.assign(r.out.pSentenceData, r.out.pSentenceData + r.out.nSentenceCount);
    EXPECT_EQ(r.out.pNoteInfo, ph.notes.data());
    EXPECT_EQ(r.out.nNoteCount, static_cast<int>(ph.notes.size()));
    rt.ReleaseResources();
    return r;
}

}  // namespace

// A sung phrase tracked and scored end to end: in tune it scores high, with notes sung off
// key clearly lower, and the notes sung off are the ones that lose.
TEST(KaraScoreRT, SungPhraseEndToEnd) {
    Phrase inTune({}, 0.0);
    TakeResult a = Score(inTune);
    EXPECT_EQ(a.stop, 0);
    EXPECT_GT(a.detail.fPitch, 85.0f);
    EXPECT_EQ(a.detail.fPitch, a.progress.fPitchScore);
    EXPECT_GE(a.delay, 0);
    EXPECT_LE(a.delay, 120);
    for (size_t k = 0; k < inTune.notes.size(); ++k)
        if (!NoteIsRest(inTune.notes[k])) {
            EXPECT_GT(a.scores[k], 70.0f) << k;
        }

    // The sentence list: one record per block, indices and times from the note list.
    ASSERT_EQ(a.sentences.size(), 2u);
    EXPECT_EQ(a.sentences[0].iStartIndex, 0);
    EXPECT_EQ(a.sentences[0].iEndIndex, 5);
    EXPECT_EQ(a.sentences[0].iStartTime, 1000);
    EXPECT_EQ(a.sentences[0].iEndTime, 3400);  // the rest before the next block
    EXPECT_EQ(a.sentences[1].iStartIndex, 7);
    EXPECT_EQ(a.sentences[1].iEndTime, static_cast<int>(NoteStart(inTune.notes.back())));
    for (const SentenceData& s : a.sentences) {
        EXPECT_GT(s.fPitchScore, 80.0f);
        EXPECT_EQ(s.nSysDelay % 16, 0);
    }

    // One note a major third off: that note loses, the take a little.
    Phrase oneOff({3}, 16.0);
    TakeResult b = Score(oneOff);
    EXPECT_LT(b.scores[3], a.scores[3] - 20.0f);
    EXPECT_LT(b.detail.fPitch, a.detail.fPitch);
    EXPECT_GT(b.scores[2], 70.0f);

    // Half the notes a major third off: clearly lower.
    Phrase halfOff({1, 3, 5, 8, 10, 12}, 16.0);
    TakeResult c = Score(halfOff);
    EXPECT_LT(c.detail.fPitch, a.detail.fPitch - 25.0f);
    EXPECT_LT(c.detail.fPitch, b.detail.fPitch);
}

// With note splitting on, the vocal-block chain runs beside the tracker on the shared
// spectrum, and Stop re-times the notes to the sung onsets and rescores them.
TEST(KaraScoreRT, NoteSplittingRetimesAtStop) {
    const int saved = g_bNoteSplitting;
    g_bNoteSplitting = 1;
    Phrase ph({}, 0.0);
    for (Segment& s : ph.sung) s.startMs += 100;  // 140 ms late in all
    std::vector<NoteInfo> before = ph.notes;
    TakeResult r = Score(ph);
    g_bNoteSplitting = saved;
    EXPECT_EQ(r.stop, 0);
    EXPECT_GT(r.detail.fPitch, 85.0f);
    // Every sung note now starts where it was sung, about 140 ms after its written time.
    for (size_t k = 0; k < ph.notes.size(); ++k) {
        if (NoteIsRest(ph.notes[k])) continue;
        const int moved = static_cast<int>(NoteStart(ph.notes[k])) - static_cast<int>(NoteStart(before[k]));
        EXPECT_GE(moved, 80) << k;
        EXPECT_LE(moved, 180) << k;
    }
}
