#include <atomic>

#include "RecSessionFixture.h"

using namespace sessiontest;
using zqktv::CKRecPlayer;

namespace {

class CKRecPlayerThreads : public RecSessionTest {};

// Two control threads open, pause, play and close one peer while the device runs blocks and
// short takes end by themselves; then the peer is deleted while a take runs.
TEST_F(CKRecPlayerThreads, ControlRacesTakesEndingByThemselves) {
    const std::string accomp = ConstantWav(tag + "_short.wav", 1000, 0.05);
    for (int round = 0; round < 3; ++round) {
        CKRecPlayer* p = new CKRecPlayer(nullptr);
        std::atomic<bool> stop{false};
        std::atomic<bool> stopSettings{false};
        std::thread pump([&] {
            while (!stop.load())
                if (duplex::DuplexStandIn::Pump(1) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        std::thread settings([&] {
            for (int i = 0; !stopSettings.load(); ++i) {
                p->SetRecordVolume(0.1f * (i % 10));
                p->SetOnErBack(i % 2 == 0);
                p->GetCurPos();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        auto control = [&](int seed) {
            for (int i = 0; i < 15; ++i) {
                switch ((i + seed) % 4) {
                    case 0: p->Open(accomp.c_str(), Out("mix.wav").c_str(), Out("voice.wav").c_str(), nullptr, 0, true); break;
                    case 1: p->Pause(); break;
                    case 2: p->Play(); break;
                    default: p->Close(); break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        std::thread a(control, 0), b(control, 1);
        a.join();
        b.join();
        stopSettings = true;
        settings.join();
        p->Open(accomp.c_str(), nullptr, nullptr, nullptr, 0, true);
        delete p;   // closes the running take first, the device still running
        stop = true;
        pump.join();
    }
}

}  // namespace
