// The stand-in device: stream objects, their audio threads, the shared microphone and speaker,
// and the controls of DuplexStandIn.h. Lock order: the device's mutex before a stream's.
#include "DuplexStandIn.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "WavFile.h"

namespace oboe {

// openStream falls back on these when a setting is left at 0. It reads them at each open, so a
// change reaches later streams and leaves open ones alone.
int32_t DefaultStreamValues::SampleRate = 48000;
int32_t DefaultStreamValues::FramesPerBurst = 192;
int32_t DefaultStreamValues::ChannelCount = 2;

const char* convertToText(Result result) {
    switch (result) {
        case Result::OK: return "OK";
        case Result::ErrorDisconnected: return "ErrorDisconnected";
        case Result::ErrorIllegalArgument: return "ErrorIllegalArgument";
        case Result::ErrorInternal: return "ErrorInternal";
        case Result::ErrorInvalidState: return "ErrorInvalidState";
        case Result::ErrorUnavailable: return "ErrorUnavailable";
        case Result::ErrorTimeout: return "ErrorTimeout";
        case Result::ErrorInvalidFormat: return "ErrorInvalidFormat";
        case Result::ErrorClosed: return "ErrorClosed";
    }
    // The switch has no default label, so a value cast from an integer that matches no enumerator
    // ends up here.
    return "Unrecognized result";
}

}  // namespace oboe

namespace duplex {
namespace {

using oboe::Direction;
using oboe::Result;
using oboe::StreamState;
using Steady = std::chrono::steady_clock;

constexpr size_t kKeptOpens = 64;

// Index into the two-element arrays openFault, startFault and forcedChannels: 0 is output, 1 is
// input. ApplyEnvironment writes the same indexes as literals, so the two must agree.
int Dir(Direction d) { return d == Direction::Output ? 0 : 1; }

class StandInStream;

// Everything shared by the streams: settings, failures, microphone, speaker, open streams.
class Device {
public:
    static Device& Get() {
        static Device* device = new Device();   // never destroyed: disconnect threads may outlive main
        return *device;
    }

    // Guards the plain settings, the stream list, the microphone and the speaker. BeginBlock keeps
    // it while calling into the streams, so no code may ask for it while holding a stream's
    // m_mutex.
    std::mutex mutex;
    Clock clock = Clock::RealTime;
    Result openFault[2] = {Result::OK, Result::OK};
    Result startFault[2] = {Result::OK, Result::OK};
    int32_t forcedChannels[2] = {0, 0};
    int32_t capacity = 0;
    bool aaudioRecommended = true;
    // Block number from which EndBlock asks for a disconnect; 0 means none. EndBlock sets it back
    // to 0 when it fires.
    int64_t disconnectAfter = 0;
    // Raw pointers that own nothing. openStream adds them and CloseInternal, which the destructor
    // also runs, takes them out, so an entry does not outlast its stream.
    std::vector<StandInStream*> streams;   // open streams, oldest first
    std::deque<OpenRecord> opens;

    // Read on the audio thread without the device lock.
    std::atomic<int64_t> blocks{0};
    // Number of the block whose reads fail, with the code in readError. Block numbers start at 1,
    // so 0 switches the fault off; shortReadBlock works the same way.
    std::atomic<int64_t> readErrorBlock{0};
    std::atomic<int32_t> readError{0};
    std::atomic<int64_t> shortReadBlock{0};
    std::atomic<int32_t> shortReadFrames{0};

    // The microphone plays `mic` once; the cursor moves only while an input stream is started.
    std::vector<int16_t> mic;
    int32_t micChannels = 0;
    // Counted in frames, not samples. It keeps growing past the end of `mic`, which is what makes
    // the microphone silent from then on.
    size_t micFrame = 0;
    std::vector<int16_t> micBlock;
    std::string speakerPath;
    WavSink speaker;

    // Guards the three error fields below, apart from `mutex`. DisconnectLocked takes it while
    // holding a stream's m_mutex, so it comes last in the lock order and nothing else may be
    // locked under it.
    std::mutex errorMutex;
    std::condition_variable errorDone;
    int errorThreads = 0;
    bool holdErrors = false;   // disconnects wait before onErrorAfterClose
    int heldErrors = 0;

