// Offline scoring of a recorded WAV file: the file is run through an ordinary one-singer
// session in blocks of 256 frames as if it were sung live, stopped with the four text reports,
// and its main results are left in the engine's score globals. With pitch auto-detection a
// first pass finds the octave the singer sang in and the notes are moved before the second.
//
// Runs on the caller's thread through the Sv entry points, so it takes part in their protocol;
// it refuses while a live take is started. The offline state is process-wide and not locked:
// one offline call at a time.
#include "OfflineScoring.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CWavFileOp.h"
#include "SessionGlobals.h"
#include "SvParams.h"
#include "SvPitchShift.h"
#include "SvScoreOutput.h"
#include "SvSession.h"
#include "SvWavFile.h"

SkillDetail g_skillDetail = {};
int g_iVibratoCount = 0;
int g_iPortamentoCount = 0;

namespace {

const int kBlockFrames = 256;

// What an offline call holds from its start to its end: the file, one score per note, and
// the result holder with the pass's final record.
struct OfflineState {
    std::string wavPath;
    std::vector<float> noteScores;
    ScoreDetail detail;
    ScoreOutput holder;
};

std::unique_ptr<OfflineState> g_offline;

// The semitones that bring a found offset to whole octaves, halves away from zero.
int WholeOctaves(int semitones) {
    return semitones < 0 ? (semitones - 6) / 12 * 12 : (semitones + 6) / 12 * 12;
}

// Only 16-bit PCM of one or two channels with matching frames is read as such.
bool IsScorable(const WAV_HEADER& h) {
    return h.formatTag == 1 && h.bitsPerSample == 16 && (h.channels == 1 || h.channels == 2) &&
           h.blockAlign == 2 * h.channels;
}

void PublishResults(const ScoreDetail& d, const SkillDetail& skill) {
    g_fPitchScore = d.fPitch;
    g_fPortamentoScore = d.fPortamento;
    g_fVibratoScore = d.fVibrato;
    g_fLongNotesScore = d.fLongNotes;
    g_fOnBeatRate = d.fTempo;
    g_fLdnVar = d.fVolume;
    g_iVibratoCount = skill.TotalVibCount;
    g_iPortamentoCount = skill.TotalPortCount;
}

}  // namespace

void ReleaseOfflineState() { g_offline.reset(); }

int ProcessData(NoteInfo* notes, int count, char* report1, char* report2, char* report3, char* report4,
                int* pitchOffset) {
    if (!g_offline) return -1;
    CWavFileOp wav(&g_offline->wavPath[0], "rb");
    WAV_HEADER header{};
    if (wav.Status() != 0 || wav.ReadHeader(&header) != 0 || !IsScorable(header)) return -1;
    const int channels = header.channels;
    const int align = header.blockAlign;
    std::vector<short> buffer(static_cast<size_t>(kBlockFrames) * channels);

    // The notes already carry the system delay, so the session must not skip it again.
    const int savedOffset = g_nSysDelayOffset;
    g_nSysDelayOffset = 0;
    InProgScoreDetail live;
    float* scores = g_offline->noteScores.empty() ? nullptr : g_offline->noteScores.data();
    // A refused start leaves the block calls at -1 and the stop with nothing to score.
    SvStart(notes, count, static_cast<int>(header.sampleRate), channels, scores, 0, 0, &live, nullptr);
    for (;;) {
        const int bytes = wav.ReadSample(buffer.data(), kBlockFrames * align);
        if (bytes < align) break;
        int pitch = 0, event = 0, level = 0;
        SvGetScore(buffer.data(), bytes / align, &pitch, &event, &level, nullptr, nullptr, nullptr, 0);
    }
    int delay = 0;
    TempoDetail tempo;
    Stop_Offline(report1, report2, report3, report4, &g_offline->detail, &delay, &g_skillDetail, &tempo);
    g_nSysDelayOffset = savedOffset;

    PublishResults(g_offline->detail, g_skillDetail);
    if (pitchOffset) *pitchOffset = g_offline->detail.nPitchOffset;
    return 0;
}

int SvGetPitchAndFeature(NoteInfo* notes, int count, char* wavPath, char* report1, char* report2, char* report3,
                         char* report4, unsigned char* /*unused*/) {
    // Scoring the file now would feed it into the running take and stop it.
    if (g_bStarted == 1) return 1;
    const bool editNotes = notes && count >= 1;
    if (editNotes) {
        ValidateNoteInfo(notes, count);
        if (g_nSysDelayOffset != 0) {
            for (int i = 0; i < count; ++i) {
                const int64_t start = static_cast<int64_t>(NoteStart(notes[i])) + g_nSysDelayOffset;
                // A negative offset stops at the take's start instead of wrapping round 24 bits.
                NoteSetStart(notes[i], static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(start, 0), kNoteStartMask)));
            }
        }
    }

    ReleaseOfflineState();
    g_offline.reset(new OfflineState());
    g_offline->noteScores.assign(static_cast<size_t>(std::max(count, 0)), 0.0f);
    if (wavPath) g_offline->wavPath = wavPath;
    g_offline->detail = ScoreDetail{};
    g_offline->holder = ScoreOutput{};
    g_offline->holder.pScoreDetail = &g_offline->detail;

    const int savedKey = g_nKey;
    g_nKey = 0;  // the file is scored without the live key shift
    if (g_bPitchAutoDetection == 1) {
        g_bPitchSpecified = 0;
        int found = 0;
        ProcessData(notes, count, report1, report2, report3, report4, &found);
        const int octaves = WholeOctaves(found);
        if (g_bPitchDetPerSent == 1) {
            // The second pass finds the key of each sentence itself.
            if (editNotes) ShiftNoteInfo(notes, count, octaves);
        } else {
            if (editNotes) ShiftNoteInfo(notes, count, found - octaves);
            g_bPitchSpecified = 1;
        }
    } else {
        if (editNotes) ShiftNoteInfo(notes, count, savedKey);
        g_bPitchSpecified = 1;
    }
    int offset = 0;
    ProcessData(notes, count, report1, report2, report3, report4, &offset);
    g_nKey = savedKey;
    ReleaseOfflineState();
    return 0;
}

NoteInfo* ShiftNoteInfo(NoteInfo* notes, int count, int semitones) {
    if (!notes) return nullptr;
    for (int i = 0; i < count; ++i) {
        if (NoteIsRest(notes[i])) continue;
        const int64_t pitch = static_cast<int64_t>(NotePitch(notes[i])) + 4 * static_cast<int64_t>(semitones);
        NoteSetPitch(notes[i], static_cast<int>(std::min<int64_t>(124, std::max<int64_t>(-124, pitch))));
    }
    return notes + std::max(count, 0);
}

float SvGetVibRemappedScore() { return g_skillDetail.TotalScore; }
