/*
 * Runs the global scoring session from two threads at once: a feeder loops over a prepared signal
 * and hands in blocks while the test thread stops and restarts the session in short rounds. They
 * share the session's own state, an atomic flag that ends the feeder and atomic counters that it
 * fills. Each test first clears any leftover session, then starts one, runs its rounds, sets the
 * flag, joins the feeder and stops again. The final checks come after the join, so they read
 * settled values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "SessionTake.h"
#include "SessionTestKit.h"

using namespace sessionkit;

// One thread feeds 1024-byte blocks as the SDK's work thread does while another stops and
// restarts the session: every call returns -1 or a scoring result, and nothing is used after
// it was released (ASan) or raced (ThreadSanitizer).
TEST(SessionThreads, StopAndRestartWhileFeeding) {
    // The result is ignored because there may be no session to stop.
    SvStop(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    std::atomic<bool> done{false};
    std::atomic<int> scored{0}, refused{0}, odd{0};
    std::thread feeder([&] {
        std::vector<short> tone = Tone(512 * 64, 44100, 440.0, 9000.0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The tone holds exactly 64 blocks of 512 samples, so the index wraps at 64: block 63
        // starts at sample 32256 and ends at 32768, the end of the buffer. The deadline bounds the
        // loop if the rounds run very slowly.
        for (int i = 0; !done.load() && std::chrono::steady_clock::now() < deadline; i = (i + 1) % 64) {
            int pitch = 0, event = 0, level = 0, value = 0;
            const int rc = SvGetScore(tone.data() + i * 512, 512, &pitch, &event, &level, &value, nullptr, nullptr, 0);
            // -1 is expected between a stop and the next start. Any code besides -1 and 0 is
            // counted as odd and fails the test after the join.
            if (rc == -1) ++refused;
            else if (rc == 0) ++scored;
            else ++odd;
        }
    });
    for (int round = 0; round < 300; ++round) {
        ScoreDetail detail;
        int delay = 0;
        EXPECT_EQ(SvStop(&detail, &delay, nullptr, nullptr), 0);
        // Gives the feeder a chance to call while no session is running.
        std::this_thread::yield();
        // Even rounds start at 44100 and odd ones at 48000, so the feeder also meets a rate that
        // changed between two of its calls.
        ASSERT_EQ(SvStart(nullptr, 0, round % 2 ? 48000 : 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
    feeder.join();
    SvStop(nullptr, nullptr, nullptr, nullptr);
    // Without this check the test could pass with every block refused.
    EXPECT_GT(scored.load(), 0);
    EXPECT_EQ(odd.load(), 0);
}

// The same with note sessions, whose block calls run the scorer and the skill analyser and
// whose stops write records and a JSON report while the feeder keeps calling.
TEST(SessionThreads, NoteSessionsStopAndRestartWhileFeeding) {
    using namespace sessiontake;
    SvStop(nullptr, nullptr, nullptr, nullptr);
    const std::vector<ScriptNote> script = Phrase();
    const std::vector<NoteInfo> notes = BuildNotes(script);
    const int count = static_cast<int>(notes.size());
    const std::string json = TempPath("threads.json");
    ASSERT_EQ(SvStart(notes.data(), count, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    std::atomic<bool> done{false};
    std::atomic<int> scored{0};
    std::thread feeder([&] {
        const std::vector<short> take = ToShort(Sing(script, 44100, 0, PhraseMs()));
        std::vector<short> block(512);
        // The division drops a tail shorter than 512 samples, which keeps the copy below inside
        // the take.
        const size_t blocks = take.size() / 512;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (size_t i = 0; !done.load() && std::chrono::steady_clock::now() < deadline; i = (i + 1) % blocks) {
            std::copy(take.begin() + i * 512, take.begin() + (i + 1) * 512, block.begin());
            int pitch = 0, event = 0, level = 0, value = 0;
            if (SvGetScore(block.data(), 512, &pitch, &event, &level, &value, nullptr, nullptr, 0) != -1) ++scored;
        }
    });
    for (int round = 0; round < 200; ++round) {
        ScoreDetail detail;
        SkillDetail skill;
        int delay = 0;
        // Rounds 0, 10, 20 and so on write the report, always to the same path, so it is removed
        // only once at the end.
        if (round % 10 == 0) SvStop(const_cast<char*>(json.c_str()), &detail, &delay, &skill, nullptr);
        else SvStop(&detail, &delay, &skill, nullptr);
        ASSERT_EQ(SvStart(notes.data(), count, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
        // Every third round lasts about five times as long, so some sessions take in more blocks
        // before the stop.
        std::this_thread::sleep_for(std::chrono::microseconds(round % 3 ? 300 : 1500));
    }
    done = true;
    feeder.join();
    SvStop(nullptr, nullptr, nullptr, nullptr);
    remove(json.c_str());
    EXPECT_GT(scored.load(), 0);
}

// Duets: the feeder alternates valid and invalid two-part blocks, so the invalid-stretch list
// grows while another thread stops (which frees it) and restarts the session.
TEST(SessionThreads, DuetStopAndRestartWhileFeedingInvalidStretches) {
    using namespace sessiontake;
    // The nulls are typed so that overload resolution has a ScoreDetail pointer for each part.
    ScoreDetail* none = nullptr;
    SvStop(none, none, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::vector<NoteInfo> notes1 = BuildNotes(Phrase()), notes2 = BuildNotes(SecondPart());
    const int count1 = static_cast<int>(notes1.size()), count2 = static_cast<int>(notes2.size());
    auto start = [&] {
        return SvStart(notes1.data(), count1, notes2.data(), count2, 44100, 2, nullptr, nullptr, nullptr, nullptr);
    };
    ASSERT_EQ(start(), 0);
    const std::vector<short> duet =
        Interleave(ToShort(Sing(Phrase(), 44100, 0, PhraseMs())), ToShort(Sing(SecondPart(), 44100, 0, PhraseMs())));
    std::atomic<bool> done{false};
    std::atomic<int> scored{0};
    std::thread feeder([&] {
        // 1024 samples are 512 frames of two interleaved channels, and the calls below pass the
        // frame count.
        std::vector<short> block(1024);
        const size_t blocks = duet.size() / 1024;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (size_t i = 0; !done.load() && std::chrono::steady_clock::now() < deadline; i = (i + 1) % blocks) {
            std::copy(duet.begin() + i * 1024, duet.begin() + (i + 1) * 1024, block.begin());
            int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0, v1 = 0, v2 = 0;
            // Runs of eight blocks: 0 to 15 are valid, 16 to 23 invalid, 24 to 39 valid again, so
            // stretches keep opening and closing.
            const int rc = (i / 8) % 3 == 2 ? SvInvalidGetScore(block.data(), 512, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0)
                                            : SvGetScore(block.data(), 512, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0);
            if (rc != -1) ++scored;
        }
    });
    // The rounds begin once the feeder is inside the take, however loaded the machine is.
    const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (scored.load() == 0 && std::chrono::steady_clock::now() < wait) std::this_thread::yield();
    for (int round = 0; round < 200; ++round) {
        ScoreDetail d1, d2;
        SkillDetail s1, s2;
        int delay = 0;
        SvStop(&d1, &d2, &delay, &s1, &s2, nullptr, nullptr);
        ASSERT_EQ(start(), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(round % 3 ? 300 : 1500));
    }
    done = true;
    feeder.join();
    SvStop(none, none, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Read after the join and the last stop, when no other thread can add a stretch.
    EXPECT_EQ(g_pInvBlkList, nullptr);
    EXPECT_GT(scored.load(), 0);
}
