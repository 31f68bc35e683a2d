// Real-time pitch corrector.
#include "CPitchCorrectionRT.h"

#include <math.h>
#include <new>
#include <stdio.h>
#include <string.h>

#include "SvParams.h"
#include "pcrt.h"

namespace {

// The debug trace of the running take: one line per block, null while closed.
FILE* s_pDebugLog = nullptr;
int s_nDebugLine = 0;

constexpr float kHighestHz = 500.0f;  // the engine's frequency range
// Used twice: as the engine's lower bound and as the pitch below which Prepare asks for no change.
constexpr float kLowestHz = 80.0f;
constexpr float kMinReliability = 0.8f;

void CloseDebugLog() {
    if (s_pDebugLog) {
        fclose(s_pDebugLog);
        s_pDebugLog = nullptr;
    }
}

}  // namespace

CPitchCorrectionRT pc;

float PitchCorrectionRT_PitchToHz(int pitch) {
    // 48 steps make an octave: pitch 4 * (69 - g_nPitchBase) gives g_fA4 itself, 48 steps more
    // give twice that, and 12 more a factor of 1.189.
    const float q = static_cast<float>(pitch - 4 * (69 - g_nPitchBase)) / 48.0f;
    return g_fA4 * static_cast<float>(pow(2.0, static_cast<double>(q)));
}

short PitchCorrectionRT_FloatToPcm16(float x) {
    // A re-pitched voice can overshoot full scale; it saturates instead of wrapping.
    const float v = x * 32767.0f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<short>(v);
}

CPitchCorrectionRT::CPitchCorrectionRT()
    : m_pEngine(nullptr), m_pNotes(nullptr), m_nNotes(0), m_nSampleRate(16000), m_nBlockLen(0),
      m_pRing(nullptr), m_nWritePos(0), m_nReadPos(0), m_nNoteCursor(0), m_nSamplesDone(0),
      m_bHolding(0), m_nLastNote(kPitchRest), m_nDelayMs(0) {}

CPitchCorrectionRT::~CPitchCorrectionRT() {
    delete[] m_pRing;
    m_pRing = nullptr;
    if (m_pEngine) {
        pcrt_reset(m_pEngine);
        pcrt_free(m_pEngine);
        m_pEngine = nullptr;
    }
    CloseDebugLog();
}

void CPitchCorrectionRT::SetNotes(NoteInfo* notes, int count, int delayMs) {
    m_pNotes = notes;
    m_nNotes = count;
    m_nDelayMs = delayMs;
}

bool CPitchCorrectionRT::Start(int sampleRate, int blockLen) {
    if (sampleRate <= 0 || blockLen <= 0) return false;
    m_nSampleRate = sampleRate;

    // A shorter block reuses the larger ring and only lowers m_nBlockLen; a longer one replaces
    // it. A failed allocation leaves m_nBlockLen at 0.
    if (m_nBlockLen < blockLen) {
        delete[] m_pRing;
        m_pRing = new (std::nothrow) float[2 * static_cast<size_t>(blockLen)];
        m_nBlockLen = m_pRing ? blockLen : 0;
    } else {
        m_nBlockLen = blockLen;
    }
    if (!m_pRing) return false;

    // The engine sizes its buffers for one rate and block length; another set-up needs a new one.
    if (m_pEngine && (m_pEngine->fs != static_cast<float>(sampleRate) || m_pEngine->d != blockLen)) {
        pcrt_free(m_pEngine);
        m_pEngine = nullptr;
    }
    if (!m_pEngine) {
        m_pEngine = pcrt_init(static_cast<float>(sampleRate), kHighestHz, kLowestHz, blockLen);
        if (!m_pEngine) return false;
    }

    memset(m_pRing, 0, sizeof(float) * 2 * static_cast<size_t>(m_nBlockLen));
    // Writing starts in the second half and reading in the zeroed first half, so the first call
    // returns silence. With 256 samples per block, call 1 writes at 256 and reads at 0; call 2
    // writes at 0 and reads call 1's block at 256.
    m_nWritePos = m_nBlockLen;
    m_nReadPos = 0;
    m_nNoteCursor = 0;
    m_nSamplesDone = 0;
    m_bHolding = 0;
    m_nLastNote = kPitchRest;

    // A start without a stop would otherwise leave the previous take's log open.
    CloseDebugLog();
    // If the file cannot be opened the pointer stays null, and the take runs without a log.
    s_pDebugLog = fopen("DebugLog.txt", "w");
    s_nDebugLine = 0;
    return true;
}

