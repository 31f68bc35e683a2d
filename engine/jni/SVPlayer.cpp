// The facade's song data: loading song files and note rows, and the song queries.
#include "SVPlayer.h"

#include <android/log.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "SvEffects.h"
#include "SvSentence.h"
#include "SvSession.h"

// Has external linkage, unlike the helpers below, and stays null until it is assigned.
SVPlayer* Player = nullptr;

namespace {

const char kTag[] = "SVPlayer";

// The last listed record of a song, and a record directly before a line end, last this long.
constexpr int32_t kTailMs = 300;

// Lyric records follow one another at any byte position, so the word may be unaligned and is
// copied out in the machine's byte order.
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A time moved by an offset, kept inside the 24-bit time field (a negative offset never wraps
// an early time round to the end of the field).
uint32_t ShiftedMs(int64_t ms, int offset) {
    // The sum is made in 64 bits, so a large offset cannot overflow before the clamp. With an
    // offset of -500, a time of 2000 becomes 1500 and a time of 200 becomes 0.
    return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(ms + offset, 0), kNoteStartMask));
}

}  // namespace

// Describes five band-pass bands, numbered 0 to 4, before setting their gains, because the gain
// call refers to a band by its number.
SVPlayer::SVPlayer() {
    EQConfig bands[5];
    const int32_t freqs[5] = {100, 300, 600, 2000, 4000};
    for (int b = 0; b < 5; ++b) bands[b] = EQConfig{b, kEQTypeBandPass, freqs[b], 1.0f};
    SvConfigureEQ(5, bands);
    for (int b = 0; b < 5; ++b) SvSetEQBandGain(b, 0.0f);
}

SVPlayer::~SVPlayer() {
    if (m_bScoring || m_bEffects) {
        // The engine would go on writing into this object's note scores and live results.
        BeginStop();
        StopDiscarding();
    }
    // Has to follow the stop above, since this gives up the note and score arrays that a running
    // take uses.
    for (Singer& s : m_singer) FreeSongData(s);
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "Engine version:%s\n", SvGetEngineVersion());
}

// ---- song data ------------------------------------------------------------------------------

template <typename T>
void SVPlayer::Drop(T*& array, std::vector<T*>& retired) {
    if (!array) return;
    {
        // The flag test and the push share one lock, so code that changes the flag under the same
        // lock sees either no entry or a complete one.
        std::lock_guard<std::mutex> lock(m_retiredLock);
        if (m_bTakeHoldsSongData) {
            // A take may still use this array, so it is parked and not deleted. The singer lets go
            // of it either way and can receive a new one at once.
            retired.push_back(array);
            array = nullptr;
            return;
        }
    }
    delete[] array;
    array = nullptr;
}

// Leaves the singer empty, ready for a new load. Notes, scores and sentences go through Drop
// because a take may hold them; the other arrays are deleted at once.
void SVPlayer::FreeSongData(Singer& s) {
    Drop(s.pNotes, m_retiredNotes);
    Drop(s.pNoteScores, m_retiredScores);
    Drop(s.pSentences, m_retiredSentences);
    delete[] s.pLyrics;
    delete[] s.pGames;
    delete[] s.pRef;  // a lyric take works on its own copy
    s.pLyrics = nullptr;
    s.pGames = nullptr;
    s.pRef = nullptr;
    s.nRefCount = s.nSentenceCount = s.nGameCount = s.nLyricCount = s.nLyricBytes = s.nNoteCount = 0;
    // The entries point into pLyrics, which is already deleted, so the list must not outlive it.
    s.lyricList.clear();
    s.noteList.clear();
}

int SVPlayer::SetLRC(char* path, bool isEncrypted, bool skipHeader) {
    return LoadSong(m_singer[0], m_nLrcOffset[0], path, isEncrypted, skipHeader);
}
int SVPlayer::SetLRC2(char* path, bool isEncrypted, bool skipHeader) {
    return LoadSong(m_singer[1], m_nLrcOffset[1], path, isEncrypted, skipHeader);
}
// Stored for the next SetLRC, which passes it to LoadSong; this call moves no song that is already
// loaded.
int SVPlayer::SetLRCOffset(int ms) { return m_nLrcOffset[0] = ms; }
int SVPlayer::SetLRC2Offset(int ms) { return m_nLrcOffset[1] = ms; }

