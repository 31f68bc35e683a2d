// Scores a sung take against its notes with the real-time frame scorer, frame by frame.
//
//   example_20_score                     a short phrase generated here, sung twice: in tune,
//                                        then with one note a major third sharp; shows the
//                                        score drop on that note
//   example_20_score take.wav notes.txt  scores a WAV recording (first channel, any rate)
//                                        against a note script
//
// Note script: one note per line, "start_ms duration_ms midi_pitch" (60 = C4); lines starting
// with '#' are comments. A gap between two notes becomes a rest.
//
// Output: the live display pitch of every 16-ms frame, ten frames per line, in eighth tones
// (0 = C4, 4 per semitone; "  ." for a frame the gate judged silent), then the note scores and
// the final pitch score.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "CKaraScoreRT.h"
#include "ExampleTake.h"
#include "SvParams.h"
#include "SvSampleRate.h"
#include "SvScoreOutput.h"

namespace {

using example_take::BuildNotes;
using example_take::ReadScript;
using example_take::ScriptNote;

const int kRate = 16000;
const int kHop = 256;

// The phrase is sung at the scorer's own rate.
std::vector<float> SingScript(const std::vector<ScriptNote>& script, int lateMs, int totalMs) {
    return example_take::SingScript(script, kRate, lateMs, totalMs);
}

struct Result {
    std::vector<int> live;  // display pitch per frame
    std::vector<float> noteScores;
    float pitchScore = 0.0f;
    int delayMs = 0;
    int pitchOffset = 0;
};

void PrintLive(const std::vector<int>& live, int firstFrame, int endFrame) {
    for (int f = firstFrame; f < endFrame && f < static_cast<int>(live.size()); ++f) {
        if ((f - firstFrame) % 10 == 0) printf("%s%7.2f s:", f > firstFrame ? "\n" : "", f * 0.016);
        if (live[f] == kPitchUnvoiced)
            printf("   .");
        else
            printf(" %3d", live[f]);
    }
    printf("\n");
}

// Runs one take through a fresh scorer.
bool ScoreTake(std::vector<NoteInfo>& notes, std::vector<float>& pcm, Result& r) {
    const int count = static_cast<int>(notes.size());
    r.noteScores.assign(count, -1.0f);
    std::vector<float> accum(count, -1.0f);
    InProgScoreDetail progress{};
    CKaraScoreRT rt;
    rt.SetSystemDelayTolerance(g_nSystemDelayTolerance);
    int samples = 0;
    if (rt.Start(notes.data(), count, kRate, 1, &samples, r.noteScores.data(), accum.data(), nullptr, &progress) != 0) {
        fprintf(stderr, "the scorer refused the notes\n");
        return false;
    }
    for (size_t i = 0; i + kHop <= pcm.size(); i += kHop) {
        int pitch = 0, octave = 0;
        float rel = 0.0f;
        rt.Process(&pcm[i], kHop, &pitch, &octave, &rel, 0, nullptr);
        r.live.push_back(pitch);
    }
    ScoreDetail detail{};
    ScoreOutput output{};
    TempoDetail tempo{};
    rt.Stop(&detail, &r.delayMs, &output, &tempo);
    r.pitchScore = detail.fPitch;
    r.pitchOffset = rt.GetPitchOffset();
    rt.ReleaseResources();
    return true;
}

int Demo() {
    // Two short phrases: C D E F E D C, then E F G A G F E, 400 ms a note.
    const int melody[2][7] = {{0, 8, 16, 20, 16, 8, 0}, {16, 20, 28, 36, 28, 20, 16}};
    std::vector<ScriptNote> script;
    int ms = 600;
    for (int p = 0; p < 2; ++p, ms += 800)
        for (int k = 0; k < 7; ++k, ms += 400) script.push_back({ms, 400, melody[p][k]});
    const int totalMs = ms + 1200;

    std::vector<NoteInfo> notes = BuildNotes(script);
    printf("Frame scorer demo: %zu notes in two phrases, sung 40 ms late.\n", script.size());

    std::vector<float> inTune = SingScript(script, 40, totalMs);
    std::vector<ScriptNote> sour = script;
    const int offNote = 10;  // the fourth note of the second phrase
    sour[offNote].pitch += 16;
    std::vector<float> offKey = SingScript(sour, 40, totalMs);

    Result a, b;
    if (!ScoreTake(notes, inTune, a)) return 1;
    std::vector<NoteInfo> notes2 = BuildNotes(script);
    if (!ScoreTake(notes2, offKey, b)) return 1;

    // The live display around the sour note (eighth tones, folded to the note's octave).
    const int from = (script[offNote - 1].startMs) / 16, to = (script[offNote + 1].startMs + 400) / 16;
    printf("\nIn tune, live display pitch from note %d to %d (eighth tones, 0 = C4):\n", offNote - 1, offNote + 1);
    PrintLive(a.live, from, to);
    printf("\nNote %d sung a major third sharp (reference %d):\n", offNote, script[offNote].pitch);
    PrintLive(b.live, from, to);

    printf("\n note  ref  in tune  off key\n");
    int k = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (NoteIsRest(notes[i])) continue;
        printf(" %4d %4d %8.1f %8.1f%s\n", k, NotePitch(notes[i]), a.noteScores[i], b.noteScores[i],
               k == offNote ? "   <- sung off key" : "");
        ++k;
    }
    printf("\npitch score: in tune %.1f, with one note off key %.1f (drop %.1f)\n", a.pitchScore, b.pitchScore,
           a.pitchScore - b.pitchScore);
    printf("measured delay: %d ms\n", a.delayMs);
    return 0;
}

