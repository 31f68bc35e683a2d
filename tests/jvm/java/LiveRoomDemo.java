import com.tamrel.zqklivesdk.IZQKLiveQueueSong;
import com.tamrel.zqklivesdk.IZQKLiveQueueUser;
import com.tamrel.zqklivesdk.ZQKLiveLmManagerDelegate;
import com.tamrel.zqklivesdk.ZQKLivePlayerDelegate;
import com.tamrel.zqklivesdk.ZQKLiveSDKLmManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKManagerDelegate;
import com.tamrel.zqklivesdk.ZQKLiveSDKSongManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKUserManager;
import com.tamrel.zqklivesdk.ZQKLiveSongManagerDelegate;
import com.tamrel.zqklivesdk.ZQKLiveUserManagerDelegate;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import jvmtest.LiveRoom;

// The Java half of the live-room example (examples/sdk_live_room.cpp): enters a room on the
// loopback room server at the port given, prints what the room reports, sends one message,
// queues a song and sings it, accepts a listener as co-host, stops the song, and leaves when the
// example writes "leave" to its input. Exits non-zero when a step times out.
public final class LiveRoomDemo implements ZQKLiveSDKManagerDelegate, ZQKLiveUserManagerDelegate,
        ZQKLiveSongManagerDelegate, ZQKLiveLmManagerDelegate {
    final CountDownLatch entered = new CountDownLatch(1);
    final CountDownLatch message = new CountDownLatch(1);
    final CountDownLatch queued = new CountDownLatch(1);
    final CountDownLatch started = new CountDownLatch(1);
    final CountDownLatch asked = new CountDownLatch(1);
    final CountDownLatch linked = new CountDownLatch(1);
    final CountDownLatch stopped = new CountDownLatch(1);

    // Stream players of the song and of the co-hosts: each call printed with its address.
    static ZQKLivePlayerDelegate player(String who) {
        return new ZQKLivePlayerDelegate() {
            @Override public void zqklivePlayerStart(String url, boolean isMe) {
                say(who + " player: play " + url + (isMe ? " (own stream)" : ""));
            }
            @Override public void zqklivePlayerClose(boolean all, String url) {
                say(who + " player: close " + (all ? "all" : url));
            }
            @Override public void zqklivePlayerVolume(boolean muted) { say(who + " player: muted " + muted); }
        };
    }

    static String song(IZQKLiveQueueSong s) {
        return "song " + s.songIId + " (music " + s.musicID + ", user " + s.userId + ")";
    }

    static String user(IZQKLiveQueueUser u) {
        return u == null ? "?" : Integer.toString(u.userId);
    }

    @Override public void kliveSDKRoomSongListChanged(IZQKLiveQueueSong[] songs) { say("queue: " + songs.length + " song(s)"); }
    @Override public void kliveSDKRoomAddSong(IZQKLiveQueueSong s) {
        say("queued " + song(s));
        queued.countDown();
    }
    @Override public void kliveSDKRoomDeleteSong(IZQKLiveQueueSong s, IZQKLiveQueueUser by) { say("deleted " + song(s)); }
    @Override public void kliveSDKRoomSpecifySing(IZQKLiveQueueSong s) { say("asked to sing " + song(s)); }
    @Override public void kliveSDKRoomSpecifySingTimeout(IZQKLiveQueueSong s) { say("timed out " + song(s)); }
    @Override public void kliveSDKRoomStartSing(IZQKLiveQueueSong s) {
        say("singing starts: " + song(s));
        started.countDown();
    }
    @Override public void kliveSDKRoomGiveupSing(IZQKLiveQueueSong s) { say("given up " + song(s)); }
    @Override public void kliveSDKRoomStopSing(IZQKLiveQueueSong s) {
        say("singing stopped: " + song(s));
        stopped.countDown();
    }
    @Override public void kliveSDKRoomNextSong(IZQKLiveQueueSong s, IZQKLiveQueueUser by) { say("moved on from " + song(s)); }
    @Override public String kliveSDKRoomOnGetAccompFileLocPath(IZQKLiveQueueSong s) { return null; }
    @Override public String kliveSDKRoomOnGetGuideFileLocPath(IZQKLiveQueueSong s) { return null; }

    @Override public void kliveSDKRoomReqLm(IZQKLiveQueueSong s, IZQKLiveQueueUser u) {
        say("user " + user(u) + " asks to co-host " + song(s));
        asked.countDown();
    }
    @Override public void kliveSDKRoomAcceptLm(IZQKLiveQueueSong s, IZQKLiveQueueUser u, IZQKLiveQueueUser by) {
        say("user " + user(u) + " co-hosts now");
        linked.countDown();
    }
    @Override public void kliveSDKRoomExitLm(IZQKLiveQueueSong s, IZQKLiveQueueUser u, IZQKLiveQueueUser by) {
        say("user " + user(u) + " left the microphone");
    }
    @Override public void kliveSDKRoomLmSwitch(IZQKLiveQueueSong s, IZQKLiveQueueUser by) { say("co-hosting switched"); }
    @Override public void kliveSDKRoomLmAllMicMute(IZQKLiveQueueSong s, IZQKLiveQueueUser t, IZQKLiveQueueUser by, boolean m) {
        say("co-hosts muted " + m);
    }
    @Override public void kliveSDKRoomLmAllOffline(IZQKLiveQueueSong s, IZQKLiveQueueUser by) { say("co-hosts all offline"); }

    static boolean await(CountDownLatch latch) throws InterruptedException {
        return latch.await(10, TimeUnit.SECONDS);
    }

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
        ZQKLiveSDKSongManager songs = new ZQKLiveSDKSongManager();
        ZQKLiveSDKLmManager lm = new ZQKLiveSDKLmManager();
        songs.updateHeartFrequency(1);
        songs.setDelegate(demo);
        songs.setPlayerDelegate(player("song"));
        lm.setDelegate(demo);
        lm.setPlayerDelegate(player("co-host"));
        say("entering room 4242 as user 77");
        room.initRoom(4242, 77);
        if (!demo.entered.await(10, TimeUnit.SECONDS) || !demo.message.await(10, TimeUnit.SECONDS)) System.exit(3);
        room.sendBinaryMessage("hello from java".getBytes(StandardCharsets.UTF_8), null);
        say("sent a message to the room");
        songs.addSong("42");
        say("asked to queue music 42");
        if (!await(demo.queued)) System.exit(5);
        songs.doStartKLiveSing(183.5f, 0);
        say("asked to start the head song");
        if (!await(demo.started) || !await(demo.asked)) System.exit(6);
        lm.acceptLmToUser(5);
        say("accepted user 5 as co-host");
        if (!await(demo.linked)) System.exit(7);
        songs.nextKLiveSong();
        say("asked to stop the song");
        if (!await(demo.stopped)) System.exit(8);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        String line = in.readLine();
        room.releaseRoom();
        say("left the room");
        System.exit("leave".equals(line) ? 0 : 4);
    }
}
