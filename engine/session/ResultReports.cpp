#include "ResultReports.h"

#include "ReportInput.h"
#include "SvParams.h"

using namespace report_input;

namespace {

constexpr int kFrameMs = 16;       // one pitch-track frame
constexpr int kLoudnessMs = 512;   // one loudness stretch

FILE* OpenReport(const char* path) { return path ? fopen(path, "w") : nullptr; }

// Measured delay (ms) of block b; a take without blocks counts as undelayed.
int32_t BlockDelay(const ScoreOutput& o, int32_t b) {
    return b >= 0 && b < SentenceCount(o) ? o.pSentenceData[b].nSysDelay : 0;
}

// Report 1: one line per frame, with "(" and the note's score at a note start and ")" at a
// note end. The note of a start frame is found by walking the note list with the delay of the
// block being sung, so that late singing still lines up with its note.
void WriteFrameTrack(const ScoreOutput& o, FILE* f) {
    fprintf(f, "Engine version: %s\n", g_Version);
    const int32_t frames = FrameCount(o);
    const int32_t notes = NoteCount(o);
    const int32_t blocks = SentenceCount(o);
    int32_t n = 0;  // note of the next note start
    int32_t b = 0;  // block being sung
    for (int32_t i = 0; i < frames; ++i) {
        const PitchData& fr = o.pPitchData[i];
        const int ms = kFrameMs * i;
        if (fr.nSteadyPitch == kPitchNotAnalysed) {
            fprintf(f, "%7d\t%7d\t%7d\t      \t%5.2f", ms, fr.nStdPitch, fr.nRealPitch,
                    static_cast<double>(fr.fReliability));
        } else {
            fprintf(f, "%7d\t%7d\t%7d\t%7d\t%5.2f", ms, fr.nStdPitch, fr.nRealPitch, fr.nSteadyPitch,
                    static_cast<double>(fr.fReliability));
        }
        if (fr.nsNoteState == kNoteStateNoteEnd) {
            fputs("\t)", f);
        } else if (fr.nsNoteState == kNoteStateNoteStart) {
            if (i > 0) {
                // Unsigned on purpose: a start moved before 0 by a negative delay never
                // counts as earlier than the frame.
                const uint32_t frameStart = static_cast<uint32_t>(ms - kFrameMs);
                while (n < notes - 1 &&
                       NoteStart(o.pNoteInfo[n]) + static_cast<uint32_t>(BlockDelay(o, b)) < frameStart)
                    ++n;
            }
            const int mark = static_cast<int8_t>(MarkAt(o, n));
            if (mark > 0)
                fprintf(f, "\t(\t%5.1f\t%d", static_cast<double>(fr.fNoteScore), mark);
            else
                fprintf(f, "\t(\t%5.1f", static_cast<double>(fr.fNoteScore));
            if (b < blocks - 1 && n >= o.pSentenceData[b].iEndIndex) ++b;
            ++n;
        }
        fputc('\n', f);
    }
}

// Report 2: the pitch score, then one line per block.
void WriteBlockScores(const ScoreOutput& o, FILE* f) {
    fprintf(f, "Engine version: %s\n", g_Version);
    fprintf(f, "%.2f\n", static_cast<double>(DetailOf(o).fPitch));
    const int32_t blocks = SentenceCount(o);
    for (int32_t i = 0; i < blocks; ++i) {
        const SentenceData& s = o.pSentenceData[i];
        fprintf(f, "%8d\t%8d\t%.2f\t%4d\t%4d\t%4d\n", s.iStartTime, s.iEndTime,
                static_cast<double>(s.fPitchScore), s.nSysDelay, s.iStartIndex, s.iEndIndex);
    }
}

// Semitones to whole octaves, halves rounded away from zero (6 gives 1, -6 gives -1).
int OctaveOffset(int32_t semitones) {
    const int64_t p = semitones;
    return static_cast<int>(p < 0 ? (p - 6) / 12 : (p + 6) / 12);
}

// Report 3: skill counts and lines, the loudness chart and the radar chart of the scores.
void WriteSkills(ScoreOutput& o, FILE* f) {
    const ScoreDetail& d = DetailOf(o);
    fprintf(f, "Engine version: %s\n", g_Version);
    fputs("LoudnessVar\tVibrato\tUp Portamento\tDown Portamento\tRiffs and Runs\n", f);
    fprintf(f, "[%g]\t\t[%d]\t[%d]\t\t[%d]\t\t[%d]\n", static_cast<double>(d.fVolume), o.nVibratoCount,
            o.nUpPortamentoCount, o.nDownPortamentoCount, o.nRiffnRunsCount);
    fputs("//Time (ms) \tV=Vibrato , P=Portamento\n", f);
    OutputSkillResults(&o, f);

    fputs("\n\n\nLoudness Chart\n", f);
    const int32_t stretches = LoudnessCount(o);
    for (int32_t i = 0; i < stretches; ++i)
        fprintf(f, "<%d>\t\t%g\n", kLoudnessMs * (i + 1), static_cast<double>(o.pLoudness[i]));

    fputs("\n\n\nRadar Chart\n", f);
    fprintf(f, "Pitch    \t%g\n", static_cast<double>(d.fPitch));
    fprintf(f, "Vibrato  \t%g\n", static_cast<double>(d.fVibrato));
    fprintf(f, "Portamento\t%g\n", static_cast<double>(d.fPortamento));
    fprintf(f, "Performance\t%g\n", static_cast<double>(d.fTempo));
    fprintf(f, "Stability\t%g\n", static_cast<double>(d.fVolume));
    fprintf(f, "LongNotes\t%g\n", static_cast<double>(d.fLongNotes));
    fprintf(f, "Total Score\t%g\n", static_cast<double>(d.fTotal));
    fprintf(f, "Octave Offset\t%d\n", OctaveOffset(d.nPitchOffset));
    if (g_iScoringMethod == 1) {
        fprintf(f, "Accumulative Pitch Score\t%g\n", static_cast<double>(d.fAccumPitch));
        fprintf(f, "Accumulative Feature Score\t%g\n", static_cast<double>(d.fAccumFeature));
    }
}

// Report 4: the level of every frame.
void WriteLevelTrack(const ScoreOutput& o, FILE* f) {
    fprintf(f, "Engine version: %s\n", g_Version);
    const int32_t frames = FrameCount(o);
    for (int32_t i = 0; i < frames; ++i)
        fprintf(f, "<%d>\t%10.6f\n", kFrameMs * i, static_cast<double>(o.pPitchData[i].nLevel));
}

// Old-form line ending: the event's value when it carries one (NaN counts as one).
void WriteValuePart(const SkillData& s, FILE* f) {
    if (s.value != 0.0f)
        fprintf(f, "\t\t%g\n", static_cast<double>(s.value));
    else
        fputc('\n', f);
}

}  // namespace

