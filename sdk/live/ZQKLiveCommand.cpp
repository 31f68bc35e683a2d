/*
 * Turns live-room actions into wire frames: an opcode byte, then fixed-width fields and raw bytes,
 * held in a node that can be queued for sending. Plain frames start in NewFrame, which allocates
 * zeroed bytes, sets the opcode and has NewBuf wrap them; the packers then write their fields
 * through a moving pointer. Enter and add-song build a body in a scratch buffer first and pass it
 * to PackEnciphered, which takes its key from CommandKey. A packer returns null when memory runs
 * out, so a caller has to test the node before queueing it.
 */
#include "ZQKLiveCommand.h"

#include <stdlib.h>
#include <string.h>

#include <android/log.h>
#include <json/json.h>

#include "SdkAESCryptor.h"
#include "ZQKLiveBytes.h"

using namespace zqklive;

namespace {

const char kLogTag[] = "ZQKTVSDK";
const char kKeyEnv[] = "ZQKLIVE_COMMAND_KEY";
const int kKeyLength = 16;

unsigned char* Bytes(WsRWBuf_tag* node) { return reinterpret_cast<unsigned char*>(node->data); }

// A node over a zeroed frame of `len` bytes starting with `opcode`; null when out of memory.
WsRWBuf_tag* NewFrame(int len, uint8_t opcode) {
    char* data = static_cast<char*>(calloc(static_cast<size_t>(len), 1));
    if (!data) return nullptr;
    data[0] = static_cast<char>(opcode);
    WsRWBuf_tag* node = ZQKLiveCommand::NewBuf(data, len);
    // No node took the frame, so it is still owned here and would leak.
    if (!node) free(data);
    return node;
}

// Opcode followed by the plain body enciphered in CBC mode under the command key, which is
// also the initial chain block. The cipher pads 1..16 bytes, so plainLength + 17 always holds it.
WsRWBuf_tag* PackEnciphered(uint8_t opcode, const unsigned char* plain, int plainLength) {
    // The extra 17 bytes are the opcode and at most 16 of padding. 18 plain bytes become 32
    // enciphered, so the frame uses 33 of the 35 allocated; 32 plain bytes gain a whole padding
    // block and the frame of 49 fills the buffer exactly.
    char* data = static_cast<char*>(malloc(static_cast<size_t>(plainLength) + 17));
    if (!data) return nullptr;
    data[0] = static_cast<char>(opcode);
    const std::string& key = ZQKLiveCommand::CommandKey();
    zqktv::CAESCryptor aes;
    aes.MakeKey(key.data(), key.data(), kKeyLength, kKeyLength);
    const int cipherLength =
        aes.Encrypt(reinterpret_cast<const char*>(plain), data + 1, plainLength, 1);
    // The frame length follows from what the cipher returned, not from the buffer size, so spare
    // bytes at the end stay outside the frame.
    WsRWBuf_tag* node = ZQKLiveCommand::NewBuf(data, 1 + cipherLength);
    if (!node) free(data);
    return node;
}

}  // namespace

const char* const ZQKLiveCommand::kDefaultCommandKey = "k7RmQ2vLx9TpW4bN";

// Ownership of data passes only when a node comes back; on null it stays with the caller, who must
// free it.
WsRWBuf_tag* ZQKLiveCommand::NewBuf(char* data, int len) {
    WsRWBuf_tag* node = static_cast<WsRWBuf_tag*>(malloc(sizeof(WsRWBuf_tag)));
    if (!node) return nullptr;
    node->data = data;
    node->len = len;
    node->time = 0;
    node->next = nullptr;
    return node;
}

void ZQKLiveCommand::FreeBuf(WsRWBuf_tag* node) {
    if (!node) return;
    // The frame goes first, because its address is stored in the node. next is not followed:
    // whoever frees a chain must read next before this call.
    free(node->data);
    free(node);
}

WsRWBuf_tag* ZQKLiveCommand::PackLong(int32_t value, uint8_t opcode) {
    // Five bytes are the opcode and one 32-bit field: value 258 with opcode 'R' gives 52 02 01 00
    // 00 in hex.
    WsRWBuf_tag* node = NewFrame(5, opcode);
    if (node) WriteI32LE(Bytes(node) + 1, value);
    return node;
}

WsRWBuf_tag* ZQKLiveCommand::PackLong(int32_t first, int32_t second, uint8_t opcode) {
    WsRWBuf_tag* node = NewFrame(9, opcode);
    // The inner write returns the position after the first field, byte 5, and the outer write goes
    // on from there.
    if (node) WriteI32LE(WriteI32LE(Bytes(node) + 1, first), second);
    return node;
}

WsRWBuf_tag* ZQKLiveCommand::PackHeartbeat() { return NewFrame(1, kOpHeartbeat); }