// Parses a file, takes over the parser's arrays, then derives the reference entries, sentences,
// lyric list, scores and note list in that order. The old song is dropped before the parse, so a
// file that fails to load leaves the singer empty, while a null path returns earlier and keeps the
// old song.
int SVPlayer::LoadSong(Singer& s, int offset, char* path, bool isEncrypted, bool skipHeader) {
    if (!path) return kSVPlayerMissingArgument;
    FreeSongData(s);

    NoteInfo* notes = nullptr;
    LyricInfo* lyrics = nullptr;
    GameObjectInfo* games = nullptr;
    int noteCount = 0, lyricBytes = 0, gameCount = 0;
    char hint[] = "UTF8";
    if (SvParseLRC(path, &notes, &noteCount, &lyrics, &lyricBytes, &games, &gameCount, isEncrypted ? 1 : 0, hint) !=
        0) {
        // The parser may have allocated some arrays before it failed; delete[] does nothing for
        // those still null.
        delete[] notes;
        delete[] lyrics;
        delete[] games;
        return kSVPlayerNoSongData;
    }
    s.pNotes = notes;
    s.pLyrics = lyrics;
    s.pGames = games;
    // A count stands only together with its array: a null array or a negative count becomes 0, so
    // the loops and queries below can use it as a bound.
    s.nNoteCount = notes ? std::max(noteCount, 0) : 0;
    s.nLyricBytes = lyrics ? std::max(lyricBytes, 0) : 0;
    s.nGameCount = games ? std::max(gameCount, 0) : 0;

    // The reference entries come from the file's own times and move with the notes, so that
    // words and pauses keep their places relative to each other.
    SvGetRefLyricInfo(s.pNotes, s.nNoteCount, s.pLyrics, s.nLyricBytes, &s.pRef, &s.nRefCount);
    if (!s.pRef) s.nRefCount = 0;
    // Only the time field is replaced. The bits above it are kept, and the clamped time cannot
    // spill into them.
    for (int i = 0; i < s.nRefCount; ++i)
        s.pRef[i] = (s.pRef[i] & ~kNoteStartMask) | ShiftedMs(LyricTime(s.pRef[i]), offset);
    // Done after SvGetRefLyricInfo, which has to see the notes and the lyric bytes on the same
    // unshifted times.
    for (int i = 0; i < s.nNoteCount; ++i) NoteSetStart(s.pNotes[i], ShiftedMs(NoteStart(s.pNotes[i]), offset));
    // Works from the shifted entries, so the sentences share the time base of the shifted notes.
    if (s.pRef && s.nRefCount > 0) SvGetSentenceInfo(s.pRef, s.nRefCount, &s.pSentences, &s.nSentenceCount);
    if (!s.pSentences) s.nSentenceCount = 0;

    // The times in pLyrics are still unshifted, which is why the offset is passed along. The call
    // also rewrites the lyric text in place, so it must come after SvGetRefLyricInfo has read the
    // raw bytes.
    BuildLyricList(s, offset, skipHeader);

    // The empty parentheses set the scores to 0, whereas SetRows starts its scores at -1.
    if (s.nNoteCount > 0) s.pNoteScores = new float[s.nNoteCount]();
    if (m_bPitchShifterOn) {
        for (int i = 0; i < s.nNoteCount; ++i) {
            // A rest is marked by its pitch, and adding the key would turn it into an ordinary
            // note.
            if (NoteIsRest(s.pNotes[i])) continue;
            // One key step is 4 pitch units: with a key of 2, a pitch of 50 becomes 58, and 125
            // stops at 127.
            NoteSetPitch(s.pNotes[i], std::min(127, std::max(-127, NotePitch(s.pNotes[i]) + 4 * m_nKey)));
        }
    }
    // Comes last, so that the list and the pitch range hold the shifted times and the shifted
    // pitches.
    BuildNoteList(s);
    return kSVPlayerOk;
}

