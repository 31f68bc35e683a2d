// A song through the engine's facade, as its Java interface drives it: a small song file with
// two lines of notes and words is written (UTF-16LE, as song files are stored), loaded with
// SetLRC, listed note by note and lyric record by record, and then a generated 44.1 kHz take is
// scored against it twice through KaraokeStart, GetScore and KaraokeStop: once in tune and once
// two semitones sharp.
//
//   example_60_song_session [song.lrc]   the song file to write (default "song.lrc")
//
// Output: the note list (start, length to the next entry, pitch in eighth tones with 0 = C4,
// the lyric record starting with it), the lyric list (start, duration, pause after a line end,
// text), and per take the pitch and total scores and every note's score.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "ExampleTake.h"
#include "SVPlayer.h"

namespace {

using example_take::ScriptNote;

const int kRate = 44100;
const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

struct Word {
    ScriptNote note;
    const char* text;
};

// Two lines, "Twinkle twinkle little star" and "how I wonder what you are", one word per note.
const std::vector<std::vector<Word>> kLines = {
    {{{600, 400, 0}, "twin"}, {{1000, 400, 0}, "kle"}, {{1400, 400, 28}, "twin"}, {{1800, 400, 28}, "kle"},
     {{2200, 400, 36}, "lit"}, {{2600, 400, 36}, "tle"}, {{3000, 800, 28}, "star"}},
    {{{4400, 400, 20}, "how"}, {{4800, 400, 20}, "I"}, {{5200, 400, 16}, "won"}, {{5600, 400, 16}, "der"},
     {{6000, 400, 8}, "what"}, {{6400, 400, 8}, "you"}, {{6800, 800, 0}, "are"}},
};
const int kTakeMs = 8000;

std::string Tag(char open, int ms, char close) {
    char b[32];
    snprintf(b, sizeof b, "%c%02d:%02d.%02d%c", open, ms / 60000, ms / 1000 % 60, ms / 10 % 100, close);
    return b;
}

// '(C4)' for 0 eighth tones, '(G4)' for 28.
std::string Item(int eighthTones) {
    const int semis = eighthTones / 4;
    const int octave = 4 + (semis >= 0 ? semis / 12 : -((11 - semis) / 12));
    return "(" + std::string(kNames[((semis % 12) + 12) % 12]) + std::to_string(octave) + ")";
}

bool WriteSong(const char* path) {
    std::string text;
    for (const std::vector<Word>& line : kLines) {
        text += Tag('[', line[0].note.startMs, ']') + "{M}";
        for (const Word& w : line) text += Tag('<', w.note.startMs, '>') + Item(w.note.pitch) + w.text;
        const ScriptNote& last = line.back().note;
        text += Tag('<', last.startMs + last.durMs, '>') + "(R)\r\n";
    }
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    const unsigned char bom[2] = {0xFF, 0xFE};
    fwrite(bom, 1, 2, f);
    for (unsigned char c : text) {
        const unsigned char unit[2] = {c, 0};
        fwrite(unit, 1, 2, f);
    }
    return fclose(f) == 0;
}

std::string LyricText(SVPlayer& p, int i) {
    const uint8_t* t = p.GetLRCDataByIndex(i);
    std::string s;
    for (int c = 0; t && c < p.GetLRCDataLenByIndex(i); ++c) {
        uint16_t ch;
        memcpy(&ch, t + 2 * c, 2);
        s += ch < 128 ? static_cast<char>(ch) : '?';
    }
    return s;
}

void PrintLists(SVPlayer& p) {
    int count = 0;
    p.GetMusicalNoteInfo(nullptr, &count);
    std::vector<NoteInfos> notes(static_cast<size_t>(count));
    if (count > 0 && p.GetMusicalNoteInfo(notes.data(), &count) == 0) {
        printf("notes (%d):\n", count);
        for (const NoteInfos& n : notes) {
            if (n.nPitch == -128)
                printf("  %5d ms  +%4d ms  rest\n", n.nStartMs, n.nDistanceMs);
            else
                printf("  %5d ms  +%4d ms  pitch %3d  lyric %d\n", n.nStartMs, n.nDistanceMs, n.nPitch, n.nLyricIndex);
        }
    }
    int high = 0, low = 0;
    if (p.GetPitchRange(&high, &low) == 0) printf("pitch range %d..%d\n", low, high);
    printf("lyric records (%d):\n", p.GetLRCInfoCount());
    for (int i = 0; i < p.GetLRCInfoCount(); ++i) {
        LyricInfos r;
        if (p.GetLRCInfoByIndex(i, &r) != 0) continue;
        printf("  %2d  %5d ms  %4d ms  pause %4d  %s%s\n", i, r.nStartMs, r.nDurationMs, r.nPauseMs,
               LyricText(p, i).c_str(), r.bLineEnd ? "  (line end)" : "");
    }
}

void ScoreTake(SVPlayer& p, const char* label, int sharp) {
    std::vector<ScriptNote> script;
    for (const std::vector<Word>& line : kLines)
        for (const Word& w : line) script.push_back({w.note.startMs, w.note.durMs, w.note.pitch + sharp});
    const std::vector<float> voice = example_take::SingScript(script, kRate, 0, kTakeMs);
    std::vector<short> pcm(voice.size());
    for (size_t i = 0; i < voice.size(); ++i) pcm[i] = static_cast<short>(voice[i]);

    if (p.KaraokeStart(kRate, 1, false) != 0) {
        printf("%s: the take did not start\n", label);
        return;
    }
    for (size_t i = 0; i < pcm.size(); i += 512) {
        const int n = static_cast<int>(std::min<size_t>(512, pcm.size() - i));
        int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0;
        p.GetScore(pcm.data() + i, n, &p1, &e1, &l1, &p2, &e2, &l2, false);
    }
    ScoreDetail score[2];
    SkillDetail skill[2];
    const int rc = p.KaraokeStop(&score[0], &score[1], &skill[0], &skill[1]);
    printf("%s: stop %d, pitch %.1f, total %.1f, delay %d ms\n  note scores:", label, rc, score[0].fPitch,
           score[0].fTotal, p.GetStopSysDelay());
    for (int i = 0; i < p.GetMusicalNoteInfoCount(); ++i) {
        NoteInfos n;
        if (p.GetMusicNoteInfoByIndex(&n, i) == 0 && n.nPitch != -128) printf(" %.0f", p.GetMusicalNoteScore(i));
    }
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "song.lrc";
    if (!WriteSong(path)) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    SVPlayer player;
    std::vector<char> p(path, path + strlen(path) + 1);
    const int rc = player.SetLRC(p.data(), false, false);
    printf("SetLRC(%s) = %d\n", path, rc);
    if (rc != 0) return 1;
    PrintLists(player);
    ScoreTake(player, "in tune", 0);
    ScoreTake(player, "two semitones sharp", 8);
    return 0;
}
