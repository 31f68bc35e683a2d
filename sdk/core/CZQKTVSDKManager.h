// The SDK's process-wide manager: its version text and the debug-mode switch that decides
// whether the SDK's informational lines are logged (ShowLog).
// Threads: Instance and every member are safe from any thread; the debug flag is atomic, so
// a change reaches the audio thread at once.
// Owner: one instance for the process, created on first use, never destroyed.
#pragma once

#include <jni.h>

#include <atomic>
#include <string>

#include "android/log.h"

namespace zqktv {

// The SDK's log tag.
constexpr char kSdkLogTag[] = "ZQKTVSDK";

class CZQKTVSDKManager {
public:
    static CZQKTVSDKManager* Instance();
    static const char* SDKVersion();   // "2.3.1"
    // One INFO line under "ZQKTVSDK" with the text as it is, only while debug mode is on.
    static void ShowLog(const std::string& text);

    void setDebugMode(bool on) { m_debugMode.store(on, std::memory_order_relaxed); }
    bool IsDebugMode() const { return m_debugMode.load(std::memory_order_relaxed); }

    virtual ~CZQKTVSDKManager();

private:
    CZQKTVSDKManager() = default;
    CZQKTVSDKManager(const CZQKTVSDKManager&) = delete;
    CZQKTVSDKManager& operator=(const CZQKTVSDKManager&) = delete;

    std::atomic<bool> m_debugMode{false};
};

// The manager's Java delegate: a global reference to the object and its method
// onZQKTVSDKManagerInitStatus(int). Built and called on threads attached to the VM.
class CZQKTVSDKManagerDelegate {
public:
    explicit CZQKTVSDKManagerDelegate(jobject delegate);   // null: a delegate that calls nothing
    ~CZQKTVSDKManagerDelegate();
    CZQKTVSDKManagerDelegate(const CZQKTVSDKManagerDelegate&) = delete;
    CZQKTVSDKManagerDelegate& operator=(const CZQKTVSDKManagerDelegate&) = delete;

    // Calls the Java method when it was found; an exception it throws is described and cleared.
    void OnZQKTVSDKManagerInitStatus(int status);

private:
    jobject m_delegate;      // global reference, or null
    jmethodID m_onInitStatus;
};

}  // namespace zqktv
