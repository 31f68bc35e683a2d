// The live room's audio out: 3 s of a 440 Hz tone, encoded to AAC-LC by the singing session's
// encoder, pushed in real time to an RTMP server, and what ffprobe reads from the server's
// recording. The server is a local nginx with its RTMP module, started here on a free loopback
// port for the run (the program says so and ends when nginx is not installed).
#include <stdio.h>

#include <memory>
#include <string>

// The loopback nginx, its recording reader and the tone frames are shared with the tests.
#include "../tests/sdk/live/RtmpTestKit.h"

using namespace rtmptest;

int main() {
    if (!NginxPresent()) {
        printf("nginx with its RTMP module is not installed: nothing pushed\n");
        return 0;
    }
    Nginx nginx;
    if (!nginx.Running()) {
        printf("nginx did not start: nothing pushed\n");
        return 0;
    }
    const int rate = 44100, channels = 2;
    const auto frames = ToneFrames(rate, channels, 3.0, 440.0);
    printf("encoded %zu AAC-LC frames of a 440 Hz tone (44.1 kHz stereo, 64 kbit/s)\n", frames.size());

    zqklive::RtmpPush push(nullptr, nullptr);
    auto reports = std::make_shared<Reports>();
    push.setDelegate(reports);
    push.init(nginx.Url().c_str(), rate, channels, 64000);
    if (!reports->Wait('S', milliseconds(10000))) {
        printf("the push did not connect: %s\n", reports->Kinds().c_str());
        return 1;
    }
    printf("connected to %s; pushing 3 s in real time\n", nginx.Url().c_str());
    PushInRealTime(push, frames, rate);
    std::this_thread::sleep_for(milliseconds(300));
    push.pushStop();
    nginx.Stop();

    size_t recorded = 0;
    for (const auto& tag : ReadFlv(ReadFile(nginx.Recording())))
        recorded += tag.body.size() > 1 && tag.body[1] == 1;
    printf("the server recorded %zu of %zu frames; ffprobe reads:\n", recorded, frames.size());
    printf("%s", RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                            "stream=codec_name,profile,sample_rate,channels:format=duration "
                            "-of default=nw=1 '" + nginx.Recording() + "'").c_str());
    return recorded == frames.size() ? 0 : 1;
}
