// Sings a synthetic nine-second take (two phrases, a glide into the second note, vibrato on
// the long notes) through the frame scorer and the skill object the way the scoring session
// drives them, and prints the live skill events and the final skill results.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "CKaraFeatureRT.h"
#include "CKaraScoreRT.h"
#include "SessionGlobals.h"
#include "SvParams.h"
#include "SvScoreOutput.h"

namespace {

// Synthesises the voice as 16-bit-scale samples and passes it through two cooperating objects in
// 16-ms blocks. The scorer turns each block into an entry of its pitch track, and the skill object
// reads that track four frames later and reports events. Both work on the same note list, score
// arrays and progress record, so these must outlive the two objects' use of them. The scorer
// starts first because the skill object needs its sample count, and it stops first because the
// skill object's final evaluation takes its detail record and measured delay.
const int kRate = 16000;
const int kFrame = 256;

struct SungNote {
    int startMs, durMs, pitch;
};
const SungNote kSong[] = {{500, 500, 0}, {1000, 500, 8}, {1500, 2000, 16}, {4500, 500, 16}, {5000, 500, 8},
                          {5500, 2000, 0}};
const int kEndMs = 9000;

// An octave is 48 eighth tones, and 4 * (69 - g_nPitchBase) is where A4 lies on this scale. With a
// base of 60 that is 36, so Hz(36) returns g_fA4 and Hz(-12) half of it.
double Hz(double eighthTones) { return g_fA4 * pow(2.0, (eighthTones - 4.0 * (69 - g_nPitchBase)) / 48.0); }

const char* EventName(int e) {
    switch (e) {
        case CKaraFeatureRT::kEventUpPortamento: return "up portamento";
        case CKaraFeatureRT::kEventDownPortamento: return "down portamento";
        case CKaraFeatureRT::kEventVibrato: return "vibrato";
        case CKaraFeatureRT::kEventRiffsAndRuns: return "riffs and runs";
        default: return "?";
    }
}

const char* SkillLabel(int type) {
    static const char* labels[] = {"-", "UP", "UPX", "DP", "DPX", "RR", "RRX", "V", "VX"};
    return type >= 0 && type <= 8 ? labels[type] : "?";
}

}  // namespace

