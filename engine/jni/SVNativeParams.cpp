/*
 * Moves scoring parameters between Java objects and the engine's plain records, matching Java
 * fields by name and record members by byte offset. Tables with one row per Java field drive the
 * loops, so reading, writing and logging need no code per field. Given an object, a setter starts
 * from a copy of the player's current parameters, overwrites the members whose Java field is found
 * and hands the copy to the player. The getter goes the other way and fills a newly constructed
 * Java object.
 */
#include "SVNativeParams.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "SVPlayer.h"
#include "android/log.h"

namespace svnative {
namespace {

const char kTag[] = "SVKaraokeEngine";

// One Java field and the record member it maps to.
struct Field {
    // Must match the Java field's spelling exactly, case included, because the lookup is by name.
    const char* name;
    // Selects the JNI signature, the accessor and the printf argument, so it must agree with the
    // Java field, the record member and the conversion in both labels.
    char type;             // 'I' or 'F'
    // Counted from the start of ScoringParams, nested records included. Four bytes are copied at
    // this position, so the member must be exactly that wide.
    size_t offset;         // of the member in the record
    // Serves as a printf format when it contains a '%', so it may hold one conversion at most.
    const char* getLabel;  // logged by SVGetAllParams
    const char* setLabel;  // logged by SVSetAllParams; null: read without a line
    const char* missing;   // logged when the class lacks the field; null: "can't find field " + name
};

#define SP(m) offsetof(ScoringParams, m)
// Row order only decides the order of the lookups and log lines; each row carries its own name and
// offset, so rows can be moved freely.
const Field kScoringFields[] = {
    {"vibParam_nRateUpper", 'I', SP(vibratoParam.nRateUpper), "nRateUpper: %d", nullptr, nullptr},
    {"vibParam_nRateLower", 'I', SP(vibratoParam.nRateLower), "nRateLower: %d", nullptr, nullptr},
    {"vibParam_nExtentUpper", 'I', SP(vibratoParam.nExtentUpper), "nExtentUpper: %d", nullptr, nullptr},
    {"vibParam_nExtentLower", 'I', SP(vibratoParam.nExtentLower), "nExtentLower: %d", nullptr, nullptr},
    {"portParam_nPitchUpper", 'I', SP(portamentoParam.nPitchUpper), "nPitchUpper: %d", "nPitchUpper: %d", nullptr},
    {"portParam_nPitchLower", 'I', SP(portamentoParam.nPitchLower), "nPitchLower: %d", nullptr, nullptr},
    {"ldnParam_nLdnMean", 'I', SP(loudnessParam.nLoudnessMean), "nLdnMean: %d", "nLdnMean: %d",
     "can't find field LoudnessParam_nLdnMean"},
    {"ldnParam_nLdnStd", 'I', SP(loudnessParam.nLoudnessStddev), "nLdnStd: %d", "nLdnStd: %d", nullptr},
    {"pitchParam_nPitchTolerance", 'I', SP(pitchParam.nPitchTolerance), "nPitchTolerance : %d",
     "nPitchTolerance: %d", nullptr},
    {"pitchParam_nScoreDeduction", 'I', SP(pitchParam.nScoreDeduction), "nScoreDeduction: %d",
     "nScoreDeduction: %d", nullptr},
    {"pitchParam_nStabilityDeduction", 'I', SP(pitchParam.nStabilityDeduction), "nStabilityDeduction:",
     "nStabilityDeduction: %d", nullptr},
    {"pitchParam_nZeroScorePitchDiff", 'I', SP(pitchParam.nZeroScorePitchDiff), "nZeroScorePitchDiff: %d",
     "nZeroScorePitchDiff: %d", nullptr},
    {"pitchParam_nZeroScorePitchDiffLongNote", 'I', SP(pitchParam.nZeroScorePitchDiffLongNote),
     "nZeroScorePitchDiffLongNote: %d", "nZeroScorePitchDiffLongNote: %d", nullptr},
    {"pitchParam_nScoreFunc", 'I', SP(pitchParam.nsScoreFunc), "nScoreFunc: %d", "nScoreFunc: %d", nullptr},
    {"pitchParam_bOctaveLock", 'I', SP(pitchParam.hasOctaveLock), "bOctaveLock: %d", "bOctaveLock: %d", nullptr},
    {"scoreWeight_pitch", 'I', SP(scoreWeight.nPitch), "nPitch: %d", "nPitch: %d", nullptr},
    {"scoreWeight_vibrato", 'I', SP(scoreWeight.nVibrato), "nVibrato: %d", "nVibrato: %d", nullptr},
    {"scoreWeight_portamento", 'I', SP(scoreWeight.nPortamento), "nPortamento: %d", "nPortamento: %d", nullptr},
    {"scoreWeight_tempo", 'I', SP(scoreWeight.nTempo), "nTempo: %d", "nTempo: %d", nullptr},
    {"scoreWeight_volVar", 'I', SP(scoreWeight.nLoudness), "nVolVar: %d", "nVolVar: %d", nullptr},
    {"scoreWeight_longNotes", 'I', SP(scoreWeight.nLongNotes), "nLongNotes: %d", "nLongNotes: %d", nullptr},
    {"effThr_nVibrato", 'I', SP(effectiveThreshold.nVibrato), "nVibrato: %d", "nVibrato: %d", nullptr},
    {"effThr_nPortamento", 'I', SP(effectiveThreshold.nPortamento), "nPortamento: %d", "nPortamento: %d", nullptr},
    {"exception_bEnable", 'I', SP(shortNoteException.isEnable), "bEnable: %d", "bEnable: %d", nullptr},
    {"exception_fDuration", 'F', SP(shortNoteException.fDuration), "fDuration: %f", "fDuration: %f", nullptr},
    {"exception_nInterval", 'I', SP(shortNoteException.nInterval), "nInterval: %d", "nInterval: %d", nullptr},
    {"systemDelayOffset", 'I', SP(nSystemDelayOffset), "sysDelayOffsetParam:", nullptr, nullptr},
    {"systemDelayTolerance", 'I', SP(nSystemDelayTolerance), "sysDelayTorenceParam:", nullptr,
     "can't find field sysDelayTorenceParamID"},
    {"maxVib", 'I', SP(nMaxVibrato), "maxVibParam:", nullptr, "can't find field maxVibParamID"},
    {"maxPort", 'I', SP(nMaxPortamento), "maxPortParam:", nullptr, "can't find field maxPortParamID"},
    {"scoreRemapping", 'I', SP(hasScoreRemapping), "scoreReMap:", nullptr, "can't find field scoreReMapParamID"},
    {"vibRescoring", 'I', SP(hasVibRescoring), "vibReScore:", nullptr, "can't find field vibReScoreParamID"},
    {"twoPassState", 'I', SP(hasTwoPassState), "twoPassParam:", nullptr, "can't find field twoPassParamID"},
    {"pitchAutoDetection", 'I', SP(hasPitchAutoDetection), "pitchAutoParam:", "pitchAutoParam:",
     "can't find field pitchAutoParamID"},
};
#undef SP
// Stops the build when a row is added or dropped without this count being changed, which would
// otherwise show only as a parameter that no longer follows its Java field.
static_assert(sizeof kScoringFields / sizeof kScoringFields[0] == 34, "ScoringParams carries 34 fields");

// A Java parameter class's field and its member (all "I").
struct IntField {
    const char* name;
    // Counted from the start of the small record, not from ScoringParams, because ReadInts is
    // given a pointer to the small record alone.
    size_t offset;
};

// The small parameter classes use bare names; kScoringFields has prefixed ones for the same
// settings, such as vibParam_nRateUpper for nRateUpper.
const IntField kVibratoFields[] = {{"nRateUpper", offsetof(VibratoParam, nRateUpper)},
                                   {"nRateLower", offsetof(VibratoParam, nRateLower)},
                                   {"nExtentUpper", offsetof(VibratoParam, nExtentUpper)},
                                   {"nExtentLower", offsetof(VibratoParam, nExtentLower)}};
const IntField kPortamentoFields[] = {{"nPitchUpper", offsetof(PortamentoParam, nPitchUpper)},
                                      {"nPitchLower", offsetof(PortamentoParam, nPitchLower)}};
const IntField kThresholdFields[] = {{"nVibrato", offsetof(EffectiveThreshold, nVibrato)},
                                     {"nPortamento", offsetof(EffectiveThreshold, nPortamento)}};
const IntField kLoudnessFields[] = {{"nLdnMean", offsetof(LoudnessParam, nLoudnessMean)},
                                    {"nLdnStd", offsetof(LoudnessParam, nLoudnessStddev)}};
const IntField kPitchFields[] = {{"nPitchTolerance", offsetof(PitchParam, nPitchTolerance)},
                                 {"nScoreDeduction", offsetof(PitchParam, nScoreDeduction)},
                                 {"nStabilityDeduction", offsetof(PitchParam, nStabilityDeduction)},
                                 {"nZeroScorePitchDiff", offsetof(PitchParam, nZeroScorePitchDiff)},
                                 {"nZeroScorePitchDiffLongNote", offsetof(PitchParam, nZeroScorePitchDiffLongNote)},
                                 {"nScoreFunc", offsetof(PitchParam, nsScoreFunc)},
                                 {"bOctaveLock", offsetof(PitchParam, hasOctaveLock)}};

// The row's own text goes through "%s", so a percent sign in it would be printed and not read as a
// conversion.
void LogMissing(const char* name, const char* text) {
    if (text)
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s", text);
    else
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "can't find field %s", name);
}

// The field's id, or null with the NoSuchFieldError cleared and the missing text logged.
jfieldID Find(JNIEnv* env, jclass cls, const char* name, const char* sig, const char* missing) {
    jfieldID id = env->GetFieldID(cls, name, sig);
    if (!id) {
        // A pending exception forbids further lookups and field accesses, so it has to go before
        // the caller's loop moves on to the next row.
        env->ExceptionClear();
        LogMissing(name, missing);
    }
    return id;
}

// Logs a label with a value; labels without a conversion get the value after them.
void LogValue(const char* label, const Field& f, const unsigned char* rec) {
    // snprintf cuts the line at 95 characters and a terminator, so a long label is shortened and
    // cannot overrun the buffer.
    char line[96];
    if (f.type == 'F') {
        float v;
        // memcpy reads the member through a byte pointer without breaking the alignment or
        // aliasing rules.
        memcpy(&v, rec + f.offset, sizeof v);
        if (strchr(label, '%'))
            snprintf(line, sizeof line, label, static_cast<double>(v));
        else
            snprintf(line, sizeof line, "%s %f", label, static_cast<double>(v));
    } else {
        int32_t v;
        memcpy(&v, rec + f.offset, sizeof v);
        // With the value 5, "nPitch: %d" gives "nPitch: 5", and "maxVibParam:", which has no
        // conversion, gives "maxVibParam: 5".
        if (strchr(label, '%'))
            snprintf(line, sizeof line, label, v);
        else
            snprintf(line, sizeof line, "%s %d", label, v);
    }
    // Written as finished text, not as a format, so nothing in the line is interpreted a second
    // time.
    __android_log_write(ANDROID_LOG_DEBUG, kTag, line);
}

// Reads the int fields of a parameter object over `rec`; a missing field leaves its member.
template <typename R, size_t N>
void ReadInts(JNIEnv* env, jobject o, const IntField (&fields)[N], R* rec) {
    // The class is taken from the object itself, so no class name is needed and inherited fields
    // are found too.
    jclass cls = env->GetObjectClass(o);
    for (const IntField& f : fields) {
        jfieldID id = Find(env, cls, f.name, "I", nullptr);
        // The member then keeps what the caller put there, so `rec` must be filled before this
        // call.
        if (!id) continue;
        const int32_t v = env->GetIntField(o, id);
        memcpy(reinterpret_cast<unsigned char*>(rec) + f.offset, &v, sizeof v);
    }
    env->DeleteLocalRef(cls);
}

// The record is zeroed first, so a member that GetAllParams leaves alone reads as 0 and not as an
// indeterminate value.
ScoringParams CurrentParams(SVPlayer& player) {
    ScoringParams p{};
    player.GetAllParams(&p);
    return p;
}

}  // namespace

