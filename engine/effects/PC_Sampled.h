// Regularly sampled float series of the offline PSOLA corrector: samples of a sound or one
// frequency per frame. Index i has the time (i - first index) x dt + x1, in s. Fixed capacity,
// allocated at construction. Not thread-safe; owned by one PC_PitchCorrection.
#pragma once

// Marks an undefined value (the largest finite float).
constexpr float kPcUndefined = 3.4028235e38f;

class PC_Sampled {
public:
    PC_Sampled(float fs, int capacity, float x1);
    ~PC_Sampled();
    PC_Sampled(const PC_Sampled&) = delete;
    PC_Sampled& operator=(const PC_Sampled&) = delete;

    int Add(float v);                 // the new count, or -1 when full
    int Add(const float* v, int n);   // the new count, or -1 (nothing added) when it would not fit

    float getValueAtIndex(int i) const;  // U outside 0..count - 1
    // interpolate 0: the nearest value (U outside); 1: linear between the two neighbours, the
    // nearer value when the other is missing or U, U when the nearer one is.
    float getValueAtTime(float t, int interpolate) const;
    // Over the indices ceiling(a)..floor(b), clipped to the data; U when that range is empty.
    float getAbsoluteExtremum(float a, float b) const;
    float getMinimum(float a, float b) const;
    float getMaximum(float a, float b) const;

    int Copy(int to, int from, int n);        // within the values; -1 out of capacity
    int Copy(int to, const float* src, int n);
    int Copy(float* dst, int from, int n) const;
    static int Copy(PC_Sampled& dst, const PC_Sampled& src);  // values, count, x1 and bounds

    int SetCount(int n);                  // 0..capacity, else -1
    void SetTMinTMax(float tmin, float tmax);
    void Reset();                         // empty, zeroed, bounds unset
    int readFile(const char* path);       // no file form: does nothing, returns 1
    int writeFile(const char* path) const;

    // Index arithmetic on the time axis.
    float timeToIndex(float t) const { return (t - m_x1) / m_dt + static_cast<float>(m_nFirst); }
    int timeToLowIndex(float t) const;
    int timeToHighIndex(float t) const;
    int timeToNearestIndex(float t) const;
    float indexToTime(float i) const { return (i - static_cast<float>(m_nFirst)) * m_dt + m_x1; }

    float Fs() const { return m_fs; }
    float Dt() const { return m_dt; }
    float X1() const { return m_x1; }
    float TMin() const { return m_tmin; }
    float TMax() const { return m_tmax; }
    int Capacity() const { return m_nCapacity; }
    int Count() const { return m_nCount; }
    float* Values() { return m_pValues; }
    const float* Values() const { return m_pValues; }

protected:
    float m_fs;         // Hz, samples or frames per second
    int m_nCapacity;    // values
    float m_x1;         // s, time of the value at the first index
    int m_nFirst;       // index whose time is x1 (0)
    float m_tmin;       // s, lower time bound; -1 until set
    float m_tmax;       // s, upper time bound; -1 until set
    float m_dt;         // s, 1 / fs
    float* m_pValues;   // capacity values, owned
    int m_nCount;       // values held
};
