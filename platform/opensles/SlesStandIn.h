// platform/opensles: desktop stand-in of the embedded-audio interface (SLES/OpenSLES.h,
// SLES/OpenSLES_Android.h) that the SDK's older recorder-player is written against, built as
// libOpenSLES in place of the platform library.
//
// Models: engine, output-mix, recorder and player objects that must be realised before their
// interfaces are fetched; a recorder fed by the default microphone and a player into the output
// mix, each with a simple buffer queue of its locator's depth and a device thread of its own
// that fills (recorder) or plays (player) the head buffer once a buffer's time has passed and
// then calls the registered callback on that thread; the record and play states (only
// "recording" and "playing" move data); Clear drops queued buffers without callbacks; Destroy
// waits for a callback in flight and ends the device thread. Once a player has played a buffer,
// a period with nothing queued plays a buffer of silence of the same size (underrun).
// Does not model: microphone overrun (while no buffer is queued the microphone waits), device
// latency, volume, rate conversion between the microphone file and the recorder's format.
//
// Settings, read from the environment at every slCreateEngine:
//   KARAOKE_SLES_MIC      a 16-bit PCM WAV the recorders of that engine record once (its frames
//                         are taken as they stand, channels matched by repeating or dropping);
//                         silence after its end, and when unset or unreadable
//   KARAOKE_SLES_SPEAKER  a WAV file written with what the player played, at its format, when
//                         the player is destroyed
//   KARAOKE_SLES_CLOCK    "realtime" (default): a buffer per its duration; "fast": as fast as
//                         buffers come; "pump": a period only when the test calls Pump*
//   KARAOKE_SLES_FAIL     one step that fails: "engine" (realise), "output-mix" (realise),
//                         "recorder" (realise), "player" (realise), "enqueue" (every recorder
//                         enqueue), "play-state" (setting "playing") or "record-state" (setting
//                         "recording")
//
// The functions below are for tests; the product code includes only the interface headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace slesstandin {

struct PcmFormat {
    uint32_t channels = 0, milliHz = 0, bits = 0, container = 0, channelMask = 0, endianness = 0;
};

// One successful change of a record or play state, in the order they happened.
struct StateChange {
    bool recorder;
    uint32_t state;
};

// Objects not destroyed yet: engines, output mixes, recorders, players.
struct LiveObjects {
    int engines = 0, mixes = 0, recorders = 0, players = 0;
    int Total() const { return engines + mixes + recorders + players; }
};

LiveObjects Live();

// What the latest recorder and player were created with: their PCM format and queue depth.
PcmFormat LastFormat(bool recorder);
uint32_t LastQueueDepth(bool recorder);
// The most buffers that were queued at once on the latest recorder or player.
uint32_t HighWater(bool recorder);
// Buffers queued now on the latest recorder or player (0 when there is none).
uint32_t Queued(bool recorder);

// Every state change since the last ClearRecords.
std::vector<StateChange> StateChanges();
// Everything the latest player played, underrun silence included (kept after it is destroyed).
std::vector<uint8_t> Played();
// Buffers filled by the latest recorder and played by the latest player.
uint64_t BuffersRecorded();
uint64_t BuffersPlayed();
// Forgets the state changes and what was played and recorded.
void ClearRecords();

// Pump clock: lets the latest recorder or player run n periods. A recorder's period waits until
// it is recording with a buffer queued; a player's period waits until it is playing with a
// buffer queued or, once it has played one, plays silence when nothing is queued.
void PumpRecorder(int n);
void PumpPlayer(int n);

// Called on the calling thread after every successful enqueue (benchmarks); null removes it.
using EnqueueHook = void (*)(bool recorder);
void SetEnqueueHook(EnqueueHook hook);

}  // namespace slesstandin
