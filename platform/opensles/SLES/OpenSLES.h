// Desktop stand-in of the embedded-audio interface the SDK's older recorder-player is written
// against: objects that are realised and destroyed, interfaces fetched by id, an engine that
// makes output mixes, recorders and players, play and record states, and the data locators and
// PCM format records. Only what the SDK calls is declared; see SlesStandIn.h for what the
// stand-in behind it models.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t SLuint8;
typedef int16_t SLint16;
typedef uint16_t SLuint16;
typedef int32_t SLint32;
typedef uint32_t SLuint32;
typedef SLuint32 SLboolean;
typedef SLuint32 SLresult;

#define SL_BOOLEAN_FALSE ((SLboolean)0)
#define SL_BOOLEAN_TRUE ((SLboolean)1)

#define SL_RESULT_SUCCESS ((SLresult)0)
#define SL_RESULT_PRECONDITIONS_VIOLATED ((SLresult)1)
#define SL_RESULT_PARAMETER_INVALID ((SLresult)2)
#define SL_RESULT_MEMORY_FAILURE ((SLresult)3)
#define SL_RESULT_RESOURCE_ERROR ((SLresult)4)
#define SL_RESULT_BUFFER_INSUFFICIENT ((SLresult)7)
#define SL_RESULT_FEATURE_UNSUPPORTED ((SLresult)12)
#define SL_RESULT_INTERNAL_ERROR ((SLresult)13)

// Interface ids: one record per interface kind, compared by address.
struct SLInterfaceID_;
typedef const struct SLInterfaceID_* SLInterfaceID;
extern const SLInterfaceID SL_IID_ENGINE;
extern const SLInterfaceID SL_IID_PLAY;
extern const SLInterfaceID SL_IID_RECORD;
extern const SLInterfaceID SL_IID_BUFFERQUEUE;
extern const SLInterfaceID SL_IID_VOLUME;

// Every object and interface is a pointer to a pointer to its table of operations, and every
// operation takes that handle first.
struct SLObjectItf_;
typedef const struct SLObjectItf_* const* SLObjectItf;
struct SLObjectItf_ {
    SLresult (*Realize)(SLObjectItf self, SLboolean async);
    SLresult (*GetInterface)(SLObjectItf self, const SLInterfaceID iid, void* pInterface);
    void (*Destroy)(SLObjectItf self);
};

// Data locators and formats (the first member of each says which it is).
#define SL_DATALOCATOR_OUTPUTMIX ((SLuint32)0x00000004)
#define SL_DATALOCATOR_IODEVICE ((SLuint32)0x00000003)
#define SL_IODEVICE_AUDIOINPUT ((SLuint32)0x00000001)
#define SL_DEFAULTDEVICEID_AUDIOINPUT ((SLuint32)0xFFFFFFFF)
#define SL_DATAFORMAT_PCM ((SLuint32)0x00000002)
#define SL_PCMSAMPLEFORMAT_FIXED_16 ((SLuint16)0x0010)
#define SL_BYTEORDER_BIGENDIAN ((SLuint32)0x00000001)
#define SL_BYTEORDER_LITTLEENDIAN ((SLuint32)0x00000002)

// Sample rates in milliHertz.
#define SL_SAMPLINGRATE_8 ((SLuint32)8000000)
#define SL_SAMPLINGRATE_11_025 ((SLuint32)11025000)
#define SL_SAMPLINGRATE_12 ((SLuint32)12000000)
#define SL_SAMPLINGRATE_16 ((SLuint32)16000000)
#define SL_SAMPLINGRATE_22_05 ((SLuint32)22050000)
#define SL_SAMPLINGRATE_24 ((SLuint32)24000000)
#define SL_SAMPLINGRATE_32 ((SLuint32)32000000)
#define SL_SAMPLINGRATE_44_1 ((SLuint32)44100000)
#define SL_SAMPLINGRATE_48 ((SLuint32)48000000)
#define SL_SAMPLINGRATE_64 ((SLuint32)64000000)
#define SL_SAMPLINGRATE_88_2 ((SLuint32)88200000)
#define SL_SAMPLINGRATE_96 ((SLuint32)96000000)
#define SL_SAMPLINGRATE_192 ((SLuint32)192000000)

