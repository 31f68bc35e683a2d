// A whole take through the frame scorer and the skill object, driven the way the scoring
// session drives them: the skill object reads the scorer's pitch track four frames behind and
// lends its portamento detector to the scorer; at the end the scorer stops first.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "CKaraFeatureRT.h"
#include "CKaraScoreRT.h"
#include "SessionGlobals.h"
#include "SkillTrackers.h"
#include "SungTake.h"
#include "SvParams.h"
#include "SvScoreOutput.h"

namespace {

const int kRate = 16000;
const int kFrame = 256;

struct SungNote {
    int startMs;
    int durMs;
    int pitch;          // eighth tones
    bool sentenceEnd;
};

// Two phrases of three notes; each ends in a two-second note.
const SungNote kSong[] = {
    {500, 500, 0, false},   {1000, 500, 8, false},  {1500, 2000, 16, true},
    {4500, 500, 16, false}, {5000, 500, 8, false},  {5500, 2000, 0, true},
};
const int kSongEndMs = 9000;

std::vector<NoteInfo> SongNotes() {
    std::vector<NoteInfo> notes;
    int t = 0;
    for (const SungNote& n : kSong) {
        if (n.startMs > t) notes.push_back(MakeNote(static_cast<uint32_t>(t), kPitchRest));
        NoteInfo note = MakeNote(static_cast<uint32_t>(n.startMs), n.pitch, n.sentenceEnd ? kNoteSentenceEnd : 0u);
        note.dwFlags |= static_cast<uint32_t>(n.durMs) << kNoteDurationShift;
        notes.push_back(note);
        t = n.startMs + n.durMs;
    }
    notes.push_back(MakeNote(static_cast<uint32_t>(t), kPitchRest));
    return notes;
}

// A harmonic voice singing the song; the long notes carry a vibrato of `depth` eighth tones
// at 5.5 Hz after their first 300 ms.
std::vector<float> SingSong(double depth) {
    std::vector<float> pcm(static_cast<size_t>(kSongEndMs) * kRate / 1000, 0.0f);
    double phase = 0.0;
    for (const SungNote& n : kSong) {
        const int a = n.startMs * kRate / 1000, len = n.durMs * kRate / 1000, fade = kRate / 100;
        for (int i = 0; i < len; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double pitch = n.pitch;
            if (n.durMs >= 2000 && t > 0.3) pitch += depth * sin(2 * M_PI * 5.5 * (t - 0.3));
            phase += 2 * M_PI * sungtake::Hz(pitch) / kRate;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += pow(0.7, h - 1) * sin(h * phase);
            double g = 1.0;
            if (i < fade) g = static_cast<double>(i) / fade;
            if (len - i < fade) g = static_cast<double>(len - i) / fade;
            pcm[a + i] = static_cast<float>(6000.0 * g * v);
        }
    }
    return pcm;
}

struct TakeResult {
    ScoreDetail detail;
    SkillDetail skill;
    ScoreOutput output;
    InProgScoreDetail progress;
    int skillStop = -99;
    int vibratoEvents = 0;
    int liveVibratos = 0;  // the live count at its highest
    int slots = 0;
    bool reliabilitiesRounded = true;
    TakeResult() {
        memset(&detail, 0, sizeof(detail));
        memset(&skill, 0, sizeof(skill));
        memset(&output, 0, sizeof(output));
        memset(&progress, 0, sizeof(progress));
    }
    ~TakeResult() {
        delete[] output.pSkillList;
        delete[] output.pLoudness;
    }
};

void RunTake(double depth, TakeResult& r) {
    std::vector<NoteInfo> notes = SongNotes();
    const int count = static_cast<int>(notes.size());
    std::vector<float> scores(count, -1.0f), accum(count, -1.0f);
    CKaraScoreRT scorer;
    scorer.SetSystemDelayTolerance(g_nSystemDelayTolerance);
    int samples = 0;
    ASSERT_EQ(scorer.Start(notes.data(), count, kRate, 1, &samples, scores.data(), accum.data(), nullptr, &r.progress),
              0);
    CKaraFeatureRT skill;
    ASSERT_EQ(skill.Start(kRate, 1, samples, notes.data(), scores.data(), accum.data(), count, &r.progress, &scorer, 1),
              0);
    r.slots = skill.GetSlotCount();
    PitchData* track = nullptr;
    int frames = 0;
    scorer.GetPitchData(&track, &frames);
    ASSERT_NE(track, nullptr);

    std::vector<float> pcm = SingSong(depth);
    int k = 0;
    for (size_t i = 0; i + kFrame <= pcm.size(); i += kFrame) {
        int pitch = 0, octave = 0;
        float reliability = 0.0f;
        CPortDetection* detector = g_bNewSkillEngine && g_pitchParam.hasPortamentoDetection ? skill.GetPortamento() : nullptr;
        if (scorer.Process(&pcm[i], kFrame, &pitch, &octave, &reliability, 0, detector) != 0) continue;
        const int f = k++;
        if (f < 4 || f - 4 >= frames) continue;
        const PitchData& d = track[f - 4];
        int event = 0, position = 0;
        ASSERT_EQ(skill.Process(d.nRealPitch, d.fReliability, d.nLevel, &event, &position), 0);
        if (event == CKaraFeatureRT::kEventVibrato) {
            ++r.vibratoEvents;
            EXPECT_GE(position, 0);
            EXPECT_LE(position, static_cast<int>((i + kFrame) * 1000 / kRate));
        }
        if (r.progress.nVibrato > r.liveVibratos) r.liveVibratos = r.progress.nVibrato;
    }

    const float longNotes = scorer.GetLongNotesScore();
    int delay = 0;
    ASSERT_EQ(scorer.Stop(&r.detail, &delay, &r.output, nullptr), 0);
    r.detail.fLongNotes = longNotes;
    r.skillStop = skill.Stop(&scorer, &r.detail, &r.skill, delay, &r.output, g_nLongGapCount);
    for (int f = 0; f < frames; ++f) {
        const float x = track[f].fReliability * 100.0f;
        if (fabsf(x - roundf(x)) > 1e-3f) r.reliabilitiesRounded = false;
    }
    scorer.ReleaseResources();
}

bool InLongNote(int ms) {
    for (const SungNote& n : kSong) {
        if (n.durMs >= 2000 && ms >= n.startMs && ms <= n.startMs + n.durMs + 200) return true;
    }
    return false;
}

}  // namespace

