// The engine's own Java interface: the static natives of com.sonvar.ScoreEngine.Native, bound by
// their exported names. Each native converts its Java arguments, calls one method of the facade
// `Player` and converts the results back; without a player it answers 3, -1.0, 3.0, null or
// nothing. Java arrays are read and written only within their length; counts from Java are
// clamped to what the arrays hold.
#include <jni.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "SVNativeKit.h"
#include "SVNativeLayout.h"
#include "SVNativeParams.h"
#include "SVPlayer.h"
#include "android/log.h"
#include "SvPitchShift.h"

using namespace svnative::layout;
using svnative::ClampFrames;
using svnative::Elements;
using svnative::PathBuffer;
using svnative::Utf;

namespace {

// Filled by JNI_OnLoad and null until then. A JavaVM pointer holds for the whole process, while a
// JNIEnv belongs to one thread, so the natives below work with the env they are handed.
JavaVM* jvm = nullptr;

const char kTag[] = "SVKaraokeEngine";
// Tag of the no-player and failure messages; the results of the stop natives are logged under
// kTag.
const char kMsgTag[] = "SVEngineMsg";
// The natives that return a count or a score through SV_PLAYER_INT answer this as well, so Java
// has to call SVKaraokeInit first for a 3 to be read as a real value.
constexpr jint kNoPlayer = 3;

#define SVLOGD(...) __android_log_print(ANDROID_LOG_DEBUG, kTag, __VA_ARGS__)

// ---- result layouts ---------------------------------------------------------------------------

const char* const kScoreLabels[2][kScoreValues] = {
    {"Pitch = %f", "Portamento = %f", "Vibrato= %f", "Tempo = %f", "VolumeVar = %f", "Total = %f",
     "RemappedScore = %f", "AccumPitch = %f", "AccumFeature = %f", "VocalPercent = %f", "UpPortCount = %f",
     "DnPortCount = %f", "VibCount = %f", "RiffAndRunCount = %f", "PitchOffset = %f", "LongNotes = %f"},
    {"Pitch2 = %f", "Portamento2 = %f", "Vibrato2= %f", "Tempo2 = %f", "VolumeVar2 = %f", "Total 2= %f",
     "RemappedScore2 = %f", "AccumPitch2 = %f", "AccumFeature2 = %f", "VocalPercent2 = %f", "UpPortCount2 = %f",
     "DnPortCount2 = %f", "VibCount2 = %f", "RiffAndRunCount2 = %f", "PitchOffset2 = %f", "LongNotes2 = %f"}};
// The tempo stop spells the portamento labels without the space.
const char* const kTempoPortamentoLabels[2] = {"Portamento= %f", "Portamento2= %f"};

// Rows are the two singers, columns the order in which SkillValues lays out its floats. Each label
// is itself the format string of one log call and takes one double, so a value added to the layout
// needs a label with a single %f at the same position in both rows.
const char* const kSkillLabels[2][kSkillValues] = {
    {"GoodVibLong = %f", "NotGoodVibLong = %f", "GoodVibShort = %f", "NotGoodVibShort = %f", "TotalVibCount = %f",
     "UpPort = %f", "DownPort = %f", "RiffAdnRun = %f", "TotalPortCount = %f", "TotalScore = %f",
     "RemappedSkillScore = %f"},
    {"GoodVibLong2 = %f", "NotGoodVibLong2 = %f", "GoodVibShort2 = %f", "NotGoodVibShort2 = %f",
     "TotalVibCount2 = %f", "UpPort2 = %f", "DownPort2 = %f", "RiffAdnRun2 = %f", "TotalPortCount2 = %f",
     "TotalScore2 = %f", "RemappedSkillScore2 = %f"}};

// Copies a layout into a Java array, up to the array's length.
void Fill(JNIEnv* env, jfloatArray array, const float* values, int count) {
    Elements<jfloatArray> out(env, array);
    // The shorter side decides: a Java array of length 4 receives the first 4 of 11 skill values,
    // and elements beyond the layout in a longer array are not written.
    const int n = std::min<int>(count, out.size());
    for (int i = 0; i < n; ++i) out.data()[i] = values[i];
}

// Chooses what Deliver logs; the Java arrays are filled alike in all three modes. kSkillOnly
// leaves the score values out of the log, and kScoreAndSkillTempo differs from kScoreAndSkill just
// in the spelling of the portamento label.
enum class StopLog { kScoreAndSkill, kScoreAndSkillTempo, kSkillOnly };

// A Java array that holds something; an empty one counts as missing.
jfloatArray Given(JNIEnv* env, jfloatArray a) { return a && env->GetArrayLength(a) > 0 ? a : nullptr; }

// The records of one stop native and their Java arrays.
struct StopArrays {
    // The records start zeroed because Deliver copies them whatever the stop call returned: a
    // record the facade leaves untouched reaches Java as zeros, not as stack garbage.
    ScoreDetail score[2] = {};
    SkillDetail skill[2] = {};
    TempoDetail tempo[2] = {};
    // Index 0 is the first singer, 1 the second. An entry is null when Java passed no array or an
    // empty one, and that null steers both the pointers given to the facade and the copying
    // afterwards.
    jfloatArray jscore[2] = {};
    jfloatArray jskill[2] = {};
    jfloatArray jtempo[2] = {};

