import com.tamrel.zqklivesdk.IZQKLiveQueueUser;
import com.tamrel.zqklivesdk.ZQKLiveSDKManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKManagerDelegate;
import com.tamrel.zqklivesdk.ZQKLiveSDKSongManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKUserManager;
import com.tamrel.zqklivesdk.ZQKLiveUserManagerDelegate;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import jvmtest.LiveRoom;

// The Java half of the live-room example (examples/sdk_live_room.cpp): enters a room on the
// loopback room server at the port given, prints what the room reports, sends one message, and
// leaves when the example writes "leave" to its input. Exits non-zero when a step times out.
public final class LiveRoomDemo implements ZQKLiveSDKManagerDelegate, ZQKLiveUserManagerDelegate {
    final CountDownLatch entered = new CountDownLatch(1);
    final CountDownLatch message = new CountDownLatch(1);

    static void say(String s) {
        System.out.println("java: " + s);
        System.out.flush();
    }

    @Override public void kliveSDKRoomEnterSuccess() {
        say("entered the room");
        entered.countDown();
    }
    @Override public void kliveSDKRoomDisConnected() { say("disconnected"); }
    @Override public void kliveSDKRoomOnRecvMsg(byte[] m, IZQKLiveQueueUser sender) {
        say("message from user " + (sender == null ? "?" : sender.userId) + ": " + new String(m, StandardCharsets.UTF_8));
        message.countDown();
    }
    @Override public void kliveSDKRoomError(int code, String text) { say("error " + code + " " + text); }
    @Override public void kliveSDKRoomUserListChanged(IZQKLiveQueueUser[] users) {
        StringBuilder s = new StringBuilder();
        for (IZQKLiveQueueUser u : users == null ? new IZQKLiveQueueUser[0] : users) s.append(s.length() == 0 ? "" : ", ").append(u.userId);
        say("users in the room: " + (s.length() == 0 ? "none" : s));
    }
    @Override public void kliveSDKRoomUserEnter(IZQKLiveQueueUser user) { say("user " + user.userId + " entered"); }
    @Override public void kliveSDKRoomUserExit(IZQKLiveQueueUser user) { say("user " + user.userId + " left"); }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("zqktvsdk");
        int port = Integer.parseInt(args[0]);
        if (!LiveRoom.setBase("ws://127.0.0.1:" + port + "/room", "rtmp://127.0.0.1:1935/live")) System.exit(2);
        LiveRoomDemo demo = new LiveRoomDemo();
        ZQKLiveSDKManager room = new ZQKLiveSDKManager();
        room.initSDK();
        room.setRoomDelegate(demo);
        new ZQKLiveSDKUserManager().setDelegate(demo);
        new ZQKLiveSDKSongManager().updateHeartFrequency(1);
        say("entering room 4242 as user 77");
        room.initRoom(4242, 77);
        if (!demo.entered.await(10, TimeUnit.SECONDS) || !demo.message.await(10, TimeUnit.SECONDS)) System.exit(3);
        room.sendBinaryMessage("hello from java".getBytes(StandardCharsets.UTF_8), null);
        say("sent a message to the room");
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        String line = in.readLine();
        room.releaseRoom();
        say("left the room");
        System.exit("leave".equals(line) ? 0 : 4);
    }
}
