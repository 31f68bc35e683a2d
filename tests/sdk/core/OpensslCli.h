// Runs the openssl and md5sum command-line tools on bytes of a test, as an outside check of the
// SDK's cipher and digests.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <string>

namespace opensslcli {

inline std::string Hex(const char* data, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string h;
    for (size_t i = 0; i < n; ++i) {
        h += kDigits[static_cast<unsigned char>(data[i]) >> 4];
        h += kDigits[static_cast<unsigned char>(data[i]) & 15];
    }
    return h;
}

// Writes bytes to a fresh temporary file and returns its path.
inline std::string TempFile(const std::string& bytes) {
    char path[] = "/tmp/zqktv_test_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok ? path : "";
}

// Standard output of a shell command; "<failed>" when it does not exit with 0.
inline std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "<failed>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 ? out : "<failed>";
}

// openssl's AES-128-CBC deciphering (PKCS#7 padding) of cipher with a 16-byte key that is also
// the initialisation vector.
inline std::string Decipher(const std::string& cipher, const char* key16) {
    const std::string file = TempFile(cipher);
    const std::string k = Hex(key16, 16);
    std::string plain = Run("openssl enc -d -aes-128-cbc -K " + k + " -iv " + k + " -in " + file + " 2>/dev/null");
    unlink(file.c_str());
    return plain;
}

// The 32 digits md5sum prints for a file.
inline std::string Md5sum(const std::string& path) { return Run("md5sum " + path).substr(0, 32); }

}  // namespace opensslcli