TEST(SkillObjectTake, VibratoOnTheLongNotesIsFoundLiveAndAtTheStop) {
    TakeResult r;
    RunTake(3.0, r);
    ASSERT_EQ(r.skillStop, 0);
    EXPECT_GT(r.vibratoEvents, 0);
    // The sentence re-evaluation adds its vibratos to the live count during the take.
    EXPECT_GT(r.liveVibratos, 0);
    // The whole-song evaluation ran: its counts, its vibrato entries, its score.
    EXPECT_GT(r.skill.TotalVibCount, 0);
    EXPECT_EQ(r.output.nVibratoCount, r.detail.nVibrato);
    EXPECT_GT(r.detail.fVibrato, 0.0f);
    EXPECT_FLOAT_EQ(r.detail.fVibrato, r.output.fVibratoScore);
    EXPECT_TRUE(r.reliabilitiesRounded);
    int vibratos = 0;
    for (int i = 0; i < r.output.nSkillCount; ++i) {
        const SkillItem& item = r.output.pSkillList[i];
        if (item.type != kSkillVibrato) continue;
        ++vibratos;
        EXPECT_TRUE(InLongNote(item.start)) << item.start;
        EXPECT_LT(item.start, item.end);
    }
    EXPECT_EQ(vibratos, r.skill.TotalVibCount);
    // The totals agree everywhere and stay on the score scale.
    EXPECT_GT(r.detail.fPitch, 50.0f);
    EXPECT_GT(r.detail.fTotal, 0.0f);
    EXPECT_LT(r.detail.fTotal, 106.0f);
    EXPECT_EQ(r.detail.fTotal, g_fTotalScore);
    EXPECT_EQ(r.skill.TotalScore, r.detail.fTotal);
    EXPECT_EQ(r.skill.RemappedSkillScore, r.detail.fRemappedTotal);
    EXPECT_EQ(r.skill.TotalPortCount, r.skill.UpPort + r.skill.DownPort + r.skill.RiffAdnRun);
    EXPECT_GE(r.detail.fVolume, 72.0f);
    EXPECT_LE(r.detail.fVolume, 100.0f);
    EXPECT_GT(r.detail.fVocalPercent, 50.0f);
    ASSERT_EQ(r.output.nLoudnessCount, r.slots / 8 - 2);
    // Loud where the voice sings (the long note of the first phrase), quiet in the last rest.
    EXPECT_GT(r.output.pLoudness[2000 / 512], 60.0f);
    EXPECT_LT(r.output.pLoudness[8000 / 512], r.output.pLoudness[2000 / 512]);
    // The live record followed the take.
    EXPECT_GT(r.progress.fTotalScore, 0.0f);
}

TEST(SkillObjectTake, SteadyLongNotesHaveNoVibrato) {
    TakeResult r;
    RunTake(0.0, r);
    ASSERT_EQ(r.skillStop, 0);
    EXPECT_EQ(r.skill.TotalVibCount, 0);
    EXPECT_EQ(r.detail.fVibrato, 0.0f);
    for (int i = 0; i < r.output.nSkillCount; ++i) EXPECT_NE(r.output.pSkillList[i].type, kSkillVibrato);
    EXPECT_GT(r.detail.fPitch, 50.0f);
}