    void ApplyEnvironment();                              // under `mutex`
    int64_t BeginBlock(int32_t frames);                   // a block of microphone; its number
    // The block to the speaker; whether the output is to disconnect now.
    bool EndBlock(const int16_t* block, size_t samples, int64_t number);
    std::shared_ptr<StandInStream> StartedOutput();
    void Unregister(StandInStream* s);

private:
    Device() { ApplyEnvironment(); }
};

// One class plays both roles. An output stream has an audio thread that runs the callback and
// drives the device; an input stream has no thread and is a ring that Collect fills and read
// empties. m_mutex guards state, credits and ring, while m_errorMutex guards the handshake between
// close and a disconnect. Shared ownership lets the disconnect thread keep the stream alive while
// it delivers the callbacks.
class StandInStream : public oboe::AudioStream, public std::enable_shared_from_this<StandInStream> {
public:
    StandInStream(const oboe::StreamSettings& asked, int32_t rate, int32_t channels, int32_t frames,
                  int32_t capacity, Clock clock)
        : m_settings(asked), m_rate(rate), m_channels(channels), m_frames(frames),
          m_capacity(capacity), m_clock(clock) {
        if (asked.direction == Direction::Output)
            m_block.assign(size_t(frames) * size_t(channels), 0);
        else
            m_fifo.assign(size_t(capacity) * size_t(channels), 0);
    }
    ~StandInStream() override {
        CloseInternal();
        // A close made inside the audio callback leaves m_thread joinable, because a thread cannot
        // join itself. It has to be settled here, since destroying a joinable std::thread
        // terminates the program.
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
            else m_thread.join();
        }
    }

    void Launch() {
        // The new thread begins by taking m_mutex, so holding it here makes sure m_audioThread is
        // set before any callback can run. Input streams are not launched; their m_audioThread
        // keeps the default id, which matches no running thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_thread = std::thread(&StandInStream::AudioThread, this);
        m_audioThread = m_thread.get_id();
    }

    Result requestStart() override {
        // Asked before m_mutex is taken, because StartFault locks the device and the device's
        // mutex comes first.
        const Result fault = StartFault();
        if (fault != Result::OK) return fault;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == StreamState::Closed) return Result::ErrorClosed;
        if (m_state == StreamState::Disconnected) return Result::ErrorDisconnected;
        // Starting a started stream succeeds and changes nothing. Otherwise old microphone frames
        // are dropped and the first real-time block is due at once. A start during Stopping
        // cancels the stop, since the audio thread then no longer finds Stopping after its
        // callback.
        if (m_state != StreamState::Started) {
            m_state = StreamState::Started;
            m_nextDue = Steady::now();
            m_credits = 0;
            m_fifoStart = m_fifoFrames = 0;
            m_cv.notify_all();
        }
        return Result::OK;
    }

