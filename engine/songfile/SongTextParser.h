// The song text parser: decoding of a song file's bytes and the three parsers over the decoded
// text (notes, game events, lyric stream), with their tag readers.
//
// Text: 32-bit characters ending in a 0 character. Tags: '[mm:ss.cc]' on a line, '<mm:ss.cc>'
// before an item; the digits sit at characters 1-2, 4-5 and 7-8 after the bracket, and a tag
// cut short by the end of the text is no tag. Items: '(' ... ')' groups after an item tag.
// Every function is stateless and may run on any thread. Arrays returned are new[] arrays
// that the caller owns (null when there is nothing).
#pragma once

#include <stdio.h>
#include <wchar.h>

#include "SvSongFile.h"

// Decodes `length` bytes and runs the three parsers. Returns 1, or 0 (outputs untouched) for a
// length of 0 or less or a missing output; a missing hint counts as neither "UTF8" nor "BIG5".
int ParseLRC(char* bytes, int length, NoteInfo** notes, int* noteCount, LyricInfo** lyrics, int* lyricBytes,
             GameObjectInfo** games, int* gameCount, char* hint);

// Reference notes of the item tags, ended by a record with pitch byte 0x80.
NoteInfo* wParseForNoteInfo(wchar_t* text, int* count);
// Game events 'U', 'P', 'V', 'T', 'O' of the item groups.
GameObjectInfo* wParseForGameObjectInfo(wchar_t* text, int* count);
// The packed lyric stream; cuts the text into lines in place (CR and LF become 0).
LyricInfo* wParseForLyricInfo(wchar_t* text, int* bytes);

// Reads the first item tag '<' digit ... at or after `from`; returns the first '>' after its
// '<', or null (numbers 0) without a whole tag, a '>' or an argument.
wchar_t* wGetTimeStamp(wchar_t* from, unsigned long* mm, unsigned long* ss, unsigned long* cc);
// Reads the line tag of `line` and its singer mark '{X}' (singer 'M' without one). Returns the
// mark's '}' or, without a mark, the tag's ']'; null without a tag, its ']' or the mark's '}'.
wchar_t* wGetLyricLineInfo(wchar_t* line, unsigned long* mm, unsigned long* ss, unsigned long* cc,
                           wchar_t* singer);
// Part from the character after the first '{': 3 'C', 2 'W', 1 'M', 0 else; unchanged without '{'.
void wGetGender(wchar_t* text, unsigned long* part);

// 1 when the bytes are well-formed multi-byte UTF-8 with at least one byte of 0x80 or above.
int IsUTF8Text(const char* bytes, int length);
// A new[] zeroed buffer of 4 x length + 4 bytes; for "ucs2le" to "ucs4le" it holds the
// floor(length / 2) little-endian 16-bit units widened to 32 bits. Null for a missing argument
// or a length of 0 or less.
char* StringCode(const char* from, const char* to, const char* bytes, int length);

// One picture of a picture list: time in ms and picture number, resolved to a resource offset.
struct PictureInfo {
    int32_t nTimeMs;
    int32_t nPicture;
};
// Reads the "[m:s.c]NN" items of an 8-bit text and resolves each picture number through the
// resource index of `file`. Returns a malloc() list (the caller free()s it) and its count, or
// null with count 0 when the text has no items or the file is short or malformed.
PictureInfo* ParseForPictureInfo(char* text, short* count, FILE* file);
