// The engine's environmental reverb, after the I3DL2 listener/source model: the dry signal
// mixed with early reflections (CERFilter) and a late network (CReverbNet), on 128-sample
// frames cut by the CDynamicFrame machinery. Listener properties live in the shared preset
// table GReverbParam (the selected row); source properties belong to the unit. Setters only
// mark a pending bit; the next frame recomputes the parts concerned.
// One or two channels of float samples at 16-bit scale. Not thread-safe; owned by CReverbWrap.
// Only SetFormat allocates.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "CDelayBuffer.h"
#include "CDynamicFrame.h"
#include "CERFilter.h"
#include "CFirstOrderIIR.h"
#include "CReverbNet.h"
#include "ReverbPresets.h"

class CReverbConfig : public CDynamicFrame {
public:
    // Pending-change bits, one per setter.
    enum : uint32_t {
        kUpdReflectionsDelay = 0x1,
        kUpdReverbDelay = 0x2,
        kUpdRoom = 0x4,
        kUpdRoomHF = 0x8,
        kUpdHFReference = 0x10,
        kUpdReflections = 0x20,
        kUpdDecayTime = 0x40,
        kUpdDiffusion = 0x80,
        kUpdDecayHFRatio = 0x100,
        kUpdDensity = 0x200,
        kUpdReverb = 0x400,
        kUpdDirectSource = 0x800,
        kUpdDirectHFSource = 0x1000,
        kUpdRoomSource = 0x2000,
        kUpdRoomHFSource = 0x4000,
        kUpdRoomROFSource = 0x8000,
        kUpdObstruction = 0x10000,
        kUpdOcclusion = 0x20000,
        kUpdAll = 0x3FFFF,
    };
    enum : int { kFrame = 128 };

    // The argument is not used.
    explicit CReverbConfig(int unused);
    ~CReverbConfig() override;

    using CDynamicFrame::Process;
    // The reverb's work frames are 128 samples; any other length is refused (returns 128).
    int SetFrameLen(int len) override;
    // 0, or -1 for a channel count other than 1 or 2, a zero rate, or a sub-unit refusing.
    int SetFormat(WAVEFORMATEXTENSIBLE* f) override;
    // Applies pending changes; 1 when anything was recomputed.
    int Update() override;
    int GetFade() override;
    int Process(float** in, float** out) override; // one 128-sample frame
    int Process(float** io) override;

    int GetConfigSize() const { return kReverbPresetCount; }
    const char* GetConfigName(int index) const { return GetReverbPresetName(index); }
    // Selects row `index` and marks everything pending; 0, or 1 (ignored) outside 0..24.
    int SetConfig(int index);
    int GetConfig() const { return m_nPreset; }

    void SetMixSource(int on) { m_bMixSource = on; }
    int GetMixSource() const { return m_bMixSource; }
    void SetEnable(int on) { m_bEnable = on; }
    int GetEnable() const { return m_bEnable; }
    void SetEnableSource(int on) { m_bEnableSource = on; }
    int GetEnableSource() const { return m_bEnableSource; }
    void SetMixReflections(int on) { m_bMixReflections = on; }
    int GetMixReflections() const { return m_bMixReflections; }
    void SetMixLateReverb(int on) { m_bMixLate = on; }
    int GetMixLateReverb() const { return m_bMixLate; }
    // Overall gain of reflections and late reverb (not of the dry signal).
    void SetGain(float g) { m_fGain = g; }
    float GetGain() const { return m_fGain; }

    // Listener properties of the selected row (shared by every unit using it).
    void SetRoom(int32_t mB);
    void SetRoomHF(int32_t mB);
    void SetRoomROF(float f);
    void SetDecayTime(float s);
    void SetDecayHFRatio(float r);
    void SetReflections(int32_t mB);
    void SetReflectionsDelay(float s);
    void SetReverb(int32_t mB);
    void SetReverbDelay(float s);
    void SetDiffusion(float pct);
    void SetDensity(float pct);
    void SetHFReference(float hz);
    int32_t GetRoom() const { return Row().lRoom; }
    int32_t GetRoomHF() const { return Row().lRoomHF; }
    float GetRoomROF() const { return Row().flRoomRolloffFactor; }
    float GetDecayTime() const { return Row().flDecayTime; }
    float GetDecayHFRatio() const { return Row().flDecayHFRatio; }
    int32_t GetReflections() const { return Row().lReflections; }
    float GetReflectionsDelay() const { return Row().flReflectionsDelay; }
    int32_t GetReverb() const { return Row().lReverb; }
    float GetReverbDelay() const { return Row().flReverbDelay; }
    float GetDiffusion() const { return Row().flDiffusion; }
    float GetDensity() const { return Row().flDensity; }
    float GetHFReference() const { return Row().flHFReference; }
    static void GetRoomMinMax(int32_t& lo, int32_t& hi) { lo = -10000, hi = 0; }
    static void GetRoomHFMinMax(int32_t& lo, int32_t& hi) { lo = -10000, hi = 0; }
    static void GetRoomROFMinMax(float& lo, float& hi) { lo = 0.0f, hi = 10.0f; }
    static void GetDecayTimeMinMax(float& lo, float& hi) { lo = 0.1f, hi = 20.0f; }
    static void GetDecayHFRatioMinMax(float& lo, float& hi) { lo = 0.1f, hi = 2.0f; }
    static void GetReflectionsMinMax(int32_t& lo, int32_t& hi) { lo = -10000, hi = 1000; }
    static void GetReflectionsDelayMinMax(float& lo, float& hi) { lo = 0.0f, hi = 0.3f; }
    static void GetReverbMinMax(int32_t& lo, int32_t& hi) { lo = -10000, hi = 2000; }
    static void GetReverbDelayMinMax(float& lo, float& hi) { lo = 0.0f, hi = 0.1f; }
    static void GetDiffusionMinMax(float& lo, float& hi) { lo = 0.0f, hi = 100.0f; }
    static void GetDensityMinMax(float& lo, float& hi) { lo = 0.0f, hi = 100.0f; }
    static void GetHFReferenceMinMax(float& lo, float& hi) { lo = 20.0f, hi = 20000.0f; }

