#include "NoteSplitting.h"

#include <string.h>
#include <vector>

#include "CNoteInfoTimeAdjust.h"
#include "SessionGlobals.h"
#include "SvOffline.h"

int SplitNotes(NoteInfo* notes, int noteCount, short* info, void* pcm, int samples, int rate, int is16) {
    if (rate < 8000 || rate > 48000 || !notes || !info || !pcm) return 1;

    CNoteInfoTimeAdjust adjuster(rate, 16, rate * 16 / 1000);

    // The caller's notes are restored byte for byte whenever the run fails.
    const size_t count = noteCount > 0 ? static_cast<size_t>(noteCount) : 0u;
    std::vector<NoteInfo> kept(notes, notes + count);

    // The measured system delay shifts every note; a negative offset stops at the song's start
    // instead of wrapping the 24-bit field.
    const long long offset = g_nSysDelayOffset;
    for (size_t i = 0; i < count; ++i) {
        long long t = static_cast<long long>(NoteStart(notes[i])) + offset;
        if (t < 0) t = 0;
        NoteSetStart(notes[i], static_cast<uint32_t>(t));
    }

    adjuster.Init(notes, noteCount, info);
    const int result = adjuster.Process(pcm, samples, 0, is16);
    if (result != 0 && count > 0) memcpy(notes, kept.data(), sizeof(NoteInfo) * count);
    return result;
}

int SvSplitNotes(NoteInfo* notes, int noteCount, short* info, short* pcm, int samples, int rate) {
    return SplitNotes(notes, noteCount, info, pcm, samples, rate, 1);
}

int SvSplitNotes(NoteInfo* notes, int noteCount, short* info, float* pcm, int samples, int rate) {
    return SplitNotes(notes, noteCount, info, pcm, samples, rate, 0);
}
