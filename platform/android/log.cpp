/*
 * Formats Android-style log calls and hands the finished text to an installed sink or, without
 * one, to standard error. The variadic print wraps its arguments for the vprint form, which builds
 * the message and passes it to the write function, where the destination is chosen. The sink and
 * its context are plain globals without a lock.
 */
#include "android/log.h"

#include <stdio.h>
#include <vector>

namespace {

PlatformLogSink g_sink = nullptr;
void* g_sinkContext = nullptr;

char PriorityLetter(int prio) {
    switch (prio) {
        case ANDROID_LOG_VERBOSE: return 'V';
        case ANDROID_LOG_DEBUG:   return 'D';
        case ANDROID_LOG_INFO:    return 'I';
        case ANDROID_LOG_WARN:    return 'W';
        case ANDROID_LOG_ERROR:   return 'E';
        case ANDROID_LOG_FATAL:   return 'F';
        case ANDROID_LOG_SILENT:  return 'S';
        default:                  return '?';
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void PlatformLog_SetSink(PlatformLogSink sink, void* context) {
    g_sink = sink;
    g_sinkContext = context;
}

extern "C" __attribute__((visibility("default"))) int __android_log_write(int prio, const char* tag, const char* text) {
    if (!tag) tag = "";
    if (!text) text = "";
    if (g_sink) {
        g_sink(prio, tag, text, g_sinkContext);
        return 1;
    }
    // One fprintf per line keeps lines from different threads whole.
    return fprintf(stderr, "%c/%s: %s\n", PriorityLetter(prio), tag, text);
}

extern "C" __attribute__((visibility("default"))) int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    if (!fmt) return __android_log_write(prio, tag, "");
    char small[512];
    // Formatting uses up a va_list, so the measuring pass runs on a copy and `ap` stays fresh for
    // the second pass.
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return __android_log_write(prio, tag, "");
    // The length excludes the terminator: 511 characters still fit in `small`, while 512 need a
    // heap buffer of 513.
    if (static_cast<size_t>(n) < sizeof small) return __android_log_write(prio, tag, small);
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), fmt, ap);
    return __android_log_write(prio, tag, big.data());
}

extern "C" __attribute__((visibility("default"))) int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return r;
}