int main() {
    // Notes with rests between the phrases, each phrase closed by a sentence end.
    std::vector<NoteInfo> notes;
    int t = 0;
    for (const SungNote& n : kSong) {
        // A rest is added only where a gap opens, here at 0 and 3500 ms; adjoining notes follow
        // each other directly. The rest after the loop, at 7500 ms, marks where the last note
        // stops, since MakeNote is given no duration.
        if (n.startMs > t) notes.push_back(MakeNote(t, kPitchRest));
        notes.push_back(MakeNote(n.startMs, n.pitch, n.durMs >= 2000 ? kNoteSentenceEnd : 0u));
        t = n.startMs + n.durMs;
    }
    notes.push_back(MakeNote(t, kPitchRest));
    const int count = static_cast<int>(notes.size());

    // A harmonic voice: 80-ms glides into each note, a 5.5-Hz vibrato of 3 eighth tones on the
    // long notes.
    std::vector<float> pcm(static_cast<size_t>(kEndMs) * kRate / 1000, 0.0f);
    double phase = 0.0;
    int previous = kSong[0].pitch;
    for (const SungNote& n : kSong) {
        const int a = n.startMs * kRate / 1000, len = n.durMs * kRate / 1000, fade = kRate / 100;
        for (int i = 0; i < len; ++i) {
            const double s = static_cast<double>(i) / kRate;
            double p = n.pitch;
            // The glide starts from the previous note's pitch: from 0 to 8 it passes 4 after 40
            // ms. The first note has itself as predecessor and so starts level.
            if (s < 0.08) p = previous + (n.pitch - previous) * s / 0.08;
            // The sine begins at zero at 0.3 s, well after the glide, so the pitch does not jump.
            if (n.durMs >= 2000 && s > 0.3) p += 3.0 * sin(2 * M_PI * 5.5 * (s - 0.3));
            // The phase is accumulated and carried across notes, which keeps the waveform
            // continuous while the frequency changes.
            phase += 2 * M_PI * Hz(p) / kRate;
            double v = 0.0;
            // The six harmonic weights add up to about 2.94, so the sum stays below 6000 * 2.94,
            // about 17650, within the 16-bit range.
            for (int h = 1; h <= 6; ++h) v += pow(0.7, h - 1) * sin(h * phase);
            const double g = i < fade ? static_cast<double>(i) / fade : len - i < fade ? static_cast<double>(len - i) / fade : 1.0;
            pcm[a + i] = static_cast<float>(6000.0 * g * v);
        }
        previous = n.pitch;
    }

    std::vector<float> scores(count, -1.0f), accum(count, -1.0f);
    InProgScoreDetail progress;
    memset(&progress, 0, sizeof(progress));
    CKaraScoreRT scorer;
    scorer.SetSystemDelayTolerance(g_nSystemDelayTolerance);
    int samples = 0;
    if (scorer.Start(notes.data(), count, kRate, 1, &samples, scores.data(), accum.data(), nullptr, &progress) != 0) {
        printf("frame scorer did not start\n");
        return 1;
    }
    CKaraFeatureRT skill;
    if (skill.Start(kRate, 1, samples, notes.data(), scores.data(), accum.data(), count, &progress, &scorer, 1) != 0) {
        printf("skill object did not start\n");
        return 1;
    }
    PitchData* track = nullptr;
    int frames = 0;
    // The track is fetched once, before any audio; the loop reads entries from it as the scorer
    // advances.
    scorer.GetPitchData(&track, &frames);

    printf("Live skill events (the skill object runs four frames behind the scorer):\n");
    int k = 0;
    for (size_t i = 0; i + kFrame <= pcm.size(); i += kFrame) {
        int pitch = 0, octave = 0;
        float reliability = 0.0f;
        CPortDetection* detector = g_bNewSkillEngine && g_pitchParam.hasPortamentoDetection ? skill.GetPortamento() : nullptr;
        // A block the scorer does not accept leaves k unchanged, so k counts accepted blocks and
        // stays in step with the track index.
        if (scorer.Process(&pcm[i], kFrame, &pitch, &octave, &reliability, 0, detector) != 0) continue;
        const int f = k++;
        // The first skill call comes at f = 4 and reads track[0]; the second test keeps the index
        // inside the track.
        if (f < 4 || f - 4 >= frames) continue;
        int event = 0, position = 0;
        skill.Process(track[f - 4].nRealPitch, track[f - 4].fReliability, track[f - 4].nLevel, &event, &position);
        if (event != 0) printf("  %5d ms  %-15s at %5d ms\n", static_cast<int>(i * 1000 / kRate), EventName(event), position);
    }
    printf("Live record: pitch %.1f, vibratos %d, total so far %.1f\n", progress.fPitchScore, progress.nVibrato,
           progress.fTotalScore);

    ScoreDetail detail;
    SkillDetail result;
    ScoreOutput output;
    memset(&detail, 0, sizeof(detail));
    memset(&result, 0, sizeof(result));
    memset(&output, 0, sizeof(output));
    // Read before Stop and stored in detail afterwards, so that nothing Stop writes there can
    // replace it before skill.Stop receives the record.
    const float longNotes = scorer.GetLongNotesScore();
    int delay = 0;
    scorer.Stop(&detail, &delay, &output, nullptr);
    detail.fLongNotes = longNotes;
    const int code = skill.Stop(&scorer, &detail, &result, delay, &output, g_nLongGapCount);

    printf("Stop %d: pitch %.1f  vibrato %.1f  portamento %.1f  volume %.1f  tempo %.1f  vocal %.1f%%\n", code,
           detail.fPitch, detail.fVibrato, detail.fPortamento, detail.fVolume, detail.fTempo, detail.fVocalPercent);
    printf("Total %.2f, remapped %.2f\n", detail.fTotal, detail.fRemappedTotal);
    printf("Vibratos: %d (good long %d, good short %d); portamentos: up %d, down %d, riffs %d\n",
           result.TotalVibCount, result.GoodVibLong, result.GoodVibShort, result.UpPort, result.DownPort,
           result.RiffAdnRun);
    printf("Skill list:\n");
    for (int i = 0; i < output.nSkillCount; ++i) {
        const SkillItem& s = output.pSkillList[i];
        printf("  [%s] %d .. %d ms\n", SkillLabel(s.type), s.start, s.end);
    }
    printf("Loudness every 512 ms (dB):");
    for (int i = 0; i < output.nLoudnessCount; ++i) printf(" %.0f", output.pLoudness[i]);
    printf("\n");

    delete[] output.pSkillList;
    delete[] output.pLoudness;
    // Released last because skill.Stop still takes a pointer to the scorer.
    scorer.ReleaseResources();
    return 0;
}