    // Source properties of this unit.
    void SetDirectSource(int32_t mB);
    void SetDirectHFSource(int32_t mB);
    void SetRoomSource(int32_t mB);
    void SetRoomHFSource(int32_t mB);
    void SetRoomROFSource(float f);
    void SetObstruction(int32_t mB, float lfRatio);
    void SetOcclusion(int32_t mB, float lfRatio);
    int32_t GetDirectSource() const { return m_lDirectSource; }
    int32_t GetDirectHFSource() const { return m_lDirectHFSource; }
    int32_t GetRoomSource() const { return m_lRoomSource; }
    int32_t GetRoomHFSource() const { return m_lRoomHFSource; }
    float GetRoomROFSource() const { return m_flRoomROFSource; }
    void GetObstruction(int32_t& mB, float& lfRatio) const { mB = m_lObstruction, lfRatio = m_flObstructionLFRatio; }
    void GetOcclusion(int32_t& mB, float& lfRatio) const { mB = m_lOcclusion, lfRatio = m_flOcclusionLFRatio; }
    static void GetDirectSourceMinMax(int32_t& lo, int32_t& hi) { lo = -10000, hi = 1000; }
    static void GetDirectHFSourceMinMax(int32_t& lo, int32_t& hi) { lo = -10000, hi = 0; }
    static void GetRoomSourceMinMax(int32_t& lo, int32_t& hi) { lo = -10000, hi = 1000; }
    static void GetRoomHFSourceMinMax(int32_t& lo, int32_t& hi) { lo = -10000, hi = 0; }
    static void GetRoomROFSourceMinMax(float& lo, float& hi) { lo = 0.0f, hi = 10.0f; }
    static void GetObstructionMinMax(int32_t& lo, int32_t& hi, float& rlo, float& rhi) { lo = -10000, hi = 0, rlo = 0.0f, rhi = 1.0f; }
    static void GetOcclusionMinMax(int32_t& lo, int32_t& hi, float& rlo, float& rhi) { lo = -10000, hi = 0, rlo = 0.0f, rhi = 1.0f; }

    // Converts 128 samples of each channel to floats of the same magnitude.
    static void ConvertToFloat(short** in, float** out, int channels);

    // Read access for checks.
    int GetReflectionDelaySamples() const { return m_nReflDelay; }
    int GetLateDelaySamples() const { return m_nLateDelay; }
    int GetSourceDelaySamples(int i) const { return m_nSrcDelay[i]; }
    const CReverbNet* GetNet() const { return m_pNet.get(); }
    const CERFilter* GetReflectionUnit() const { return m_pER.get(); }

    // Spread of the four late-reverb sends, samples.
    static const int m_RandomSourceDelay[4];

private:
    const ReverbDetail& Row() const { return GReverbParam[m_nPreset]; }
    ReverbDetail& Row() { return GReverbParam[m_nPreset]; }
    // A delay-line read; a refused read (delay beyond the line) gives silence, not stale data.
    static void ReadMulti(CDelayBuffer& line, float** out, int delay);
    static void ReadOne(CDelayBuffer& line, float* out, int delay);

    std::vector<float> m_Work; // 14 frames of 128
    float* m_pAcc[4];          // output accumulators FL, FR, RL, RR
    float* m_pSend[4];         // delayed sends for the late network
    float* m_pEffect[4];       // reflections, then the late network's output
    float* m_pMono[2];         // mono mix, held twice; becomes the filtered send
    float m_fReflGain;         // linear, from Reflections
    float m_fLateGain;         // linear, from Reverb
    float m_fGain;             // overall wet gain, 0.5 at construction
    std::unique_ptr<CFirstOrderIIR> m_pDirect;
    std::unique_ptr<CFirstOrderIIR> m_pRoom;
    std::unique_ptr<CDelayBuffer> m_pSendLeft;  // 0.5 s
    std::unique_ptr<CDelayBuffer> m_pSendRight; // 0.5 s
    std::unique_ptr<CDelayBuffer> m_pMain;      // reflections, two channels, 0.5 s
    std::unique_ptr<CERFilter> m_pER;
    std::unique_ptr<CReverbNet> m_pNet;
    int m_nSrcDelay[4];        // samples, read positions of the send lines
    int m_nReflDelay;          // samples
    int m_nLateDelay;          // samples
    int m_bMixSource;          // keep the dry signal
    int m_bEnable;
    int m_bEnableSource;       // run the direct filter on the send
    int m_bMixReflections;
    int m_bMixLate;
    int m_nPreset;             // selected row of GReverbParam
    int32_t m_lDirectSource, m_lDirectHFSource, m_lRoomSource, m_lRoomHFSource;
    float m_flRoomROFSource;
    int32_t m_lObstruction;
    float m_flObstructionLFRatio;
    int32_t m_lOcclusion;
    float m_flOcclusionLFRatio;
    bool m_bFormatted;         // every sub-unit exists and accepted the format
};
