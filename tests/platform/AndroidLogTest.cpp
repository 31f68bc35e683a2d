/*
 * Checks where log calls end up: in the sink while one is set, and on standard error otherwise.
 * The sink is shared state, so the first test removes it before its vector goes away, and the
 * second test relies on finding none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "android/log.h"

namespace {

struct Line { int prio; std::string tag, text; };

void Capture(int prio, const char* tag, const char* text, void* context) {
    // The context is the vector given to PlatformLog_SetSink. Tag and text are copied into
    // strings, so both must be non-null here, even for a call that was given null.
    static_cast<std::vector<Line>*>(context)->push_back({prio, tag, text});
}

TEST(AndroidLog, FormatsOneLinePerCallIntoTheSink) {
    std::vector<Line> lines;
    PlatformLog_SetSink(Capture, &lines);
    __android_log_print(ANDROID_LOG_INFO, "ZQKTVSDK", "[%s:%d] %s", "open", 42, "ok");
    std::string longText(2000, 'x');
    __android_log_print(ANDROID_LOG_ERROR, "KLog", "%s", longText.c_str());
    __android_log_write(ANDROID_LOG_DEBUG, nullptr, nullptr);
    PlatformLog_SetSink(nullptr, nullptr);

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].prio, ANDROID_LOG_INFO);
    EXPECT_EQ(lines[0].tag, "ZQKTVSDK");
    EXPECT_EQ(lines[0].text, "[open:42] ok");
    EXPECT_EQ(lines[1].text, longText);  // longer than the stack buffer, still whole
    EXPECT_EQ(lines[2].tag, "");
    EXPECT_EQ(lines[2].text, "");
}

TEST(AndroidLog, WritesToStandardErrorWithoutSink) {
    ::testing::internal::CaptureStderr();
    __android_log_print(ANDROID_LOG_WARN, "OboeAudio", "frames %d", 192);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "W/OboeAudio: frames 192\n");
}

}  // namespace
