// One singing take end to end from Java: runs the stand-in app demo.SingingSessionDemo in a
// JVM on the SDK library, with the duplex stand-in's microphone, speaker and real-time clock set
// through the environment. The take's files land in <build>/demo/singing.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

int main() {
    const std::string classes = KARAOKE_JVM_CLASSES_DIR;
    struct stat st;
    if (stat((classes + "/demo/SingingSessionDemo.class").c_str(), &st) != 0) {
        printf("the Java stand-ins are not built (%s); build the tests first\n", classes.c_str());
        return 0;
    }
    const std::string out = std::string(KARAOKE_DEMO_DIR) + "/singing";
    setenv("KARAOKE_DUPLEX_MIC", (out + "/singer_microphone.wav").c_str(), 1);
    setenv("KARAOKE_DUPLEX_SPEAKER", (out + "/heard.wav").c_str(), 1);
    setenv("KARAOKE_DUPLEX_CLOCK", "realtime", 1);
    const std::string command = "java -Xcheck:jni -Djava.library.path='" + std::string(KARAOKE_LIB_DIR) + "' -cp '" +
                                classes + "' demo.SingingSessionDemo '" + out + "'";
    const int rc = system(command.c_str());
    return rc == 0 ? 0 : 1;
}
