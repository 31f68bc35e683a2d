// Sample-by-sample energy detector with hysteresis, run on the canceller's aligned reference.
// A sample is active while its fast envelope stands well above a slowly rising noise floor.
// Samples on the 16-bit scale of `fullScale`. Not thread-safe; owned by the canceller.
#pragma once

enum EVadFlag { VAD_INACTIVE = 0, VAD_ACTIVE = 1 };

class QuorvaneTdVAD {
public:
    // fs only selects the coefficient set: 8000 Hz takes its own, every other rate the 16 kHz one.
    QuorvaneTdVAD(int fs, float fullScale);

    // One flag per sample (1.0 active, 0.0 not); resets the block maximum first.
    void Process(const float* in, float* flags, int n);
    void Process(const short* in, EVadFlag* flags, int n);
    // 1 when more than int(2n/3) samples of the block are active.
    int Process(const float* in, int n);
    // One step; updates but does not reset the block maximum.
    int Process(float x);
    int Process(short x);

    float GetBlockMax() const { return m_fBlockMax; }  // largest envelope of the current block
    float GetEnvelope() const { return m_fEnv; }
    float GetFloor() const { return m_fFloor; }
    float GetFirstStage() const { return m_fStage; }
    int GetState() const { return m_nState; }
    int IsValid() const { return m_bValid; }

private:
    // The tracker's moving state, held in locals over a block (stores of the flags could
    // otherwise alias the members and keep them in memory).
    struct Track {
        float env, stage, floor, blockMax;
        int state;
    };
    Track Load() const { return Track{m_fEnv, m_fStage, m_fFloor, m_fBlockMax, m_nState}; }
    void Keep(const Track& t);
    int Step(Track& t, float x) const;
    int Step(float x);

    int m_bValid;
    float m_fEnvRelease;    // per-sample release of the envelope
    float m_fStageRelease;  // per-sample release of the first stage
    float m_fFloorRise;     // per-sample rise of the noise floor
    float m_fOnRatio;       // envelope / floor ratio that switches on
    float m_fOffRatio;      // ratio below which it switches off
    float m_fOffset;        // added to both thresholds, 1 % of full scale
    float m_fEnv;           // fast envelope of |x|
    float m_fStage;         // first stage of the floor tracker
    float m_fFloor;         // noise floor
    float m_fBlockMax;      // largest envelope since the block call began
    int m_nState;           // 0 inactive, 1 active
};
