// Result writers of a finished take: four tab-separated text reports and the JSON result file,
// each printed from one singer's ScoreOutput. Called by the session's stops after the note
// scorer and the skill analysis filled the record; nothing in the engine reads the files back,
// so their exact text is the interface to the people and tools that do.
// The writers never fail: a null path or a file that cannot be created is skipped silently,
// write errors are ignored. Not thread-safe (they read the parameter globals); one call at a time.
#pragma once

#include <stdio.h>

#include <string>

#include "SvScoreOutput.h"

// Writes the text reports: path1 the frame track, path2 the block scores, path3 the skills with
// the loudness and radar charts, path4 the level track. Each path may be null, which leaves
// that report out. Refreshes output->params first. Always returns 0.
int OutputScoreResults(ScoreOutput* output, const char* path1, const char* path2, const char* path3,
                       const char* path4);

// Writes the skill lines of `output` (in the form that g_bNewSkillEngine and g_bNewOutputFormat
// choose) to an open file. Returns 0.
int OutputSkillResults(ScoreOutput* output, FILE* file);

// Writes the JSON result file of one singer to `path` (created or truncated), one line at a
// time with a flush after each. Refreshes output->params first. A null path or a file that
// cannot be created writes nothing.
void OutputJsonResults(ScoreOutput* output, const char* path);

// Line builders of the JSON file.
// The text between two double quotes; nothing inside is escaped (keys and the version are ours).
std::string wrap(const std::string& s);
// key + ": " + value.
std::string kv(const std::string& key, const std::string& value);
// What a default std::ostringstream writes for the value: decimals for the integers, "1"/"0"
// for bool, and for float the C library's %g with 6 significant digits (1234567 gives
// 1.23457e+06, 0.00001 gives 1e-05). The JSON writer puts null in place of a float that is
// not finite, so that the file stays valid JSON.
std::string to_string(int value);
std::string to_string(short value);
std::string to_string(unsigned int value);
std::string to_string(bool value);
std::string to_string(float value);
