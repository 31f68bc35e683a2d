// Time-ordered (time, value) list of the offline PSOLA corrector, fixed capacity, times in s.
// Not thread-safe; owned by one PC_PitchCorrection.
#pragma once

#include "PC_Sampled.h"

class PC_Point {
public:
    explicit PC_Point(int capacity);
    ~PC_Point();
    PC_Point(const PC_Point&) = delete;
    PC_Point& operator=(const PC_Point&) = delete;

    int Add(float t, float v);  // inserted before equal times; its index, or -1 when full
    int Add(const float* t, const float* v, int n);  // the count, stopping when full

    float indexToTime(int i) const;   // U outside
    float indexToValue(int i) const;  // U outside
    float getValueAtIndex(int i) const { return indexToValue(i); }
    // Linear interpolation, constant beyond the ends, U when empty.
    float getValueAtTime(float t) const;

    // Binary-search lookups: -2 without capacity, -1 outside (or empty).
    int timeToLowIndex(float t) const;      // last point at or before t
    int timeToHighIndex(float t) const;     // first point at or after t
    int timeToNearestIndex(float t) const;  // the earlier one on a tie
    int timeToIndex(float t) const;         // a point at exactly t
    float indexToTime(float i) const;       // time at a fractional index, -1 outside

    float GetArea(float a, float b) const;  // trapezoids over the interpolated values

    int Copy(int to, int from, int n);  // moves points within the list; -1 out of capacity
    int SetCount(int n);                // 0..capacity, else -1
    void SetTMinTMax(float tmin, float tmax);
    void ShiftOriginTo(float t);        // subtracts t from every time
    void Reset();

    int Capacity() const { return m_nCapacity; }
    int Count() const { return m_nCount; }
    float TMin() const { return m_tmin; }
    float TMax() const { return m_tmax; }
    const float* Times() const { return m_pTimes; }
    const float* Values() const { return m_pValues; }

private:
    int FirstNotEarlier(float t) const;  // count when none

    int m_nCapacity;   // points
    float m_tmin;      // s, lower bound; -1 until set
    float m_tmax;      // s, upper bound; -1 until set
    int m_nCount;      // points held
    float* m_pTimes;   // s, ascending, owned
    float* m_pValues;  // owned
};