    // Emptiness is settled once here through Given, so S, K, T and Deliver agree on which results
    // are wanted. The tempo arrays default to null, which lets the stops without tempo use the
    // same type.
    StopArrays(JNIEnv* env, jfloatArray s1, jfloatArray s2, jfloatArray k1, jfloatArray k2, jfloatArray t1 = nullptr,
               jfloatArray t2 = nullptr)
        : jscore{Given(env, s1), Given(env, s2)}, jskill{Given(env, k1), Given(env, k2)},
          jtempo{Given(env, t1), Given(env, t2)} {}

    // S, K and T give the facade a place to write only when Java supplied the matching array; null
    // marks a result nobody asked for. The pointers lead into this object, so it must stay alive
    // until the stop call has returned.
    ScoreDetail* S(int i) { return jscore[i] ? &score[i] : nullptr; }
    SkillDetail* K(int i) { return jskill[i] ? &skill[i] : nullptr; }
    TempoDetail* T(int i) { return jtempo[i] ? &tempo[i] : nullptr; }

    // Runs after the facade's stop call, which fills the records. For each singer it flattens a
    // record into its float layout, copies that to Java and then logs it; tempo bins are copied
    // but not logged.
    void Deliver(JNIEnv* env, StopLog log) {
        // Logged in each mode, kSkillOnly included; a missing array of the second singer passes
        // without a message, as that is normal for a solo take.
        if (!jscore[0]) SVLOGD("Score[0] = NULL");
        for (int s = 0; s < 2; ++s) {
            if (jscore[s]) {
                float v[kScoreValues];
                ScoreValues(score[s], v);
                Fill(env, jscore[s], v, kScoreValues);
                if (log != StopLog::kSkillOnly) {
                    // The log shows the full layout from the local copy, even when the Java array
                    // was too short to take all of it.
                    for (int i = 0; i < kScoreValues; ++i) {
                        // Slot 1 is the portamento value in the score layout. If ScoreValues
                        // changes its order, this index has to move with it.
                        const char* label = (i == 1 && log == StopLog::kScoreAndSkillTempo)
                                                ? kTempoPortamentoLabels[s]
                                                : kScoreLabels[s][i];
                        __android_log_print(ANDROID_LOG_DEBUG, kTag, label, static_cast<double>(v[i]));
                    }
                }
            }
            if (jskill[s]) {
                float v[kSkillValues];
                SkillValues(skill[s], v);
                Fill(env, jskill[s], v, kSkillValues);
                for (int i = 0; i < kSkillValues; ++i)
                    __android_log_print(ANDROID_LOG_DEBUG, kTag, kSkillLabels[s][i], static_cast<double>(v[i]));
            }
            if (jtempo[s]) {
                float v[kTempoValues];
                // The bins are converted to float because Java receives all results of a stop in
                // float arrays.
                for (int i = 0; i < kTempoValues; ++i) v[i] = static_cast<float>(tempo[s].nBin[i]);
                Fill(env, jtempo[s], v, kTempoValues);
            }
        }
    }
};

// The element 0 of an int output array, or null when the array is missing or empty.
jint* First(const Elements<jintArray>& a) { return a.data(); }

// Packs notes into one flat Java array, eight ints per note: note k starts at index 8 x k, so 3
// notes give 24 ints and the third begins at 16.
jintArray NoteArray(JNIEnv* env, const NoteInfos* notes, int count) {
    // Guards the memcpy below: a field added to NoteInfos would shift all later notes on the Java
    // side, so the build stops instead.
    static_assert(sizeof(NoteInfos) == 8 * sizeof(jint), "a note is eight Java ints");
    jintArray out = env->NewIntArray(8 * count);
    // When NewIntArray returns null, an OutOfMemoryError is already pending in Java; returning at
    // once lets it surface without further JNI calls.
    if (!out) return nullptr;
    Elements<jintArray> e(env, out);
    if (e.data()) memcpy(e.data(), notes, sizeof(NoteInfos) * static_cast<size_t>(count));
    return out;
}

// Fetches the whole note list of one singer in two steps, first the count, then the records. It
// uses Player unchecked, so the calling natives test it beforehand; a song without notes gives
// null rather than an empty array.
jintArray NoteList(JNIEnv* env, bool second) {
    int count = second ? Player->GetMusicalNoteInfo2Count() : Player->GetMusicalNoteInfoCount();
    if (count <= 0) return nullptr;
    std::vector<NoteInfos> notes(static_cast<size_t>(count));
    // The count goes in by address and is read again afterwards, so the Java array is sized by
    // what the call left in it. That value must not exceed the size of the vector allocated above.
    const int rc = second ? Player->GetMusicalNoteInfo2(notes.data(), &count) : Player->GetMusicalNoteInfo(notes.data(), &count);
    if (rc != kSVPlayerOk) return nullptr;
    return NoteArray(env, notes.data(), count);
}

// Tests Player itself, unlike NoteList, so its natives can call it directly. An index the facade
// rejects yields null; otherwise Java gets an array of eight ints.
jintArray NoteAt(JNIEnv* env, int index, bool second) {
    if (!Player) return nullptr;
    NoteInfos n{};
    const int rc = second ? Player->GetMusicNoteInfo2ByIndex(&n, index) : Player->GetMusicNoteInfoByIndex(&n, index);
    return rc == kSVPlayerOk ? NoteArray(env, &n, 1) : nullptr;
}

// Builds a Java string from the 16-bit characters of one lyric entry. Without a player the result
// is null, while an entry without text gives an empty string, so Java can tell the two apart.
jstring LyricString(JNIEnv* env, int index, bool second) {
    if (!Player) return nullptr;
    const uint8_t* text = second ? Player->GetLRCDataByIndex2(index) : Player->GetLRCDataByIndex(index);
    // The length is asked for only when there is a text, and it counts characters, not bytes: a
    // length of 5 makes the copy below take 10 bytes.
    const int n = text ? (second ? Player->GetLRCDataLenByIndex2(index) : Player->GetLRCDataLenByIndex(index)) : 0;
    // The characters may sit at an odd address in the lyric stream.
    std::vector<jchar> chars(static_cast<size_t>(std::max(n, 0)) + 1);
    if (n > 0) memcpy(chars.data(), text, static_cast<size_t>(n) * sizeof(jchar));
    // The vector has one element more than the text, so its data pointer is not null even at
    // length 0 and NewString gets a valid address. A negative length is treated as 0.
    return env->NewString(chars.data(), std::max(n, 0));
}

// Spreads one lyric record over four Java arrays, writing element 0 of each. A caller interested
// in a single field may pass null for the others.
jint LyricRecord(JNIEnv* env, int index, jintArray start, jintArray duration, jintArray pause, jintArray lineEnd,
               bool second) {
    if (!Player) return kNoPlayer;
    // Zeroed because the result of the facade call is not looked at: if the call writes nothing
    // for this index, Java receives four zeros and a return value of 0.
    LyricInfos info{};
    if (second)
        Player->GetLRCInfoByIndex2(index, &info);
    else
        Player->GetLRCInfoByIndex(index, &info);
    // Both tables run in the same order, start, duration, pause, line end; an entry inserted in
    // one needs its partner at the same position in the other.
    const jint values[4] = {info.nStartMs, info.nDurationMs, info.nPauseMs, info.bLineEnd};
    const jintArray arrays[4] = {start, duration, pause, lineEnd};
    for (int i = 0; i < 4; ++i) {
        Elements<jintArray> a(env, arrays[i]);
        if (a.data()) a.data()[0] = values[i];
    }
    return 0;
}

jint PitchRange(JNIEnv* env, jintArray highest, jintArray lowest, bool second) {
    if (!Player) return kNoPlayer;
    int h = 0, l = 0;
    const int rc = second ? Player->GetPitchRange2(&h, &l) : Player->GetPitchRange(&h, &l);
    // No range is not reported as an error: the answer is still 0 and both arrays keep their
    // contents. A caller that needs to notice this can preset them with a value no pitch has.
    if (rc != kSVPlayerOk) return 0;
    Elements<jintArray> hi(env, highest), lo(env, lowest);
    if (hi.data()) hi.data()[0] = h;
    if (lo.data()) lo.data()[0] = l;
    return 0;
}

// Passes Java's note rows to the facade, six ints per row. The length from Java counts ints, not
// rows.
jint NoteRows(JNIEnv* env, jintArray rows, jint length, bool second) {
    if (!Player) return kNoPlayer;
    static_assert(sizeof(NoteInfoByDll) == 6 * sizeof(jint), "a note row is six Java ints");
    Elements<jintArray> r(env, rows);
    // Limits the length to the real array and turns a negative one into 0. With length 20 and an
    // array of 15 ints this gives 15, and the division by 6 below passes 2 complete rows, dropping
    // the last 3 ints.
    const int ints = std::max(0, std::min<int>(length, r.size()));
    NoteInfoByDll* p = reinterpret_cast<NoteInfoByDll*>(r.data());
    return second ? Player->SetNoteInfo2(p, ints / 6) : Player->SetNoteInfo(p, ints / 6);
}

// Answers 0 when the layout was copied, 2 when the facade has no progress to give and kNoPlayer
// without a player. In the last two cases the Java array is left as it was.
jint Progress(JNIEnv* env, jfloatArray out, bool second) {
    if (!Player) {
        // Just the first singer's native logs the missing player; the second singer's returns the
        // same code silently.
        if (!second) __android_log_print(ANDROID_LOG_INFO, kMsgTag, "SVGetInProgScoreDetail Error: Player == NULL");
        return kNoPlayer;
    }
    InProgScoreDetail d{};
    if ((second ? Player->GetInProgScoreDetail2(&d) : Player->GetInProgScoreDetail(&d)) != kSVPlayerOk) {
        __android_log_print(ANDROID_LOG_INFO, kMsgTag, "(Player->GetInProgScoreDetai Failed Erro");
        return 2;
    }
    float v[kProgressValues];
    ProgressValues(d, v);
    Fill(env, out, v, kProgressValues);
    return 0;
}

// The channel count of the take or effects session, for the blocks from Java.
int SessionChannels() { return Player->SingerCount() == 2 ? 2 : 1; }

// Common frame of the two per-block natives: it opens the sample array and the six result arrays,
// limits the frame count and runs the given call once, before returning. Player is tested here, so
// the lambdas may use it unchecked.
template <typename F>
void SampleBlock(JNIEnv* env, jshortArray pcm, jint frames, jintArray p1, jintArray e1, jintArray l1, jintArray p2,
                 jintArray e2, jintArray l2, F call) {
    if (!Player) return;
    Elements<jshortArray> in(env, pcm);
    Elements<jintArray> a(env, p1), b(env, e1), c(env, l1), d(env, p2), e(env, e2), f(env, l2);
    // The count is in frames, so the channels matter: 1000 samples hold 1000 frames for one singer
    // but 500 for two interleaved ones. Each result goes to element 0 of its array, and a missing
    // array arrives as a null pointer that the facade methods have to accept.
    call(in.data(), ClampFrames(frames, in.size(), SessionChannels()), First(a), First(b), First(c), First(d),
         First(e), First(f));
}

}  // namespace

