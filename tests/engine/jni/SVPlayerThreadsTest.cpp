// A feeding thread against a thread that starts and stops the facade's takes, as the Java side
// does: every block call returns a result or nothing, and nothing is raced or used after it was
// freed (ThreadSanitizer, ASan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PlayerTestKit.h"

TEST(PlayerThreads, StopWhileFeedingGetScore) {
    SvStop(nullptr, nullptr, nullptr, nullptr);
    songtest::TempDir dir;
    const std::vector<sessiontake::ScriptNote> script = sessiontake::Phrase();
    std::string path = dir.Write("song.lrc", songtest::Utf16(playerkit::SongText(script)));
    SVPlayer player;
    ASSERT_EQ(player.SetLRC(&path[0], false, false), 0);
    const std::vector<short> take = sessiontake::ToShort(sessiontake::Sing(script, 44100, 0, sessiontake::PhraseMs()));

    std::atomic<bool> done{false};
    std::atomic<int> fed{0}, odd{0};
    std::thread feeder([&] {
        // The feeder works on its own copy, so the two threads share only the player and the
        // atomics.
        std::vector<short> pcm = take;
        const size_t blocks = pcm.size() / 512;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The index wraps over whole blocks, so a tail shorter than 512 samples is not fed; the
        // take must hold at least one block. The deadline ends the loop even if done is never set.
        for (size_t i = 0; !done.load() && std::chrono::steady_clock::now() < deadline; i = (i + 1) % blocks) {
            int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0;
            if (i % 7 == 3) {
                player.InvalidGetScore(pcm.data() + i * 512, 512, &p1, &e1, &l1, &p2, &e2, &l2);
                continue;
            }
            const int rc = player.GetScore(pcm.data() + i * 512, 512, &p1, &e1, &l1, &p2, &e2, &l2, false);
            // A block can arrive between two takes, so -1 is accepted; only lower codes count as
            // odd.
            if (rc < -1) ++odd;
            ++fed;
        }
    });
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(player.KaraokeStart(44100, 1, false), 0);
        // The short pause gives the feeder time to land blocks inside the running take.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ScoreDetail s[2];
        SkillDetail k[2];
        TempoDetail t[2];
        // Over 200 rounds each of the four stop forms runs 50 times.
        switch (round % 4) {
            case 0: EXPECT_EQ(player.KaraokeStop(&s[0], &s[1], &k[0], &k[1]), 0); break;
            case 1: EXPECT_EQ(player.KaraokeStop(&s[0], &s[1], &k[0], &k[1], &t[0], &t[1]), 0); break;
            case 2: EXPECT_EQ(player.KaraokeStop(nullptr, nullptr, nullptr, nullptr), 2); break;
            default: EXPECT_EQ(player.KaraokeStop(), 0); break;
        }
    }
    // The flag must be set before the join, which would otherwise wait for the deadline. After it
    // both counters are final.
    done = true;
    feeder.join();
    EXPECT_GT(fed.load(), 0);
    EXPECT_EQ(odd.load(), 0);
    EXPECT_EQ(g_bStarted, 0);
}