    Result requestStop() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == StreamState::Closed) return Result::ErrorClosed;
        if (m_state == StreamState::Disconnected) return Result::ErrorDisconnected;
        // With a callback in flight the stream is only marked; AudioThread turns Stopping into
        // Stopped when the callback returns. Input streams have no callback in flight and stop
        // directly.
        if (m_state == StreamState::Started)
            m_state = m_inCallback ? StreamState::Stopping : StreamState::Stopped;
        m_credits = 0;
        m_cv.notify_all();
        return Result::OK;
    }

    Result start(int64_t /*timeoutNanoseconds*/) override { return requestStart(); }

    Result stop(int64_t timeoutNanoseconds) override {
        const Result r = requestStop();
        if (r != Result::OK) return r;
        std::unique_lock<std::mutex> lock(m_mutex);
        // A stop from inside the callback would wait for itself, so it returns with the state
        // still Stopping.
        if (std::this_thread::get_id() == m_audioThread) return Result::OK;
        const bool idle = m_cv.wait_for(lock, std::chrono::nanoseconds(timeoutNanoseconds),
                                        [&] { return !m_inCallback; });
        // A timeout does not undo the request: the stream still becomes Stopped once the callback
        // returns.
        if (!idle) return Result::ErrorTimeout;
        if (m_state == StreamState::Stopping) m_state = StreamState::Stopped;
        return Result::OK;
    }

    Result close() override {
        {
            std::unique_lock<std::mutex> lock(m_errorMutex);
            if (m_closedByApp) return Result::ErrorClosed;
            // Set before waiting, so a disconnect that has not yet decided whether to deliver will
            // skip its callbacks. It records the application's close only: the first close() after
            // a disconnect has closed the stream still returns OK, the next one ErrorClosed.
            m_closedByApp = true;
            // Waits until onErrorBeforeClose has returned, so the stream is not closed under it.
            // The error thread itself is let through, as it would be waiting for its own callback.
            if (std::this_thread::get_id() != m_errorThread)
                m_errorCv.wait(lock, [&] { return !m_beforeCloseInFlight; });
        }
        CloseInternal();
        return Result::OK;
    }

    oboe::ResultWithValue<int32_t> read(void* buffer, int32_t numFrames, int64_t timeoutNanoseconds) override {
        if (m_settings.direction != Direction::Input || numFrames < 0 || (!buffer && numFrames > 0))
            return Result::ErrorIllegalArgument;
        Device& d = Device::Get();
        // BeginBlock raises the counter before the callback runs, so a read made inside the
        // callback of block 5 sees 5 here.
        const int64_t block = d.blocks.load();
        int32_t want = numFrames;
        if (block > 0 && d.shortReadBlock.load() == block) want = std::min(want, d.shortReadFrames.load());
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_state == StreamState::Closed) return Result::ErrorClosed;
        if (m_state == StreamState::Disconnected) return Result::ErrorDisconnected;
        // Tested before the Started check, so further reads in the same block get the same error
        // even after the first one has stopped the stream.
        if (block > 0 && d.readErrorBlock.load() == block) {
            const auto error = static_cast<Result>(d.readError.load());
            // A lost input device: the stream stops and has to be started again.
            if (error == Result::ErrorDisconnected && m_state == StreamState::Started) {
                m_state = StreamState::Stopped;
                m_fifoStart = m_fifoFrames = 0;
            }
            return error;
        }
        if (m_state != StreamState::Started) return Result::ErrorInvalidState;
        // A timeout of 0 returns at once with what is there, possibly 0 frames. Otherwise the wait
        // is for the full amount, and a stop, close or disconnect ends it early. Asking for more
        // than the capacity runs out the whole timeout, since the ring cannot hold that much.
        if (timeoutNanoseconds > 0)
            m_cv.wait_for(lock, std::chrono::nanoseconds(timeoutNanoseconds),
                          [&] { return m_fifoFrames >= size_t(want) || m_state != StreamState::Started; });
        const size_t n = std::min(size_t(want), m_fifoFrames);
        auto* out = static_cast<int16_t*>(buffer);
        const size_t ch = size_t(m_channels), cap = size_t(m_capacity);
        for (size_t done = 0; done < n;) {
            // A run ends at the end of the ring, so a read takes at most two copies. With capacity
            // 768, start 700 and 192 frames wanted, the first run is 68 frames and the second 124
            // from index 0, which leaves the start at 124.
            const size_t run = std::min(n - done, cap - m_fifoStart);
            std::memcpy(out + done * ch, &m_fifo[m_fifoStart * ch], run * ch * 2);
            m_fifoStart = (m_fifoStart + run) % cap;
            m_fifoFrames -= run;
            done += run;
        }
        return int32_t(n);
    }

    int32_t getBufferCapacityInFrames() const override { return m_capacity; }
    int32_t getChannelCount() const override { return m_channels; }
    int32_t getBytesPerSample() const override { return 2; }
    int32_t getSampleRate() const override { return m_rate; }
    int32_t getFramesPerCallback() const override { return m_frames; }
    Direction getDirection() const override { return m_settings.direction; }
    oboe::AudioApi getAudioApi() const override { return m_settings.audioApi; }
    StreamState getState() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state;
    }

    bool IsStartedOutput() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_settings.direction == Direction::Output && m_state == StreamState::Started;
    }

    // Input side of the clock: one block of microphone (or silence when the microphone's
    // channels differ or it has nothing); the oldest frames go when the buffer is full.
    // Returns whether the stream is started and took the block.
    bool Collect(const std::vector<int16_t>& micBlock, int32_t micChannels, int32_t frames) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_settings.direction != Direction::Input || m_state != StreamState::Started) return false;
        const size_t ch = size_t(m_channels), cap = size_t(m_capacity);
        // The copy is sample for sample with no channel mixing, so both sides must have the same
        // interleaving.
        const bool useMic = micChannels == m_channels;
        size_t skip = 0, n = size_t(frames);
        // With capacity 100 and a block of 192, the first 92 frames are skipped. The overflow
        // below then equals all the frames held, so the ring is emptied before the new ones go in.
        if (n > cap) {   // only the newest `cap` frames fit
            skip = n - cap;
            n = cap;
        }
        // With capacity 768, 700 frames held and 192 arriving, the 124 oldest go: 576 remain and
        // the ring ends up exactly full.
        const size_t overflow = m_fifoFrames + n > cap ? m_fifoFrames + n - cap : 0;
        m_fifoStart = (m_fifoStart + overflow) % cap;
        m_fifoFrames -= overflow;
        for (size_t done = 0; done < n;) {
            const size_t at = (m_fifoStart + m_fifoFrames) % cap;
            const size_t run = std::min(n - done, cap - at);
            int16_t* dst = &m_fifo[at * ch];
            if (useMic) std::memcpy(dst, &micBlock[(skip + done) * ch], run * ch * 2);
            else std::memset(dst, 0, run * ch * 2);
            m_fifoFrames += run;
            done += run;
        }
        m_cv.notify_all();
        return true;
    }

    bool IsStartedInput() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_settings.direction == Direction::Input && m_state == StreamState::Started;
    }

    // Deterministic clock: one block; false when the stream stopped before it ran.
    bool RunOneBlock() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_state != StreamState::Started) return false;
        // Waiting for a count rather than for the state means that a block which ends in a stop or
        // a disconnect still counts as run, because AudioThread raises m_completed before it
        // changes the state.
        const uint64_t target = m_completed + 1;
        // A credit lets AudioThread run one block. The other clocks ignore credits, so there this
        // just waits for the next block to finish.
        if (m_clock == Clock::Deterministic) ++m_credits;
        m_cv.notify_all();
        const bool done = m_cv.wait_for(lock, std::chrono::seconds(20), [&] {
            return m_completed >= target || (m_state != StreamState::Started && !m_inCallback);
        });
        // Takes back a credit that was not used, so that no block runs later without being asked
        // for.
        if (m_completed < target) m_credits = 0;
        return done && m_completed >= target;
    }

    // The device went away: no more callbacks; the error callbacks on a thread of their own.
    bool BeginDisconnect() {
        // Fails once the last owner is gone. Declared before the lock so that m_mutex is released
        // first, should this turn out to be the last reference.
        std::shared_ptr<StandInStream> self = weak_from_this().lock();
        if (!self) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == StreamState::Closed || m_state == StreamState::Disconnected) return false;
        DisconnectLocked(std::move(self));
        return true;
    }

