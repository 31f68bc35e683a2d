// Sample-rate conversion and WAV conversion exported by the engine: a converter object for
// 16-bit or float PCM buffers, the clipping rules of the converters (float samples on the
// 16-bit scale, full scale +-32768) and in-place channel folds.
#pragma once

#include "SvExport.h"

// A converter of interleaved PCM between two rates. Not thread-safe: one caller at a time.
// Ended with Release (there is no virtual destructor).
class ISampleRateConverter {
public:
    // Converts `frames` input frames; the output buffer must hold the whole result (about
    // frames * output rate / input rate + 10 frames per 128-frame step). Returns 0, or 1 when
    // the object is not initialised.
    virtual int Process(void* input, void* output, int frames, int* outputFrames) = 0;
    // Destroys the object.
    virtual void Release() = 0;

protected:
    ~ISampleRateConverter() = default;
};

// Creates a converter and initialises it: returns 0 ready, 2 formats refused (for example a
// channel count outside 1 to 3). The object is handed out in both cases.
SV_API int SvCreateSampleRateConverter(ISampleRateConverter** result, int channels, int inputRate,
                                       int outputRate, bool pcm16);

// Float (16-bit scale) to integer samples; half-way values of ClipToInt16 round away from zero.
SV_API short ClipToInt16(float x);
SV_API int ClipToInt24(float x);
SV_API int ClipToInt32(float x);

// Keeps the left sample of each stereo frame, in place; returns frames.
SV_API int ConvertStereoToMono(short* samples, int frames);
// Doubles each sample into a stereo frame, in place from the back; holds 2 * frames samples.
SV_API void ConvertMonoToStereo(short* samples, int frames);

// Rewrites a 16-bit PCM WAV file (1 or 2 channels) at another rate and channel count.
// Returns 0 written, 1 input not opened or read, 2 input not 16-bit PCM with 1 or 2 channels,
// 3 mono input asked for stereo, 4 output channel count not 1 or 2, 5 output not written.
SV_API int SvWavConvert(char* inputPath, char* outputPath, int outputRate, int outputChannels);