// Builds the exported symbol the Java VM looks up from package, class and method name. Renaming a
// native here or in Java without the other makes its first call fail with UnsatisfiedLinkError. An
// underscore in a Java method name would have to be written as _1.
#define SV_NATIVE(type, name) extern "C" JNIEXPORT type JNICALL Java_com_sonvar_ScoreEngine_Native_##name
// Contains the return statement, so it forms the whole body of a native, and anything after it
// would not run. The argument is pasted behind Player-> and evaluated only when a player exists.
#define SV_PLAYER_INT(call) return Player ? static_cast<jint>(Player->call) : kNoPlayer

// Called by the Java VM when the library is loaded. The return value names the JNI version needed;
// -1 is no valid version and makes the load fail.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    if (!vm) return -1;
    jvm = vm;
    return JNI_VERSION_1_6;
}

// ---- lifecycle --------------------------------------------------------------------------------

SV_NATIVE(jint, SVKaraokeInit)(JNIEnv*, jclass) {
    // A second call keeps the existing player along with its settings and song data; a fresh one
    // requires SVKaraokeUnInit first.
    if (!Player) Player = new SVPlayer;
    return 0;
}

SV_NATIVE(jint, SVKaraokeUnInit)(JNIEnv*, jclass) {
    // Deleting null does nothing, so the call may be repeated. No other native may be running on
    // another thread at this moment, because they use Player without a lock.
    delete Player;
    // Clearing the pointer is what sends later natives down their no-player path and lets the next
    // SVKaraokeInit create a new player.
    Player = nullptr;
    return 0;
}

