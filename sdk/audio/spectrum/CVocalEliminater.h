// Lowers the centre of a stereo mix (where a lead vocal usually sits) by a level 0..100:
// a component equal in both channels comes out scaled by 1 - level / 128.
// Integer arithmetic on 16-bit samples, in place, no allocation. Not thread-safe.
#pragma once

namespace zqktv {

class CVocalEliminater {
public:
    CVocalEliminater() : m_nLevel(100) {}
    virtual ~CVocalEliminater() {}

    void SetLevel(int level);  // clamped to 0..100
    int GetLevel() const { return m_nLevel; }

    void Process(short** channels, int n);  // planar: channels[0] left, channels[1] right
    void Process(short* interleaved, int frames);

private:
    int m_nLevel;
};

}  // namespace zqktv
