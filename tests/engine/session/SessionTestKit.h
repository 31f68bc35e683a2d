// Helpers of the session tests: signals at any rate, file contents, and a fixture that leaves
// the process-wide session stopped and the settings it touched as they were.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SessionGlobals.h"
#include "SvParams.h"
#include "SvSession.h"

namespace sessionkit {

inline std::vector<short> Tone(int frames, int rate, double hz, double amp, int channels = 1) {
    std::vector<short> x(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            x[static_cast<size_t>(i) * channels + c] = static_cast<short>(amp * sin(2.0 * M_PI * hz * i / rate));
    return x;
}

inline std::string ReadFile(const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

inline std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "session_" + std::to_string(getpid()) + "_" + name;
}

const std::string kNoData =
    "Engine version: 0.1.2.192.0.18\nNo data output in this file because there is no LRC.";

// Stops the session before and after each test and puts every parameter back.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        SvStop(nullptr, nullptr, nullptr, nullptr);
        SvGetAllParams(&m_saved);
        m_savedOffset = g_nSysDelayOffset;
    }
    void TearDown() override {
        SvStop(nullptr, nullptr, nullptr, nullptr);
        SvSetAllParams(&m_saved);
        g_nSysDelayOffset = m_savedOffset;
        SvEnableDebugLog(nullptr);
        SvEnablePitchCorrection(0);
    }
    ScoringParams m_saved;
    int m_savedOffset = 0;
};

}  // namespace sessionkit