// ---- simple settings --------------------------------------------------------------------------

SV_NATIVE(jint, SVSetPitchShifter)(JNIEnv*, jclass, jboolean on) { SV_PLAYER_INT(SetPitchShifter(on != 0)); }
SV_NATIVE(jint, SVSetPitchShifterLevel)(JNIEnv*, jclass, jint key) { SV_PLAYER_INT(SetPitchShifterLevel(key)); }
// The channel count is handed to InitializePitchShifter, not to a plain setter like the
// neighbouring values.
SV_NATIVE(jint, SVSetPitchShifterChannel)(JNIEnv*, jclass, jint ch) { SV_PLAYER_INT(InitializePitchShifter(ch)); }
SV_NATIVE(jint, SVSetScoreWeight)(JNIEnv*, jclass, jint p, jint v, jint port, jint t, jint vol) {
    SV_PLAYER_INT(SetScoreWeight(p, v, port, t, vol));
}
SV_NATIVE(jint, SVSetScoreWeightWithLongNote)(JNIEnv*, jclass, jint p, jint v, jint port, jint t, jint vol, jint ln) {
    SV_PLAYER_INT(SetScoreWeightWithLongNote(p, v, port, t, vol, ln));
}
SV_NATIVE(jint, SVSetMaxVibrato)(JNIEnv*, jclass, jint n) { SV_PLAYER_INT(SetMaxVibrato(n)); }
SV_NATIVE(jint, SVSetMaxPortamento)(JNIEnv*, jclass, jint n) { SV_PLAYER_INT(SetMaxPortamento(n)); }
SV_NATIVE(jint, SVSetVocalEffect)(JNIEnv*, jclass, jboolean on) { SV_PLAYER_INT(SetVocalEffect(on != 0)); }
SV_NATIVE(jint, SVSetVocalEffectLevel)(JNIEnv*, jclass, jint level) { SV_PLAYER_INT(SetVocalEffectLevel(level)); }
SV_NATIVE(jint, SVSetSystemDelayOffset)(JNIEnv*, jclass, jint ms) { SV_PLAYER_INT(SetSystemDelayOffset(ms)); }
SV_NATIVE(jint, SVSetSystemDelayTolerance)(JNIEnv*, jclass, jint ms) { SV_PLAYER_INT(SetSystemDelayTolerance(ms)); }
SV_NATIVE(jint, SVSetEQLevel)(JNIEnv*, jclass, jint level) { SV_PLAYER_INT(SetEQLevel(level)); }
SV_NATIVE(jint, SVSetEngineSampleRate)(JNIEnv*, jclass, jint rate) { SV_PLAYER_INT(SetEngineSampleRate(rate)); }
SV_NATIVE(jint, SVSelectScoringMethod)(JNIEnv*, jclass, jint method) { SV_PLAYER_INT(SelectScoringMethod(method)); }
// The grading-standard switch of the Java side sets the octave lock.
SV_NATIVE(jint, SVSetGradingStandard)(JNIEnv*, jclass, jboolean on) { SV_PLAYER_INT(SetOctaveLock(on != 0)); }
// Reaches the same facade setter as SVSetGradingStandard, so whichever of the two is called last
// decides.
SV_NATIVE(jint, SVSetOctaveLock)(JNIEnv*, jclass, jboolean on) { SV_PLAYER_INT(SetOctaveLock(on != 0)); }
SV_NATIVE(jint, SVEnableDcCanceller)(JNIEnv*, jclass, jint on) { SV_PLAYER_INT(EnableDcCanceller(on)); }
SV_NATIVE(jint, SVEnableNoteSplitting)(JNIEnv*, jclass, jint on) { SV_PLAYER_INT(EnableNoteSplitting(on)); }

