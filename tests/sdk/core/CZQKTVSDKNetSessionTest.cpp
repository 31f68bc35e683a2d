/*
 * Tests the text that a room request is built from and the handling of the service's reply.
 * Replies are enciphered here with the SDK's own HTTP routine, and ParseRoomData deciphers them,
 * reads the JSON and stores two base addresses in the CKAudio singleton. The tests therefore look
 * at three results: the return value, the addresses read back from CKAudio and the line logged in
 * debug mode. The addresses and debug mode are shared by the process, so they are set before use
 * and reset at the end.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <regex>
#include <string>
#include <vector>

#include "CKAudio.h"
#include "CZQCryptor.h"
#include "CZQKTVSDKManager.h"
#include "CZQKTVSDKNetSession.h"
#include "LogCapture.h"

using namespace zqktv;

namespace {

// Wraps a reply the way ParseRoomData expects it. The callers pass text that is not empty, and the
// buffer that comes back is copied by its length and freed here.
std::string Encipher(const std::string& text) {
    char* out = nullptr;
    const int n = CZQCryptor::EncryptHttpData(text.data(), out, static_cast<int>(text.size()));
    std::string s(out, static_cast<size_t>(n));
    delete[] out;
    return s;
}

int Parse(const std::string& reply) { return CZQKTVSDKNetSession::ParseRoomData(reply.data(), static_cast<int>(reply.size())); }

TEST(CZQKTVSDKNetSession, RandomTextIsThirtyTwoCharactersOfTheAlphabetFixedForASecond) {
    // The text is fixed within one second, so a pair of calls that crosses a second boundary is
    // thrown away and tried again, five times at most.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const time_t before = time(nullptr);
        const std::string a = CZQKTVSDKNetSession::RandomStr();
        const std::string b = CZQKTVSDKNetSession::RandomStr();
        if (time(nullptr) != before) continue;
        // regex_match must cover the whole string, so a 33rd character would fail as well.
        EXPECT_TRUE(std::regex_match(a, std::regex("[a-zA-Z0-9]{32}"))) << a;
        EXPECT_EQ(a, b);
        return;
    }
    FAIL() << "no two calls within one second";
}

TEST(CZQKTVSDKNetSession, RequestTextHasItsParametersInOrder) {
    // The timestamp and the random text change from call to call, so they are matched by form: 13
    // digits are milliseconds. The dots are escaped to match just a dot.
    const std::string text = CZQKTVSDKNetSession::BaseParamText("A1", "com.example.ktv", "enter");
    EXPECT_TRUE(std::regex_match(text, std::regex("appId=A1&sdkVersion=2\\.3\\.1&platform=2&timestamp=[0-9]{13}"
                                                  "&rand=[a-zA-Z0-9]{32}&pkgName=com\\.example\\.ktv&opration=enter")))
        << text;
    // Empty arguments keep their names and separators, so the number and order of the parameters
    // do not change.
    const std::string empty = CZQKTVSDKNetSession::BaseParamText("", "", "");
    EXPECT_TRUE(std::regex_match(empty, std::regex("appId=&sdkVersion=2\\.3\\.1&platform=2&timestamp=[0-9]{13}"
                                                   "&rand=[a-zA-Z0-9]{32}&pkgName=&opration=")))
        << empty;
}

// Each reply as the service would send it (enciphered), what it returns, the bases it leaves
// and the line it logs in debug mode.
TEST(CZQKTVSDKNetSession, RoomRepliesSetTheBaseAddressesOnlyOnSuccess) {
    const std::string decipherFailed = "I/ZQKTVSDK: K歌房连接数据解密失败";
    const std::string jsonFailed = "I/ZQKTVSDK: K歌房连接数据json解析失败";
    // The brackets are balanced, so the nesting depth is what is tried here: the reply has to end
    // as a JSON failure and not exhaust the stack.
    std::string deep(5000, '[');
    deep += std::string(5000, ']');
    // An empty base is not the same as a null one. The reply {"m":"no code"} has no "o", which
    // reads as 0 and thus as success, and its missing addresses overwrite both bases with empty
    // text. A member of the wrong type, such as "o":"0" or "b":1, refuses the whole reply, so the
    // valid address beside it is not stored either. The reply cut to 40 bytes has 24 after the
    // header, which is not a whole number of blocks.
    struct {
        std::string reply;
        int result;
        const char* ws;   // the bases after the reply; null: unchanged
        const char* rtmp;
        std::string line;
    } cases[] = {
        {Encipher(R"({"o":0,"m":"ok","b":"ws://B","a":"rtmp://A"})"), 1, "ws://B", "rtmp://A", "I/ZQKTVSDK: K歌房连接服务结果:0 ok"},
        {Encipher(R"({"m":"no code"})"), 1, "", "", "I/ZQKTVSDK: K歌房连接服务结果:0 no code"},
        {Encipher("/* reply */ {\"o\": 0, // code\n \"b\": \"ws://C\", \"a\": \"rtmp://C\"}"), 1, "ws://C", "rtmp://C",
         "I/ZQKTVSDK: K歌房连接服务结果:0 "},
        {Encipher(R"({"o":null,"m":null,"b":"ws://G","a":"rtmp://G"})"), 1, "ws://G", "rtmp://G",
         "I/ZQKTVSDK: K歌房连接服务结果:0 "},   // null members read as missing
        {Encipher(R"({"o":3,"m":"room full","b":"ws://D","a":"rtmp://D"})"), 0, nullptr, nullptr,
         "I/ZQKTVSDK: K歌房连接服务结果:3 room full"},
        {Encipher(R"({"o":"0","b":"ws://E","a":"rtmp://E"})"), 0, nullptr, nullptr, jsonFailed},
        {Encipher(R"({"o":0.5})"), 0, nullptr, nullptr, jsonFailed},
        {Encipher(R"({"o":0,"m":5})"), 0, nullptr, nullptr, jsonFailed},
        {Encipher(R"({"o":0,"b":1,"a":"rtmp://E"})"), 0, nullptr, nullptr, jsonFailed},
        {Encipher(R"({"o":0,"b":"ws://E","a":["rtmp://E"]})"), 0, nullptr, nullptr, jsonFailed},
        {Encipher(R"([0,"ws://E"])"), 0, nullptr, nullptr, jsonFailed},
        {Encipher(R"("text")"), 0, nullptr, nullptr, jsonFailed},
        {Encipher("{\"o\":0,"), 0, nullptr, nullptr, jsonFailed},
        {Encipher("garbage"), 0, nullptr, nullptr, jsonFailed},
        {Encipher(deep), 0, nullptr, nullptr, jsonFailed},
        {R"({"o":0,"b":"ws://F","a":"rtmp://F"})", 0, nullptr, nullptr, decipherFailed},
        {Encipher(R"({"o":0,"b":"ws://F","a":"rtmp://F"})").substr(0, 40), 0, nullptr, nullptr, decipherFailed},
        {"", 0, nullptr, nullptr, decipherFailed},
    };
    CKAudio* audio = CKAudio::Inst();
    CZQKTVSDKManager::Instance()->setDebugMode(true);
    for (auto& c : cases) {
        // Puts known addresses back before each reply, so that a refused one can be seen to have
        // changed nothing and no row depends on the one before.
        audio->InitLiveBaseUrl("ws://before", "rtmp://before");
        LogCapture log;
        EXPECT_EQ(Parse(c.reply), c.result) << c.line;
        EXPECT_EQ(audio->GetLiveWsUrl(), c.ws ? c.ws : "ws://before") << c.line;
        EXPECT_EQ(audio->GetLiveRtmpUrl(1, 2, false).substr(0, c.rtmp ? strlen(c.rtmp) + 1 : 14),
                  std::string(c.rtmp ? c.rtmp : "rtmp://before") + "/")
            << c.line;
        // The list must hold exactly this line, so a second message for the same reply would fail
        // too.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
    }
    {
        LogCapture log;
        // A null reply takes the same path as one that cannot be deciphered.
        EXPECT_EQ(CZQKTVSDKNetSession::ParseRoomData(nullptr, 0), 0);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{decipherFailed});
    }

    // Out of debug mode the same replies log nothing.
    CZQKTVSDKManager::Instance()->setDebugMode(false);
    LogCapture quiet;
    // These calls still store addresses for the successful replies, which is why the bases are
    // emptied below before other tests use the singleton.
    for (auto& c : cases) Parse(c.reply);
    EXPECT_TRUE(quiet.Lines().empty());
    audio->InitLiveBaseUrl("", "");
}

}  // namespace