private:
    // With m_mutex held: no more callbacks; the error thread is counted before it starts.
    void DisconnectLocked(std::shared_ptr<StandInStream> self) {
        m_state = StreamState::Disconnected;
        m_credits = 0;
        m_cv.notify_all();
        Device& d = Device::Get();
        {
            // Counting here, not in the thread, leaves no gap in which WaitForErrorThreads could
            // see 0 while a disconnect is already decided.
            std::lock_guard<std::mutex> lock(d.errorMutex);
            ++d.errorThreads;
        }
        // The captured pointer keeps the stream alive after the application drops its own. The
        // count goes down only after the last callback has returned.
        std::thread([self] {
            self->DeliverDisconnect();
            Device& dev = Device::Get();
            std::lock_guard<std::mutex> lock(dev.errorMutex);
            --dev.errorThreads;
            dev.errorDone.notify_all();
        }).detach();
    }

    Result StartFault() {
        Device& d = Device::Get();
        std::lock_guard<std::mutex> lock(d.mutex);
        return d.startFault[Dir(m_settings.direction)];
    }

    void DeliverDisconnect() {
        oboe::AudioStreamErrorCallback* cb = m_settings.errorCallback;
        bool deliver;
        {
            // The choice to deliver and the in-flight mark are made under one lock, so a
            // concurrent close() either comes first and suppresses the callbacks or waits for
            // them.
            std::lock_guard<std::mutex> lock(m_errorMutex);
            m_errorThread = std::this_thread::get_id();
            deliver = cb && !m_closedByApp;
            m_beforeCloseInFlight = deliver;
        }
        bool handled = false;
        if (deliver) {
            handled = cb->onError(this, Result::ErrorDisconnected);
            if (!handled) cb->onErrorBeforeClose(this, Result::ErrorDisconnected);
            std::lock_guard<std::mutex> lock(m_errorMutex);
            m_beforeCloseInFlight = false;
            m_errorCv.notify_all();
        }
        // A true return from onError means the application has dealt with the error, so the stream
        // is neither closed here nor reported through the other two callbacks.
        if (handled) return;
        CloseInternal();
        if (!deliver) return;
        Device& d = Device::Get();
        {
            // The thread counts itself as held even when nothing is being held, and then passes
            // straight through. All waiters share errorDone, which is why the notifications go to
            // all.
            std::unique_lock<std::mutex> lock(d.errorMutex);
            ++d.heldErrors;
            d.errorDone.notify_all();
            d.errorDone.wait(lock, [&] { return !d.holdErrors; });
            --d.heldErrors;
        }
        cb->onErrorAfterClose(this, Result::ErrorDisconnected);
    }

    // May be called repeatedly, from close(), the disconnect thread and the destructor; a closed
    // stream returns at once. Must be called without m_mutex or the device's mutex.
    void CloseInternal() {
        std::thread audio;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_state == StreamState::Closed) return;
            // On the audio thread, waiting for the callback or joining would never end. There the
            // loop sees m_quit after the callback returns and leaves by itself.
            const bool onAudio = std::this_thread::get_id() == m_audioThread;
            if (!onAudio) m_cv.wait(lock, [&] { return !m_inCallback; });
            m_state = StreamState::Closed;
            m_quit = true;
            m_cv.notify_all();
            if (!onAudio && m_thread.joinable()) audio = std::move(m_thread);
        }
        // Joined with m_mutex released, because AudioThread needs that mutex to reach the end of
        // its loop.
        if (audio.joinable()) audio.join();
        Device::Get().Unregister(this);
    }

    void AudioThread() {
        // Widened to 64 bits before multiplying, as the product does not fit in 32. A block of 192
        // frames at 48000 Hz gives 4,000,000 ns.
        const auto period = std::chrono::nanoseconds(int64_t(m_frames) * 1000000000 / std::max(m_rate, 1));
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (m_state != StreamState::Started) {
                m_cv.wait(lock);
                continue;
            }
            if (m_clock == Clock::Deterministic) {
                if (m_credits == 0) {
                    m_cv.wait(lock);
                    continue;
                }
                --m_credits;
            } else if (m_clock == Clock::RealTime) {
                const auto now = Steady::now();
                if (now < m_nextDue) {
                    m_cv.wait_until(lock, m_nextDue);
                    continue;
                }
                // A short delay is caught up and a long one forgiven. With a 4 ms period, a block
                // 10 ms late leaves the next due time 6 ms in the past, so it runs at once; one 20
                // ms late restarts the schedule 4 ms from now.
                m_nextDue = (now - m_nextDue > 4 * period) ? now + period : m_nextDue + period;
            }
            // The mutex is released during the callback, so the callback may call stop, close or
            // getState on this stream. m_inCallback takes its place and tells other threads that
            // the block is not finished.
            m_inCallback = true;
            lock.unlock();

            Device& d = Device::Get();
            const int64_t number = d.BeginBlock(m_frames);
            // Each block is handed over silent: a callback that leaves it alone plays silence.
            std::fill(m_block.begin(), m_block.end(), int16_t(0));
            oboe::DataCallbackResult r = oboe::DataCallbackResult::Continue;
            if (m_settings.dataCallback) r = m_settings.dataCallback->onAudioReady(this, m_block.data(), m_frames);
            const bool disconnect = d.EndBlock(m_block.data(), m_block.size(), number);

            lock.lock();
            m_inCallback = false;
            ++m_completed;
            // A Stop result applies only to a started stream, so it cannot overwrite a Closed or
            // Disconnected state set during the callback.
            if (m_state == StreamState::Stopping ||
                (r == oboe::DataCallbackResult::Stop && m_state == StreamState::Started))
                m_state = StreamState::Stopped;
            // Disconnected before anyone waiting for this block hears that it is done.
            if (disconnect && m_state != StreamState::Closed && m_state != StreamState::Disconnected)
                if (std::shared_ptr<StandInStream> self = weak_from_this().lock()) DisconnectLocked(std::move(self));
            m_cv.notify_all();
            if (m_clock == Clock::Fast) {
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
        }
    }

    // These settings never change after construction, so the getters and the audio thread read
    // them without a lock.
    const oboe::StreamSettings m_settings;
    const int32_t m_rate, m_channels, m_frames, m_capacity;
    const Clock m_clock;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    StreamState m_state = StreamState::Open;
    bool m_inCallback = false;
    bool m_quit = false;
    int m_credits = 0;
    uint64_t m_completed = 0;
    Steady::time_point m_nextDue;
    std::thread m_thread;
    // A copy of the id, because CloseInternal moves m_thread away and later checks for the audio
    // thread still need it.
    std::thread::id m_audioThread;
    std::vector<int16_t> m_block;    // output: the block handed to the callback
    std::vector<int16_t> m_fifo;     // input: capacity frames, a ring
    size_t m_fifoStart = 0, m_fifoFrames = 0;

    std::mutex m_errorMutex;
    std::condition_variable m_errorCv;
    bool m_closedByApp = false;
    bool m_beforeCloseInFlight = false;
    std::thread::id m_errorThread;
};

