// The push's messages byte for byte, and its packet queue.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>

#include "RtmpPush.h"
#include "RtmpTestKit.h"

using namespace zqklive;

namespace {

// The size is passed because bodies contain zero bytes, at which a plain C string would end.
std::string Body(const RTMPPacket* p) { return std::string(p->m_body, p->m_nBodySize); }

// Lets Packet hand its packet back through the queue's own release function, also when an
// assertion leaves the test early.
struct PacketFree {
    void operator()(RTMPPacket* p) const { MessageQueue::FreePacket(p); }
};
using Packet = std::unique_ptr<RTMPPacket, PacketFree>;

// AMF0 as the server reads it, written out here by hand.
std::string Amf0String(const std::string& s) {
    // Marker 02, a 16-bit length with the high byte first, then the text: "avc1" becomes 02 00 04
    // 61 76 63 31.
    return std::string("\x02", 1) + char(s.size() >> 8) + char(s.size() & 0xFF) + s;
}
// A property name inside an object has the length and the text but no marker.
std::string Key(const std::string& name) {
    return std::string(1, char(name.size() >> 8)) + char(name.size() & 0xFF) + name;
}
std::string Number(const std::string& name, double v) {
    uint64_t bits;
    memcpy(&bits, &v, 8);
    // The marker 00 is added as a character, since a string literal holding only a zero would add
    // nothing. The eight bytes of the double follow from the highest down, whatever the host's
    // byte order: 16 becomes 40 30 and six zeros.
    std::string out = Key(name) + '\x00';
    for (int i = 7; i >= 0; --i) out += char((bits >> (8 * i)) & 0xFF);
    return out;
}
std::string Str(const std::string& name, const std::string& v) { return Key(name) + Amf0String(v); }
std::string Bool(const std::string& name, bool v) { return Key(name) + '\x01' + char(v ? 1 : 0); }

}  // namespace

TEST(RtmpPushPackets, SequenceHeaderBodies) {
    struct {
        int rate, channels;
        const char* body;
    } cases[] = {
        {44100, 2, "AF 00 12 10"},
        {48000, 2, "AF 00 11 90"},
        {16000, 1, "AF 00 14 08"},
        {8000, 1, "AF 00 15 88"},
        {96000, 2, "AF 00 10 10"},
        // Outside the table: escape index 15, then the rate in 24 bits (44000 = 0x00ABE0).
        {44000, 2, "AF 00 17 80 55 F0 10"},
    };
    for (auto c : cases) {
        Packet p(NewAudioHeaderPacket(c.rate, c.channels, 77, 5));
        ASSERT_TRUE(p);
        const std::string body = Body(p.get());
        // The limit of 16 is above the longest body of 7 bytes, so the comparison covers the
        // length too.
        EXPECT_EQ(rtmptest::Hex(body, 16), c.body) << c.rate;
        EXPECT_EQ(p->m_packetType, RTMP_PACKET_TYPE_AUDIO);
        EXPECT_EQ(p->m_nChannel, 4);
        EXPECT_EQ(p->m_headerType, RTMP_PACKET_SIZE_LARGE);
        EXPECT_EQ(p->m_nTimeStamp, 77u);
        EXPECT_EQ(p->m_hasAbsTimestamp, 0);
        EXPECT_EQ(p->m_nInfoField2, 5);
    }
}

TEST(RtmpPushPackets, EscapedRateIsSevenBytesWithTheRateIn24Bits) {
    Packet p(NewAudioHeaderPacket(44000, 2, 0, 1));
    const std::string b = Body(p.get());
    ASSERT_EQ(b.size(), 7u);
    // 5 bits 2, 4 bits 15, 24 bits rate, 4 bits channels, 3 bits 0.
    uint64_t bits = 0;
    // Joins the five bytes after the two tag bytes into 40 bits, so the fields start at bits 35,
    // 31, 7, 3 and 0. The cast keeps a byte above 127 from being sign-extended over the bits
    // already gathered.
    for (int i = 2; i < 7; ++i) bits = bits << 8 | static_cast<uint8_t>(b[i]);
    EXPECT_EQ(bits >> 35, 2u);
    EXPECT_EQ((bits >> 31) & 0xF, 15u);
    EXPECT_EQ((bits >> 7) & 0xFFFFFF, 44000u);
    EXPECT_EQ((bits >> 3) & 0xF, 2u);
    EXPECT_EQ(bits & 7, 0u);
}

TEST(RtmpPushPackets, SampleRateIndexTable) {
    // The position in this list is the index expected for the rate, so the order matters.
    const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                         22050, 16000, 12000, 11025, 8000,  7350};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(GetSampleRateIndex(rates[i]), i) << rates[i];
    // 7351 lies one above a listed rate: there is no rounding to a neighbour, and an unlisted
    // value gives the escape index 15.
    for (int other : {0, -44100, 44000, 192000, 7351}) EXPECT_EQ(GetSampleRateIndex(other), 15) << other;
}