// The first channel of a WAV file at 16 kHz on the 16-bit scale.
bool ReadTake(const char* path, std::vector<float>& pcm) {
    std::vector<float> mono;
    int rate = 0;
    if (!example_take::ReadFirstChannel(path, mono, rate)) return false;
    const int frames = static_cast<int>(mono.size());
    if (rate == kRate) {
        pcm.swap(mono);
        return true;
    }
    ISampleRateConverter* conv = nullptr;
    if (SvCreateSampleRateConverter(&conv, 1, rate, kRate, false) != 0) {
        if (conv) conv->Release();
        fprintf(stderr, "cannot convert %d Hz to %d Hz\n", rate, kRate);
        return false;
    }
    const int step = 1024;
    std::vector<float> out(static_cast<size_t>(step) * kRate / (rate > 0 ? rate : 1) + 200 * (step / 128 + 1));
    for (int pos = 0; pos < frames; pos += step) {
        const int n = frames - pos < step ? frames - pos : step;
        int got = 0;
        conv->Process(&mono[pos], out.data(), n, &got);
        pcm.insert(pcm.end(), out.begin(), out.begin() + got);
    }
    conv->Release();
    return true;
}

int ScoreFiles(const char* wavPath, const char* scriptPath) {
    std::vector<ScriptNote> script;
    if (!ReadScript(scriptPath, script)) {
        fprintf(stderr, "no notes read from %s\n", scriptPath);
        return 1;
    }
    std::vector<float> pcm;
    if (!ReadTake(wavPath, pcm)) {
        fprintf(stderr, "cannot read %s\n", wavPath);
        return 1;
    }
    std::vector<NoteInfo> notes = BuildNotes(script);
    printf("%s: %.2f s against %zu notes of %s\nlive display pitch (eighth tones, 0 = C4):\n", wavPath,
           pcm.size() / static_cast<double>(kRate), script.size(), scriptPath);
    Result r;
    if (!ScoreTake(notes, pcm, r)) return 1;
    PrintLive(r.live, 0, static_cast<int>(r.live.size()));
    printf("\n note  start_ms  ref  score\n");
    int k = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (NoteIsRest(notes[i])) continue;
        printf(" %4d %9u %4d %6.1f\n", k++, NoteStart(notes[i]), NotePitch(notes[i]), r.noteScores[i]);
    }
    printf("\npitch score %.1f, measured delay %d ms, key offset %d semitones\n", r.pitchScore, r.delayMs,
           r.pitchOffset);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) return Demo();
    if (argc == 3) return ScoreFiles(argv[1], argv[2]);
    fprintf(stderr, "usage: %s [take.wav notes.txt]\n", argv[0]);
    return 2;
}
