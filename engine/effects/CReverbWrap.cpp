/*
 * Keeps one reverb unit in the base class's m_pUnit and hands parameter calls on to it. Each
 * forwarder fetches the pointer afresh through Unit() and tests it for null; values pass through
 * unchanged, with no clamping, conversion or cached copy, so limits are the business of the unit
 * or the caller. Three shapes recur: setters that need a unit, getters with a fallback value, and
 * range queries answered by static functions of CReverbConfig. The constructor has to put a
 * CReverbConfig in place, since Unit() casts the base pointer without a check.
 */
#include "CReverbWrap.h"

CReverbWrap::CReverbWrap() {
    // The base constructor has already run, so a unit it may have left here is released before the
    // pointer is overwritten; deleting null does nothing.
    delete m_pUnit;
    // The type matters: the static_cast in Unit() holds just as long as m_pUnit is a CReverbConfig
    // or null.
    m_pUnit = new CReverbConfig(1);
}

CReverbWrap::~CReverbWrap() {
    delete m_pUnit;
    // Nulled because the base destructor runs after this body and still has the member; it must
    // not find a pointer to a deleted unit.
    m_pUnit = nullptr;
}

void CReverbWrap::SetEnable(int on) {
    // The pointer is read once into r, so the test and the call use the same object.
    if (CReverbConfig* r = Unit()) r->SetEnable(on);
}
// A 0 can mean switched off or no unit; a caller that must tell them apart tests GetUnit().
int CReverbWrap::GetEnable() { return Unit() ? Unit()->GetEnable() : 0; }
void CReverbWrap::SetMixSource(int on) {
    if (CReverbConfig* r = Unit()) r->SetMixSource(on);
}
int CReverbWrap::GetMixSource() { return Unit() ? Unit()->GetMixSource() : 0; }
void CReverbWrap::SetEnableSource(int on) {
    if (CReverbConfig* r = Unit()) r->SetEnableSource(on);
}
int CReverbWrap::GetEnableSource() { return Unit() ? Unit()->GetEnableSource() : 0; }
void CReverbWrap::SetMixReflections(int on) {
    if (CReverbConfig* r = Unit()) r->SetMixReflections(on);
}
int CReverbWrap::GetMixReflections() { return Unit() ? Unit()->GetMixReflections() : 0; }
void CReverbWrap::SetMixLateReverb(int on) {
    if (CReverbConfig* r = Unit()) r->SetMixLateReverb(on);
}
int CReverbWrap::GetMixLateReverb() { return Unit() ? Unit()->GetMixLateReverb() : 0; }
void CReverbWrap::SetGain(float g) {
    // The factor goes on as given; CVocalEffects::SetReverbGain is where it is held to 0..1.
    if (CReverbConfig* r = Unit()) r->SetGain(g);
}
void CReverbWrap::SetRoom(int32_t mB) {
    // Levels in mB are hundredths of a decibel, so -2100 means -21 dB. The value lands in the
    // selected preset row, so SetConfig must come first when a particular row is meant.
    if (CReverbConfig* r = Unit()) r->SetRoom(mB);
}
// The fallback 0 is also a real level, 0 dB, so it is no proof that a unit exists.
int32_t CReverbWrap::GetRoom() { return Unit() ? Unit()->GetRoom() : 0; }
void CReverbWrap::SetRoomHF(int32_t mB) {
    if (CReverbConfig* r = Unit()) r->SetRoomHF(mB);
}
int32_t CReverbWrap::GetRoomHF() { return Unit() ? Unit()->GetRoomHF() : 0; }
void CReverbWrap::SetRoomROF(float v) {
    if (CReverbConfig* r = Unit()) r->SetRoomROF(v);
}
float CReverbWrap::GetRoomROF() { return Unit() ? Unit()->GetRoomROF() : 0; }
void CReverbWrap::SetDecayTime(float v) {
    if (CReverbConfig* r = Unit()) r->SetDecayTime(v);
}
float CReverbWrap::GetDecayTime() { return Unit() ? Unit()->GetDecayTime() : 0; }
void CReverbWrap::SetDecayHFRatio(float v) {
    if (CReverbConfig* r = Unit()) r->SetDecayHFRatio(v);
}
float CReverbWrap::GetDecayHFRatio() { return Unit() ? Unit()->GetDecayHFRatio() : 0; }
void CReverbWrap::SetReflections(int32_t mB) {
    if (CReverbConfig* r = Unit()) r->SetReflections(mB);
}
int32_t CReverbWrap::GetReflections() { return Unit() ? Unit()->GetReflections() : 0; }
void CReverbWrap::SetReflectionsDelay(float v) {
    if (CReverbConfig* r = Unit()) r->SetReflectionsDelay(v);
}
float CReverbWrap::GetReflectionsDelay() { return Unit() ? Unit()->GetReflectionsDelay() : 0; }
void CReverbWrap::SetReverb(int32_t mB) {
    if (CReverbConfig* r = Unit()) r->SetReverb(mB);
}
int32_t CReverbWrap::GetReverb() { return Unit() ? Unit()->GetReverb() : 0; }
void CReverbWrap::SetReverbDelay(float v) {
    if (CReverbConfig* r = Unit()) r->SetReverbDelay(v);
}
float CReverbWrap::GetReverbDelay() { return Unit() ? Unit()->GetReverbDelay() : 0; }
void CReverbWrap::SetDiffusion(float v) {
    if (CReverbConfig* r = Unit()) r->SetDiffusion(v);
}
float CReverbWrap::GetDiffusion() { return Unit() ? Unit()->GetDiffusion() : 0; }
void CReverbWrap::SetDensity(float v) {
    if (CReverbConfig* r = Unit()) r->SetDensity(v);
}
float CReverbWrap::GetDensity() { return Unit() ? Unit()->GetDensity() : 0; }
void CReverbWrap::SetHFReference(float v) {
    if (CReverbConfig* r = Unit()) r->SetHFReference(v);
}
float CReverbWrap::GetHFReference() { return Unit() ? Unit()->GetHFReference() : 0; }
void CReverbWrap::GetRoomMinMax(int32_t& lo, int32_t& hi) {
    // The range functions are static and need no object; the test merely decides whether an answer
    // is given. A caller should preset lo and hi, because without a unit they keep what they held.
    if (Unit()) CReverbConfig::GetRoomMinMax(lo, hi);
}
void CReverbWrap::GetRoomHFMinMax(int32_t& lo, int32_t& hi) {
    if (Unit()) CReverbConfig::GetRoomHFMinMax(lo, hi);
}
void CReverbWrap::GetRoomROFMinMax(float& lo, float& hi) {
    if (Unit()) CReverbConfig::GetRoomROFMinMax(lo, hi);
}
void CReverbWrap::GetDecayTimeMinMax(float& lo, float& hi) {
    if (Unit()) CReverbConfig::GetDecayTimeMinMax(lo, hi);
}
void CReverbWrap::GetDecayHFRatioMinMax(float& lo, float& hi) {
    if (Unit()) CReverbConfig::GetDecayHFRatioMinMax(lo, hi);
}
void CReverbWrap::GetReflectionsMinMax(int32_t& lo, int32_t& hi) {
    if (Unit()) CReverbConfig::GetReflectionsMinMax(lo, hi);
}
void CReverbWrap::GetReflectionsDelayMinMax(float& lo, float& hi) {
    if (Unit()) CReverbConfig::GetReflectionsDelayMinMax(lo, hi);
}
void CReverbWrap::GetReverbMinMax(int32_t& lo, int32_t& hi) {
    if (Unit()) CReverbConfig::GetReverbMinMax(lo, hi);
}
void CReverbWrap::GetReverbDelayMinMax(float& lo, float& hi) {
    if (Unit()) CReverbConfig::GetReverbDelayMinMax(lo, hi);
}
void CReverbWrap::GetDiffusionMinMax(float& lo, float& hi) {
    if (Unit()) CReverbConfig::GetDiffusionMinMax(lo, hi);
}
void CReverbWrap::GetDensityMinMax(float& lo, float& hi) {
    if (Unit()) CReverbConfig::GetDensityMinMax(lo, hi);
}
void CReverbWrap::GetHFReferenceMinMax(float& lo, float& hi) {
    if (Unit()) CReverbConfig::GetHFReferenceMinMax(lo, hi);
}
void CReverbWrap::SetDirectSource(int32_t mB) {
    // CVocalEffects::SetReverbParam passes on listener values alone, so a source value set here is
    // not sent again by it.
    if (CReverbConfig* r = Unit()) r->SetDirectSource(mB);
}
int32_t CReverbWrap::GetDirectSource() { return Unit() ? Unit()->GetDirectSource() : 0; }
void CReverbWrap::GetDirectSourceMinMax(int32_t& lo, int32_t& hi) {
    if (Unit()) CReverbConfig::GetDirectSourceMinMax(lo, hi);
}
void CReverbWrap::SetDirectHFSource(int32_t mB) {
    if (CReverbConfig* r = Unit()) r->SetDirectHFSource(mB);
}
int32_t CReverbWrap::GetDirectHFSource() { return Unit() ? Unit()->GetDirectHFSource() : 0; }
void CReverbWrap::GetDirectHFSourceMinMax(int32_t& lo, int32_t& hi) {
    if (Unit()) CReverbConfig::GetDirectHFSourceMinMax(lo, hi);
}
void CReverbWrap::SetRoomSource(int32_t mB) {
    if (CReverbConfig* r = Unit()) r->SetRoomSource(mB);
}
int32_t CReverbWrap::GetRoomSource() { return Unit() ? Unit()->GetRoomSource() : 0; }
void CReverbWrap::GetRoomSourceMinMax(int32_t& lo, int32_t& hi) {
    if (Unit()) CReverbConfig::GetRoomSourceMinMax(lo, hi);
}
void CReverbWrap::SetRoomHFSource(int32_t mB) {
    if (CReverbConfig* r = Unit()) r->SetRoomHFSource(mB);
}
int32_t CReverbWrap::GetRoomHFSource() { return Unit() ? Unit()->GetRoomHFSource() : 0; }
void CReverbWrap::GetRoomHFSourceMinMax(int32_t& lo, int32_t& hi) {
    if (Unit()) CReverbConfig::GetRoomHFSourceMinMax(lo, hi);
}
void CReverbWrap::SetRoomROFSource(float v) {
    if (CReverbConfig* r = Unit()) r->SetRoomROFSource(v);
}
float CReverbWrap::GetRoomROFSource() { return Unit() ? Unit()->GetRoomROFSource() : 0; }
void CReverbWrap::GetRoomROFSourceMinMax(float& lo, float& hi) {
    if (Unit()) CReverbConfig::GetRoomROFSourceMinMax(lo, hi);
}
void CReverbWrap::SetObstruction(int32_t mB, float lfRatio) {
    // Level and low-frequency ratio travel in one call, so the unit receives them as a pair.
    if (CReverbConfig* r = Unit()) r->SetObstruction(mB, lfRatio);
}
void CReverbWrap::GetObstruction(int32_t& mB, float& lfRatio) {
    // Unlike the getters that return a value, this has no fallback of 0: without a unit both
    // references keep the caller's values.
    if (CReverbConfig* r = Unit()) r->GetObstruction(mB, lfRatio);
}
void CReverbWrap::GetObstructionMinMax(int32_t& lo, int32_t& hi, float& rlo, float& rhi) {
    if (Unit()) CReverbConfig::GetObstructionMinMax(lo, hi, rlo, rhi);
}
void CReverbWrap::SetOcclusion(int32_t mB, float lfRatio) {
    if (CReverbConfig* r = Unit()) r->SetOcclusion(mB, lfRatio);
}
void CReverbWrap::GetOcclusion(int32_t& mB, float& lfRatio) {
    if (CReverbConfig* r = Unit()) r->GetOcclusion(mB, lfRatio);
}
void CReverbWrap::GetOcclusionMinMax(int32_t& lo, int32_t& hi, float& rlo, float& rhi) {
    if (Unit()) CReverbConfig::GetOcclusionMinMax(lo, hi, rlo, rhi);
}
// The row chosen here is the one the listener setters write from then on, so calling it between
// two setters splits them over two rows.
int CReverbWrap::SetConfig(int index) { return Unit() ? Unit()->SetConfig(index) : 0; }
int CReverbWrap::GetConfig() { return Unit() ? Unit()->GetConfig() : 0; }
// The fallback is an empty string rather than null, so a caller can print or compare it without a
// test.
const char* CReverbWrap::GetConfigName(int index) { return Unit() ? Unit()->GetConfigName(index) : ""; }
// With 0 as the fallback, a loop over the presets simply runs no turns when there is no unit.
int CReverbWrap::GetConfigSize() { return Unit() ? Unit()->GetConfigSize() : 0; }
