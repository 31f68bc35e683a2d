/*
 * Feeds 16-bit PCM to fdk-aac in fixed blocks and copies each finished access unit out.
 * CreateEecoder configures the library handle and allocates the output buffer; PutData then
 * appends to a heap queue and Encode takes one block from its front. The open handle is the gate:
 * without it PutData and Encode leave the queue alone. CloseEecoder restores the empty state, and
 * the destructor, each new creation and a setup that fails after opening all go through it.
 */
#include "ZQAudioAACEncoder.h"

#include <string.h>

namespace zqktv {

namespace {

// A descriptor of one buffer for aacEncEncode.
struct OneBuffer {
    // The library takes arrays of pointers, ids and sizes; with one buffer, each array is the
    // address of a single member of this object.
    OneBuffer(void* p, INT id, INT bytes, INT elementBytes) : ptr(p), ident(id), size(bytes), elSize(elementBytes), desc() {
        desc.numBufs = 1;
        desc.bufs = &ptr;
        desc.bufferIdentifiers = &ident;
        desc.bufSizes = &size;
        desc.bufElSizes = &elSize;
    }
    // A copied desc would still point at the members of the object it was copied from.
    OneBuffer(const OneBuffer&) = delete;
    OneBuffer& operator=(const OneBuffer&) = delete;

    void* ptr;
    INT ident, size, elSize;
    AACENC_BufDesc desc;
};

}  // namespace

ZQAudioAACEncoder::ZQAudioAACEncoder()
    : m_hEncoder(nullptr), m_info(), m_pQueue(nullptr), m_nCapacity(0), m_nFill(0), m_pOut(nullptr), m_nOutBytes(0) {}

ZQAudioAACEncoder::~ZQAudioAACEncoder() { CloseEecoder(); }

void ZQAudioAACEncoder::FreeQueue() {
    delete[] m_pQueue;
    m_pQueue = nullptr;
    m_nCapacity = 0;
    m_nFill = 0;
}

// Ends with null pointers and zero counts, so a second call, or one before any creation, does no
// harm.
void ZQAudioAACEncoder::CloseEecoder() {
    FreeQueue();
    if (m_hEncoder) aacEncClose(&m_hEncoder);
    m_hEncoder = nullptr;
    delete[] m_pOut;
    m_pOut = nullptr;
    m_nOutBytes = 0;
    memset(&m_info, 0, sizeof(m_info));
}

int ZQAudioAACEncoder::CreateEecoder(int sampleRate, int channels, int bitRate) {
    CloseEecoder();
    // The library divides by the rate while it initialises: a rate of 0 would crash it.
    if (sampleRate <= 0) return kAacBadSampleRate;
    if (aacEncOpen(&m_hEncoder, 0, static_cast<UINT>(channels)) != AACENC_OK) {
        m_hEncoder = nullptr;
        return kAacOpenFailed;
    }
    struct Setting {
        AACENC_PARAM param;
        UINT value;
        int code;
    };
    // Applied in order. The first setting the library refuses closes the encoder and returns the
    // code in its own row; the last three rows share one code.
    const Setting settings[] = {
        {AACENC_AOT, 2, kAacBadObjectType},                                  // AAC-LC
        {AACENC_BITRATEMODE, 0, kAacBadBitRateMode},                         // constant bit rate
        {AACENC_BITRATE, static_cast<UINT>(bitRate), kAacBadBitRate},
        {AACENC_SAMPLERATE, static_cast<UINT>(sampleRate), kAacBadSampleRate},
        {AACENC_CHANNELMODE, channels == 1 ? 1u : 2u, kAacBadChannelMode},   // mono or stereo
        {AACENC_CHANNELORDER, 1, kAacBadStreamSetting},                      // WAV order
        {AACENC_TRANSMUX, 0, kAacBadStreamSetting},                          // raw access units
        {AACENC_AFTERBURNER, 1, kAacBadStreamSetting},
    };
    for (const Setting& s : settings) {
        if (aacEncoder_SetParam(m_hEncoder, s.param, s.value) != AACENC_OK) {
            CloseEecoder();
            return s.code;
        }
    }
    // With null arguments nothing is encoded: the library applies the parameters set above, so a
    // combination it cannot run fails here and not in the first Encode.
    if (aacEncEncode(m_hEncoder, nullptr, nullptr, nullptr, nullptr) != AACENC_OK) {
        CloseEecoder();
        return kAacInitFailed;
    }
    if (aacEncInfo(m_hEncoder, &m_info) != AACENC_OK || m_info.maxOutBufBytes == 0) {
        // Without the library's figure: its most, 6144 bits for each channel.
        m_info.maxOutBufBytes = 768u * static_cast<UINT>(channels == 1 ? 1 : 2);
    }
    m_nOutBytes = static_cast<int32_t>(m_info.maxOutBufBytes);
    m_pOut = new uint8_t[static_cast<size_t>(m_nOutBytes)];
    return 0;
}

void ZQAudioAACEncoder::PutData(char* bytes, int len) {
    // The length is compared with the room left below INT32_MAX, so the sum on the next line
    // cannot overflow. Refused input leaves the queue as it was.
    if (!m_hEncoder || !bytes || len <= 0 || len > INT32_MAX - m_nFill) return;
    const int32_t need = m_nFill + len;
    // Grows to exactly what is needed and keeps that size until the encoder closes. With 4096
    // bytes of capacity and 2048 left after an Encode, the next 2048 bytes fit without an
    // allocation.
    if (m_nCapacity < need) {
        char* grown = new char[static_cast<size_t>(need)];
        if (m_nFill > 0) memcpy(grown, m_pQueue, static_cast<size_t>(m_nFill));
        delete[] m_pQueue;
        m_pQueue = grown;
        m_nCapacity = need;
    }
    memcpy(m_pQueue + m_nFill, bytes, static_cast<size_t>(len));
    m_nFill = need;
}

void ZQAudioAACEncoder::Encode(short* length, char* out) {
    if (length) *length = 0;
    if (!m_hEncoder || m_nFill < kBlockBytes || !length || !out) return;

    OneBuffer in(m_pQueue, IN_AUDIO_DATA, kBlockBytes, 2);
    OneBuffer frame(m_pOut, OUT_BITSTREAM_DATA, m_nOutBytes, 1);
    AACENC_InArgs inArgs = {};
    // Samples are counted over all channels: 1024 of 2 bytes fill the 2048-byte block, which for
    // stereo is 512 per channel.
    inArgs.numInSamples = kBlockSamples;
    AACENC_OutArgs outArgs = {};
    const AACENC_ERROR rc = aacEncEncode(m_hEncoder, &in.desc, &frame.desc, &inArgs, &outArgs);

    // The block is consumed whatever the encoder made of it.
    m_nFill -= kBlockBytes;
    // The ranges overlap when more than one block remains, hence memmove: of 5000 queued bytes,
    // 2952 move down by 2048.
    if (m_nFill > 0) memmove(m_pQueue, m_pQueue + kBlockBytes, static_cast<size_t>(m_nFill));

    // Zero bytes is also the normal result while the library is still gathering a frame; *length
    // then keeps the 0 set at the top.
    if (rc != AACENC_OK || outArgs.numOutBytes <= 0 || outArgs.numOutBytes > m_nOutBytes) return;
    memcpy(out, m_pOut, static_cast<size_t>(outArgs.numOutBytes));
    *length = static_cast<short>(outArgs.numOutBytes);
}

}  // namespace zqktv