// Collects the raw records, gives them durations, keeps the ones to be listed, then works out
// pauses and finally shifts the times and packs the text. The shift has to wait, because a time of
// 0 marks a line end until then and a clamped time could also become 0.
void SVPlayer::BuildLyricList(Singer& s, int offset, bool skipHeader) {
    std::vector<LyricInfos> all;
    for (int pos = 0; pos + kLyricHeaderBytes <= s.nLyricBytes;) {
        const uint32_t header = Read32(s.pLyrics + pos);
        // The top 8 bits are the payload length and the low 24 the start: 0x08001388 is 8 bytes of
        // text at 5000 ms.
        const int32_t n = static_cast<int32_t>(header >> 24);
        // A payload that would run past the buffer ends the walk; the records before it are kept.
        if (pos + kLyricHeaderBytes + n > s.nLyricBytes) break;
        all.push_back(LyricInfos{static_cast<int32_t>(header & kNoteStartMask), 0, 0, n, 0,
                                 s.pLyrics + pos + kLyricHeaderBytes});
        pos += kLyricHeaderBytes + n;
    }
    // A record lasts up to the next one; a line end (time 0) is no time to last up to.
    for (size_t i = 0; i < all.size(); ++i) {
        const bool last = i + 1 == all.size();
        // Computed on the full set, before blanks are dropped, so a word followed by a pause lasts
        // up to the pause and not up to the next word.
        all[i].nDurationMs = last || all[i + 1].nStartMs == 0 ? kTailMs : all[i + 1].nStartMs - all[i].nStartMs;
    }

    std::vector<LyricInfos>& list = s.lyricList;
    // The eight skipped records are raw ones, line ends and blanks included. With fewer than eight
    // the loop does not run and the list stays empty.
    for (size_t i = skipHeader ? 8 : 0; i < all.size(); ++i) {
        const LyricInfos& r = all[i];
        if (r.nStartMs == 0) {
            // The mark goes to the last listed record, even if blanks came between; a line end
            // before the first listed record is ignored.
            if (!list.empty()) list.back().bLineEnd = 1;
            continue;
        }
        // The length is tested first, so a one-byte payload is not read past its end. An empty
        // payload does not count as blank and is listed.
        const bool blank = r.nBytes >= 1 && r.pText[0] == ' ' && (r.nBytes == 1 || r.pText[1] == 0);
        if (!blank) list.push_back(r);  // pauses and line fillers are not listed
    }
    s.nLyricCount = static_cast<int32_t>(list.size());

    for (size_t i = 0; i < list.size(); ++i) {
        LyricInfos& r = list[i];
        if (!r.bLineEnd) continue;
        // The silence between the end of this record and the next listed one: start 5000, duration
        // 300 and next start 7000 give 1700. A final record lasting 300 gets 600.
        r.nPauseMs = i + 1 == list.size() ? r.nDurationMs + kTailMs : list[i + 1].nStartMs - r.nStartMs - r.nDurationMs;
    }
    for (LyricInfos& r : list) {
        // By now durations and pauses are fixed, so a start clamped at 0 does not change them.
        r.nStartMs = static_cast<int32_t>(ShiftedMs(r.nStartMs, offset));
        // 32-bit characters become 16-bit ones, packed from the payload's start.
        if (r.nBytes < 4) continue;
        const int chars = std::max(r.nBytes / 4, 1);
        // Going upwards, the write at 2 * c never reaches a character not yet read at 4 * c.
        // Twelve bytes become three characters in the first six, while nBytes stays 12 for
        // LyricLength to divide.
        for (int c = 0; c < chars; ++c) {
            const uint16_t low = static_cast<uint16_t>(Read32(r.pText + 4 * c));
            memcpy(r.pText + 2 * c, &low, 2);
        }
    }
}

