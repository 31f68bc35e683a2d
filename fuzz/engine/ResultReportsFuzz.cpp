// A score output record of arbitrary content handed to the result writers: whatever the frame
// states, note indices, block ranges, delays, marks and skill codes hold, the writers must only
// read the arrays the record gives, in full, and never past them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ResultReports.h"
#include "SvParams.h"

namespace {

// Hands out the fuzz input, then zeros once it is used up.
struct Bytes {
    const uint8_t* data;
    size_t size;
    uint8_t Next() {
        if (!size) return 0;
        --size;
        return *data++;
    }
    template <typename T>
    void Fill(std::vector<T>& items) {
        for (T& item : items) {
            uint8_t raw[sizeof(T)];
            for (uint8_t& b : raw) b = Next();
            std::memcpy(&item, raw, sizeof(T));
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const uint8_t flags = in.Next();
    std::vector<PitchData> frames(in.Next() % 65);
    std::vector<NoteInfo> notes(in.Next() % 17);
    std::vector<uint8_t> marks((flags & 0x08) ? 0 : notes.size());
    std::vector<SentenceData> blocks(in.Next() % 9);
    std::vector<SkillData> skills(in.Next() % 9);
    std::vector<float> loudness(in.Next() % 9);
    std::vector<int32_t> shifts(2 * (in.Next() % 3));
    ScoreDetail detail{};
    in.Fill(frames);
    in.Fill(notes);
    in.Fill(marks);
    in.Fill(blocks);
    in.Fill(skills);
    in.Fill(loudness);
    in.Fill(shifts);
    uint8_t raw[sizeof detail];
    for (uint8_t& b : raw) b = in.Next();
    std::memcpy(&detail, raw, sizeof detail);

    ScoreOutput output{};
    output.pScoreDetail = (flags & 0x10) ? nullptr : &detail;
    output.pPitchData = frames.data();
    output.nFrameCount = static_cast<int32_t>(frames.size());
    output.pNoteInfo = notes.data();
    output.nNoteCount = static_cast<int32_t>(notes.size());
    output.pNoteMarks = marks.empty() ? nullptr : marks.data();
    output.pSentenceData = blocks.data();
    output.nSentenceCount = static_cast<int32_t>(blocks.size());
    output.pSkillList = skills.data();
    output.nSkillCount = static_cast<int32_t>(skills.size());
    output.pLoudness = loudness.data();
    output.nLoudnessCount = static_cast<int32_t>(loudness.size());
    output.pPitchShiftList = reinterpret_cast<int32_t(*)[2]>(shifts.data());
    output.nPitchShiftCount = static_cast<int32_t>(shifts.size() / 2);

    const int savedNewEngine = g_bNewSkillEngine, savedNewFormat = g_bNewOutputFormat, savedMethod = g_iScoringMethod;
    g_bNewSkillEngine = flags & 0x01;
    g_bNewOutputFormat = (flags >> 1) & 0x01;
    g_iScoringMethod = (flags >> 2) & 0x01;
    OutputScoreResults(&output, "/dev/null", "/dev/null", "/dev/null", "/dev/null");
    OutputJsonResults(&output, "/dev/null");
    g_bNewSkillEngine = savedNewEngine;
    g_bNewOutputFormat = savedNewFormat;
    g_iScoringMethod = savedMethod;
    return 0;
}