TEST(RtmpPushPackets, FrameBodyIsTagByteRawTypeAndTheFrame) {
    std::string frame(300, '\0');
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i * 13);
    Packet p(NewAudioFramePacket(frame.data(), 300, 1234, 9));
    ASSERT_TRUE(p);
    const std::string body = Body(p.get());
    ASSERT_EQ(body.size(), 302u);
    EXPECT_EQ(rtmptest::Hex(body, 2), "AF 01");
    EXPECT_EQ(body.substr(2), frame);
    EXPECT_EQ(p->m_headerType, RTMP_PACKET_SIZE_MEDIUM);
    EXPECT_EQ(p->m_nChannel, 4);
    EXPECT_EQ(p->m_nTimeStamp, 1234u);
    EXPECT_EQ(p->m_nInfoField2, 9);
    // Without data there is no packet, and putRtmpPacket ignores the null pointer that comes back.
    EXPECT_FALSE(NewAudioFramePacket(nullptr, 10, 0, 1));
    EXPECT_FALSE(NewAudioFramePacket(frame.data(), 0, 0, 1));
}

TEST(RtmpPushPackets, MetaDataBodyInAmf0) {
    Packet p(NewMetaDataPacket(44100, 2, 32000, 50, 3));
    ASSERT_TRUE(p);
    // Command name, event name, then an object opened by 03 and closed by 00 00 09. The order of
    // the properties is part of the comparison, and the end marker needs its explicit length of 3
    // because it starts with zeros.
    const std::string expected =
        Amf0String("@setDataFrame") + Amf0String("onMetaData") + '\x03' + Number("duration", 0) +
        Number("fileSize", 0) + Number("width", 0) + Number("height", 0) +
        Str("videocodecid", "avc1") + Number("videodatarate", 0) + Number("framerate", 0) +
        Str("audiocodecid", "mp4a") + Number("audiodatarate", 32000) +
        Number("audiosamplerate", 44100) + Number("audiosamplesize", 16) + Bool("stereo", true) +
        Str("encoder", "ZQLiveKit 2.4.0") + std::string("\x00\x00\x09", 3);
    EXPECT_EQ(Body(p.get()), expected);
    EXPECT_EQ(p->m_packetType, RTMP_PACKET_TYPE_INFO);
    EXPECT_EQ(p->m_nChannel, 3);
    EXPECT_EQ(p->m_headerType, RTMP_PACKET_SIZE_LARGE);
    EXPECT_EQ(p->m_hasAbsTimestamp, 1);
    EXPECT_EQ(p->m_nInfoField2, 3);

    Packet mono(NewMetaDataPacket(16000, 1, 24000, 0, 1));
    // For mono only the properties that change are looked for, not the whole body.
    EXPECT_NE(Body(mono.get()).find(Bool("stereo", false)), std::string::npos);
    EXPECT_NE(Body(mono.get()).find(Number("audiosamplerate", 16000)), std::string::npos);
}

TEST(RtmpPushQueue, OldestFirstAndAWaitEndedBySignalOrStop) {
    MessageQueue q;
    const char a[] = "a", b[] = "b";
    q.putRtmpPacket(NewAudioFramePacket(a, 1, 0, 1));
    q.putRtmpPacket(NewAudioFramePacket(b, 1, 0, 1));
    // A packet taken from the queue belongs to the caller, so it goes straight into an owner. The
    // declarators are initialised from left to right, which makes first the older one.
    Packet first(q.getRtmpPacket()), second(q.getRtmpPacket());
    ASSERT_TRUE(first && second);
    // The frame's own bytes start at index 2, behind the two tag bytes.
    EXPECT_EQ(first->m_body[2], 'a');
    EXPECT_EQ(second->m_body[2], 'b');

    // An empty queue waits for one signal and answers none.
    std::thread waker([&] {
        // The pause lets the main thread reach its wait before the signal is given.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        q.notifyQueue();
    });
    EXPECT_FALSE(q.getRtmpPacket());
    waker.join();
    // Once stopped, it no longer waits.
    q.Stop();
    EXPECT_TRUE(q.Stopped());
    // No thread is left to signal here, so a queue that still waited after Stop would hang the
    // test.
    EXPECT_FALSE(q.getRtmpPacket());
    q.Restart();
    EXPECT_FALSE(q.Stopped());

    q.putRtmpPacket(NewAudioFramePacket(a, 1, 0, 1));
    q.putRtmpPacket(nullptr);   // a packet that could not be made is not queued
    EXPECT_EQ(q.size(), 1u);
    q.clearQueue();
    EXPECT_EQ(q.size(), 0u);
}

TEST(RtmpPushObject, FramesAreDroppedWithoutAStreamAndAStopWithoutAThreadReturns) {
    RtmpPush push(nullptr, nullptr);
    const char frame[4] = {1, 2, 3, 4};
    push.pushAudioData(frame, 4, 0);
    push.SendMetaData();   // queued even without a stream; freed with the queue
    // A count of one shows that the audio frame was dropped while the metadata was queued.
    EXPECT_EQ(push.Queued(), 1u);
    EXPECT_EQ(push.State(), RtmpPush::kIdle);
    push.pushStop();
    // A second stop in a row must return as well, with no thread to join and nothing left in the
    // queue.
    push.pushStop();
}
