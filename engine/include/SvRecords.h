// Plain records shared by the scorers, the scoring session, the SDK and the Java binding.
// Every record here crosses a library border by pointer, so its byte layout is fixed:
// little-endian 32-bit words, no padding beyond what the field list implies.
#pragma once

#include <stdint.h>

#include "SvExport.h"

// ---------------------------------------------------------------------------------------------
// Pitch scale: eighth tones (48 per octave), 0 at MIDI note g_nPitchBase under tuning g_fA4.
// ---------------------------------------------------------------------------------------------
enum : int {
    kPitchRest = -128,        // NoteInfo pitch byte 0x80: a rest, or the list's end entry
    kPitchNoReference = -128, // PitchData::nStdPitch: no reference note at this frame
    kPitchUnvoiced = -128,    // live pitch output: silent or unreliable frame
    kPitchNotAnalysed = -512, // PitchData::nRealPitch / nSteadyPitch before analysis
    kPitchLowest = -127,      // sung pitches are clamped here
};

// One reference note, two little-endian 32-bit words.
//  word 0: bits 0-23 start in ms (unsigned), bits 24-31 pitch in eighth tones (signed byte;
//          0x80 = rest or end marker)
//  word 1: bit 0 not pitch-scored, bit 1 'H'/'f' flag, bits 2-3 part (1 M, 2 W, 3 C),
//          bits 4-5 signed two-bit type, bit 6 sentence end, bits 7-31 duration in ms
// A note lasts from its own start to the start of the next entry; a list of count entries
// holds count - 1 notes or rests and ends with an entry whose pitch byte is 0x80.
struct NoteInfo {
    uint32_t dwStartPitch;
    uint32_t dwFlags;
};
static_assert(sizeof(NoteInfo) == 8, "NoteInfo is two 32-bit words");

enum : uint32_t {
    kNoteStartMask = 0x00FFFFFFu,
    kNotePitchShift = 24,
    kNoteRestByte = 0x80u,
    kNoteNotScored = 1u << 0,
    kNoteFlagH = 1u << 1,
    kNotePartShift = 2,
    kNotePartMask = 3u << 2,
    kNoteTypeShift = 4,
    kNoteTypeMask = 3u << 4,
    kNoteSentenceEnd = 1u << 6,
    kNoteDurationShift = 7,
};

inline uint32_t NoteStart(const NoteInfo& n) { return n.dwStartPitch & kNoteStartMask; }
inline int NotePitch(const NoteInfo& n) { return static_cast<int8_t>(n.dwStartPitch >> kNotePitchShift); }
inline bool NoteIsRest(const NoteInfo& n) { return (n.dwStartPitch >> kNotePitchShift) == kNoteRestByte; }
inline bool NoteIsScored(const NoteInfo& n) { return (n.dwFlags & kNoteNotScored) == 0; }
inline int NotePart(const NoteInfo& n) { return static_cast<int>((n.dwFlags & kNotePartMask) >> kNotePartShift); }
// The two-bit type is signed: 2 and 3 read as -2 and -1.
inline int NoteType(const NoteInfo& n) {
    int v = static_cast<int>((n.dwFlags & kNoteTypeMask) >> kNoteTypeShift);
    return v >= 2 ? v - 4 : v;
}
inline bool NoteIsSentenceEnd(const NoteInfo& n) { return (n.dwFlags & kNoteSentenceEnd) != 0; }
inline uint32_t NoteDuration(const NoteInfo& n) { return n.dwFlags >> kNoteDurationShift; }
inline void NoteSetStart(NoteInfo& n, uint32_t ms) {
    n.dwStartPitch = (n.dwStartPitch & ~kNoteStartMask) | (ms & kNoteStartMask);
}
inline void NoteSetPitch(NoteInfo& n, int pitch) {
    n.dwStartPitch = (n.dwStartPitch & kNoteStartMask) | (static_cast<uint32_t>(static_cast<uint8_t>(pitch)) << kNotePitchShift);
}
inline NoteInfo MakeNote(uint32_t startMs, int pitch, uint32_t flags = 0) {
    NoteInfo n{0, flags};
    NoteSetStart(n, startMs);
    NoteSetPitch(n, pitch);
    return n;
}

