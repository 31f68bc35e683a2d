import com.tamrel.zqklivesdk.ZQKLiveSDKManager;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import jvmtest.Checks;
import jvmtest.Frames;
import jvmtest.LiveRoom;
import jvmtest.RoomPeer;
import jvmtest.RoomRecorder;

// Leaving the room while the server ends the connection, 200 times: releaseRoom racing the
// server's close or dropped connection, and releaseRoom from inside the room's own callbacks
// (the disconnect, a message), also while another thread enters a new room. None may crash,
// hang or leave a connection open.
public final class LiveRoomLeaveTest {
    public static void main(String[] args) throws Exception {
        System.loadLibrary("zqktvsdk");
        Checks c = new Checks();
        ZQKLiveSDKManager room = new ZQKLiveSDKManager();
        final int rounds = 200;
        int handshakes = 0;
        try (RoomPeer peer = new RoomPeer()) {
            LiveRoom.setBase("ws://127.0.0.1:" + peer.port + "/room", "rtmp://127.0.0.1:1/live");
            for (int i = 0; i < rounds; i++) {
                RoomRecorder rec = new RoomRecorder();
                CountDownLatch released = new CountDownLatch(1);
                room.initSDK();
                room.setRoomDelegate(rec);
                int entered = peer.count("enter");
                room.initRoom(100 + i, 7);
                if (peer.waitLine("enter", entered + 1, 5000) == null) {
                    c.check(false, "round " + i + ": no handshake");
                    break;
                }
                handshakes++;
                switch (i % 5) {
                case 0:   // the server closes while Java leaves
                    peer.post("close 1000");
                    room.releaseRoom();
                    break;
                case 1:   // the connection drops while Java leaves
                    peer.post("drop");
                    room.releaseRoom();
                    break;
                case 2:   // Java leaves from inside the disconnect callback
                    rec.hook = line -> {
                        if (!line.equals("disconnected")) return;
                        room.releaseRoom();
                        released.countDown();
                    };
                    peer.post("close 1000");
                    c.check(released.await(5, TimeUnit.SECONDS), "round " + i + ": released in the disconnect");
                    break;
                case 3:   // another thread enters a new room while the event thread releases
                    rec.hook = line -> {
                        if (!line.equals("disconnected")) return;
                        room.releaseRoom();
                        released.countDown();
                    };
                    peer.post("close 1000");
                    c.check(rec.await("disconnected", 1, 5000), "round " + i + ": disconnect reported");
                    room.initSDK();
                    room.setRoomDelegate(new RoomRecorder());
                    room.initRoom(100 + i, 8);
                    c.check(released.await(5, TimeUnit.SECONDS), "round " + i + ": released in the disconnect");
                    room.releaseRoom();
                    break;
                default:  // Java leaves from inside a message callback, the server closing behind it
                    rec.hook = line -> {
                        if (!line.startsWith("msg")) return;
                        room.releaseRoom();
                        released.countDown();
                    };
                    peer.send(new Frames('M').i32(7).text("bye").build());
                    peer.post("close 1000");
                    c.check(released.await(5, TimeUnit.SECONDS), "round " + i + ": released in a message");
                    break;
                }
                if (!peer.waitClosed(5000)) c.check(false, "round " + i + ": connection left open");
                // Whatever won, the manager is gone: requests do nothing and report nothing.
                int before = rec.size();
                room.sendBinaryMessage("x".getBytes(StandardCharsets.UTF_8), null);
                c.check(rec.size() == before, "round " + i + ": no manager after leaving");
                room.releaseRoom();
            }
            c.equal(rounds, handshakes, "rounds entered");
            c.equal(peer.count("request"), peer.count("closed"), "every connection closed");
        }
        System.exit(c.finish());
    }
}
