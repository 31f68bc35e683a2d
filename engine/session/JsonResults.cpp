/*
 * Writes a take's result as one JSON object: engine version, scoring parameters, then the results
 * with their per-frame, loudness, sentence, pitch-shift and skill lists. OutputJsonResults
 * refreshes the parameters, opens the file and passes one JsonLines writer to WriteParams and then
 * WriteResults. The text is streamed with no tree behind it, so the order of the calls is the
 * order in the file. Commas and braces match only while each caller's last flag agrees with what
 * it writes next. Values reach the writer as finished JSON text, made by Num, Switch, Weight or
 * the to_string overloads.
 */
#include <stdio.h>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <utility>

#include "ReportInput.h"
#include "ResultReports.h"
#include "SvParams.h"

using namespace report_input;

// Adds the quotes and escapes nothing, so s must hold no quote, backslash or control character.
std::string wrap(const std::string& s) { return "\"" + s + "\""; }

// Both arguments go in as they are: the key must already be wrapped and the value must already be
// JSON text, or an opening bracket.
std::string kv(const std::string& key, const std::string& value) { return key + ": " + value; }

// The std:: qualifier matters in these overloads: an unqualified call would pick the overload
// itself and recurse without end.
std::string to_string(int value) { return std::to_string(value); }
std::string to_string(short value) { return std::to_string(value); }
std::string to_string(unsigned int value) { return std::to_string(value); }
// Gives 1 or 0, where Switch gives true or false. Only a real bool lands here; an int flag takes
// the int overload and keeps its value.
std::string to_string(bool value) { return value ? "1" : "0"; }