void SVPlayer::BuildNoteList(Singer& s) {
    std::vector<NoteInfos>& list = s.noteList;
    list.resize(static_cast<size_t>(s.nNoteCount));
    // Starting values for the maximum and minimum below; a song without notes keeps -128 and 128.
    s.nHighest = -128;
    s.nLowest = 128;
    for (int i = 0; i < s.nNoteCount; ++i) {
        const NoteInfo& n = s.pNotes[i];
        const int32_t start = static_cast<int32_t>(NoteStart(n));
        // The distance to the next note's start, which can differ from the note's own duration,
        // stored separately as the last member.
        const int32_t next = i + 1 < s.nNoteCount ? static_cast<int32_t>(NoteStart(s.pNotes[i + 1])) - start : kTailMs;
        list[i] = NoteInfos{start,
                            next,
                            NotePitch(n),
                            -1,
                            static_cast<int32_t>(n.dwFlags & 1u),
                            static_cast<int32_t>((n.dwFlags >> 1) & 1u),
                            NotePart(n),
                            static_cast<int32_t>(NoteDuration(n))};
        s.nHighest = std::max(s.nHighest, list[i].nPitch);
        // The marker value of a rest is no sung pitch and must not become the lowest one.
        if (list[i].nPitch != kPitchRest) s.nLowest = std::min(s.nLowest, list[i].nPitch);
    }
    // Each lyric record marks the first note starting with it.
    std::unordered_map<int32_t, size_t> firstAt;
    // Walked backwards, so that of several notes with the same start the earliest is the one left
    // in the map.
    for (size_t i = list.size(); i-- > 0;) firstAt[list[i].nStartMs] = i;
    for (size_t j = 0; j < s.lyricList.size(); ++j) {
        // Only an exact match counts; a note without one keeps index -1. Lyrics and notes were
        // shifted by the same offset with the same clamp, so equal file times are still equal
        // here.
        auto it = firstAt.find(s.lyricList[j].nStartMs);
        if (it != firstAt.end()) list[it->second].nLyricIndex = static_cast<int32_t>(j);
    }
}

int SVPlayer::SetNoteInfo(NoteInfoByDll* rows, int count) { return SetRows(m_singer[0], rows, count); }
int SVPlayer::SetNoteInfo2(NoteInfoByDll* rows, int count) { return SetRows(m_singer[1], rows, count); }

// Replaces the notes and their scores only. The arguments are checked before anything is dropped,
// so a refused call leaves the current notes in place.
int SVPlayer::SetRows(Singer& s, NoteInfoByDll* rows, int count) {
    if (!rows) return kSVPlayerMissingArgument;
    if (count <= 0) return kSVPlayerBadCount;
    Drop(s.pNotes, m_retiredNotes);
    Drop(s.pNoteScores, m_retiredScores);
    s.nNoteCount = count;
    s.pNotes = new NoteInfo[count];
    s.pNoteScores = new float[count];
    for (int i = 0; i < count; ++i) {
        const NoteInfoByDll& r = rows[i];
        // The mask confines a negative pitch to its own byte, so -1 becomes 0xFF and does not set
        // the bits above it.
        s.pNotes[i].dwStartPitch = (static_cast<uint32_t>(r.nPitch & 0xFF) << kNotePitchShift) |
                                   (static_cast<uint32_t>(r.nStartMs) & kNoteStartMask);
        // Uses the layout that BuildNoteList reads back: the flags in bits 0 and 1, then two bits
        // of part at kNotePartShift and the duration from kNoteDurationShift up.
        s.pNotes[i].dwFlags = (static_cast<uint32_t>(r.nFlag0) & 1u) | ((static_cast<uint32_t>(r.nFlag1) & 1u) << 1) |
                              ((static_cast<uint32_t>(r.nPart) & 3u) << kNotePartShift) |
                              (static_cast<uint32_t>(r.nDurationMs) << kNoteDurationShift);
        // NoteScore also returns -1 for an index out of range, so a note not yet scored reads the
        // same as an absent one.
        s.pNoteScores[i] = -1.0f;
    }
    return kSVPlayerOk;
}

// Works on the caller's array and touches neither singer. A negative offset is added in unsigned
// arithmetic, where 1000 and -200 still give 800.
void SVPlayer::SynLRCWithOffset(int offset, NoteInfo* notes, int count) {
    if (!notes) return;
    for (int i = 0; i < count; ++i)
        NoteSetStart(notes[i], NoteStart(notes[i]) + static_cast<uint32_t>(offset));
}

// ---- queries ----------------------------------------------------------------------------------

int SVPlayer::GetLRCInfoCount() { return std::max(m_singer[0].nLyricCount, 0); }
int SVPlayer::GetLRCInfoCount2() { return std::max(m_singer[1].nLyricCount, 0); }

