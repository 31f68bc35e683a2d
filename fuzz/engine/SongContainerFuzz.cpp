// The song container reader on arbitrary bytes. With the first byte odd, the check bytes of
// the header are first set from the payload, so the key lookup and the decipher step see
// arbitrary key indices, lengths and padding instead of stopping at the header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CVeskCryptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<char> bytes(data + 1, data + size);
    const int length = static_cast<int>(bytes.size());
    if ((data[0] & 1) && length > CVeskCryptor::kHeaderBytes) {
        const int n = length - CVeskCryptor::kHeaderBytes;
        bytes[0] = bytes[1] = static_cast<char>(0xFF);
        bytes[2] = 1;
        bytes[4] = bytes[16];
        bytes[5] = bytes[16 + n / 2];
        bytes[6] = bytes[16 + n - 1];
    }
    char* out = nullptr;
    const int plain = CVeskCryptor::Decrypt(bytes.empty() ? nullptr : bytes.data(), out, length);
    // The plain text and its 0 byte lie within the payload.
    if (plain < 0 || (plain > 0 && (!out || plain >= length - CVeskCryptor::kHeaderBytes || out[plain] != 0)))
        __builtin_trap();
    delete[] out;
    return 0;
}
