// The parameter classes of the engine's Java interface (com/sonvar/ScoreEngine/...), read and
// written field by field by name. A field the class lacks is logged with its text and skipped;
// the record member behind it keeps the engine's current value.
#pragma once

#include <jni.h>

class SVPlayer;

namespace svnative {

// A new ScoringParams object holding the engine's parameters; null without the class or its
// no-argument constructor.
jobject AllParamsObject(JNIEnv* env, SVPlayer& player);
// Reads a ScoringParams object over the engine's current parameters and sets them all.
void SetAllParamsFrom(JNIEnv* env, SVPlayer& player, jobject params);

// The parameter-class setters: the facade's result (a null object reaches it as null).
int SetVibratoFrom(JNIEnv* env, SVPlayer& player, jobject o);
int SetPortamentoFrom(JNIEnv* env, SVPlayer& player, jobject o);
int SetThresholdFrom(JNIEnv* env, SVPlayer& player, jobject o);
int SetLoudnessFrom(JNIEnv* env, SVPlayer& player, jobject o);
int SetPitchFrom(JNIEnv* env, SVPlayer& player, jobject o);

}  // namespace svnative
