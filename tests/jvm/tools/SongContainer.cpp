// Wraps a song file in the enciphered container, for the Java tests of the engine's binding:
//   jvm_song_container <plain song file> <container to write>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "CVeskCryptor.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <song file> <container>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char* out = nullptr;
    const int n = CVeskCryptor::Encrypt(plain.data(), out, static_cast<int>(plain.size()));
    if (n <= 0) {
        fprintf(stderr, "nothing to wrap in %s\n", argv[1]);
        return 1;
    }
    std::ofstream f(argv[2], std::ios::binary);
    f.write(out, n);
    delete[] out;
    return f ? 0 : 1;
}
