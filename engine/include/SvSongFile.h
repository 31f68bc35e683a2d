// Song files: timed text with the reference melody, the lyrics with word timing and the game
// events, plain or in the engine's enciphered container, read into the engine's song data.
#pragma once

#include <stdint.h>

#include "SvExport.h"
#include "SvRecords.h"

// One timed game event, a little-endian 32-bit word: bits 0-23 time in ms (bit 0 clear),
// bits 24-31 the event type.
typedef uint32_t GameObjectInfo;
enum : uint32_t {
    kGameObjectU = 0,
    kGameObjectP = 1,
    kGameObjectV = 2,
    kGameObjectT = 3,
    kGameObjectO = 4,
};
inline uint32_t GameObjectTime(GameObjectInfo g) { return g & 0x00FFFFFFu; }
inline uint32_t GameObjectType(GameObjectInfo g) { return g >> 24; }

// The packed lyric stream (LyricInfo, SvRecords.h) holds six kinds of record, in the order a
// line produces them. Header: bits 0-23 time in ms, bits 24-31 payload bytes N.
//   line start  line time (0 written as 1), N 12: singer 'M'/'W'/'C', ':' (32-bit each), 4 zeros
//   word        word time, N 4 x chars + 4: the word's 32-bit characters, 4 zeros
//   pause       pause time, N 5: ' ', 4 zeros
//   whole line  line time, N 4 x chars + 4: the text of a line without word times, 4 zeros
//   line filler time of the next line (0 written as 1), N 5: ' ', 4 zeros
//   line end    time 0, N 5: '\n', 4 zeros
// Words and whole lines hold at most kLyricMaxChars characters (longer ones are cut).
enum : int {
    kLyricHeaderBytes = 4,
    kLyricLineStartBytes = 12,
    kLyricMarkBytes = 5,
    kLyricMaxChars = 62,
};

// Reads the song file at `path` (isEncrypted: 0 plain text, else the enciphered container)
// into new[] arrays the caller owns and frees with delete[]. `hint` names the 8-bit encoding
// of a text without byte-order mark ("UTF8", "BIG5", else GB2312); only UTF-16LE text with a
// byte-order mark yields song data, any other text loads as empty song data.
// Returns 0 on success and for an empty file (outputs untouched); 1 for an unreadable file, a
// container that does not decipher, or a missing output.
SV_API int SvParseLRC(char* path, NoteInfo** notes, int* noteCount, LyricInfo** lyrics, int* lyricBytes,
                      GameObjectInfo** games, int* gameCount, int isEncrypted, char* hint);
// The same on `length` bytes in memory; 0 without output for a length of 0 or less, or for a
// missing plain buffer.
SV_API int SvParseLRC(char* buffer, int length, NoteInfo** notes, int* noteCount, LyricInfo** lyrics,
                      int* lyricBytes, GameObjectInfo** games, int* gameCount, int isEncrypted, char* hint);

// Replaces the key table of the enciphered container: 20 keys of 16 hexadecimal digits each.
// Null restores the built-in keys. Returns 0 when stored, 1 (nothing changed) for a malformed key.
SV_API int SvSetSongKeyTable(const char* const* keys);
