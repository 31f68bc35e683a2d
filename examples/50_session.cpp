// Scores a take through the engine's session entry points, as the SDK drives them: SvStart on a
// note list, SvGetScore on 1024-byte blocks of 16-bit mono PCM at the take's own rate, and the
// text and JSON forms of SvStop with their reports.
//
//   example_50_session                     a 44.1 kHz phrase generated here, sung in tune and
//                                          with one note a major third sharp
//   example_50_session take.wav notes.txt  a WAV recording (left channel, 8 to 48 kHz) against
//                                          a note script (see example_20_score)
//
// Output: every half second of input the live pitch (eighth tones, 0 = C4; "." silent) and the
// running scores of the live record, then the final records, the measured delay and the report
// files written into the working directory.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "ExampleTake.h"
#include "SvSession.h"

namespace {

using example_take::BuildNotes;
using example_take::ScriptNote;

const int kBlockFrames = 512;  // 1024 bytes of 16-bit mono, the SDK's block

struct Take {
    ScoreDetail detail{};
    SkillDetail skill{};
    TempoDetail tempo{};
    int delay = 0;
    int code = 0;
};

void PrintRecords(const Take& t) {
    const ScoreDetail& d = t.detail;
    printf("  pitch %.1f  tempo %.1f  long notes %.1f  vibrato %.1f  portamento %.1f  volume %.1f\n", d.fPitch,
           d.fTempo, d.fLongNotes, d.fVibrato, d.fPortamento, d.fVolume);
    printf("  total %.1f  remapped %.1f  on-beat %.1f %%  key offset %d  skills: %d up, %d down, %d runs, %d vibratos\n",
           d.fTotal, d.fRemappedTotal, d.fVocalPercent, d.nPitchOffset, d.nPortamentoUp, d.nPortamentoDown,
           d.nRiffsAndRuns, d.nVibrato);
    printf("  measured delay %d ms (stop code %d)\n", t.delay, t.code);
}

// Feeds the take; prints the live values every half second when `verbose`.
bool Feed(std::vector<short>& pcm, int rate, const InProgScoreDetail& live, bool verbose) {
    int pitch = -128, level = 0, nextPrint = rate / 2;
    for (size_t pos = 0; pos < pcm.size(); pos += kBlockFrames) {
        const int n = static_cast<int>(pcm.size() - pos < static_cast<size_t>(kBlockFrames) ? pcm.size() - pos
                                                                                            : kBlockFrames);
        int event = 0, value = 0;
        if (SvGetScore(pcm.data() + pos, n, &pitch, &event, &level, &value, nullptr, nullptr, 0) < 0) {
            fprintf(stderr, "the session refused a block\n");
            return false;
        }
        if (verbose && event != 0) printf("  %6.2f s: skill event %d at %d ms\n", pos / double(rate), event, value);
        if (verbose && static_cast<int>(pos) + n >= nextPrint) {
            char p[8];
            if (pitch == -128) snprintf(p, sizeof p, "    .");
            else snprintf(p, sizeof p, "%5d", pitch);
            printf("  %6.2f s: pitch %s  level %3d  pitch so far %5.1f  total so far %5.1f\n",
                   (pos + n) / double(rate), p, level, live.fPitchScore, live.fTotalScore);
            nextPrint += rate / 2;
        }
    }
    return true;
}

// Scores the take twice: once stopped with the text reports, once with the JSON file.
bool ScoreTake(const std::vector<NoteInfo>& notes, const std::vector<short>& take, int rate, const char* name,
               Take& result) {
    const std::string t1 = std::string(name) + "_frames.txt", t2 = std::string(name) + "_blocks.txt",
                      t3 = std::string(name) + "_skills.txt", json = std::string(name) + ".json";
    InProgScoreDetail live{};
    for (int form = 0; form < 2; ++form) {
        const int rc = SvStart(notes.data(), static_cast<int>(notes.size()), rate, 1, nullptr, 0, 0, &live, nullptr);
        if (rc != 0) {
            fprintf(stderr, "SvStart refused the take: %d\n", rc);
            return false;
        }
        std::vector<short> pcm = take;  // the session filters the blocks in place
        if (!Feed(pcm, rate, live, form == 0)) {
            SvStop(nullptr, nullptr, nullptr, nullptr);
            return false;
        }
        if (form == 0) {
            result.code = SvStop(const_cast<char*>(t1.c_str()), const_cast<char*>(t2.c_str()),
                                 const_cast<char*>(t3.c_str()), &result.detail, &result.delay, &result.skill,
                                 &result.tempo);
        } else {
            Take again;
            SvStop(const_cast<char*>(json.c_str()), &again.detail, &again.delay, &again.skill, &again.tempo);
        }
    }
    printf("  reports: %s, %s, %s, %s\n", t1.c_str(), t2.c_str(), t3.c_str(), json.c_str());
    return true;
}

std::vector<short> ToShort(const std::vector<float>& x) {
    std::vector<short> s(x.size());
    for (size_t i = 0; i < x.size(); ++i) s[i] = static_cast<short>(x[i] > 32767.0f ? 32767.0f : x[i] < -32768.0f ? -32768.0f : x[i]);
    return s;
}

int Demo() {
    const int rate = 44100;
    const int melody[7] = {0, 8, 16, 20, 16, 8, 0};  // C D E F E D C
    std::vector<ScriptNote> script;
    for (int k = 0; k < 7; ++k) script.push_back({600 + 400 * k, 400, melody[k]});
    const int totalMs = 600 + 7 * 400 + 600;
    const std::vector<NoteInfo> notes = BuildNotes(script);
    printf("Session demo: %zu notes at %d Hz, fed in %d-frame blocks.\n", script.size(), rate, kBlockFrames);

    Take inTune, offKey;
    printf("\nIn tune:\n");
    if (!ScoreTake(notes, ToShort(example_take::SingScript(script, rate, 0, totalMs)), rate, "in_tune", inTune))
        return 1;
    PrintRecords(inTune);

    std::vector<ScriptNote> sour = script;
    sour[2].pitch += 16;  // the third note a major third sharp
    printf("\nThe third note a major third sharp:\n");
    if (!ScoreTake(notes, ToShort(example_take::SingScript(sour, rate, 0, totalMs)), rate, "off_key", offKey))
        return 1;
    PrintRecords(offKey);
    printf("\npitch score: in tune %.1f, one note sharp %.1f (drop %.1f)\n", inTune.detail.fPitch,
           offKey.detail.fPitch, inTune.detail.fPitch - offKey.detail.fPitch);
    return 0;
}

int ScoreFiles(const char* wavPath, const char* scriptPath) {
    std::vector<ScriptNote> script;
    if (!example_take::ReadScript(scriptPath, script)) {
        fprintf(stderr, "no notes read from %s\n", scriptPath);
        return 1;
    }
    std::vector<float> left;
    int rate = 0;
    if (!example_take::ReadFirstChannel(wavPath, left, rate)) {
        fprintf(stderr, "cannot read %s\n", wavPath);
        return 1;
    }
    const int frames = static_cast<int>(left.size());
    const std::vector<NoteInfo> notes = BuildNotes(script);
    printf("%s: %.2f s at %d Hz against %zu notes of %s\n", wavPath, frames / double(rate), rate, script.size(),
           scriptPath);
    Take take;
    if (!ScoreTake(notes, ToShort(left), rate, "take", take)) return 1;
    PrintRecords(take);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) return Demo();
    if (argc == 3) return ScoreFiles(argv[1], argv[2]);
    fprintf(stderr, "usage: %s [take.wav notes.txt]\n", argv[0]);
    return 2;
}
