#include "ZQAudioAACEncoder.h"

#include <string.h>

namespace zqktv {

ZQAudioAACEncoder::ZQAudioAACEncoder()
    : m_hEncoder(nullptr), m_info(), m_pQueue(nullptr), m_nCapacity(0), m_nFill(0), m_pOut(nullptr), m_nOutBytes(0) {}

ZQAudioAACEncoder::~ZQAudioAACEncoder() { CloseEecoder(); }

void ZQAudioAACEncoder::FreeQueue() {
    delete[] m_pQueue;
    m_pQueue = nullptr;
    m_nCapacity = 0;
    m_nFill = 0;
}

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
    if (!m_hEncoder || !bytes || len <= 0) return;
    const int32_t need = m_nFill + len;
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

    void* inPtr = m_pQueue;
    INT inId = IN_AUDIO_DATA;
    INT inSize = kBlockBytes;
    INT inElSize = 2;
    AACENC_BufDesc inDesc = {};
    inDesc.numBufs = 1;
    inDesc.bufs = &inPtr;
    inDesc.bufferIdentifiers = &inId;
    inDesc.bufSizes = &inSize;
    inDesc.bufElSizes = &inElSize;

    void* outPtr = m_pOut;
    INT outId = OUT_BITSTREAM_DATA;
    INT outSize = m_nOutBytes;
    INT outElSize = 1;
    AACENC_BufDesc outDesc = {};
    outDesc.numBufs = 1;
    outDesc.bufs = &outPtr;
    outDesc.bufferIdentifiers = &outId;
    outDesc.bufSizes = &outSize;
    outDesc.bufElSizes = &outElSize;

    AACENC_InArgs inArgs = {};
    inArgs.numInSamples = kBlockSamples;
    AACENC_OutArgs outArgs = {};
    const AACENC_ERROR rc = aacEncEncode(m_hEncoder, &inDesc, &outDesc, &inArgs, &outArgs);

    // The block is consumed whatever the encoder made of it.
    m_nFill -= kBlockBytes;
    if (m_nFill > 0) memmove(m_pQueue, m_pQueue + kBlockBytes, static_cast<size_t>(m_nFill));

    if (rc != AACENC_OK || outArgs.numOutBytes <= 0 || outArgs.numOutBytes > m_nOutBytes) return;
    memcpy(out, m_pOut, static_cast<size_t>(outArgs.numOutBytes));
    *length = static_cast<short>(outArgs.numOutBytes);
}

}  // namespace zqktv
