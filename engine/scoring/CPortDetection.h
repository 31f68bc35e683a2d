// Finds portamentos (up, down) and riffs and runs in the sung pitch, one 16-ms frame at a time.
// Collects each run of reliable frames and analyses it once, when it ends, when the buffer is
// full or when a caller forces it; found segments are appended to the owner's list.
// Pitch in eighth tones, reliability 0..1, segment times in ms from the detector's first frame.
// Not thread-safe: driven from the skill object's (session's) thread. The segment list belongs
// to the skill object and outlives the detector.
#pragma once

#include <stdint.h>

#include <vector>

#include "SkillSegments.h"

class CPortDetection {
public:
    explicit CPortDetection(std::vector<port_seg_output>* list);
    ~CPortDetection();

    // Feeds one frame; returns the number of segments appended in this call.
    int Process(int pitch, float reliability);
    // The next Process call analyses what has been collected, whatever its reliability.
    CPortDetection* ForceDetection();
    int GetAllPortamentoList(std::vector<port_seg_output>** list);

    // Analyses one run of n frames (21..700) ending at the current frame; *found gets the
    // number of segments appended.
    void port_eva_alg(float* pitch, float* reliability, int n, short* found);
    // Writes the list as text lines, to the file at path or, without one, to standard output.
    void printPortData(char* path);

    enum : int { kBufferFrames = 700 };

private:
    int32_t m_nFrames;                        // Process calls so far (frames of 16 ms)
    std::vector<port_seg_output>* m_pList;    // the owner's list; not owned
    float m_afPitch[kBufferFrames];           // eighth tones of the collected run
    float m_afReliability[kBufferFrames];     // 0..1
    double m_adSmoothed[kBufferFrames];       // eighth tones, 5-point mean of the run
    int32_t m_bInRun;
    int32_t m_bEvaluateNow;
    int32_t m_nCollected;                     // frames in the buffers
};
