// The room-connection reply path: container deciphering, then the JSON reply.
// The first input byte picks how the rest reaches the parser:
//   0: enciphered as the service would send it, so the JSON reader sees the bytes;
//   1: behind a valid header (key index from the second byte), so the cipher and the padding
//      check see them;
//   other: as they are, so the header checks see them.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "CZQCryptor.h"
#include "CZQKTVSDKManager.h"
#include "CZQKTVSDKNetSession.h"
#include "android/log.h"

namespace {

void Discard(int, const char*, const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        PlatformLog_SetSink(Discard, nullptr);
        zqktv::CZQKTVSDKManager::Instance()->setDebugMode(true);   // the log lines are built too
        return true;
    }();
    (void)ready;
    if (size == 0 || size > (1 << 20)) return 0;
    const char* body = reinterpret_cast<const char*>(data + 1);
    const int n = static_cast<int>(size - 1);
    switch (data[0]) {
        case 0: {
            char* enc = nullptr;
            const int len = zqktv::CZQCryptor::EncryptHttpData(body, enc, n);
            zqktv::CZQKTVSDKNetSession::ParseRoomData(enc, len);
            delete[] enc;
            break;
        }
        case 1: {
            if (n < 1) break;
            std::vector<char> framed(16 + (static_cast<size_t>(n - 1) + 15) / 16 * 16, 0);
            framed[0] = framed[1] = static_cast<char>(0xFF);
            framed[2] = 0x01;
            framed[3] = static_cast<char>(static_cast<uint8_t>(body[0]) % 20);
            memcpy(framed.data() + 16, body + 1, static_cast<size_t>(n - 1));
            zqktv::CZQKTVSDKNetSession::ParseRoomData(framed.data(), static_cast<int>(framed.size()));
            break;
        }
        default:
            zqktv::CZQKTVSDKNetSession::ParseRoomData(body, n);
            break;
    }
    return 0;
}