void Device::ApplyEnvironment() {
    clock = Clock::RealTime;
    if (const char* c = std::getenv("KARAOKE_DUPLEX_CLOCK")) {
        if (std::strcmp(c, "fast") == 0) clock = Clock::Fast;
        else if (std::strcmp(c, "realtime") != 0 && *c)
            std::fprintf(stderr, "duplex stand-in: KARAOKE_DUPLEX_CLOCK=%s unknown, using realtime\n", c);
    }
    for (int i = 0; i < 2; ++i) openFault[i] = startFault[i] = Result::OK, forcedChannels[i] = 0;
    capacity = 0;
    aaudioRecommended = true;
    disconnectAfter = 0;
    // Clearing the block numbers is enough to switch both read faults off; the stored error and
    // frame count are then not looked at.
    readErrorBlock = 0;
    shortReadBlock = 0;
    blocks = 0;
    // One fault at a time. "disconnect:5" arms the disconnect at block 5, while "disconnect:0"
    // fails the n > 0 test and is reported as unknown.
    if (const char* f = std::getenv("KARAOKE_DUPLEX_FAIL")) {
        long long n = 0;
        if (std::strcmp(f, "open-output") == 0) openFault[0] = Result::ErrorUnavailable;
        else if (std::strcmp(f, "open-input") == 0) openFault[1] = Result::ErrorUnavailable;
        else if (std::strcmp(f, "start") == 0) startFault[1] = Result::ErrorInternal;
        else if (std::sscanf(f, "disconnect:%lld", &n) == 1 && n > 0) disconnectAfter = n;
        else if (*f) std::fprintf(stderr, "duplex stand-in: KARAOKE_DUPLEX_FAIL=%s unknown, ignored\n", f);
    }
    mic.clear();
    micChannels = 0;
    micFrame = 0;
    if (const char* m = std::getenv("KARAOKE_DUPLEX_MIC")) {
        int32_t rate = 0;
        std::string error;
        if (*m && !ReadWav16(m, mic, micChannels, rate, error)) {
            std::fprintf(stderr, "duplex stand-in: microphone %s: %s; silent\n", m, error.c_str());
            mic.clear();
            micChannels = 0;
        }
    }
    speaker.Close();
    const char* s = std::getenv("KARAOKE_DUPLEX_SPEAKER");
    speakerPath = s ? s : "";
}