// The result is a local reference, valid until the native returns to Java. The class reference is
// released on each path that obtained one.
jobject AllParamsObject(JNIEnv* env, SVPlayer& player) {
    // Taken once, so the fields written below come from one snapshot and not from a separate query
    // each.
    ScoringParams params = CurrentParams(player);
    jclass cls = env->FindClass("com/sonvar/ScoreEngine/ScoringParams");
    if (!cls) {
        env->ExceptionClear();
        return nullptr;
    }
    jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
    if (!ctor) {
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_DEBUG, kTag, " Can't find class constructor");
        env->DeleteLocalRef(cls);
        return nullptr;
    }
    jobject o = env->NewObject(cls, ctor);
    if (!o) {
        // Construction can fail by an exception, for example when memory runs out; clearing it
        // lets the Java caller see null and no exception.
        env->ExceptionClear();
        env->DeleteLocalRef(cls);
        return nullptr;
    }
    const unsigned char* rec = reinterpret_cast<const unsigned char*>(&params);
    for (const Field& f : kScoringFields) {
        // The JNI signature of a primitive field is its type letter as a string, so 'I' or 'F'
        // with a terminator is enough.
        const char sig[2] = {f.type, 0};
        // The lookup also fails for a field of the right name but another Java type, which then
        // keeps the value its constructor gave it.
        jfieldID id = Find(env, cls, f.name, sig, f.missing);
        if (!id) continue;
        LogValue(f.getLabel, f, rec);
        if (f.type == 'F') {
            float v;
            memcpy(&v, rec + f.offset, sizeof v);
            env->SetFloatField(o, id, v);
        } else {
            int32_t v;
            memcpy(&v, rec + f.offset, sizeof v);
            env->SetIntField(o, id, v);
        }
    }
    env->DeleteLocalRef(cls);
    return o;
}