// One 16-ms analysis frame of the singer; frame i starts at 16 * i ms.
struct PitchData {
    int16_t nStdPitch;     // reference pitch at this frame after the block's delay; -128 none
    int16_t nRealPitch;    // sung pitch after the tracker's five-frame correction; -512 not analysed
    int16_t nSteadyPitch;  // steady sung pitch of the note; -128/-512 where not evaluated
    uint8_t nsNoteState;   // bit 0 note start, bit 1 note end, bit 2 sustain start, bit 3 sustain end
    uint8_t nLevel;        // peak level 0..100 % of full scale (note takes only)
    float fReliability;    // 0..1 after the five-frame correction; -2 not analysed
    float fNoteScore;      // 0..100 score of the note starting at this frame
};
static_assert(sizeof(PitchData) == 16, "PitchData layout");

enum : uint8_t {
    kNoteStateNoteStart = 1u << 0,
    kNoteStateNoteEnd = 1u << 1,
    kNoteStateSustainStart = 1u << 2,
    kNoteStateSustainEnd = 1u << 3,
};

// Initial value of every PitchData entry (and of frames a take never reaches).
inline PitchData MakeInitialPitchData() { return PitchData{-128, -512, -512, 0, 0, -2.0f, 0.0f}; }

// One block of notes as the note scorer groups them.
struct SentenceData {
    int32_t iStartTime;   // ms, start of the block's first note
    int32_t iEndTime;     // ms, start of the next block (or of the rest just before it)
    int32_t iStartIndex;  // index of the first note
    int32_t iEndIndex;    // index of the last note
    float fPitchScore;    // weighted mean note score; 0 when the weight sum is 0
    float fTempoScore;    // no writer; stays 0
    int32_t nSysDelay;    // measured delay of the singing against the block, ms
};
static_assert(sizeof(SentenceData) == 28, "SentenceData layout");

// One analysed frame as the frame scorer hands it to the note scorer.
struct VocalFeature {
    float fPitch;         // Hz, the tracker's revised pitch
    float fReliability;   // 0..1
    float fLevel;         // envelope peak on the 16-bit scale (compared with g_fRmsThrd)
    uint8_t nUnused;      // nothing reads it
    uint8_t nPeakLevel;   // 0..100 % of full scale; 0 in a lyric take
};

// The caller's live results of one singer, updated in place during a take.
struct InProgScoreDetail {
    float fPitchScore;          // weighted mean of the finished blocks' scores
    int32_t nPortamentoUp;
    int32_t nPortamentoDown;
    int32_t nRiffsAndRuns;
    int32_t nVibrato;
    float fAccumPitch;
    float fAccumFeature;
    float fTempoScore;
    float fLongNotesScore;      // equals fPitchScore while no long note was scored
    float fTotalScore;
    float fRemappedTotalScore;
};
static_assert(sizeof(InProgScoreDetail) == 44, "InProgScoreDetail is eleven 32-bit fields");

// The final result of one singer's take.
struct ScoreDetail {
    float fPitch;
    float fPortamento;
    float fVibrato;
    float fTempo;
    float fVolume;
    float fTotal;
    float fRemappedTotal;   // the only field libzqktvsdk reads (byte 24)
    float fAccumPitch;
    float fAccumFeature;
    float fVocalPercent;
    int32_t nPortamentoUp;
    int32_t nPortamentoDown;
    int32_t nRiffsAndRuns;
    int32_t nVibrato;
    float fLongNotes;
    int32_t nPitchOffset;   // semitones, whole octaves included
};
static_assert(sizeof(ScoreDetail) == 64, "ScoreDetail is 64 bytes");

// Packed lyric stream produced by the song-text loader: unaligned records, each a 32-bit
// little-endian header (bits 0-23 time in ms, bits 24-31 payload length N) followed by N
// payload bytes. Records with N >= 8 hold N / 4 32-bit characters ending in 0.
typedef uint8_t LyricInfo;

// One reference lyric entry: bits 0-23 time in ms, bits 24-31 kind.
typedef uint32_t RefLyricInfo;
enum : uint32_t {
    kLyricKindWord = 0x01u,
    kLyricKindPause = 0xFFu,
    kLyricKindSeparator = 0xFEu,
};
inline uint32_t LyricTime(RefLyricInfo e) { return e & 0x00FFFFFFu; }
inline uint32_t LyricKind(RefLyricInfo e) { return e >> 24; }

// One lyric sentence: entries first .. first + count - 1; the entry after it is its separator.
struct SentenceInfo {
    int16_t nFirstEntry;
    int16_t nEntryCount;
    float fTempoScore;   // written by the tempo scorer; 0 until then
};
static_assert(sizeof(SentenceInfo) == 8, "SentenceInfo layout");