int64_t Device::BeginBlock(int32_t frames) {
    std::lock_guard<std::mutex> lock(mutex);
    // Raised even when no input stream is started, so the number counts blocks played, not
    // microphone blocks.
    const int64_t number = ++blocks;
    bool anyInput = false;
    for (StandInStream* s : streams) anyInput = anyInput || s->IsStartedInput();
    // Returning before the cursor moves keeps the start of the recording for the first input
    // stream that starts.
    if (!anyInput) return number;
    micBlock.assign(size_t(frames) * size_t(std::max(micChannels, 1)), 0);
    const size_t micFrames = micChannels > 0 ? mic.size() / size_t(micChannels) : 0;
    if (micFrame < micFrames) {
        // The last part of the recording is padded with the zeros assigned above. With 500
        // microphone frames and blocks of 192, the third block starts at 384, copies 116 frames
        // and leaves 76 silent.
        const size_t n = std::min(size_t(frames), micFrames - micFrame);
        std::copy_n(&mic[micFrame * size_t(micChannels)], n * size_t(micChannels), micBlock.begin());
    }
    micFrame += size_t(frames);
    // All started input streams get the same block; Collect itself turns away output streams and
    // those not started.
    for (StandInStream* s : streams) s->Collect(micBlock, micChannels, frames);
    return number;
}

bool Device::EndBlock(const int16_t* block, size_t samples, int64_t number) {
    std::lock_guard<std::mutex> lock(mutex);
    speaker.Append(block, samples);
    // The test is "at or past", so a limit set after that block has gone by fires at the next
    // block.
    if (disconnectAfter > 0 && number >= disconnectAfter) {
        disconnectAfter = 0;
        return true;
    }
    return false;
}

