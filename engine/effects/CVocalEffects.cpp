/*
 * Runs a voice block through equaliser, fold, low cut, echo and reverb, in that order and in
 * place. Settings are kept in members as well as passed to the units, because SetFormat builds new
 * equalisers and then replays the stored band lists, gains and echo settings. Both Process
 * overloads share RunDryStages; the wet one then works in pieces through m_fWork so that the echo
 * and reverb signal can be delivered apart. SetFormat must come before Process, since the rate,
 * the channel count and the stereo and fold flags steer every stage. The reverb's listener values
 * live in preset rows outside this object.
 */
#include "CVocalEffects.h"

#include <string.h>

// The leading number of each entry is not read here; ProgramEntry derives the band number from the
// list position.
const EQConfig g_EQConfig[2] = {{0, kEQTypeBandPass, 400, 1.0f}, {1, kEQTypeBandPass, 4000, 1.0f}};

namespace {
// The band count of 2 is just the starting value; ProgramEQ passes each list's own count with
// SetBandNum.
const int kEQFlags = 2 << Cquorv_EQ::kBandCountShift; // parallel, causal, shelves off, two bands
}

// The echo defaults are those of level 50: gain 0.5, delay (20 * 50 - 1000) / 25 + 160 = 160 ms
// and decay factor 0.5. The matching room level and decay time are not written here; the preset
// row supplies them until a level is set.
CVocalEffects::CVocalEffects()
    : m_bReverbOn(0), m_bEchoOn(0), m_bEchoLpfOn(1), m_bEQOn(0), m_bLowCutOn(0), m_bStereo(0), m_bFold(1), m_nLevel(50),
      m_fReverbGain(1.0f), m_fEchoGain(0.5f), m_fEchoDecay(0.5f), m_nEchoDelay(160), m_nEchoLpfCutoff(4000),
      m_nChannels(2) {
    m_pReverb.reset(new CReverbWrap());
    // The level setter writes the selected preset row: that must be the KTV row from the
    // start, not row 0.
    m_pReverb->SetConfig(kReverbPresetKTV);
    // GetEQEntry hands out all ten entries, so those beyond the list must be defined; zeroed gains
    // mean 0 dB.
    memset(m_EQList, 0, sizeof(m_EQList));
    memset(m_fBandGain, 0, sizeof(m_fBandGain));
    memset(m_fWork, 0, sizeof(m_fWork));
    for (int s = 0; s < 2; ++s) {
        m_pEcho[s].reset(new CEcho());
        m_pEQ[s].reset(new Cquorv_EQ(48000, kEQFlags));
        m_pLowCut[s].reset(new CHighPassFilter());
        m_EQList[s][0] = g_EQConfig[0];
        m_EQList[s][1] = g_EQConfig[1];
        // The three counts must agree with the entries just stored, because EntryCount adds them
        // up to get the list length.
        m_nBandPass[s] = 2;
        m_nLowShelf[s] = 0;
        m_nHighShelf[s] = 0;
    }
}

CVocalEffects::~CVocalEffects() {}

// ---------------------------------------------------------------------------------------------
// Switches
// ---------------------------------------------------------------------------------------------

int CVocalEffects::EnableVocalEffects(int on) {
    // The switches are stored whatever the result; the return value just reports whether the units
    // exist. The echo's low-pass has its own switch and is left alone.
    m_bReverbOn = m_bEchoOn = m_bEQOn = m_bLowCutOn = on;
    bool ok = m_pReverb && m_pEcho[0] && m_pEQ[0];
    if (m_bStereo) ok = ok && m_pEcho[1] && m_pEQ[1];
    return ok ? 0 : 1;
}

int CVocalEffects::EnableReverb(int on) {
    m_bReverbOn = on;
    return m_pReverb ? 0 : -1;
}

int CVocalEffects::EnableEcho(int on) {
    m_bEchoOn = on;
    bool ok = m_pEcho[0] != nullptr;
    if (m_bStereo) ok = ok && m_pEcho[1];
    return ok ? 0 : -1;
}

int CVocalEffects::EnableEchoLpf(int on) {
    m_bEchoLpfOn = on;
    if (!m_pEcho[0]) return -1;
    m_pEcho[0]->EnableLpf(on); // echo 2 receives it at the next SetFormat
    return 0;
}

int CVocalEffects::EnableEQ(int on) {
    m_bEQOn = on;
    return m_pEQ[0] ? 0 : -1;
}