// A void native has no way to report a missing player: the setting is dropped and not remembered
// for later. SVKaraokeInit therefore has to come before this and the following void settings.
SV_NATIVE(void, SVEnableScoreRemapping)(JNIEnv*, jclass, jboolean on) {
    if (Player) Player->EnableScoreRemapping(on != 0);
}
// The facade method takes an int here, so the boolean is turned into exactly 1 or 0.
SV_NATIVE(void, SVAdjustLrcTimeDelay)(JNIEnv*, jclass, jboolean on) {
    if (Player) Player->AdjustLrcTimeDelay(on != 0 ? 1 : 0);
}
SV_NATIVE(void, SVEnableEQ)(JNIEnv*, jclass, jboolean on) {
    if (Player) Player->EnableEQ(on != 0);
}
// Unlike the boolean switches around it, this one passes Java's int through unchanged.
SV_NATIVE(void, SVEnableVibRescoring)(JNIEnv*, jclass, jint on) {
    if (Player) Player->EnableVibRescoring(on);
}
SV_NATIVE(void, SVSetLRCOffset)(JNIEnv*, jclass, jint ms) {
    if (Player) Player->SetLRCOffset(ms);
}
SV_NATIVE(void, SVSetLRC2Offset)(JNIEnv*, jclass, jint ms) {
    if (Player) Player->SetLRC2Offset(ms);
}

SV_NATIVE(jfloat, SVRemapPitchScore)(JNIEnv*, jclass, jfloat score) {
    return Player ? Player->GetRemapPitchScore(score) : 3.0f;
}

SV_NATIVE(jstring, SVGetEngineVersion)(JNIEnv* env, jclass) {
    if (!Player) return nullptr;
    const char* v = Player->GetEngineVersion();
    // A null version text becomes an empty string, which keeps a null result from being mistaken
    // for a missing player.
    return env->NewStringUTF(v ? v : "");
}

SV_NATIVE(jint, SVWavConvert)(JNIEnv* env, jclass, jstring in, jstring out, jint rate, jint channels) {
    if (!Player) return kNoPlayer;
    PathBuffer a(env, in), b(env, out);
    // A path that does not fit its buffer is refused before the facade is called, so a shortened
    // path cannot name some other file.
    if (a.tooLong || b.tooLong) return 1;
    // A missing Java string is passed on as a null pointer, which keeps it distinct from an empty
    // path.
    return Player->WavConvert(a.missing ? nullptr : a.text, b.missing ? nullptr : b.text, rate, channels);
}

// ---- song data and queries --------------------------------------------------------------------

SV_NATIVE(jint, SVSetLRC)(JNIEnv* env, jclass, jstring path, jboolean isEncrypted, jboolean skipHeader) {
    if (!Player) return kNoPlayer;
    Utf p(env, path);
    return Player->SetLRC(p.get(), isEncrypted != 0, skipHeader != 0);
}
SV_NATIVE(jint, SVSetLRC2)(JNIEnv* env, jclass, jstring path, jboolean isEncrypted, jboolean skipHeader) {
    if (!Player) return kNoPlayer;
    Utf p(env, path);
    return Player->SetLRC2(p.get(), isEncrypted != 0, skipHeader != 0);
}
SV_NATIVE(jint, SVSetNoteInfo)(JNIEnv* env, jclass, jintArray rows, jint length) {
    return NoteRows(env, rows, length, false);
}
SV_NATIVE(jint, SVSetNoteInfo2)(JNIEnv* env, jclass, jintArray rows, jint length) {
    return NoteRows(env, rows, length, true);
}