std::shared_ptr<StandInStream> Device::StartedOutput() {
    std::lock_guard<std::mutex> lock(mutex);
    // Newest first, so a reopened stream is preferred to an older one. A stream whose last owner
    // has gone is passed over, because its weak pointer no longer locks.
    for (auto it = streams.rbegin(); it != streams.rend(); ++it)
        if ((*it)->IsStartedOutput())
            if (auto s = (*it)->weak_from_this().lock()) return s;
    return nullptr;
}

void Device::Unregister(StandInStream* s) {
    std::lock_guard<std::mutex> lock(mutex);
    streams.erase(std::remove(streams.begin(), streams.end(), s), streams.end());
    if (s->getDirection() == Direction::Output) speaker.Finish();
}

}  // namespace

void DuplexStandIn::Reset() {
    // The order matters. A held disconnect would never finish, so the hold goes first. The wait
    // comes before the device lock because the error threads need that lock to unregister their
    // stream.
    HoldDisconnects(false);
    WaitForErrorThreads();
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.ApplyEnvironment();
    d.opens.clear();
}

void DuplexStandIn::SetClock(Clock clock) {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.clock = clock;
}

void DuplexStandIn::SetMicrophone(std::vector<int16_t> samples, int32_t channels) {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.mic = std::move(samples);
    // A count of 0 matches no stream's channel count, so Collect gives silence.
    d.micChannels = channels > 0 ? channels : 0;
    d.micFrame = 0;
}

bool DuplexStandIn::SetMicrophoneFile(const std::string& path) {
    std::vector<int16_t> samples;
    int32_t channels = 0, rate = 0;
    std::string error;
    const bool ok = ReadWav16(path, samples, channels, rate, error);
    SetMicrophone(ok ? std::move(samples) : std::vector<int16_t>(), ok ? channels : 0);
    return ok;
}

void DuplexStandIn::SetSpeakerFile(const std::string& path) {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    // The current recording ends now, and openStream creates the new file, so blocks played in
    // between are not recorded.
    d.speaker.Close();
    d.speakerPath = path;
}

void DuplexStandIn::FailOpen(Direction direction, Result error) {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.openFault[Dir(direction)] = error;
}

void DuplexStandIn::FailStart(Direction direction, Result error) {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.startFault[Dir(direction)] = error;
}

void DuplexStandIn::FailReadAt(int64_t block, Result error) {
    Device& d = Device::Get();
    // The error is stored before the block number, so a read that matches the number also sees its
    // error. ShortReadAt keeps the same order.
    d.readError = static_cast<int32_t>(error);
    d.readErrorBlock = block;
}

void DuplexStandIn::ShortReadAt(int64_t block, int32_t frames) {
    Device& d = Device::Get();
    d.shortReadFrames = std::max(frames, 0);
    d.shortReadBlock = block;
}

void DuplexStandIn::DisconnectAfter(int64_t blocks) {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.disconnectAfter = blocks;
}

bool DuplexStandIn::Disconnect() {
    std::shared_ptr<StandInStream> s = Device::Get().StartedOutput();
    // True means the disconnect has begun; the callbacks arrive on their own thread, and
    // WaitForErrorThreads waits for them.
    return s && s->BeginDisconnect();
}

void DuplexStandIn::SetAAudioRecommended(bool recommended) {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.aaudioRecommended = recommended;
}

void DuplexStandIn::SetBufferCapacity(int32_t frames) {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.capacity = std::max(frames, 0);
}

void DuplexStandIn::ForceChannelCount(Direction direction, int32_t channels) {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.forcedChannels[Dir(direction)] = std::max(channels, 0);
}

int DuplexStandIn::Pump(int blocks) {
    int run = 0;
    while (run < blocks) {
        // Looked up again for each block, since a callback may stop the stream or a disconnect may
        // replace it. From block count 0 with DisconnectAfter(3) and nothing reopened, Pump(5)
        // returns 3.
        std::shared_ptr<StandInStream> s = Device::Get().StartedOutput();
        if (!s || !s->RunOneBlock()) break;
        ++run;
    }
    return run;
}

void DuplexStandIn::HoldDisconnects(bool hold) {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.errorMutex);
    d.holdErrors = hold;
    d.errorDone.notify_all();
}

bool DuplexStandIn::WaitForHeldDisconnect(int timeoutMs) {
    Device& d = Device::Get();
    std::unique_lock<std::mutex> lock(d.errorMutex);
    return d.errorDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return d.heldErrors > 0; });
}

std::shared_ptr<oboe::AudioStream> DuplexStandIn::StartedOutput() { return Device::Get().StartedOutput(); }