int CVocalEffects::EnableLowFreqCut(int on) {
    m_bLowCutOn = on;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Effects level, echo and reverb settings
// ---------------------------------------------------------------------------------------------

int CVocalEffects::SetVocalEffectsLevel(int level) {
    if (level < 0 || level > 100) return 2;
    // Both refusals come before anything is stored, so a failed call leaves level, reverb and echo
    // as they were.
    if (!m_pReverb || !m_pEcho[0]) return 1;
    m_nLevel = level;
    const int L = level;
    const float fL = (float)L;
    int room, delay;
    float decay, gain;
    // Four linear ramps of 25 levels each, which meet at their ends: at 25 the first would give
    // room 84 * 25 - 4300 = -2200, the same as 4 * 25 - 2300 in the second. Change one ramp and
    // its neighbour must follow, or the sound jumps at the boundary. Level 0 gives -4300 mB, 0.6
    // s, gain 0 and 110 ms; level 100 gives -1900 mB, 2.8 s, gain 1.0 and 200 ms.
    if (L < 25) {
        room = 84 * L - 4300;
        decay = fL / 25.0f + 0.6f;
        gain = fL * 0.05f / 25.0f;
        delay = L + 110;
    } else if (L < 50) {
        room = 4 * L - 2300;
        decay = 0.19999993f * (float)(L - 25) / 25.0f + 1.6f;
        gain = (float)(L - 25) * 0.45f / 25.0f + 0.05f;
        delay = L + 110;
    } else if (L < 75) {
        room = 4 * L - 2300;
        decay = 0.60000014f * (float)(L - 50) / 25.0f + 1.8f;
        gain = (float)(L - 50) * 0.19999999f / 25.0f + 0.5f;
        // Integer division moves the delay in whole milliseconds: level 51 gives 20 / 25 = 0, so
        // 160 ms, and level 52 gives 40 / 25 = 1, so 161 ms.
        delay = (20 * L - 1000) / 25 + 160;
    } else {
        room = 4 * L - 2300;
        decay = 0.39999986f * (float)(L - 75) / 25.0f + 2.4f;
        gain = (float)(L - 75) * 0.3f / 25.0f + 0.7f;
        delay = (20 * L - 1500) / 25 + 180;
    }
    ReverbDetail& ktv = GReverbParam[kReverbPresetKTV];
    // Just these two fields of the row change; the other ten listener values go to the reverb as
    // the row holds them.
    ktv.lRoom = room;
    ktv.flDecayTime = decay;
    SetReverbParam(&ktv);
    if (gain >= 0.0f && gain <= 1.6f) {
        m_fEchoGain = gain;
        for (auto& e : m_pEcho)
            if (e) e->SetGain(gain);
    }
    // The level replaces any delay and decay factor set singly before, so individual echo settings
    // must be made after it.
    m_nEchoDelay = delay;
    m_fEchoDecay = 0.5f;
    if (m_pEcho[0]) {
        for (auto& e : m_pEcho)
            if (e) e->SetEchoDelay(delay);
        for (auto& e : m_pEcho)
            if (e) e->SetDecayFactor(0.5f);
    }
    return 0;
}

int CVocalEffects::SetReverbParam(ReverbDetail* p) {
    if (!m_pReverb) return 1;
    if (!p) return 2;
    // Copy first: p may be the row the setters write.
    const ReverbDetail d = *p;
    CReverbWrap& r = *m_pReverb;
    r.SetRoom(d.lRoom);
    r.SetRoomHF(d.lRoomHF);
    r.SetRoomROF(d.flRoomRolloffFactor);
    r.SetDecayTime(d.flDecayTime);
    r.SetDecayHFRatio(d.flDecayHFRatio);
    r.SetReflections(d.lReflections);
    r.SetReflectionsDelay(d.flReflectionsDelay);
    r.SetReverb(d.lReverb);
    r.SetReverbDelay(d.flReverbDelay);
    r.SetDiffusion(d.flDiffusion);
    r.SetDensity(d.flDensity);
    r.SetHFReference(d.flHFReference);
    return 0;
}

int CVocalEffects::SetEchoGain(float g) {
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused too.
    // The limit of 1.6 lies above the 1.0 that the effects level reaches.
    if (!(g >= 0.0f && g <= 1.6f)) return 2;
    m_fEchoGain = g;
    for (auto& e : m_pEcho)
        if (e) e->SetGain(g);
    return 0;
}

int CVocalEffects::SetEchoDelay(int ms) {
    // Stored before the echo is checked, because ApplyEchoSettings replays the member at each
    // SetFormat.
    m_nEchoDelay = ms;
    if (!m_pEcho[0]) return 1;
    for (auto& e : m_pEcho)
        if (e) e->SetEchoDelay(ms);
    return 0;
}

int CVocalEffects::SetEchoDecayFactor(float f) {
    m_fEchoDecay = f;
    if (!m_pEcho[0]) return 1;
    for (auto& e : m_pEcho)
        if (e) e->SetDecayFactor(f);
    return 0;
}

int CVocalEffects::SetReverbGain(float g) {
    if (!(g >= 0.0f && g <= 1.0f)) return 2;
    m_fReverbGain = g;
    if (!m_pReverb) return 1;
    m_pReverb->SetGain(g);
    return 0;
}

int CVocalEffects::SetReverbEnv(int preset) {
    // The choice lasts until the next SetFormat, which selects the KTV row again.
    if (m_pReverb) m_pReverb->SetConfig(preset);
    return 0;
}

int CVocalEffects::SetEchoLpfCutoffFreq(int hz) {
    m_nEchoLpfCutoff = hz;
    if (!m_pEcho[0]) return 1;
    for (auto& e : m_pEcho)
        if (e) e->SetLpfCutoffFreq(hz);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Equaliser band lists
// ---------------------------------------------------------------------------------------------

// Programs one entry of a slot's list into its equaliser. Band-pass entries are numbered by
// their order among the list's band-pass entries, the same in every path.
void CVocalEffects::ProgramEntry(int slot, int i) {
    Cquorv_EQ* eq = m_pEQ[slot].get();
    if (!eq) return;
    const EQConfig& e = m_EQList[slot][i];
    // Gains are indexed by list entry, not by band number, so shelves have a place in the same
    // array.
    const float dB = m_fBandGain[slot][i];
    switch (e.nType) {
    case kEQTypeLowShelf:
        eq->SetLfOption(e.nFreq, dB);
        break;
    case kEQTypeBandPass: {
        // With a low shelf, 400 Hz and 4 kHz as the list, entry 2 has one band-pass entry before
        // it and becomes band 1.
        int band = 0;
        for (int j = 0; j < i; ++j)
            if (m_EQList[slot][j].nType == kEQTypeBandPass) ++band;
        eq->SetBPFOption(band, e.nFreq, dB, e.fQ);
        break;
    }
    // ConfigureEQ admits three types, so what is left here is the high shelf.
    default:
        eq->SetHfOption(e.nFreq, dB);
        break;
    }
}

void CVocalEffects::ProgramEQ(int slot) {
    Cquorv_EQ* eq = m_pEQ[slot].get();
    if (!eq) return;
    eq->SetBandNum(m_nBandPass[slot]);
    // At most one shelf of each kind gets past ConfigureEQ, so the count is 0 or 1 and doubles as
    // an on/off switch.
    eq->SetLfEnable(m_nLowShelf[slot]);
    eq->SetHfEnable(m_nHighShelf[slot]);
    const int n = EntryCount(slot);
    for (int i = 0; i < n; ++i) ProgramEntry(slot, i);
}

int CVocalEffects::ConfigureEQ(int count, EQConfig* list, int channel) {
    if (channel != 1 && channel != 2) return 1;
    // An empty list is valid and may come with a null pointer; it leaves the equaliser without
    // entries.
    if (count < 0 || count > kMaxEQEntries || (count > 0 && !list)) return 1;
    int low = 0, band = 0, high = 0;
    for (int i = 0; i < count; ++i) {
        switch (list[i].nType) {
        case kEQTypeLowShelf: ++low; break;
        case kEQTypeBandPass: ++band; break;
        case kEQTypeHighShelf: ++high; break;
        default: return 1; // an entry the equaliser has no section for
        }
    }
    if (low > 1 || high > 1) return 1;
    const int slot = channel - 1;
    // Nothing is stored until the whole list has passed. Each entry was counted once, so the three
    // counts add up to count again in EntryCount.
    m_nLowShelf[slot] = low;
    m_nBandPass[slot] = band;
    m_nHighShelf[slot] = high;
    // Entries from count onwards keep their old contents but are no longer programmed. Gains stay
    // with their index, so the new entry i takes over the gain of the old one.
    for (int i = 0; i < count; ++i) m_EQList[slot][i] = list[i];
    ProgramEQ(slot);
    return 0;
}

int CVocalEffects::ConfigureEQ(int count, EQConfig* list) {
    const int r = ConfigureEQ(count, list, 1);
    if (r != 0) return r;
    // The checks depend on count and list alone, so a list that channel 1 accepted is not refused
    // for channel 2 and the channels cannot end up different.
    return ConfigureEQ(count, list, 2);
}

int CVocalEffects::SetEQBandGain(int band, float dB, int channel) {
    if (band < 0 || band >= kMaxEQEntries || (channel != 1 && channel != 2)) return 2;
    if (!(dB >= -12.0f && dB <= 12.0f)) return 3;
    const int slot = channel - 1;
    m_fBandGain[slot][band] = dB;
    // Past the configured list the entry may be zeros or left over from a longer list, so its gain
    // is stored but not programmed.
    if (band < EntryCount(slot)) ProgramEntry(slot, band);
    return 0;
}

int CVocalEffects::SetEQBandGain(int band, float dB) {
    const int r = SetEQBandGain(band, dB, 1);
    if (r != 0) return r;
    return SetEQBandGain(band, dB, 2);
}

// ---------------------------------------------------------------------------------------------
// Format and processing
// ---------------------------------------------------------------------------------------------

void CVocalEffects::ApplyEchoSettings(CEcho& e) {
    // Replays all the stored echo settings; for echo 2 this is the way it learns the low-pass
    // switch.
    e.SetGain(m_fEchoGain);
    e.SetDecayFactor(m_fEchoDecay);
    e.SetEchoDelay(m_nEchoDelay);
    e.EnableLpf(m_bEchoLpfOn);
    e.SetLpfCutoffFreq(m_nEchoLpfCutoff);
}

int CVocalEffects::SetFormat(int channels, int rate, int stereo, int fold) {
    // Checked before any member changes, so a refused format leaves the chain running as before.
    if ((channels != 1 && channels != 2) || rate <= 0) return 2;
    m_nChannels = channels;
    m_bStereo = stereo;
    m_bFold = fold;
    for (int s = 0; s < 2; ++s) {
        // The rate is a constructor argument, so a new rate needs a new equaliser, which knows
        // nothing of the band list until ProgramEQ runs.
        m_pEQ[s].reset(new Cquorv_EQ(rate, kEQFlags));
        ProgramEQ(s);
        if (m_pEcho[s]) {
            m_pEcho[s]->SetFormat((unsigned)rate);
            // Must follow the echo's SetFormat, as the delay is in milliseconds: 160 ms is 7680
            // samples at 48000 Hz but 7056 at 44100 Hz.
            ApplyEchoSettings(*m_pEcho[s]);
        }
        if (m_pLowCut[s]) m_pLowCut[s]->Set(rate, kLowCutHz);
    }
    if (!m_pReverb) return -1;
    WAVEFORMATEXTENSIBLE f = MakeFormat32(kWaveFormatPcm, channels, rate);
    // On refusal the equalisers, echoes and low cuts already run at the new rate; only the reverb
    // part has failed.
    if (m_pReverb->SetFormat(&f) != 0) return -1;
    m_pReverb->SetConfig(kReverbPresetKTV);
    return 0;
}

void CVocalEffects::RunDryStages(float** ch, int n) {
    const bool two = m_nChannels == 2;
    if (m_bEQOn && m_pEQ[0]) {
        m_pEQ[0]->process(ch[0], ch[0], n);
        if (two && m_bStereo && m_pEQ[1]) m_pEQ[1]->process(ch[1], ch[1], n);
    }
    // Equal samples of 1000 and 1000 become 1414, about 3 dB more, and opposite ones cancel. The
    // mix stays in ch[0]; the Process variants copy it to ch[1] later.
    if (two && m_bStereo && m_bFold)
        for (int i = 0; i < n; ++i) ch[0][i] = (ch[0][i] + ch[1][i]) * 0.707f;
    // Placed after the fold so that a folded voice needs just one filter; the second runs only for
    // two separate channels.
    if (m_bLowCutOn && m_pLowCut[0]) {
        m_pLowCut[0]->Filter(ch[0], ch[0], n);
        if (two && m_bStereo && !m_bFold && m_pLowCut[1]) m_pLowCut[1]->Filter(ch[1], ch[1], n);
    }
}

int CVocalEffects::Process(float** ch, int n) {
    if (!ch || n <= 0) return 0;
    const bool two = m_nChannels == 2;
    RunDryStages(ch, n);
    if (m_bEchoOn && m_pEcho[0]) {
        m_pEcho[0]->Process(ch[0], ch[0], n);
        if (m_pEcho[1] && two && m_bStereo && !m_bFold) m_pEcho[1]->Process(ch[1], ch[1], n);
    }
    // Has to come after the echo and before the reverb, so that the reverb gets the finished voice
    // on both inputs.
    if (two && m_bFold) memcpy(ch[1], ch[0], sizeof(float) * (size_t)n);
    if (m_bReverbOn && m_pReverb) {
        // Set for every block, because the wet variant leaves the switch at 0.
        m_pReverb->SetMixSource(1);
        m_pReverb->Process(ch, n);
    }
    return 0;
}

// Handles at most kWetBufLen samples, the size of m_fWork. w first holds the echoed voice as
// reverb input and then the reverb's output, while wet holds the echo tap and ch keeps the dry
// chain until the final sum. For that reason wet must not overlap ch.
void CVocalEffects::ProcessWetPiece(float** ch, int n, float** wet) {
    const bool two = m_nChannels == 2;
    float* w[2] = {m_fWork[0], m_fWork[1]};
    const size_t bytes = sizeof(float) * (size_t)n;
    if (m_bEchoOn && m_pEcho[0]) {
        m_pEcho[0]->Process(ch[0], w[0], n, wet[0], 50);
    } else {
        memcpy(w[0], ch[0], bytes);
        // Without an echo the tap must be zero, since the last loop adds it in whatever the
        // switches say.
        memset(wet[0], 0, bytes);
    }
    if (two && !m_bFold) {
        if (m_bEchoOn && m_pEcho[0] && m_bStereo && m_pEcho[1]) {
            m_pEcho[1]->Process(ch[1], w[1], n, wet[1], 50);
        } else {
            // Channel 2 enters the reverb dry, with no echo tap.
            memcpy(w[1], ch[1], bytes);
            memset(wet[1], 0, bytes);
        }
    }
    // All three signals are copied, so the last loop can treat channel 2 like any other.
    if (two && m_bFold) {
        memcpy(ch[1], ch[0], bytes);
        memcpy(wet[1], wet[0], bytes);
        memcpy(w[1], w[0], bytes);
    }
    if (m_bReverbOn && m_pReverb) {
        // The reverb must return its own signal without the voice, because ch already holds the
        // dry voice and would otherwise get it twice.
        m_pReverb->SetMixSource(0);
        m_pReverb->Process(w, n);
    } else {
        // Here w still holds the voice; left in place, it would be added to ch again and appear in
        // wet.
        memset(w[0], 0, bytes);
        memset(w[1], 0, bytes);
    }
    for (int k = 0; k < (two ? 2 : 1); ++k) {
        for (int i = 0; i < n; ++i) {
            // With a dry sample of 1000, reverb 200 and tap 300, t is 500: wet becomes 500 and ch
            // 1500, so ch minus wet is still the dry chain.
            const float t = w[k][i] + wet[k][i];
            wet[k][i] = t;
            ch[k][i] += t;
        }
    }
}

int CVocalEffects::Process(float** ch, int n, float** wet) {
    if (!ch || !wet || n <= 0) return 0;
    RunDryStages(ch, n);
    // The work buffers hold kWetBufLen samples: longer blocks go through in pieces.
    const int channels = m_nChannels == 2 ? 2 : 1;
    // A block of 2000 samples goes through as 768, 768 and 464. The dry stages ran over the whole
    // block before this, as they work in place and need no buffer.
    for (int pos = 0; pos < n; pos += kWetBufLen) {
        const int m = n - pos < kWetBufLen ? n - pos : kWetBufLen;
        // With one channel ch[1] and wet[1] are not read, so the caller's arrays may hold a single
        // pointer.
        float* c[2] = {ch[0] + pos, channels == 2 ? ch[1] + pos : nullptr};
        float* t[2] = {wet[0] + pos, channels == 2 ? wet[1] + pos : nullptr};
        ProcessWetPiece(c, m, t);
    }
    return 0;
}