// A null object changes nothing. The player is called once, after all rows are read, so it
// receives the complete set and not one field at a time.
void SetAllParamsFrom(JNIEnv* env, SVPlayer& player, jobject params) {
    if (!params) return;
    // Members without a Java field keep the engine's current values.
    ScoringParams rec = CurrentParams(player);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&rec);
    jclass cls = env->GetObjectClass(params);
    for (const Field& f : kScoringFields) {
        const char sig[2] = {f.type, 0};
        jfieldID id = Find(env, cls, f.name, sig, f.missing);
        if (!id) continue;
        if (f.type == 'F') {
            const float v = env->GetFloatField(params, id);
            memcpy(bytes + f.offset, &v, sizeof v);
        } else {
            const int32_t v = env->GetIntField(params, id);
            memcpy(bytes + f.offset, &v, sizeof v);
        }
        // Logged from the record after the copy, so the line shows the value that SetAllParams is
        // about to receive.
        if (f.setLabel) LogValue(f.setLabel, f, bytes);
    }
    env->DeleteLocalRef(cls);
    player.SetAllParams(&rec);
}

namespace {

// Reads a parameter object over the engine's current record `current` and hands it to `set`.
template <typename R, size_t N>
int SetFrom(JNIEnv* env, SVPlayer& player, jobject o, const IntField (&fields)[N], R ScoringParams::*current,
            int (SVPlayer::*set)(R*)) {
    // The null is passed on so that the player's setter decides the result code; the current
    // parameters are not queried.
    if (!o) return (player.*set)(nullptr);
    // `current` picks the small record out of the full set. The compiler ties its type to that of
    // `set`, but the table holds bare offsets, so the caller must pair the right table with the
    // record.
    R p = CurrentParams(player).*current;
    ReadInts(env, o, fields, &p);
    return (player.*set)(&p);
}

}  // namespace