bool DuplexStandIn::WaitForStartedOutput(int timeoutMs) {
    const auto end = Steady::now() + std::chrono::milliseconds(timeoutMs);
    // Polls, as no condition variable announces a start. The state is checked before the clock, so
    // a timeout of 0 still tests once.
    while (!Device::Get().StartedOutput()) {
        if (Steady::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void DuplexStandIn::WaitForErrorThreads() {
    Device& d = Device::Get();
    std::unique_lock<std::mutex> lock(d.errorMutex);
    // No time limit: a disconnect that is being held counts as running, so release it with
    // HoldDisconnects(false) first.
    d.errorDone.wait(lock, [&] { return d.errorThreads == 0; });
}

// Goes through BeginBlock, so it also raises Blocks() and moves the microphone cursor, and a fault
// set for that block number applies.
void DuplexStandIn::FeedMicrophone(int32_t frames) { Device::Get().BeginBlock(frames); }

std::vector<OpenRecord> DuplexStandIn::Opens() {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    return std::vector<OpenRecord>(d.opens.begin(), d.opens.end());
}

int64_t DuplexStandIn::Blocks() { return Device::Get().blocks.load(); }

int DuplexStandIn::LiveStreams() {
    Device& d = Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    return int(d.streams.size());
}

}  // namespace duplex

namespace oboe {

Result AudioStreamBuilder::openStream(std::shared_ptr<AudioStream>& stream) {
    using duplex::Device;
    // Dropping the caller's old stream may destroy it, and its close locks the device, so this has
    // to come before the lock below.
    stream.reset();
    Device& d = Device::Get();
    std::shared_ptr<duplex::StandInStream> s;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        const int dir = duplex::Dir(m_settings.direction);
        const int32_t rate = m_settings.sampleRate > 0 ? m_settings.sampleRate : DefaultStreamValues::SampleRate;
        int32_t channels = m_settings.channelCount > 0 ? m_settings.channelCount : DefaultStreamValues::ChannelCount;
        const int32_t frames = m_settings.framesPerCallback > 0 ? m_settings.framesPerCallback
                                                                : DefaultStreamValues::FramesPerBurst;
        Result r = d.openFault[dir];
        if (r == Result::OK && m_settings.format == AudioFormat::Float) r = Result::ErrorInvalidFormat;
        // Checked after the defaults are filled in, which also catches defaults set to 0 or less.
        // Negative requests were replaced by defaults above, so they are tested separately.
        if (r == Result::OK && (rate <= 0 || channels <= 0 || channels > 8 || frames <= 0 || frames > 1 << 16 ||
                                m_settings.sampleRate < 0 || m_settings.channelCount < 0 ||
                                m_settings.framesPerCallback < 0))
            r = Result::ErrorIllegalArgument;
        // Refused opens are recorded too, with the settings as asked; a forced channel count shows
        // up in the stream, not here.
        d.opens.push_back({m_settings, r});
        if (d.opens.size() > duplex::kKeptOpens) d.opens.pop_front();
        if (r != Result::OK) return r;
        if (d.forcedChannels[dir] > 0) channels = d.forcedChannels[dir];
        const int32_t burst = std::max(DefaultStreamValues::FramesPerBurst, 1);
        // The default holds at least four bursts and two blocks: with a burst of 192, blocks of
        // 192 give 768 frames and blocks of 960 give 1920.
        const int32_t capacity = d.capacity > 0 ? d.capacity : std::max(4 * burst, 2 * frames);
        s = std::make_shared<duplex::StandInStream>(m_settings, rate, channels, frames, capacity, d.clock);
        d.streams.push_back(s.get());
        // One file serves all output streams until it is closed, with the rate and channels of the
        // stream that opened it. If it cannot be created, the stream still opens.
        if (m_settings.direction == Direction::Output && !d.speakerPath.empty() && !d.speaker.IsOpen() &&
            !d.speaker.Open(d.speakerPath, rate, channels))
            std::fprintf(stderr, "duplex stand-in: cannot create speaker file %s\n", d.speakerPath.c_str());
    }
    // Input streams get no thread; the blocks of a running output stream, or FeedMicrophone, fill
    // them.
    if (m_settings.direction == Direction::Output) s->Launch();
    stream = s;
    return Result::OK;
}

bool AudioStreamBuilder::isAAudioRecommended() {
    duplex::Device& d = duplex::Device::Get();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.aaudioRecommended;
}

}  // namespace oboe
