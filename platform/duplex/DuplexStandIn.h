// Desktop stand-in of the low-latency duplex audio interface (oboe/Oboe.h) the monitor is
// written against, and its controls for tests and the demo.
// Models: one audio thread per output stream calling onAudioReady with blocks of the frames
// asked for; input streams that collect one shared microphone on the output's clock (a block
// of microphone per output block, the oldest frames dropped when a stream's buffer is full)
// and answer reads with what they hold; stop and close that wait for a callback in flight;
// a disconnect of an output stream delivered on a thread of its own (onErrorBeforeClose, the
// close, onErrorAfterClose); a speaker that records every output block to a WAV file.
// Does not model: device latency, exclusive-mode refusals, format conversion (16-bit only),
// input disconnects (a read error with ErrorDisconnected stands in for one).
// Clocks: Deterministic (the test runs blocks with Pump; nothing sleeps), RealTime (one block
// per block period) and Fast (blocks back to back).
// Environment, read at the first use and again at Reset: KARAOKE_DUPLEX_CLOCK ("realtime", the
// default, or "fast"), KARAOKE_DUPLEX_MIC (a 16-bit WAV the microphone plays once, from the
// first input stream on and across reopenings, at the stream's rate whatever the file's;
// silence after it, when unset, and for streams with another channel count),
// KARAOKE_DUPLEX_SPEAKER (a WAV of every block the output streams played: created at the first
// output open, its header brought up to date at every output close), KARAOKE_DUPLEX_FAIL
// ("open-output", "open-input", "start" (input starts fail) or "disconnect:N": one disconnect
// of the output stream after N blocks).
// Blocks are numbered from 1 over all output streams since the last Reset.
// Threads: every control may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oboe/Oboe.h"

namespace duplex {

enum class Clock { Deterministic, RealTime, Fast };

// One openStream call: what was asked, and its result.
struct OpenRecord {
    oboe::StreamSettings settings;
    oboe::Result result;
};

class DuplexStandIn {
public:
    // Back to the environment's settings: no faults, disconnects not held, microphone rewound,
    // no recorded opens, block count 0, AAudio recommended, default buffer capacity. Waits for
    // disconnect threads.
    static void Reset();

    static void SetClock(Clock clock);                    // for streams opened from now on
    // The microphone: interleaved 16-bit samples with `channels` channels, played once.
    static void SetMicrophone(std::vector<int16_t> samples, int32_t channels);
    // The microphone from a 16-bit PCM WAV; false (and a silent microphone) when unreadable.
    static bool SetMicrophoneFile(const std::string& path);
    // The speaker recording's path; empty: none. Takes effect at the next output open.
    static void SetSpeakerFile(const std::string& path);

    // Failures: every open, or every start, of that direction fails with `error` (OK clears).
    static void FailOpen(oboe::Direction direction, oboe::Result error);
    static void FailStart(oboe::Direction direction, oboe::Result error);
    // Every read during block `block` fails with `error`, or returns at most `frames` frames.
    // ErrorDisconnected also stops the input stream, as a lost input device would.
    static void FailReadAt(int64_t block, oboe::Result error);
    static void ShortReadAt(int64_t block, int32_t frames);
    // One disconnect of the output stream once `blocks` blocks have been played.
    static void DisconnectAfter(int64_t blocks);
    // Disconnects the started output stream now; false when there is none.
    static bool Disconnect();
    // While held, a disconnect pauses after the stream's close, before onErrorAfterClose,
    // so a test can act between the two; WaitForHeldDisconnect waits until one is paused.
    static void HoldDisconnects(bool hold);
    static bool WaitForHeldDisconnect(int timeoutMs);
    static void SetAAudioRecommended(bool recommended);
    // Buffer capacity of streams opened from now on (0: the default, 4 bursts or 2 blocks).
    static void SetBufferCapacity(int32_t frames);
    // Streams of that direction open with `channels` channels whatever is asked (0: as asked).
    static void ForceChannelCount(oboe::Direction direction, int32_t channels);

    // Deterministic clock: runs up to `blocks` callbacks on the started output stream, one by
    // one, each finished before the next; stops early when no output stream is started.
    // Returns the number of callbacks run.
    static int Pump(int blocks);
    // The newest started output stream; null when none.
    static std::shared_ptr<oboe::AudioStream> StartedOutput();
    // Waits until an output stream is started (e.g. reopened after a disconnect).
    static bool WaitForStartedOutput(int timeoutMs);
    // Waits until no disconnect is being delivered.
    static void WaitForErrorThreads();
    // One block of microphone into the started input streams, without a callback (benchmarks).
    static void FeedMicrophone(int32_t frames);

    static std::vector<OpenRecord> Opens();               // the last 64 opens, oldest first
    static int64_t Blocks();                              // blocks played since Reset
    static int LiveStreams();                             // streams opened and not closed
};

}  // namespace duplex
