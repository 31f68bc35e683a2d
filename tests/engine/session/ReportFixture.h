// A small hand-made take for the result-writer tests, a scratch directory, and a guard that
// puts back every setting the writers read.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SessionGlobals.h"
#include "SvParams.h"
#include "SvScoreOutput.h"

// Twelve frames with note starts, a note end, a state-5 frame, a steady pitch of -512 and an
// unreached last frame; six note entries in two blocks, the second sung 200 ms early; marks 0,
// 2 and 3; four skill events and two loudness values. Every array is sized exactly, so a read
// past one is caught by the address sanitizer.
struct ReportTake {
    ScoreDetail detail{};
    std::vector<PitchData> frames;
    std::vector<NoteInfo> notes;
    std::vector<uint8_t> marks;
    std::vector<SentenceData> blocks;
    std::vector<SkillData> skills;
    std::vector<float> loudness;
    ScoreOutput output{};

    ReportTake() {
        struct Row { int16_t std, real, steady; uint8_t state, level; float rel, score; };
        const Row rows[] = {
            {10, 12, 11, 1, 40, 0.87f, 85.3f},      // note start at frame 0: no search
            {10, 9, -512, 0, 42, 0.91f, 0.0f},      // no steady pitch
            {12, -127, 11, 2, 5, 0.12f, 0.0f},      // note end
            {12, 13, 12, 1, 55, 0.95f, 92.6f},      // 30 + 8 ms is not before 32 ms: stays on note 1
            {13, 14, 12, 5, 60, 0.99f, 70.0f},      // note start with sustain start: not a note start
            {13, 13, 13, 0, 61, 1.0f, 0.0f},
            {-128, 20, 19, 1, 33, 0.5f, 40.0f},     // 60 + 8 < 80: moves to note 3, then to block 1
            {22, 23, 22, 1, 30, 0.75f, 66.6f},      // 112 - 200 wraps unsigned: stays on note 4
            {22, 21, 22, 1, 100, 0.8f, 100.0f},     // note 5, the last entry
            {22, 22, 22, 1, 7, 0.6f, 5.5f},         // past the note list: mark 0
            {22, 24, 23, 1, 9, 0.25f, 12.3f},       // past it in both writers
            {-128, -512, -512, 0, 0, -2.0f, 0.0f},  // never reached
        };
        for (const Row& r : rows) frames.push_back(PitchData{r.std, r.real, r.steady, r.state, r.level, r.rel, r.score});
        notes = {MakeNote(0, 10), MakeNote(30, 12), MakeNote(60, 13), MakeNote(96, 20), MakeNote(112, 22),
                 MakeNote(176, -128)};
        marks = {2, 0, 2, 0, 3, 0};
        blocks = {SentenceData{0, 96, 0, 2, 81.25f, 0.0f, 8}, SentenceData{96, 176, 3, 4, 55.5f, 0.0f, -200}};
        skills = {SkillData{kSkillUpPort, 1000, 1300, 0, 0, 2.5f}, SkillData{kSkillRiffRun, 2001, 2500, 0, 0, 0.0f},
                  SkillData{kSkillVibrato, 3000, 3600, 1, 0, 0.0f},
                  SkillData{kSkillVibratoNotGood, 4000, 4001, 0, 1, 0.0f}};
        loudness = {0.8f, 12.5f};

        detail.fPitch = 87.456f;
        detail.fPortamento = 60.0f;
        detail.fVibrato = 72.5f;
        detail.fTempo = 80.0f;
        detail.fVolume = 65.4321f;
        detail.fTotal = 84.7f;
        detail.fRemappedTotal = 86.1f;
        detail.fAccumPitch = 1234567.0f;
        detail.fAccumFeature = 0.00001f;
        detail.fVocalPercent = 93.75f;
        detail.nPortamentoUp = 9;  // not printed: the writers take the counts of ScoreOutput
        detail.fLongNotes = 77.125f;
        detail.nPitchOffset = 17;

        output.pScoreDetail = &detail;
        output.nUpPortamentoCount = 1;
        output.nDownPortamentoCount = 0;
        output.nVibratoCount = 2;
        output.nRiffnRunsCount = 1;
        output.nGoodLongVib = 1;
        output.nNotGoodLongVib = 1;
        output.nGoodShortVib = 1;
        output.nTotalVibCount = 3;
        output.fSkillTotal = 70.25f;
        output.fSkillRemappedTotal = 86.3f;
        output.fVibratoScore = 70.25f;
        Attach();
    }
    ReportTake(const ReportTake&) = delete;
    ReportTake& operator=(const ReportTake&) = delete;

    // No frames, notes, blocks, skill events or loudness values, and all-zero scores.
    void Empty() {
        frames.clear();
        notes.clear();
        marks.clear();
        blocks.clear();
        skills.clear();
        loudness.clear();
        detail = ScoreDetail{};
        Attach();
    }

    // Points the record at the vectors (again, after a test resized them).
    void Attach() {
        output.pPitchData = frames.empty() ? nullptr : frames.data();
        output.nFrameCount = static_cast<int32_t>(frames.size());
        output.pNoteInfo = notes.empty() ? nullptr : notes.data();
        output.nNoteCount = static_cast<int32_t>(notes.size());
        output.pNoteMarks = marks.empty() ? nullptr : marks.data();
        output.pSentenceData = blocks.empty() ? nullptr : blocks.data();
        output.nSentenceCount = static_cast<int32_t>(blocks.size());
        output.pSkillList = skills.empty() ? nullptr : skills.data();
        output.nSkillCount = static_cast<int32_t>(skills.size());
        output.pLoudness = loudness.empty() ? nullptr : loudness.data();
        output.nLoudnessCount = static_cast<int32_t>(loudness.size());
    }
};

// A fresh directory per test, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "svreport-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) m_path = buf.data();
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Root() const { return m_path; }
    // Names of the files in the directory, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_path)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Every setting the writers read, saved at construction and put back at destruction.
class WriterSettingsGuard {
public:
    WriterSettingsGuard() { SvGetAllParams(&m_params); }
    ~WriterSettingsGuard() {
        g_VibParam = m_params.vibratoParam;
        g_PrtParam = m_params.portamentoParam;
        g_LdnParam = m_params.loudnessParam;
        g_pitchParam = m_params.pitchParam;
        g_scoreWeight = m_params.scoreWeight;
        g_EffThr = m_params.effectiveThreshold;
        g_ShortNoteException = m_params.shortNoteException;
        g_nSysDelayOffset = m_params.nSystemDelayOffset;
        g_nSystemDelayTolerance = m_params.nSystemDelayTolerance;
        g_iMaxVibrato = m_params.nMaxVibrato;
        g_iMaxPortamento = m_params.nMaxPortamento;
        g_bDcCancellerEnable = m_params.hasDCCanceller;
        g_bScoreRemapping = m_params.hasScoreRemapping;
        g_bNoteSplitting = m_params.hasNoteSplitting;
        g_bVibRescoring = m_params.hasVibRescoring;
        g_bTwoPassState = m_params.hasTwoPassState;
        g_bPitchAutoDetection = m_params.hasPitchAutoDetection;
        g_bNewSkillEngine = m_params.hasNewSkillEngine;
        g_bHighResPitch = m_params.hasHighResPitch;
        g_bPitchDetPerSent = m_params.hasPitchDetPerSent;
        g_bNewOutputFormat = m_newOutputFormat;
        g_iScoringMethod = m_scoringMethod;
    }

private:
    ScoringParams m_params{};
    int m_newOutputFormat = g_bNewOutputFormat;
    int m_scoringMethod = g_iScoringMethod;
};