SV_NATIVE(jint, SVGetLRCInfoCount)(JNIEnv*, jclass) { SV_PLAYER_INT(GetLRCInfoCount()); }
SV_NATIVE(jint, SVGetLRCInfoCount2)(JNIEnv*, jclass) { SV_PLAYER_INT(GetLRCInfoCount2()); }
SV_NATIVE(jstring, SVGetLRCDataByIndex)(JNIEnv* env, jclass, jint i) { return LyricString(env, i, false); }
SV_NATIVE(jstring, SVGetLRCDataByIndex2)(JNIEnv* env, jclass, jint i) { return LyricString(env, i, true); }
SV_NATIVE(jint, SVGetLRCInfoByIndex)(JNIEnv* env, jclass, jint i, jintArray s, jintArray d, jintArray p, jintArray e) {
    return LyricRecord(env, i, s, d, p, e, false);
}
SV_NATIVE(jint, SVGetLRCInfoByIndex2)(JNIEnv* env, jclass, jint i, jintArray s, jintArray d, jintArray p, jintArray e) {
    return LyricRecord(env, i, s, d, p, e, true);
}
SV_NATIVE(jint, SVGetMusicalNoteInfoCount)(JNIEnv*, jclass) { SV_PLAYER_INT(GetMusicalNoteInfoCount()); }
SV_NATIVE(jint, SVGetMusicalNoteInfo2Count)(JNIEnv*, jclass) { SV_PLAYER_INT(GetMusicalNoteInfo2Count()); }
// The player test stands here because NoteList calls the facade without one.
SV_NATIVE(jintArray, SVGetMusicalNoteInfo)(JNIEnv* env, jclass) { return Player ? NoteList(env, false) : nullptr; }
SV_NATIVE(jintArray, SVGetMusicalNoteInfo2)(JNIEnv* env, jclass) { return Player ? NoteList(env, true) : nullptr; }
SV_NATIVE(jintArray, SVGetMusicalNoteInfoByIndex)(JNIEnv* env, jclass, jint i) { return NoteAt(env, i, false); }
SV_NATIVE(jintArray, SVGetMusicalNoteInfo2ByIndex)(JNIEnv* env, jclass, jint i) { return NoteAt(env, i, true); }
SV_NATIVE(jfloat, SVGetMusicalNoteScore)(JNIEnv*, jclass, jint i) { return Player ? Player->GetMusicalNoteScore(i) : -1.0f; }
SV_NATIVE(jfloat, SVGetMusicalNoteScore2)(JNIEnv*, jclass, jint i) { return Player ? Player->GetMusicalNoteScore2(i) : -1.0f; }
SV_NATIVE(jint, SVGetPitchRange)(JNIEnv* env, jclass, jintArray h, jintArray l) { return PitchRange(env, h, l, false); }
SV_NATIVE(jint, SVGetPitchRange2)(JNIEnv* env, jclass, jintArray h, jintArray l) { return PitchRange(env, h, l, true); }
SV_NATIVE(jint, SVGetSentNum)(JNIEnv*, jclass) { SV_PLAYER_INT(GetSentNum()); }
SV_NATIVE(jint, SVGetSentNum2)(JNIEnv*, jclass) { SV_PLAYER_INT(GetSentNum2()); }
SV_NATIVE(jint, SVGetSentScore)(JNIEnv*, jclass, jint i) { SV_PLAYER_INT(GetSentScore(i)); }
SV_NATIVE(jint, SVGetSentScore2)(JNIEnv*, jclass, jint i) { SV_PLAYER_INT(GetSentScore2(i)); }

// ---- sessions ---------------------------------------------------------------------------------

SV_NATIVE(jint, SVKaraokeStart)(JNIEnv*, jclass, jint rate, jint singers) { SV_PLAYER_INT(KaraokeStart(rate, singers, false)); }
// Differs from SVKaraokeStart only in the last argument, true here and false there.
SV_NATIVE(jint, SVKaraokeStartNoPitch)(JNIEnv*, jclass, jint rate, jint singers) {
    SV_PLAYER_INT(KaraokeStart(rate, singers, true));
}
SV_NATIVE(jint, SVKaraokeStartNoLRC)(JNIEnv*, jclass, jint rate, jint ch) { SV_PLAYER_INT(KaraokeStartNoLRC(rate, ch)); }
SV_NATIVE(jint, SVKaraokeGetStopSysDelay)(JNIEnv*, jclass) { SV_PLAYER_INT(GetStopSysDelay()); }
SV_NATIVE(jint, SVVocalEffectStart)(JNIEnv*, jclass, jint rate, jint ch) { SV_PLAYER_INT(VocalEffectStart(rate, ch)); }
SV_NATIVE(jint, SVVocalEffectStop)(JNIEnv*, jclass) { SV_PLAYER_INT(VocalEffectStop()); }

SV_NATIVE(jint, SVKaraokeStop)(JNIEnv* env, jclass, jfloatArray s1, jfloatArray s2, jfloatArray k1, jfloatArray k2) {
    if (!Player) return kNoPlayer;
    StopArrays a(env, s1, s2, k1, k2);
    // The result of the facade call is not taken, so this native answers 0 whenever a player
    // exists.
    Player->KaraokeStop(a.S(0), a.S(1), a.K(0), a.K(1));
    a.Deliver(env, StopLog::kScoreAndSkill);
    return 0;
}