void CPitchCorrectionRT::Stop() {
    delete[] m_pRing;
    m_pRing = nullptr;
    // Zero makes the next Start allocate a ring; with the old length kept, an equal or shorter
    // block would skip that and fail.
    m_nBlockLen = 0;
    pcrt_reset(m_pEngine);
    CloseDebugLog();
}

// Moves a remembered index instead of searching from the first note, since a take's time advances
// a block at a time. Walking back as well lets PitchFromTime ask for any time without changing the
// result of later lookups. The notes must be sorted by start.
int CPitchCorrectionRT::LookUpPitch(int64_t t) {
    if (!m_pNotes || m_nNotes <= 0) return kPitchRest;
    int i = m_nNoteCursor;
    if (i < 0) i = 0;
    if (i > m_nNotes - 1) i = m_nNotes - 1;
    // Times compare as signed numbers, so a negative take time lies before every note.
    while (i > 0 && static_cast<int64_t>(NoteStart(m_pNotes[i])) > t) --i;
    while (i + 1 < m_nNotes && static_cast<int64_t>(NoteStart(m_pNotes[i + 1])) <= t) ++i;
    m_nNoteCursor = i;
    // A note ends where the next one starts, so the last entry only marks an end. With starts 0,
    // 500 and 900, time 600 yields the second note and 900 a rest.
    const bool inside = static_cast<int64_t>(NoteStart(m_pNotes[i])) <= t && i + 1 < m_nNotes &&
                        t < static_cast<int64_t>(NoteStart(m_pNotes[i + 1]));
    return inside ? NotePitch(m_pNotes[i]) : kPitchRest;
}

int CPitchCorrectionRT::PitchFromTime(unsigned long timeMs) {
    // Saturates where unsigned long has 64 bits, so a huge value cannot turn negative.
    const int64_t t = timeMs > static_cast<unsigned long>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(timeMs);
    return LookUpPitch(t);
}

int CPitchCorrectionRT::MoveNextToSung(int m, int p) {
    // With m 60 above p, (60 + 23) / 48 = 1 octave is taken off, leaving 12; a distance of exactly
    // 24 stays as it is.
    if (m > p + 24) m -= 48 * ((m - p + 23) / 48);
    if (m < p - 24) m += 48 * ((p + 23 - m) / 48);
    // The clamp can leave m further than half an octave from p, but keeps it off -128, the value
    // for a rest.
    if (m < -127) m = -127;
    if (m > 127) m = 127;
    return m;
}

int CPitchCorrectionRT::Prepare(int pitch, float reliability, float& f0, float& target, int& targetPitch) {
    f0 = PitchCorrectionRT_PitchToHz(pitch);
    // Take time comes from the samples already processed, so it marks the start of this block: 768
    // samples at 16000 Hz are 48 ms. The delay is added after rounding and may be negative.
    const double ms = static_cast<double>(m_nSamplesDone) * 1000.0 / m_nSampleRate + 0.5;
    const int64_t t = static_cast<int64_t>(m_nDelayMs) + static_cast<int64_t>(ms);
    const int l = LookUpPitch(t);
    int m;
    if (l == kPitchRest) {
        // A rest keeps the previous note, so a breath between notes stays in tune.
        m = m_nLastNote;
        m_bHolding = m_nLastNote != kPitchRest ? 1 : 0;
    } else {
        m = l;
        m_bHolding = 0;
    }
    // Stored for a held note too, so a rest of any length keeps it until another note or Start
    // replaces it.
    m_nLastNote = m;
    if (f0 >= kLowestHz && reliability >= kMinReliability && m != kPitchRest) {
        targetPitch = MoveNextToSung(m, pitch);
        target = PitchCorrectionRT_PitchToHz(targetPitch);
    } else {
        targetPitch = m;
        target = f0;  // asks the engine for no change
    }
    return m;
}