// The result points into the singer's own lyric buffer and is valid only until that singer loads
// another song.
uint8_t* SVPlayer::LyricText(Singer& s, int i) {
    return i >= 0 && i < static_cast<int>(s.lyricList.size()) ? s.lyricList[i].pText : nullptr;
}
uint8_t* SVPlayer::GetLRCDataByIndex(int i) { return LyricText(m_singer[0], i); }
uint8_t* SVPlayer::GetLRCDataByIndex2(int i) { return LyricText(m_singer[1], i); }

// Leaves out the final character: 12 bytes are three 32-bit characters and give 2, and fewer than
// 8 bytes give 0.
int SVPlayer::LyricLength(const Singer& s, int i) {
    if (i < 0 || i >= static_cast<int>(s.lyricList.size())) return 0;
    return std::max(s.lyricList[i].nBytes / 4 - 1, 0);
}
int SVPlayer::GetLRCDataLenByIndex(int i) { return LyricLength(m_singer[0], i); }
int SVPlayer::GetLRCDataLenByIndex2(int i) { return LyricLength(m_singer[1], i); }

// Copies all members but the text pointer, which stays as the caller had it; the text comes from
// LyricText. The range is tested first, so an empty song answers kSVPlayerOutOfRange.
int SVPlayer::LyricInfoByIndex(const Singer& s, int i, LyricInfos* out) {
    if (i < 0 || i >= s.nLyricCount || i >= static_cast<int>(s.lyricList.size())) return kSVPlayerOutOfRange;
    if (!s.pLyrics || s.nLyricCount <= 0 || s.nLyricBytes <= 0) return kSVPlayerNoSongData;
    if (!out) return kSVPlayerMissingArgument;
    const LyricInfos& r = s.lyricList[i];
    if (r.nBytes <= 0) return kSVPlayerBadCount;
    out->nStartMs = r.nStartMs;
    out->nDurationMs = r.nDurationMs;
    out->nPauseMs = r.nPauseMs;
    out->nBytes = r.nBytes;
    out->bLineEnd = r.bLineEnd;
    return kSVPlayerOk;
}
int SVPlayer::GetLRCInfoByIndex(int i, LyricInfos* out) { return LyricInfoByIndex(m_singer[0], i, out); }
int SVPlayer::GetLRCInfoByIndex2(int i, LyricInfos* out) { return LyricInfoByIndex(m_singer[1], i, out); }

int SVPlayer::GetMusicalNoteInfoCount() { return m_singer[0].nNoteCount; }
int SVPlayer::GetMusicalNoteInfo2Count() { return m_singer[1].nNoteCount; }

// Meant to be called twice: with a null `out` it stores the number of notes, and with an array it
// expects exactly that number back. Another count is refused, not cut to fit.
int SVPlayer::NoteInfoList(const Singer& s, NoteInfos* out, int* count) {
    if (!count) return kSVPlayerMissingArgument;
    if (!s.pNotes || s.nNoteCount == 0) return kSVPlayerNoSongData;
    if (!out) {
        *count = s.nNoteCount;
        return kSVPlayerOk;
    }
    // After SetNoteInfo the list still describes the last song file and may be shorter.
    if (*count <= 0 || *count != s.nNoteCount || *count > static_cast<int>(s.noteList.size()))
        return kSVPlayerBadCount;
    std::copy(s.noteList.begin(), s.noteList.begin() + *count, out);
    return kSVPlayerOk;
}
int SVPlayer::GetMusicalNoteInfo(NoteInfos* out, int* count) { return NoteInfoList(m_singer[0], out, count); }
int SVPlayer::GetMusicalNoteInfo2(NoteInfos* out, int* count) { return NoteInfoList(m_singer[1], out, count); }

int SVPlayer::NoteInfoByIndex(const Singer& s, NoteInfos* out, int index) {
    if (!out) return kSVPlayerMissingArgument;
    if (!s.pNotes || s.nNoteCount == 0) return kSVPlayerNoSongData;
    if (index < 0 || index >= s.nNoteCount || index >= static_cast<int>(s.noteList.size())) return kSVPlayerOutOfRange;
    *out = s.noteList[index];
    return kSVPlayerOk;
}
int SVPlayer::GetMusicNoteInfoByIndex(NoteInfos* out, int index) { return NoteInfoByIndex(m_singer[0], out, index); }
int SVPlayer::GetMusicNoteInfo2ByIndex(NoteInfos* out, int index) {
    return NoteInfoByIndex(m_singer[1], out, index);
}