SV_NATIVE(jint, SVKaraokeStopTempo)(JNIEnv* env, jclass, jfloatArray s1, jfloatArray s2, jfloatArray k1,
                                    jfloatArray k2, jfloatArray t1, jfloatArray t2) {
    if (!Player) return kNoPlayer;
    StopArrays a(env, s1, s2, k1, k2, t1, t2);
    // The two extra pointers select the tempo form of KaraokeStop; each is null when Java gave no
    // array for it.
    Player->KaraokeStop(a.S(0), a.S(1), a.K(0), a.K(1), a.T(0), a.T(1));
    a.Deliver(env, StopLog::kScoreAndSkillTempo);
    return 0;
}

SV_NATIVE(jint, SVKaraokeStopFile)(JNIEnv* env, jclass, jstring p1, jstring p2, jstring p3, jstring p4, jstring p5,
                                   jstring p6, jfloatArray s1, jfloatArray s2, jfloatArray k1, jfloatArray k2) {
    if (!Player) return kNoPlayer;
    PathBuffer b1(env, p1), b2(env, p2), b3(env, p3), b4(env, p4), b5(env, p5), b6(env, p6);
    StopArrays a(env, s1, s2, k1, k2);
    const int rc = Player->KaraokeStop(b1.text, b2.text, b3.text, b4.text, b5.text, b6.text, a.S(0), a.S(1), a.K(0),
                                       a.K(1));
    SVLOGD("Player->KaraokeStop result =%d", rc);
    // Delivered whatever rc says, so after a failed stop the Java arrays are still overwritten,
    // with zeros where the facade filled nothing in. Java should check the returned code before
    // using them.
    a.Deliver(env, StopLog::kSkillOnly);
    return rc;
}

SV_NATIVE(jint, SVKaraokeStopJsonFile1P)(JNIEnv* env, jclass, jstring path, jfloatArray s, jfloatArray k) {
    if (!Player) return kNoPlayer;
    PathBuffer b(env, path);
    // The nulls stand for the second singer, so Deliver skips index 1 altogether.
    StopArrays a(env, s, nullptr, k, nullptr);
    const int rc = Player->KaraokeStopJson1P(b.text, a.S(0), a.K(0));
    SVLOGD("Player->KaraokeStopJson1P result =%d", rc);
    a.Deliver(env, StopLog::kSkillOnly);
    return rc;
}

SV_NATIVE(jint, SVKaraokeStopJsonFile2P)(JNIEnv* env, jclass, jstring path1, jstring path2, jfloatArray s1,
                                         jfloatArray s2, jfloatArray k1, jfloatArray k2) {
    if (!Player) return kNoPlayer;
    PathBuffer b1(env, path1), b2(env, path2);
    StopArrays a(env, s1, s2, k1, k2);
    const int rc = Player->KaraokeStopJson2P(b1.text, b2.text, a.S(0), a.S(1), a.K(0), a.K(1));
    SVLOGD("Player->KaraokeStopJson2P result =%d", rc);
    a.Deliver(env, StopLog::kSkillOnly);
    return rc;
}

SV_NATIVE(void, SVGetSampleInfo)(JNIEnv* env, jclass, jshortArray pcm, jint frames, jintArray p1, jintArray e1,
                                 jintArray l1, jintArray p2, jintArray e2, jintArray l2, jboolean silent) {
    // The lambda adapts the common argument list to GetScore and adds the silent flag, captured by
    // value.
    SampleBlock(env, pcm, frames, p1, e1, l1, p2, e2, l2,
                [silent](short* in, int n, int* a, int* b, int* c, int* d, int* e, int* f) {
                    Player->GetScore(in, n, a, b, c, d, e, f, silent != 0);
                });
}

SV_NATIVE(void, SVGetSampleInfoInvalid)(JNIEnv* env, jclass, jshortArray pcm, jint frames, jintArray p1,
                                        jintArray e1, jintArray l1, jintArray p2, jintArray e2, jintArray l2) {
    // Takes the same path as SVGetSampleInfo but ends in InvalidGetScore, which has no silent
    // flag.
    SampleBlock(env, pcm, frames, p1, e1, l1, p2, e2, l2,
                [](short* in, int n, int* a, int* b, int* c, int* d, int* e, int* f) {
                    Player->InvalidGetScore(in, n, a, b, c, d, e, f);
                });
}

SV_NATIVE(void, SVPitchShift)(JNIEnv* env, jclass, jshortArray pcm, jint frames) {
    if (!Player) return;
    Elements<jshortArray> buf(env, pcm);
    // The channel count comes from the shifter, not from the singers of the session, since the two
    // are set independently. It is raised to at least 1 so that the frame limit is worked out with
    // a usable number.
    const int channels = std::max(1, SvPitchShifterChannels());
    Player->PitchShift(buf.data(), ClampFrames(frames, buf.size(), channels));
}