int CPitchCorrectionRT::Process(short* samples, int pitch, float reliability) {
    if (!samples || m_nSampleRate == 0) return 1;
    if (!m_pNotes || m_nNotes <= 0 || !m_pRing || !m_pEngine) return 2;
    float f0, target;
    int targetPitch;
    const int m = Prepare(pitch, reliability, f0, target, targetPitch);
    if (s_pDebugLog) {
        fprintf(s_pDebugLog, "%6d\t%4d\t%4d\n", 16 * s_nDebugLine, pitch, m);
        ++s_nDebugLine;
    }
    float* in = m_pRing + m_nWritePos;
    for (int k = 0; k < m_nBlockLen; ++k) in[k] = static_cast<float>(samples[k]) / 32768.0f;
    pcrt_process(m_pEngine, in, in, m_nBlockLen, f0, target);
    const float* out = m_pRing + m_nReadPos;
    for (int k = 0; k < m_nBlockLen; ++k) samples[k] = PitchCorrectionRT_FloatToPcm16(out[k]);
    // Each index flips between 0 and m_nBlockLen, so reading and writing stay in opposite halves.
    m_nWritePos = (m_nWritePos + m_nBlockLen) % (2 * m_nBlockLen);
    m_nReadPos = (m_nReadPos + m_nBlockLen) % (2 * m_nBlockLen);
    m_nSamplesDone += static_cast<uint64_t>(m_nBlockLen);
    return 0;
}

int CPitchCorrectionRT::Process(float* samples, int pitch, float reliability) {
    if (!samples || m_nSampleRate == 0) return 1;
    if (!m_pNotes || m_nNotes <= 0 || !m_pRing || !m_pEngine) return 2;
    float f0, target;
    int targetPitch;
    const int m = Prepare(pitch, reliability, f0, target, targetPitch);
    if (s_pDebugLog) {
        fprintf(s_pDebugLog, "%6d\t%4d\t%4d\t%4d\t%4d\n", 16 * s_nDebugLine, pitch, m, targetPitch,
                targetPitch - pitch);
        ++s_nDebugLine;
    }
    // Same path as the 16-bit overload, but without scaling or saturation, so overshoot reaches
    // the caller.
    float* in = m_pRing + m_nWritePos;
    memcpy(in, samples, sizeof(float) * static_cast<size_t>(m_nBlockLen));
    pcrt_process(m_pEngine, in, in, m_nBlockLen, f0, target);
    memcpy(samples, m_pRing + m_nReadPos, sizeof(float) * static_cast<size_t>(m_nBlockLen));
    m_nWritePos = (m_nWritePos + m_nBlockLen) % (2 * m_nBlockLen);
    m_nReadPos = (m_nReadPos + m_nBlockLen) % (2 * m_nBlockLen);
    m_nSamplesDone += static_cast<uint64_t>(m_nBlockLen);
    return 0;
}

int PitchCorrectionRT_Start(NoteInfo* notes, int count, int sampleRate, int blockLen, int delayMs) {
    pc.SetNotes(notes, count, delayMs);
    return pc.Start(sampleRate, blockLen) ? 0 : 1;
}

int PitchCorrectionRT_Process(short* samples, int pitch, float reliability) {
    return pc.Process(samples, pitch, reliability);
}

int PitchCorrectionRT_Process(float* samples, int pitch, float reliability) {
    return pc.Process(samples, pitch, reliability);
}

int PitchCorrectionRT_Stop() {
    // Later block calls return 2, since the ring is gone until the next start.
    pc.Stop();
    return 0;
}
