#include "CNoteInfoTimeAdjust.h"

namespace {
void SetStartClamped(NoteInfo& n, long long ms) {
    if (ms < 0) ms = 0;
    if (ms > static_cast<long long>(kNoteStartMask)) ms = kNoteStartMask;
    NoteSetStart(n, static_cast<uint32_t>(ms));
}
}  // namespace

int CNoteInfoTimeAdjust::AdjustNoteInfoTime(const int32_t* onsets, NoteInfo* notes, int count) {
    if (count <= 0) return 0;
    if (!onsets || !notes) return 1;

    // Unmatched runs a..b-1 between matched notes a-1 and b are spread linearly between the two
    // onsets; the starts read are those before this call (only run notes are rewritten here).
    int k = 0;
    while (k < count) {
        if (onsets[k] > 0) {
            ++k;
            continue;
        }
        int a = k;
        while (k < count && onsets[k] <= 0) ++k;
        int b = k;
        if (a == 0 || b >= count) continue;
        const long long s0 = NoteStart(notes[a - 1]);
        const long long span = static_cast<long long>(NoteStart(notes[b])) - s0;
        if (span == 0) continue;
        const double slope = (static_cast<double>(onsets[b]) - onsets[a - 1]) * 16.0 / span;
        const double base = static_cast<double>(onsets[a - 1]) * 16.0;
        for (int i = a; i < b; ++i) {
            double t = (static_cast<double>(NoteStart(notes[i])) - s0) * slope + base;
            SetStartClamped(notes[i], static_cast<long long>(t));
        }
    }

    for (int i = 0; i < count; ++i)
        if (onsets[i] > 0) SetStartClamped(notes[i], static_cast<long long>(onsets[i]) * 16);

    for (int i = 1; i < count; ++i) {
        uint32_t prev = NoteStart(notes[i - 1]);
        uint32_t cur = NoteStart(notes[i]);
        if (prev < cur) continue;
        if (NoteIsRest(notes[i - 1]) && prev == cur) continue;
        if (i == 1 || !(NoteStart(notes[i - 2]) < cur)) return 2;
        NoteSetStart(notes[i - 1], (NoteStart(notes[i - 2]) + cur) / 2);
    }
    return 0;
}