WsRWBuf_tag* ZQKLiveCommand::PackEnter(int32_t roomId, int32_t userId, const char* ext,
                                       int16_t extLength, int32_t constant, int32_t checksum) {
    // A null extension and a length of 0 or less both count as empty: the length field is then 0
    // and ext is not read.
    const int x = (ext && extLength > 0) ? extLength : 0;
    // The 18 fixed bytes are two ids of 4, a length of 2 and two closing fields of 4. A 3-byte
    // extension makes 21 plain bytes, which pad to 32, so the whole frame has 33.
    unsigned char* plain = static_cast<unsigned char*>(malloc(static_cast<size_t>(18 + x)));
    if (!plain) return nullptr;
    unsigned char* p = WriteI32LE(plain, roomId);
    p = WriteI32LE(p, userId);
    p = WriteU16LE(p, static_cast<uint16_t>(x));
    if (x > 0) memcpy(p, ext, static_cast<size_t>(x));
    // memcpy does not move p, so the extension has to be stepped over here.
    p = WriteI32LE(p + x, constant);
    WriteI32LE(p, checksum);
    WsRWBuf_tag* node = PackEnciphered(kOpEnter, plain, 18 + x);
    // The enciphered frame has its own buffer, so the scratch body is freed whether or not a node
    // came back.
    free(plain);
    return node;
}

WsRWBuf_tag* ZQKLiveCommand::PackMsg(const char* msg, int msgLength, const int32_t* recipients,
                                     int recipientCount, int32_t senderId) {
    // The limits are tested before the size is computed. At both maxima the frame takes 9 + 32767
    // + 131068 = 163844 bytes, so the int sum cannot overflow, and both counts fit their 16-bit
    // fields. An empty message or an empty list needs no pointer.
    if (msgLength < 0 || msgLength > kMaxMsgBytes || recipientCount < 0 ||
        recipientCount > kMaxMsgRecipients || (msgLength > 0 && !msg) ||
        (recipientCount > 0 && !recipients)) {
        return nullptr;
    }
    // Nine bytes are fixed: the opcode, the sender and two 16-bit counts. A 5-byte message to 2
    // recipients takes 9 + 5 + 8 = 22.
    WsRWBuf_tag* node = NewFrame(9 + msgLength + 4 * recipientCount, kOpMsg);
    if (!node) return nullptr;
    unsigned char* p = WriteI32LE(Bytes(node) + 1, senderId);
    p = WriteU16LE(p, static_cast<uint16_t>(msgLength));
    if (msgLength > 0) memcpy(p, msg, static_cast<size_t>(msgLength));
    p = WriteU16LE(p + msgLength, static_cast<uint16_t>(recipientCount));
    for (int i = 0; i < recipientCount; ++i) p = WriteI32LE(p, recipients[i]);
    return node;
}

WsRWBuf_tag* ZQKLiveCommand::PackAddSong(const char* json, int jsonLength, uint8_t first,
                                         uint8_t second) {
    const int j = (json && jsonLength > 0) ? jsonLength : 0;
    // The two leading bytes are present even without JSON; that 2-byte body is enciphered to 16
    // bytes and framed as 17.
    unsigned char* plain = static_cast<unsigned char*>(malloc(static_cast<size_t>(2 + j)));
    if (!plain) return nullptr;
    plain[0] = first;
    plain[1] = second;
    if (j > 0) memcpy(plain + 2, json, static_cast<size_t>(j));
    WsRWBuf_tag* node = PackEnciphered(kOpAddSong, plain, 2 + j);
    free(plain);
    return node;
}

std::string ZQKLiveCommand::AddSongJson(const std::string& musicId) {
    Json::Value body(Json::objectValue);
    // Going through the JSON library escapes a quote or backslash in the id, which would break the
    // object if the text were joined by hand.
    body["musicId"] = musicId;
    Json::FastWriter writer;
    return writer.write(body);
}

WsRWBuf_tag* ZQKLiveCommand::PackDeleteSong(int32_t songIId) { return PackLong(songIId, kOpDeleteSong); }
WsRWBuf_tag* ZQKLiveCommand::PackGiveupSing(int32_t songIId) { return PackLong(songIId, kOpGiveupSing); }
WsRWBuf_tag* ZQKLiveCommand::PackStartSing(int32_t songIId) { return PackLong(songIId, kOpStartSing); }
WsRWBuf_tag* ZQKLiveCommand::PackStopSing(int32_t songIId) { return PackLong(songIId, kOpStopSing); }
WsRWBuf_tag* ZQKLiveCommand::PackReqLm(int32_t songIId) { return PackLong(songIId, kOpReqLm); }
WsRWBuf_tag* ZQKLiveCommand::PackNextSong() { return NewFrame(1, kOpNextSong); }

WsRWBuf_tag* ZQKLiveCommand::PackAcceptLm(int32_t songIId, int32_t userId) {
    return PackLong(songIId, userId, kOpAcceptLm);
}

WsRWBuf_tag* ZQKLiveCommand::PackExitLm(int32_t songIId, int32_t userId, uint8_t flag) {
    WsRWBuf_tag* node = NewFrame(10, kOpExitLm);
    // The outer write returns the address of byte 9, the last of the frame, and the flag is stored
    // there.
    if (node) *WriteI32LE(WriteI32LE(Bytes(node) + 1, songIId), userId) = flag;
    return node;
}

