// Feeds arbitrary ints as a Java note array to Engine::SetNote: the first byte picks the ints
// per row (some below the eight a row needs, 0 and negative ones too), the rest are the array.
// Every note and sentence entry built must lie inside the table.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine/Engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zqktv::Engine* engine = new zqktv::Engine();   // one engine set-up for the run
    if (size < 1) return 0;
    const int step = static_cast<int8_t>(data[0]) % 24;
    std::vector<int> values((size - 1) / sizeof(int));
    if (!values.empty()) memcpy(values.data(), data + 1, values.size() * sizeof(int));
    // The length as Java gives it, and one that claims less than the array holds.
    const int lengths[2] = {static_cast<int>(values.size()), static_cast<int>(values.size()) / 2};
    for (int length : lengths) {
        engine->SetNote(values.empty() ? nullptr : values.data(), length, step);
        const int count = engine->NoteCount();
        if (count > 0 && (step < 8 || count * step != length)) abort();
        int previous = -1;
        for (const auto& s : engine->Sentences()) {
            if (s.nFirstNote < 0 || s.nFirstNote > s.nLastNote || s.nLastNote >= count) abort();
            if (s.nFirstNote != previous + 1) abort();
            if (!NoteIsSentenceEnd(engine->Notes()[s.nLastNote])) abort();
            previous = s.nLastNote;
        }
    }
    return 0;
}