int OutputSkillResults(ScoreOutput* output, FILE* file) {
    if (!output || !file) return 0;
    const ScoreOutput& o = *output;
    const int32_t count = SkillCount(o);
    if (g_bNewSkillEngine && g_bNewOutputFormat) {
        // Spans from start to end; only counted vibratos and counted portamentos are listed.
        for (int32_t i = 0; i < count; ++i) {
            const SkillData& s = o.pSkillList[i];
            switch (s.type) {
            case kSkillVibrato:
                fprintf(file, "<%d>\t\t<%d>\t\t(V|", s.start, s.end);
                fputs(s.isGood ? "G|" : "P|", file);
                fputs(s.isLong ? "F)\n" : "S)\n", file);
                break;
            case kSkillDownPort: fprintf(file, "<%d>\t\t<%d>\t\t(DP)\n", s.start, s.end); break;
            case kSkillUpPort: fprintf(file, "<%d>\t\t<%d>\t\t(UP)\n", s.start, s.end); break;
            default: break;
            }
        }
        return 0;
    }
    // One line per event at its mid time, the not-counted ones marked with an X.
    for (int32_t i = 0; i < count; ++i) {
        const SkillData& s = o.pSkillList[i];
        const int t = static_cast<int>((static_cast<int64_t>(s.start) + s.end) / 2);
        const char* label = nullptr;
        switch (s.type) {
        case kSkillUpPort: label = "(UP)"; break;
        case kSkillUpPortNotCounted: label = "(UPX)"; break;
        case kSkillDownPort: label = "(DP)"; break;
        case kSkillDownPortNotCounted: label = "(DPX)"; break;
        case kSkillRiffRun: label = "(RR)"; break;
        case kSkillRiffRunNotCounted: label = "(RRX)"; break;
        case kSkillVibrato: fprintf(file, "<%d>\t\t(V)\n", t); break;
        case kSkillVibratoNotGood: fprintf(file, "<%d>\t\t(VX)\n", t); break;
        default: break;
        }
        if (label) {
            fprintf(file, "<%d>\t\t%s", t, label);
            WriteValuePart(s, file);
        }
    }
    return 0;
}

int OutputScoreResults(ScoreOutput* output, const char* path1, const char* path2, const char* path3,
                       const char* path4) {
    if (!output) return 0;
    SvGetAllParams(&output->params);
    FILE* files[4] = {OpenReport(path1), OpenReport(path2), OpenReport(path3), OpenReport(path4)};
    if (files[0]) WriteFrameTrack(*output, files[0]);
    if (files[1]) WriteBlockScores(*output, files[1]);
    if (files[2]) WriteSkills(*output, files[2]);
    if (files[3]) WriteLevelTrack(*output, files[3]);
    for (FILE* f : files)
        if (f) fclose(f);
    return 0;
}
