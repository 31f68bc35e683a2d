// A text with the app's Java text helper "com/tamrel/zqktvsdk/kAudio/Regexp" beside it: the
// split at a literal separator runs here, pattern matching and substrings in the helper.
// Without the helper class, or on a thread without a Java environment, the split still works
// and RegexecEx and SubString return empty results.
// Threads: Java is called through the calling thread's environment; use one object on the
// thread that made it. Nothing is locked.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace zqktv {

// One match: start and end offsets as the helper gives them.
class CRegMatch {
public:
    CRegMatch() : m_nStart(0), m_nEnd(0) {}
    CRegMatch(int start, int end) : m_nStart(start), m_nEnd(end) {}
    int GetStart() const { return m_nStart; }
    int GetEnd() const { return m_nEnd; }

private:
    int m_nStart;
    int m_nEnd;
};

class CRegexp {
public:
    explicit CRegexp(std::string text);
    ~CRegexp();
    CRegexp(const CRegexp&) = delete;
    CRegexp& operator=(const CRegexp&) = delete;

    // Binds a new helper object; leaves none (and no pending exception) when the class, its
    // constructor or a method is missing.
    void InitClass();
    bool HasHelper() const { return m_helper != nullptr; }

    // Keeps the separator as the pattern and splits the text at it.
    std::vector<std::string> SplitString(std::string separator);
    // Every piece between occurrences of the separator, taken literally, empty ones included;
    // an empty separator gives the whole text as one piece.
    static std::vector<std::string> splitStr(std::string text, std::string separator);

    // The helper's matches of the pattern in the text (owned by the caller: delete each).
    // Elements that are null or not int arrays of at least two values are skipped.
    std::vector<CRegMatch*> RegexecEx();
    std::string SubString(std::string text, int start, int end);

    void SetPattern(std::string pattern) { m_pattern = std::move(pattern); }

private:
    void ReleaseHelper(JNIEnv* env);

    std::string m_text;
    std::string m_pattern;
    jobject m_helper;  // global reference
    jmethodID m_splitString;
    jmethodID m_regexecEx;
    jmethodID m_subString;
};

}  // namespace zqktv
