// Helpers of the facade tests: song files written from note scripts, the characters of a
// listed lyric record, and a fixture that leaves the engine's session and settings as it found
// them.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "SVPlayer.h"
#include "SvPitchShift.h"
#include "engine/session/SessionTake.h"
#include "engine/session/SessionTestKit.h"
#include "engine/songfile/SongFileTestKit.h"

namespace playerkit {

inline std::string Tag(char open, int ms, char close) {
    char b[32];
    snprintf(b, sizeof b, "%c%02d:%02d.%02d%c", open, ms / 60000, ms / 1000 % 60, ms / 10 % 100, close);
    return b;
}

// '(C4)', '(A#5)': the item of a pitch in eighth tones (a multiple of 4).
inline std::string Pitch(int eighthTones) {
    static const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const int semis = eighthTones / 4;
    const int octave = 4 + (semis >= 0 ? semis / 12 : -((11 - semis) / 12));
    const int s = ((semis % 12) + 12) % 12;
    return "(" + std::string(kNames[s]) + std::to_string(octave) + ")";
}

// One line of a song per phrase of the script (a phrase ends where a note ends before the
// next one starts): each note a word "w<n>", the line closed by a pause at its last note's end.
inline std::string SongText(const std::vector<sessiontake::ScriptNote>& script, char singer = 'M') {
    std::string text;
    size_t k = 0;
    while (k < script.size()) {
        text += Tag('[', script[k].startMs, ']') + "{" + std::string(1, singer) + "}";
        for (;;) {
            const sessiontake::ScriptNote& n = script[k];
            text += Tag('<', n.startMs, '>') + Pitch(n.pitch) + "w" + std::to_string(k);
            ++k;
            const int end = n.startMs + n.durMs;
            if (k == script.size() || script[k].startMs > end) {
                text += Tag('<', end, '>') + "(R)";
                break;
            }
        }
        text += "\r\n";
    }
    return text;
}

// The 16-bit characters of a listed lyric record.
inline std::string LyricText(SVPlayer& p, int i, int singer = 0) {
    const uint8_t* t = singer ? p.GetLRCDataByIndex2(i) : p.GetLRCDataByIndex(i);
    const int n = singer ? p.GetLRCDataLenByIndex2(i) : p.GetLRCDataLenByIndex(i);
    std::string s;
    for (int c = 0; t && c < n; ++c) {
        uint16_t ch;
        memcpy(&ch, t + 2 * c, 2);
        s += ch < 128 ? static_cast<char>(ch) : '?';
    }
    return s;
}

// A session test with its own facade and scratch directory; puts the key shifter, the
// equaliser and every scoring parameter back afterwards.
class PlayerTest : public sessionkit::SessionTest {
protected:
    void SetUp() override {
        sessionkit::SessionTest::SetUp();
        player.reset(new SVPlayer);
    }
    void TearDown() override {
        player.reset();
        SvEnablePitchShifter(0);
        SvSetPitchShifterLevel(0);
        SvEnableVibRescoring(1);
        sessionkit::SessionTest::TearDown();
    }
    // Writes a song text as a UTF-16LE file and returns its path.
    std::string Song(const std::string& name, const std::string& text) { return dir.Write(name, songtest::Utf16(text)); }
    int Load(const std::string& path, bool skipHeader = false, int singer = 0) {
        std::vector<char> p(path.begin(), path.end());
        p.push_back(0);
        return singer ? player->SetLRC2(p.data(), false, skipHeader) : player->SetLRC(p.data(), false, skipHeader);
    }

    std::unique_ptr<SVPlayer> player;
    songtest::TempDir dir;
};

}  // namespace playerkit