float SVPlayer::NoteScore(const Singer& s, int i) {
    return s.pNoteScores && i >= 0 && i < s.nNoteCount ? s.pNoteScores[i] : -1.0f;
}
float SVPlayer::GetMusicalNoteScore(int i) { return NoteScore(m_singer[0], i); }
float SVPlayer::GetMusicalNoteScore2(int i) { return NoteScore(m_singer[1], i); }

// Follows the two-step use of NoteInfoList, but unpacks the time and type of each object straight
// from the parsed array.
int SVPlayer::GameObjects(const Singer& s, GameObjectInfos* out, int* count) {
    if (!count) return kSVPlayerMissingArgument;
    if (!s.pGames || s.nGameCount == 0) return kSVPlayerNoSongData;
    if (!out) {
        *count = s.nGameCount;
        return kSVPlayerOk;
    }
    if (*count <= 0 || *count != s.nGameCount) return kSVPlayerBadCount;
    for (int i = 0; i < *count; ++i)
        out[i] = GameObjectInfos{static_cast<int32_t>(GameObjectTime(s.pGames[i])),
                                 static_cast<int32_t>(GameObjectType(s.pGames[i]))};
    return kSVPlayerOk;
}
int SVPlayer::GetGameObjectInfo(GameObjectInfos* out, int* count) { return GameObjects(m_singer[0], out, count); }
int SVPlayer::GetGameObjectInfo2(GameObjectInfos* out, int* count) { return GameObjects(m_singer[1], out, count); }

// The limits were worked out by BuildNoteList when the song was loaded, any key shift included.
int SVPlayer::PitchRange(const Singer& s, int* highest, int* lowest) {
    if (!highest || !lowest) return kSVPlayerMissingArgument;
    if (!s.pNotes || s.nNoteCount == 0) return kSVPlayerNoSongData;
    *highest = s.nHighest;
    *lowest = s.nLowest;
    return kSVPlayerOk;
}
int SVPlayer::GetPitchRange(int* highest, int* lowest) { return PitchRange(m_singer[0], highest, lowest); }
int SVPlayer::GetPitchRange2(int* highest, int* lowest) { return PitchRange(m_singer[1], highest, lowest); }

int SVPlayer::GetSentNum() { return std::max(m_singer[0].nSentenceCount, 0); }
int SVPlayer::GetSentNum2() { return std::max(m_singer[1].nSentenceCount, 0); }

// The score of a sentence is its tempo score; -1 stands for an index out of range or a song
// without sentences.
float SVPlayer::SentScore(const Singer& s, int i) {
    return s.pSentences && i >= 0 && i < s.nSentenceCount ? s.pSentences[i].fTempoScore : -1.0f;
}
float SVPlayer::GetSentScore(int i) { return SentScore(m_singer[0], i); }
float SVPlayer::GetSentScore2(int i) { return SentScore(m_singer[1], i); }

// Reads pNoteScores without a test, so callers must check the array first.
float SVPlayer::NoteScoreSum(const Singer& s) {
    float sum = 0.0f;
    for (int i = 0; i < s.nNoteCount; ++i) sum += s.pNoteScores[i];
    return sum;
}
float SVPlayer::GetRemappedPitch() {
    const Singer& s = m_singer[0];
    if (!s.pNotes || !s.pNoteScores) return -1.0f;
    return NoteScoreSum(s) / static_cast<float>(s.nNoteCount + 1);
}
float SVPlayer::GetRemappedPitch2() {
    const Singer& s = m_singer[1];
    // The note count is the divisor below, so zero notes must return here. Scores of 80 and 60
    // give 70.
    if (!s.pNotes || !s.pNoteScores || s.nNoteCount == 0) return -1.0f;
    return NoteScoreSum(s) / static_cast<float>(s.nNoteCount);
}
