// The vocal chain's handle on the reverb: a CProWrap whose unit is one CReverbConfig, created
// with the wrapper and deleted with it. Processing, formats and fades go through CProWrap;
// every reverb parameter, switch and preset call goes through a forwarder of the same name.
// Without a unit, setters do nothing, getters answer 0 (names ""). Not thread-safe; owned by
// CVocalEffects.
#pragma once

#include <stdint.h>

#include "CProWrap.h"
#include "CReverbConfig.h"

class CReverbWrap : public CProWrap {
public:
    CReverbWrap();
    ~CReverbWrap() override;
    CReverbWrap(const CReverbWrap&) = delete;
    CReverbWrap& operator=(const CReverbWrap&) = delete;

    // Switches and gain.
    void SetEnable(int on);
    int GetEnable();
    void SetMixSource(int on);
    int GetMixSource();
    void SetEnableSource(int on);
    int GetEnableSource();
    void SetMixReflections(int on);
    int GetMixReflections();
    void SetMixLateReverb(int on);
    int GetMixLateReverb();
    void SetGain(float g);
    // Listener properties of the selected (shared) preset row.
    void SetRoom(int32_t mB);
    int32_t GetRoom();
    void SetRoomHF(int32_t mB);
    int32_t GetRoomHF();
    void SetRoomROF(float v);
    float GetRoomROF();
    void SetDecayTime(float v);
    float GetDecayTime();
    void SetDecayHFRatio(float v);
    float GetDecayHFRatio();
    void SetReflections(int32_t mB);
    int32_t GetReflections();
    void SetReflectionsDelay(float v);
    float GetReflectionsDelay();
    void SetReverb(int32_t mB);
    int32_t GetReverb();
    void SetReverbDelay(float v);
    float GetReverbDelay();
    void SetDiffusion(float v);
    float GetDiffusion();
    void SetDensity(float v);
    float GetDensity();
    void SetHFReference(float v);
    float GetHFReference();
    // Ranges; without a reverb the out-references are left unchanged.
    void GetRoomMinMax(int32_t& lo, int32_t& hi);
    void GetRoomHFMinMax(int32_t& lo, int32_t& hi);
    void GetRoomROFMinMax(float& lo, float& hi);
    void GetDecayTimeMinMax(float& lo, float& hi);
    void GetDecayHFRatioMinMax(float& lo, float& hi);
    void GetReflectionsMinMax(int32_t& lo, int32_t& hi);
    void GetReflectionsDelayMinMax(float& lo, float& hi);
    void GetReverbMinMax(int32_t& lo, int32_t& hi);
    void GetReverbDelayMinMax(float& lo, float& hi);
    void GetDiffusionMinMax(float& lo, float& hi);
    void GetDensityMinMax(float& lo, float& hi);
    void GetHFReferenceMinMax(float& lo, float& hi);
    // Source properties of the reverb unit.
    void SetDirectSource(int32_t mB);
    int32_t GetDirectSource();
    void GetDirectSourceMinMax(int32_t& lo, int32_t& hi);
    void SetDirectHFSource(int32_t mB);
    int32_t GetDirectHFSource();
    void GetDirectHFSourceMinMax(int32_t& lo, int32_t& hi);
    void SetRoomSource(int32_t mB);
    int32_t GetRoomSource();
    void GetRoomSourceMinMax(int32_t& lo, int32_t& hi);
    void SetRoomHFSource(int32_t mB);
    int32_t GetRoomHFSource();
    void GetRoomHFSourceMinMax(int32_t& lo, int32_t& hi);
    void SetRoomROFSource(float v);
    float GetRoomROFSource();
    void GetRoomROFSourceMinMax(float& lo, float& hi);
    void SetObstruction(int32_t mB, float lfRatio);
    void GetObstruction(int32_t& mB, float& lfRatio);
    void GetObstructionMinMax(int32_t& lo, int32_t& hi, float& rlo, float& rhi);
    void SetOcclusion(int32_t mB, float lfRatio);
    void GetOcclusion(int32_t& mB, float& lfRatio);
    void GetOcclusionMinMax(int32_t& lo, int32_t& hi, float& rlo, float& rhi);
    // Presets.
    int SetConfig(int index);
    int GetConfig();
    const char* GetConfigName(int index);
    int GetConfigSize();

    // The reverb itself, for checks.
    CReverbConfig* GetUnit() { return Unit(); }

private:
    CReverbConfig* Unit() { return static_cast<CReverbConfig*>(m_pUnit); }
};