std::string to_string(float value) {
    // A default stream writes a float widened to double with six significant digits, %g.
    char text[32];
    // Six digits means 87.654321 is written as 87.6543 and 1234567 as 1.23457e+06, both valid JSON
    // numbers. The longest %g result is far shorter than the 32 bytes.
    snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

namespace {

constexpr int kFrameMs = 16;
constexpr int kLoudnessMs = 512;

// A number JSON can hold: NaN and the infinities have no JSON form and become null.
std::string Num(float value) { return std::isfinite(value) ? to_string(value) : std::string("null"); }
std::string Num(int32_t value) { return to_string(static_cast<int>(value)); }
std::string Switch(int32_t on) { return on ? "true" : "false"; }

// A weight in 1/100 percent written as 100 * w + 0.5, truncated (9000 gives 900000).
std::string Weight(int32_t w) {
    double x = 100.0 * w + 0.5;
    const double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Clamped while still a double, because converting an out-of-range double to int32_t is
    // undefined. A weight of 21474837 gives 2147483700.5 and is held at 2147483647.
    x = x < lo ? lo : (x > hi ? hi : x);
    return Num(static_cast<int32_t>(x));
}

typedef std::pair<const char*, std::string> Member;

// The file one line at a time, each flushed as soon as it is written. A stream that could not
// be opened stays failed and every write is skipped.
class JsonLines {
public:
    explicit JsonLines(const char* path) {
        // A null path leaves the stream closed, so IsOpen is false just as after a failed open. An
        // existing file is emptied first.
        if (path) m_out.open(path, std::ios::out | std::ios::trunc);
    }
    bool IsOpen() const { return m_out.is_open(); }

    void Line(const std::string& text) {
        m_out << text << '\n';
        // Lines already written reach the file even if the process ends before the report is
        // complete, at the price of one flush per line, which includes one per pitch frame.
        m_out.flush();
    }
    void Open(int indent, const char* key) { Line(Pad(indent) + kv(wrap(key), "{")); }
    void Close(int indent, bool last) { Line(Pad(indent) + (last ? "}" : "},")); }
    void Scalar(int indent, const char* key, const std::string& value, bool last) {
        Line(Pad(indent) + kv(wrap(key), value) + (last ? "" : ","));
    }
    // An object of scalars only.
    void Object(int indent, const char* key, std::initializer_list<Member> members, bool last) {
        Open(indent, key);
        size_t i = 0;
        // The counter is raised before the comparison, so only the final member goes without a
        // comma: with four members, i reaches 4 on the fourth.
        for (const Member& m : members) Scalar(indent + 2, m.first, m.second, ++i == members.size());
        Close(indent, last);
    }
    // An array of `count` objects written on one line each; fill(i, line) appends the members
    // of element i through Add.
    template <typename Fill>
    void Array(const char* key, int32_t count, Fill fill, bool last) {
        // The indents are fixed at 6 for the brackets and 8 for the elements, which fits only
        // arrays directly inside an object opened at indent 4, as FrameDetail is.
        Line("      " + kv(wrap(key), "["));
        std::string element;
        // A count of zero or less writes just the two bracket lines, which is a valid empty array.
        for (int32_t i = 0; i < count; ++i) {
            element.assign("        {");
            fill(i, element);
            element += (i + 1 < count) ? "}," : "}";
            Line(element);
        }
        Line(last ? "      ]" : "      ],");
    }
    // One member of an array element; every member but the first is preceded by ", ".
    static void Add(std::string& element, const char* key, const std::string& value) {
        // An opening brace at the end marks an element with no members yet. The element must not
        // be empty when this runs; Array ensures that by starting each one with the brace.
        if (element.back() != '{') element += ", ";
        element += kv(wrap(key), value);
    }

private:
    static std::string Pad(int indent) { return std::string(static_cast<size_t>(indent), ' '); }
    std::ofstream m_out;
};

void WriteParams(JsonLines& j, const ScoringParams& p) {
    j.Open(2, "ScoringParams");
    const VibratoParam& v = p.vibratoParam;
    j.Object(4, "VibratoParam",
             {{"nRateUpper", Num(v.nRateUpper)}, {"nRateLower", Num(v.nRateLower)},
              {"nExtentUpper", Num(v.nExtentUpper)}, {"nExtentLower", Num(v.nExtentLower)}},
             false);
    j.Object(4, "PortamentoParam",
             {{"nPitchUpper", Num(p.portamentoParam.nPitchUpper)},
              {"nPitchLower", Num(p.portamentoParam.nPitchLower)}},
             false);
    j.Object(4, "LoudnessParam",
             {{"nLoudnessMean", Num(p.loudnessParam.nLoudnessMean)},
              {"nLoudnessStddev", Num(p.loudnessParam.nLoudnessStddev)}},
             false);
    const PitchParam& pp = p.pitchParam;
    j.Object(4, "PitchParam",
             {{"nPitchTolerance", Num(pp.nPitchTolerance)}, {"nScoreDeduction", Num(pp.nScoreDeduction)},
              {"nStabilityDeduction", Num(pp.nStabilityDeduction)},
              {"nZeroScorePitchDiff", Num(pp.nZeroScorePitchDiff)},
              {"nZeroScorePitchDiffLongNote", Num(pp.nZeroScorePitchDiffLongNote)},
              {"nsScoreFunc", Num(pp.nsScoreFunc)}, {"hasOctaveLock", Switch(pp.hasOctaveLock)}},
             false);
    j.Object(4, "EffectiveThreshold",
             {{"nVibrato", Num(p.effectiveThreshold.nVibrato)},
              {"nPortamento", Num(p.effectiveThreshold.nPortamento)}},
             false);
    const ShortNoteException& s = p.shortNoteException;
    j.Object(4, "ShortNoteException",
             {{"isEnable", Switch(s.isEnable)}, {"fDuration", Num(s.fDuration)}, {"nInterval", Num(s.nInterval)}},
             false);
    const ScoreWeight& w = p.scoreWeight;
    j.Object(4, "ScoreWeight",
             {{"nPitch", Weight(w.nPitch)}, {"nVibrato", Weight(w.nVibrato)}, {"nPortamento", Weight(w.nPortamento)},
              {"nTempo", Weight(w.nTempo)}, {"nLoudness", Weight(w.nLoudness)}, {"nLongNotes", Weight(w.nLongNotes)}},
             false);
    j.Scalar(4, "nSystemDelayOffset", Num(p.nSystemDelayOffset), false);
    j.Scalar(4, "nSystemDelayTolerance", Num(p.nSystemDelayTolerance), false);
    j.Scalar(4, "nMaxVibrato", Num(p.nMaxVibrato), false);
    j.Scalar(4, "nMaxPortamento", Num(p.nMaxPortamento), false);
    j.Scalar(4, "hasDCCanceller", Switch(p.hasDCCanceller), false);
    j.Scalar(4, "hasScoreRemapping", Switch(p.hasScoreRemapping), false);
    j.Scalar(4, "hasNoteSplitting", Switch(p.hasNoteSplitting), false);
    j.Scalar(4, "hasVibRescoring", Switch(p.hasVibRescoring), false);
    j.Scalar(4, "hasTwoPassState", Switch(p.hasTwoPassState), false);
    // The one member here with last set. A parameter added after it must take over the true, or
    // the comma between them is lost.
    j.Scalar(4, "hasPitchAutoDetection", Switch(p.hasPitchAutoDetection), true);
    j.Close(2, false);
}

void WriteFrameDetail(JsonLines& j, const ScoreOutput& o) {
    j.Open(4, "FrameDetail");
    // Frames carry no note index, so it is counted across the calls of the lambda below, which
    // captures it by reference. This relies on Array visiting the frames in ascending order.
    int32_t starts = 0;  // note-start frames so far: the note index of the next one
    j.Array("PitchData", FrameCount(o), [&](int32_t i, std::string& e) {
        const PitchData& f = o.pPitchData[i];
        JsonLines::Add(e, "iTimestamp", Num(kFrameMs * i));
        JsonLines::Add(e, "nStdPitch", to_string(f.nStdPitch));
        JsonLines::Add(e, "nRealPitch", to_string(f.nRealPitch));
        JsonLines::Add(e, "nSteadyPitch", to_string(f.nSteadyPitch));
        JsonLines::Add(e, "fReliability", Num(f.fReliability));
        JsonLines::Add(e, "nsNoteState", to_string(static_cast<unsigned int>(f.nsNoteState)));
        if (f.nsNoteState == kNoteStateNoteStart) {
            JsonLines::Add(e, "fNoteScore", Num(f.fNoteScore));
            // The index advances only here, once per note-start frame: if frames 3 and 40 start
            // notes, they read marks 0 and 1. Any other frame writes zeros for both fields and
            // leaves the count alone.
            JsonLines::Add(e, "nsException", to_string(static_cast<unsigned int>(MarkAt(o, starts++))));
        } else {
            JsonLines::Add(e, "fNoteScore", to_string(0));
            JsonLines::Add(e, "nsException", to_string(0));
        }
    }, false);
    j.Array("LoudnessData", LoudnessCount(o), [&](int32_t i, std::string& e) {
        // Loudness times start at one full step, so the values are stamped 512, 1024 and so on,
        // while pitch frame 0 is stamped 0. One step spans 32 pitch frames.
        JsonLines::Add(e, "iTimestamp", Num(kLoudnessMs * (i + 1)));
        JsonLines::Add(e, "fValue", Num(o.pLoudness[i]));
    }, false);
    j.Array("SentenceScoreList", SentenceCount(o), [&](int32_t i, std::string& e) {
        const SentenceData& s = o.pSentenceData[i];
        JsonLines::Add(e, "iStartTime", Num(s.iStartTime));
        JsonLines::Add(e, "iEndTime", Num(s.iEndTime));
        JsonLines::Add(e, "fPitchScore", Num(s.fPitchScore));
        JsonLines::Add(e, "fTempoScore", Num(s.fTempoScore));
        JsonLines::Add(e, "nSysDelay", Num(s.nSysDelay));
        JsonLines::Add(e, "iStartIndex", Num(s.iStartIndex));
        JsonLines::Add(e, "iEndIndex", Num(s.iEndIndex));
    }, false);
    // Pairs are {value, time in ms}.
    j.Array("PitchShiftList", PitchShiftCount(o), [&](int32_t i, std::string& e) {
        JsonLines::Add(e, "iTimestamp", Num(o.pPitchShiftList[i][1]));
        JsonLines::Add(e, "nValue", Num(o.pPitchShiftList[i][0]));
    }, false);
    j.Array("SkillList", SkillCount(o), [&](int32_t i, std::string& e) {
        const SkillData& s = o.pSkillList[i];
        JsonLines::Add(e, "strSkillType", Num(s.type));
        JsonLines::Add(e, "iStartTime", Num(s.start));
        JsonLines::Add(e, "iEndTime", Num(s.end));
        // The comparison turns the flag into a bool, so any nonzero value is written as 1 rather
        // than as itself.
        JsonLines::Add(e, "isGood", to_string(s.isGood != 0));
        JsonLines::Add(e, "isLong", to_string(s.isLong != 0));
    }, true);
    j.Close(4, true);
}

void WriteResults(JsonLines& j, const ScoreOutput& o) {
    const ScoreDetail& d = DetailOf(o);
    j.Open(2, "ScoringResults");
    // The two skill totals come from the output record itself and the other members from its score
    // detail.
    j.Object(4, "ScoreSummary",
             {{"fPitch", Num(d.fPitch)}, {"fPortamento", Num(d.fPortamento)}, {"fVibrato", Num(d.fVibrato)},
              {"fTempo", Num(d.fTempo)}, {"fVolume", Num(d.fVolume)}, {"fLongNotes", Num(d.fLongNotes)},
              {"fTotal", Num(d.fTotal)}, {"fRemappedTotal", Num(d.fRemappedTotal)},
              {"fSkillTotal", Num(o.fSkillTotal)}, {"fSkillRemappedTotal", Num(o.fSkillRemappedTotal)},
              {"fAccumPitch", Num(d.fAccumPitch)}, {"fAccumFeature", Num(d.fAccumFeature)},
              {"fVocalPercent", Num(d.fVocalPercent)}, {"nPitchOffset", Num(d.nPitchOffset)}},
             false);
    j.Object(4, "SkillSummary",
             {{"nUpPortamentoCount", Num(o.nUpPortamentoCount)},
              {"nDownPortamentoCount", Num(o.nDownPortamentoCount)},
              {"nRiffnRunsCount", Num(o.nRiffnRunsCount)}, {"nVibratoCount", Num(o.nTotalVibCount)},
              {"nGoodLongVib", Num(o.nGoodLongVib)}, {"nNotGoodLongVib", Num(o.nNotGoodLongVib)},
              {"nGoodShortVib", Num(o.nGoodShortVib)}},
             false);
    WriteFrameDetail(j, o);
    j.Close(2, true);
}

}  // namespace

void OutputJsonResults(ScoreOutput* output, const char* path) {
    if (!output) return;
    // Runs before the path is checked, so output->params is overwritten even when no file can be
    // opened.
    SvGetAllParams(&output->params);
    JsonLines j(path);
    if (!j.IsOpen()) return;
    j.Line("{");
    j.Scalar(2, "EngineVersion", wrap(g_Version), false);
    WriteParams(j, output->params);
    WriteResults(j, *output);
    j.Line("}");
}
