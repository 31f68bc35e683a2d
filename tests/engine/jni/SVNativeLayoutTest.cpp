// The result arrays of the engine's Java interface, index by index, from records whose every
// member holds a value of its own.
#include <gtest/gtest.h>
#include <jni.h>

#include "SVNativeLayout.h"

using namespace svnative::layout;

TEST(NativeLayout, ScoreArray) {
    ScoreDetail d{};
    // Members are numbered by name, so the expected list shows where each lands: nVibrato (14)
    // comes before nRiffsAndRuns (13), and fLongNotes (15) goes last, behind the pitch offset.
    d.fPitch = 1, d.fPortamento = 2, d.fVibrato = 3, d.fTempo = 4, d.fVolume = 5, d.fTotal = 6;
    d.fRemappedTotal = 7, d.fAccumPitch = 8, d.fAccumFeature = 9, d.fVocalPercent = 10;
    d.nPortamentoUp = 11, d.nPortamentoDown = 12, d.nRiffsAndRuns = 13, d.nVibrato = 14, d.fLongNotes = 15;
    d.nPitchOffset = -2;
    float v[kScoreValues];
    ScoreValues(d, v);
    const float want[kScoreValues] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 13, -2, 15};
    for (int i = 0; i < kScoreValues; ++i) EXPECT_EQ(want[i], v[i]) << "index " << i;
    EXPECT_EQ(d.nVibrato, v[12]);
    EXPECT_EQ(d.nRiffsAndRuns, v[13]);
}

TEST(NativeLayout, SkillArray) {
    // Filled by position: the array must follow the declared order of the members, with
    // whole-number members turned into floats.
    SkillDetail k{1, 2, 3, 4, 5, 6, 7, 8, 9, 10.5f, 11.5f};
    float v[kSkillValues];
    SkillValues(k, v);
    const float want[kSkillValues] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10.5f, 11.5f};
    for (int i = 0; i < kSkillValues; ++i) EXPECT_EQ(want[i], v[i]) << "index " << i;
}

TEST(NativeLayout, ProgressArraySwapsVibratosAndRiffs) {
    // The fourth and fifth values, 4 and 5, must come out as 5 and 4; the rest keep their places.
    InProgScoreDetail p{1.5f, 2, 3, 4, 5, 6.5f, 7.5f, 8.5f, 9.5f, 10.5f, 11.5f};
    float v[kProgressValues];
    ProgressValues(p, v);
    const float want[kProgressValues] = {1.5f, 2, 3, 5, 4, 6.5f, 7.5f, 8.5f, 9.5f, 10.5f, 11.5f};
    for (int i = 0; i < kProgressValues; ++i) EXPECT_EQ(want[i], v[i]) << "index " << i;
    // Checks by member name as well, so the test still holds its meaning if the record's declared
    // order changes.
    EXPECT_EQ(p.nVibrato, v[3]);
    EXPECT_EQ(p.nRiffsAndRuns, v[4]);
}

TEST(NativeLoad, AnswersJni16AndRefusesANullVm) {
    EXPECT_EQ(-1, JNI_OnLoad(nullptr, nullptr));
    // The library only stores the VM pointer; nothing is called through it.
    alignas(JavaVM) unsigned char vm[sizeof(JavaVM)] = {};
    // 0x10006 is JNI_VERSION_1_6, the version the library has to report for the load to succeed.
    EXPECT_EQ(0x10006, JNI_OnLoad(reinterpret_cast<JavaVM*>(vm), nullptr));
}