// If the Java class had only nRateUpper, holding 8, the record would go to the player with 8 there
// and the other three members at their current values.
int SetVibratoFrom(JNIEnv* env, SVPlayer& player, jobject o) {
    return SetFrom(env, player, o, kVibratoFields, &ScoringParams::vibratoParam, &SVPlayer::SetVibratoParam);
}
int SetPortamentoFrom(JNIEnv* env, SVPlayer& player, jobject o) {
    return SetFrom(env, player, o, kPortamentoFields, &ScoringParams::portamentoParam, &SVPlayer::SetPortamentoParam);
}
int SetThresholdFrom(JNIEnv* env, SVPlayer& player, jobject o) {
    return SetFrom(env, player, o, kThresholdFields, &ScoringParams::effectiveThreshold,
                   &SVPlayer::SetEffectiveThreshold);
}
int SetLoudnessFrom(JNIEnv* env, SVPlayer& player, jobject o) {
    return SetFrom(env, player, o, kLoudnessFields, &ScoringParams::loudnessParam, &SVPlayer::SetLoudnessParam);
}
// The eighth pitch member (portamento detection) has no Java field and keeps its value.
int SetPitchFrom(JNIEnv* env, SVPlayer& player, jobject o) {
    return SetFrom(env, player, o, kPitchFields, &ScoringParams::pitchParam, &SVPlayer::SetPitchParam);
}

}  // namespace svnative
