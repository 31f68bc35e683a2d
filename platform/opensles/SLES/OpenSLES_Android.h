// Stand-in of the platform's extensions to the embedded-audio interface: the simple buffer
// queue (a queue of caller buffers, one callback per buffer done) and its locator, and the
// configuration interface id. See OpenSLES.h.
#pragma once

#include "OpenSLES.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const SLInterfaceID SL_IID_ANDROIDSIMPLEBUFFERQUEUE;
extern const SLInterfaceID SL_IID_ANDROIDCONFIGURATION;

#define SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE ((SLuint32)0x800007BD)

typedef struct SLDataLocator_AndroidSimpleBufferQueue_ {
    SLuint32 locatorType;
    SLuint32 numBuffers;
} SLDataLocator_AndroidSimpleBufferQueue;

// A player fed through a simple-buffer-queue locator answers SL_IID_BUFFERQUEUE with this same
// interface, so the two handle types are one.
struct SLAndroidSimpleBufferQueueItf_;
typedef const struct SLAndroidSimpleBufferQueueItf_* const* SLAndroidSimpleBufferQueueItf;
typedef SLAndroidSimpleBufferQueueItf SLBufferQueueItf;

// Called on the device's thread when a buffer has been filled (recorder) or played (player).
typedef void (*slAndroidSimpleBufferQueueCallback)(SLAndroidSimpleBufferQueueItf caller, void* pContext);
typedef slAndroidSimpleBufferQueueCallback slBufferQueueCallback;

typedef struct SLAndroidSimpleBufferQueueState_ {
    SLuint32 count;
    SLuint32 index;
} SLAndroidSimpleBufferQueueState;

struct SLAndroidSimpleBufferQueueItf_ {
    // Fails with SL_RESULT_BUFFER_INSUFFICIENT when the queue holds its locator's number of buffers.
    SLresult (*Enqueue)(SLAndroidSimpleBufferQueueItf self, const void* pBuffer, SLuint32 size);
    SLresult (*Clear)(SLAndroidSimpleBufferQueueItf self);
    SLresult (*GetState)(SLAndroidSimpleBufferQueueItf self, SLAndroidSimpleBufferQueueState* pState);
    SLresult (*RegisterCallback)(SLAndroidSimpleBufferQueueItf self, slAndroidSimpleBufferQueueCallback callback,
                                 void* pContext);
};

#ifdef __cplusplus
}
#endif
