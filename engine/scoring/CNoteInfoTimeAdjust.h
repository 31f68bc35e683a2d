// Re-timing of reference notes to the onsets where the singer really started them.
// The note starts are 24-bit ms fields re-timed in place; onsets are 16-ms frames of the note
// time base, one per note, 0 or less when the note got no onset. Stateless: any thread.
#pragma once

#include <stdint.h>

#include "SvRecords.h"

class CNoteInfoTimeAdjust {
public:
    // Moves matched notes to their onsets, interpolates the unmatched runs between matched
    // neighbours and repairs the order. 0 done (also for count <= 0), 1 a null array,
    // 2 the order could not be repaired (the notes stay as far as they were changed).
    static int AdjustNoteInfoTime(const int32_t* onsets, NoteInfo* notes, int count);
};
