// The engine wrapper on the singing session's threads: the audio thread runs the voice effects
// and the key shift on 240-frame blocks while the work thread scores the take and a Java
// thread reads the settings back; the audio thread ends before the stop, as in the session.
// (The engine's own effect setters take no lock and are kept out of the audio thread's way by
// their callers; they are not exercised here.)
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SvSession.h"
#include "engine/Engine.h"
#include "engine/session/SessionTake.h"

using zqktv::Engine;

TEST(EngineThreads, EffectsScoringAndReadsDuringATake) {
    std::vector<int> notes;
    const auto script = sessiontake::Phrase(1);
    for (size_t k = 0; k < script.size(); ++k) {
        const int row[8] = {script[k].startMs, script[k].pitch, 0, 0, 0, script[k].durMs, 0, k + 1 == script.size()};
        notes.insert(notes.end(), row, row + 8);
    }
    const int endRow[8] = {sessiontake::PhraseMs(1), kPitchRest, 0, 0, 0, 0, 0, 0};
    notes.insert(notes.end(), endRow, endRow + 8);
    // The scoring filters its block in place: each thread has its own copy of the voice, as the
    // session's work thread has its cache.
    std::vector<short> voice = sessiontake::ToShort(sessiontake::Sing(script, 44100, 0, sessiontake::PhraseMs(1)));
    const std::vector<short> monitored = voice;

    for (int round = 0; round < 3; ++round) {
        Engine e;
        e.SetKey(2);
        e.SetNote(notes.data(), static_cast<int>(notes.size()), 8);
        e.Start(44100, 1);
        std::atomic<bool> done(false);
        std::thread audio([&] {
            std::vector<short> block(240), accompaniment(240);
            for (size_t i = 0; !done.load() && i < 4000; ++i) {
                for (size_t k = 0; k < block.size(); ++k)
                    block[k] = accompaniment[k] = monitored[(i * 240 + k) % monitored.size()];
                e.VocalEffects(block.data(), block.data(), 240);
                e.PitchShift(accompaniment.data(), 240);
            }
        });
        std::thread reader([&] {
            double sum = 0.0;
            while (!done.load()) sum += e.GetKey() + e.GetReverbGain() + e.GetEQ();
            EXPECT_GE(sum, 0.0);
        });
        int reported = 0;
        for (size_t i = 0; i + 1024 <= voice.size(); i += 1024) {
            int pitch = 0, event = 0, level = 0;
            float sentence = -1.0f, total = -1.0f;
            const int nowMs = static_cast<int>((i + 1024) * 1000 / 44100);
            if (e.GetScore(voice.data() + i, 1024, nowMs, &pitch, &event, &level, &sentence, &total) == 0 &&
                sentence >= 0.0f)
                ++reported;
        }
        done = true;
        audio.join();
        reader.join();
        float total = -1.0f;
        e.Stop(&total);
        EXPECT_GE(total, 0.0f);
        EXPECT_LE(reported, 1);
    }
}
