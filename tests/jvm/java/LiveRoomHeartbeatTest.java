import com.tamrel.zqklivesdk.ZQKLiveSDKManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKSongManager;
import java.util.List;
import jvmtest.Checks;
import jvmtest.LiveRoom;
import jvmtest.RoomPeer;
import jvmtest.RoomRecorder;

// The 30 s heartbeat of a silent room; a threshold above 30 s (60) leaves that rule in force.
public final class LiveRoomHeartbeatTest {
    public static void main(String[] args) throws Exception {
        System.loadLibrary("zqktvsdk");
        Checks c = new Checks();
        ZQKLiveSDKManager room = new ZQKLiveSDKManager();
        try (RoomPeer peer = new RoomPeer()) {
            LiveRoom.setBase("ws://127.0.0.1:" + peer.port + "/room", "rtmp://127.0.0.1:1/live");
            room.initSDK();
            room.setRoomDelegate(new RoomRecorder());
            new ZQKLiveSDKSongManager().updateHeartFrequency(60);
            room.initRoom(1, 2);
            c.check(peer.waitLine("enter", 1, 5000) != null, "entered");
            String beat = peer.waitLine("recv " , 2, 40000);   // the Enter frame, then the heartbeat
            List<Object[]> frames = peer.received(0);
            c.equal(2, frames.size(), "one frame after the Enter");
            if (beat != null && frames.size() == 2) {
                byte[] t = (byte[]) frames.get(1)[1];
                c.check(t.length == 1 && t[0] == 'T', "a heartbeat");
                long last = Math.max((Long) frames.get(0)[0], lastSent(peer));
                long after = (Long) frames.get(1)[0] - last;
                c.check(after >= 29000 && after <= 31200, "heartbeat " + after + " ms after the last frame");
            }
            room.releaseRoom();
        }
        System.exit(c.finish());
    }

    static long lastSent(RoomPeer peer) {
        List<String> s = peer.with("sent ");
        return s.isEmpty() ? 0 : Long.parseLong(s.get(s.size() - 1).split(" ")[1]);
    }
}
