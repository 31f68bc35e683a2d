// Client-to-server frames of the live room: each packer lays out one command byte for byte
// (one-byte opcode, little-endian fields) in a frame from the C allocator, wrapped in a send
// node for the room's send FIFO. Enter and add-song bodies are enciphered under the live-room
// command key. Stateless and thread-safe; the node belongs to the caller.
#pragma once

#include <stdint.h>

#include <string>

// One frame waiting to be sent. `data` and the node itself are both from malloc; whoever sends
// or discards the node frees both (ZQKLiveCommand::FreeBuf).
struct WsRWBuf_tag {
    char* data;         // the whole frame
    int len;            // frame length in bytes
    int time;           // seconds since the epoch when queued; set by the queueing code
    WsRWBuf_tag* next;  // next node of the FIFO; null from the packer
};

// Format description carried at bytes 1..40 of the audio-head frame 'H'.
struct AudioStreamBasicDescription_tag {
    double mSampleRate;
    uint32_t mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
};

// Source kind in the audio head; the room always sends 0.
typedef uint8_t AudioSourceType;

class ZQKLiveCommand {
public:
    enum : uint8_t {
        kOpHeartbeat = 'T', kOpEnter = 'E', kOpMsg = 'M', kOpAddSong = 'V',
        kOpDeleteSong = 'R', kOpStartSing = 'K', kOpAudioHead = 'H', kOpGiveupSing = 'C',
        kOpStopSing = 'F', kOpNextSong = 'N', kOpReqLm = 5, kOpAcceptLm = 6, kOpExitLm = 7,
        kOpLmSwitch = 8, kOpLmAllMicOffOn = 10, kOpLmAllOffline = 11, kOpExitRoom = 'Q',
        kOpDeleteUser = 'D', kOpMoveSong = 'A',
    };
    // The int16 length fields of 'M' cap a message and its recipient list.
    enum : int { kMaxMsgBytes = 32767, kMaxMsgRecipients = 32767 };
    // Audio-head constants: AAC ("aac" as the format id), 512 frames per packet, stereo.
    enum : uint32_t { kAudioFormatAac = 0x61616365u, kAacFramesPerPacket = 512, kAacChannels = 2 };
    // The second plain byte of add-song: the co-host maximum the room offers.
    enum : uint8_t { kAddSongFirstByte = 0, kAddSongMaxLm = 6 };
    // Enter's constant field.
    enum : int32_t { kEnterConstant = 1 };

    // Wraps `len` bytes that the caller allocated with malloc; the node takes them.
    static WsRWBuf_tag* NewBuf(char* data, int len);
    // Frees the frame and the node (null is fine).
    static void FreeBuf(WsRWBuf_tag* node);

    static WsRWBuf_tag* PackLong(int32_t value, uint8_t opcode);                 // 5 bytes
    static WsRWBuf_tag* PackLong(int32_t first, int32_t second, uint8_t opcode);  // 9 bytes
    static WsRWBuf_tag* PackHeartbeat();

    // 'E': room, own user, extension (extLength <= 0: none), constant, the checksum of 'J'.
    static WsRWBuf_tag* PackEnter(int32_t roomId, int32_t userId, const char* ext, int16_t extLength,
                                  int32_t constant, int32_t checksum);
    // 'M': sender, message, recipients. Refused (null) when a length is negative or over the
    // int16 field, or bytes are missing for a non-zero length.
    static WsRWBuf_tag* PackMsg(const char* msg, int msgLength, const int32_t* recipients,
                                int recipientCount, int32_t senderId);
    // 'V': plain body = first, second, then the JSON text (jsonLength <= 0: none).
    static WsRWBuf_tag* PackAddSong(const char* json, int jsonLength, uint8_t first, uint8_t second);
    // The add-song JSON text for a music id: {"musicId":"<id>"} and a line feed.
    static std::string AddSongJson(const std::string& musicId);

    static WsRWBuf_tag* PackDeleteSong(int32_t songIId);
    static WsRWBuf_tag* PackGiveupSing(int32_t songIId);
    static WsRWBuf_tag* PackStartSing(int32_t songIId);
    static WsRWBuf_tag* PackStopSing(int32_t songIId);
    static WsRWBuf_tag* PackReqLm(int32_t songIId);
    static WsRWBuf_tag* PackNextSong();
    static WsRWBuf_tag* PackAcceptLm(int32_t songIId, int32_t userId);
    // flag: 1 when the leaving user is not the singer, else 0.
    static WsRWBuf_tag* PackExitLm(int32_t songIId, int32_t userId, uint8_t flag);
    static WsRWBuf_tag* PackLmSwitch(int32_t songIId, int32_t singerId, bool on);
    // mute: 1 = mute, 2 = unmute.
    static WsRWBuf_tag* PackLmAllMicOffOn(int32_t songIId, int32_t ownId, int32_t userId, uint8_t mute);
    static WsRWBuf_tag* PackLmAllOffline(int32_t songIId, int32_t ownId);

    // The format description the singer announces: the device rate, AAC, 512, stereo.
    static AudioStreamBasicDescription_tag AudioHeadFormat(double deviceSampleRate);
    // 'H': format, duration at 41, value at 49, source type at 53, then three strings each as a
    // length byte and its bytes (null = empty; longer than 255 bytes is cut to 255).
    static WsRWBuf_tag* PackAudioHead(const AudioStreamBasicDescription_tag& format, uint32_t value,
                                      double duration, AudioSourceType source, const char* s1,
                                      const char* s2, const char* s3);

    static WsRWBuf_tag* PackExitRoom(int32_t value);
    static WsRWBuf_tag* PackDeleteUser(int32_t value);
    static WsRWBuf_tag* PackMoveSong(int32_t first, int32_t second);

    // The live-room command key (16 ASCII characters): the default below unless the
    // environment variable ZQKLIVE_COMMAND_KEY held 16 printable ASCII characters at first use.
    static const std::string& CommandKey();
    // The key that an environment value gives (null: not set). A value that is not 16
    // printable ASCII characters keeps the default and logs one ERROR line.
    static std::string ResolveCommandKey(const char* envValue);
    static const char* const kDefaultCommandKey;
};