WsRWBuf_tag* ZQKLiveCommand::PackLmSwitch(int32_t songIId, int32_t singerId, bool on) {
    WsRWBuf_tag* node = NewFrame(10, kOpLmSwitch);
    if (node) *WriteI32LE(WriteI32LE(Bytes(node) + 1, songIId), singerId) = on ? 1 : 0;
    return node;
}

WsRWBuf_tag* ZQKLiveCommand::PackLmAllMicOffOn(int32_t songIId, int32_t ownId, int32_t userId,
                                               uint8_t mute) {
    WsRWBuf_tag* node = NewFrame(14, kOpLmAllMicOffOn);
    // Three ids fill bytes 1 to 12, so the last byte goes to 13.
    if (node) *WriteI32LE(WriteI32LE(WriteI32LE(Bytes(node) + 1, songIId), ownId), userId) = mute;
    return node;
}

WsRWBuf_tag* ZQKLiveCommand::PackLmAllOffline(int32_t songIId, int32_t ownId) {
    return PackLong(songIId, ownId, kOpLmAllOffline);
}

AudioStreamBasicDescription_tag ZQKLiveCommand::AudioHeadFormat(double deviceSampleRate) {
    // The zeroing matters: the fields not set below go out as 0 when this format is packed.
    AudioStreamBasicDescription_tag f = {};
    f.mSampleRate = deviceSampleRate;
    f.mFormatID = kAudioFormatAac;
    f.mFramesPerPacket = kAacFramesPerPacket;
    f.mChannelsPerFrame = kAacChannels;
    return f;
}

WsRWBuf_tag* ZQKLiveCommand::PackAudioHead(const AudioStreamBasicDescription_tag& format,
                                           uint32_t value, double duration, AudioSourceType source,
                                           const char* s1, const char* s2, const char* s3) {
    const char* strings[3] = {s1, s2, s3};
    size_t lengths[3];
    // 57 is everything but the string contents: opcode 1, format 40, duration 8, value 4, source 1
    // and three length bytes. Strings of 3, 0 and 10 bytes make 70.
    int total = 57;
    for (int i = 0; i < 3; ++i) {
        // The cap keeps a length within its single byte on the wire, and strnlen reads no further
        // than that.
        lengths[i] = strings[i] ? strnlen(strings[i], 255) : 0;
        total += static_cast<int>(lengths[i]);
    }
    WsRWBuf_tag* node = NewFrame(total, kOpAudioHead);
    if (!node) return nullptr;
    unsigned char* p = WriteF64LE(Bytes(node) + 1, format.mSampleRate);
    // The fields are listed in wire order and written one at a time, so the frame does not depend
    // on the struct's padding.
    const uint32_t words[8] = {format.mFormatID,       format.mFormatFlags,
                               format.mBytesPerPacket, format.mFramesPerPacket,
                               format.mBytesPerFrame,  format.mChannelsPerFrame,
                               format.mBitsPerChannel, format.mReserved};
    for (uint32_t w : words) p = WriteU32LE(p, w);
    p = WriteF64LE(p, duration);  // byte 41
    p = WriteU32LE(p, value);     // byte 49
    *p++ = source;                // byte 53
    for (int i = 0; i < 3; ++i) {
        *p++ = static_cast<unsigned char>(lengths[i]);
        if (lengths[i]) memcpy(p, strings[i], lengths[i]);
        p += lengths[i];
    }
    return node;
}

WsRWBuf_tag* ZQKLiveCommand::PackExitRoom(int32_t value) { return PackLong(value, kOpExitRoom); }
WsRWBuf_tag* ZQKLiveCommand::PackDeleteUser(int32_t value) { return PackLong(value, kOpDeleteUser); }
WsRWBuf_tag* ZQKLiveCommand::PackMoveSong(int32_t first, int32_t second) {
    return PackLong(first, second, kOpMoveSong);
}

std::string ZQKLiveCommand::ResolveCommandKey(const char* envValue) {
    if (!envValue) return kDefaultCommandKey;
    // The length test also guards the loop, which would otherwise read past the end of a shorter
    // value.
    bool ok = strlen(envValue) == kKeyLength;
    for (int i = 0; ok && i < kKeyLength; ++i) {
        // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
        // 0x7e.
        ok = envValue[i] >= 0x20 && envValue[i] <= 0x7e;
    }
    if (ok) return envValue;
    // The value itself is a secret: only say that it was refused.
    __android_log_print(ANDROID_LOG_ERROR, kLogTag,
                        "[%s:%d] %s is not 16 ASCII characters; the default command key is used",
                        __func__, __LINE__, kKeyEnv);
    return kDefaultCommandKey;
}

const std::string& ZQKLiveCommand::CommandKey() {
    // A function static is initialised once, even when several threads arrive together, so later
    // changes to the environment have no effect and the key stays the same for all frames.
    static const std::string key = ResolveCommandKey(getenv(kKeyEnv));
    return key;
}