SV_NATIVE(void, SVVocalEffects)(JNIEnv* env, jclass, jshortArray in, jshortArray out, jint frames) {
    if (!Player) return;
    Elements<jshortArray> a(env, in), b(env, out);
    const int channels = SessionChannels();
    // The block must fit both arrays, so the smaller limit counts: with one channel, 1000 input
    // samples and room for 600 output samples, at most 600 frames are processed.
    Player->VocalEffects(a.data(), b.data(),
                         std::min(ClampFrames(frames, a.size(), channels), ClampFrames(frames, b.size(), channels)));
}

SV_NATIVE(jint, SVGetInProgScoreDetail)(JNIEnv* env, jclass, jfloatArray out) { return Progress(env, out, false); }
SV_NATIVE(jint, SVGetInProgScoreDetail2)(JNIEnv* env, jclass, jfloatArray out) { return Progress(env, out, true); }

SV_NATIVE(jint, SVGetBlockInfoCount)(JNIEnv*, jclass, jint part) { SV_PLAYER_INT(GetBlockInfoCount(part)); }
SV_NATIVE(jfloat, SVGetBlockInfo)(JNIEnv*, jclass, jint part, jint i) { return Player ? Player->GetBlockInfo(part, i) : -1.0f; }

SV_NATIVE(jint, SVGetPitchScoreByNoteIndex)(JNIEnv* env, jclass, jint part, jint first, jint last, jfloatArray score) {
    if (!Player) {
        __android_log_print(ANDROID_LOG_INFO, kMsgTag, "SVGetPitchScoreByNoteIndex Error: Player == NULL");
        return kNoPlayer;
    }
    Elements<jfloatArray> s(env, score);
    // The score comes back through the pointer, which is null when Java passed no array. The
    // return value below reports only that a player existed.
    Player->GetPitchScoreByRangeIndex(part, first, last, s.data());
    return 0;
}

SV_NATIVE(jint, SVGetScoreAndFeature)(JNIEnv* env, jclass, jintArray, jint, jstring wav, jstring a, jstring b,
                                      jstring c, jstring d) {
    if (!Player) return kNoPlayer;
    Utf w(env, wav), r1(env, a), r2(env, b), r3(env, c), r4(env, d);
    // The facade expects the result paths in another order than Java passes them: a stays first,
    // then d, b and c. Keep this mapping when touching either signature.
    return Player->GetPitchAndFeature(w.get(), r1.get(), r4.get(), r2.get(), r3.get());
}

SV_NATIVE(jint, SVGetLoudness)(JNIEnv* env, jclass, jshortArray pcm, jint channels, jint frames, jintArray out1,
                               jintArray out2) {
    if (!Player) {
        __android_log_print(ANDROID_LOG_INFO, kMsgTag, "SVGetLoudness Error: Player == NULL");
        return kNoPlayer;
    }
    // The frame limit depends on the channel count, so a count below 1 ends the call with 0 and
    // leaves the output arrays alone.
    if (channels < 1) return 0;
    Elements<jshortArray> in(env, pcm);
    Elements<jintArray> a(env, out1), b(env, out2);
    // The channel count is the caller's here, not the session's: 960 samples declared as stereo
    // hold 480 frames.
    Player->GetLoudness(in.data(), channels, ClampFrames(frames, in.size(), channels), a.data(), b.data());
    return 0;
}

// ---- parameter classes ------------------------------------------------------------------------

SV_NATIVE(jobject, SVGetAllParams)(JNIEnv* env, jclass) { return Player ? svnative::AllParamsObject(env, *Player) : nullptr; }

SV_NATIVE(void, SVSetAllParams)(JNIEnv* env, jclass, jobject params) {
    // The helper takes the player by reference, so the pointer is tested before it is
    // dereferenced. Without a player the parameters are discarded and Java is not told.
    if (Player) svnative::SetAllParamsFrom(env, *Player, params);
}

// This and the next four natives share one shape: test the player, let the svnative helper apply
// the Java object to it, and return the helper's code unchanged.
SV_NATIVE(jint, SVSetVibratoParam)(JNIEnv* env, jclass, jobject o) {
    return Player ? svnative::SetVibratoFrom(env, *Player, o) : kNoPlayer;
}
SV_NATIVE(jint, SVSetPortamentoParam)(JNIEnv* env, jclass, jobject o) {
    return Player ? svnative::SetPortamentoFrom(env, *Player, o) : kNoPlayer;
}
SV_NATIVE(jint, SVSetEffectiveThreshold)(JNIEnv* env, jclass, jobject o) {
    return Player ? svnative::SetThresholdFrom(env, *Player, o) : kNoPlayer;
}
SV_NATIVE(jint, SVSetLoudnessParam)(JNIEnv* env, jclass, jobject o) {
    return Player ? svnative::SetLoudnessFrom(env, *Player, o) : kNoPlayer;
}
SV_NATIVE(jint, SVSetPitchParam)(JNIEnv* env, jclass, jobject o) {
    return Player ? svnative::SetPitchFrom(env, *Player, o) : kNoPlayer;
}