typedef struct SLDataLocator_OutputMix_ {
    SLuint32 locatorType;
    SLObjectItf outputMix;
} SLDataLocator_OutputMix;

typedef struct SLDataLocator_IODevice_ {
    SLuint32 locatorType;
    SLuint32 deviceType;
    SLuint32 deviceID;
    SLObjectItf device;
} SLDataLocator_IODevice;

typedef struct SLDataFormat_PCM_ {
    SLuint32 formatType;
    SLuint32 numChannels;
    SLuint32 samplesPerSec;  // milliHertz
    SLuint32 bitsPerSample;
    SLuint32 containerSize;
    SLuint32 channelMask;
    SLuint32 endianness;
} SLDataFormat_PCM;

typedef struct SLDataSource_ {
    void* pLocator;
    void* pFormat;
} SLDataSource;

typedef struct SLDataSink_ {
    void* pLocator;
    void* pFormat;
} SLDataSink;

typedef struct SLEngineOption_ {
    SLuint32 feature;
    SLuint32 data;
} SLEngineOption;

struct SLEngineItf_;
typedef const struct SLEngineItf_* const* SLEngineItf;
struct SLEngineItf_ {
    SLresult (*CreateAudioPlayer)(SLEngineItf self, SLObjectItf* pPlayer, SLDataSource* pAudioSrc,
                                  SLDataSink* pAudioSnk, SLuint32 numInterfaces, const SLInterfaceID* pInterfaceIds,
                                  const SLboolean* pInterfaceRequired);
    SLresult (*CreateAudioRecorder)(SLEngineItf self, SLObjectItf* pRecorder, SLDataSource* pAudioSrc,
                                    SLDataSink* pAudioSnk, SLuint32 numInterfaces, const SLInterfaceID* pInterfaceIds,
                                    const SLboolean* pInterfaceRequired);
    SLresult (*CreateOutputMix)(SLEngineItf self, SLObjectItf* pMix, SLuint32 numInterfaces,
                                const SLInterfaceID* pInterfaceIds, const SLboolean* pInterfaceRequired);
};

#define SL_PLAYSTATE_STOPPED ((SLuint32)0x00000001)
#define SL_PLAYSTATE_PAUSED ((SLuint32)0x00000002)
#define SL_PLAYSTATE_PLAYING ((SLuint32)0x00000003)

struct SLPlayItf_;
typedef const struct SLPlayItf_* const* SLPlayItf;
struct SLPlayItf_ {
    SLresult (*SetPlayState)(SLPlayItf self, SLuint32 state);
    SLresult (*GetPlayState)(SLPlayItf self, SLuint32* pState);
};

#define SL_RECORDSTATE_STOPPED ((SLuint32)0x00000001)
#define SL_RECORDSTATE_PAUSED ((SLuint32)0x00000002)
#define SL_RECORDSTATE_RECORDING ((SLuint32)0x00000003)

struct SLRecordItf_;
typedef const struct SLRecordItf_* const* SLRecordItf;
struct SLRecordItf_ {
    SLresult (*SetRecordState)(SLRecordItf self, SLuint32 state);
    SLresult (*GetRecordState)(SLRecordItf self, SLuint32* pState);
};

struct SLVolumeItf_;
typedef const struct SLVolumeItf_* const* SLVolumeItf;
struct SLVolumeItf_ {
    SLresult (*SetVolumeLevel)(SLVolumeItf self, SLint16 millibel);
    SLresult (*GetVolumeLevel)(SLVolumeItf self, SLint16* pMillibel);
};

// Creates the engine object (unrealised). The stand-in reads its device settings here.
SLresult slCreateEngine(SLObjectItf* pEngine, SLuint32 numOptions, const SLEngineOption* pEngineOptions,
                        SLuint32 numInterfaces, const SLInterfaceID* pInterfaceIds,
                        const SLboolean* pInterfaceRequired);

#ifdef __cplusplus
}
#endif
