#include "PelimLyric.h"

#include <vector>

#include "CRegexp.h"

namespace zqktv {

namespace {

// Pieces between line breaks (CR LF, a lone CR or a lone LF), as if a break followed the
// text: a text ending in a break gives an empty last line, an empty text one empty line.
std::vector<std::string> CutLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(from, i - from));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        from = i + 1;
    }
    lines.push_back(text.substr(from));
    return lines;
}

}  // namespace

PelimLyric::~PelimLyric() { clearLrc(); }

void PelimLyric::InitLrcString(std::string text) {
    m_text = std::move(text);
    parserLrc();
}

void PelimLyric::clearLrc() {
    for (LrcLine* line : m_lines) delete line;
    m_lines.clear();
    for (WordEntry* word : m_words) delete word;
    m_words.clear();
    m_nWordCount = 0;
}

void PelimLyric::parserLrc() {
    clearLrc();
    CRegexp helper(m_text);
    LrcLine* previous = nullptr;
    for (const std::string& piece : CutLines(m_text)) {
        LrcLine* line = new LrcLine(piece);
        if (previous) previous->SetNextLine(line);
        m_lines.push_back(line);
        m_nWordCount += line->GetWordCount();
        previous = line;
    }
}

}  // namespace zqktv
