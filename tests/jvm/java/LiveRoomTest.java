import com.tamrel.zqklivesdk.IZQKLiveQueueUser;
import com.tamrel.zqklivesdk.ZQKLiveSDKManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKSongManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKUserManager;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import jvmtest.Checks;
import jvmtest.Frames;
import jvmtest.LiveRoom;
import jvmtest.RoomPeer;
import jvmtest.RoomRecorder;

// The live room from Java, as the app drives it, against the loopback room server: entry
// handshake, user list, messages both ways, errors, heartbeat timing, disconnection and leaving.
public final class LiveRoomTest {
    static final int ROOM = 1234;
    static final int ME = 77;
    static final Checks c = new Checks();
    static final ZQKLiveSDKManager room = new ZQKLiveSDKManager();
    static final ZQKLiveSDKUserManager users = new ZQKLiveSDKUserManager();
    static final ZQKLiveSDKSongManager songs = new ZQKLiveSDKSongManager();
    static final Thread main = Thread.currentThread();
    static Thread eventThread;

    static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    static byte[] userFrame(int opcode, int id, String data) {
        return new Frames(opcode).user(id, data).build();
    }

    // Sends `frames` and then a message marker, and answers the calls they caused before it.
    static List<String> callsOf(RoomPeer peer, RoomRecorder rec, byte[]... frames) throws Exception {
        int from = rec.size();
        int markers = rec.lines().stream().mapToInt(l -> l.startsWith("msg marker") ? 1 : 0).sum();
        for (byte[] f : frames) peer.send(f);
        peer.send(new Frames('M').i32(1).text("marker").build());
        c.check(rec.await("msg marker", markers + 1, 5000), "marker arrived");
        List<String> got = rec.since(from);
        got.remove(got.size() - 1);
        return got;
    }

    // The client frames of one opcode the server received from record index `from` on.
    static List<Object[]> framesOf(RoomPeer peer, int from, char opcode) {
        List<Object[]> all = peer.received(from);
        all.removeIf(f -> ((byte[]) f[1]).length == 0 || ((byte[]) f[1])[0] != opcode);
        return all;
    }

    static void checkEventThread(RoomRecorder rec, String prefix) {
        RoomRecorder.Call call = rec.last(prefix);
        c.check(call != null && call.thread != main && call.thread == eventThread,
                prefix + " on the event thread");
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("zqktvsdk");
        try (RoomPeer peer = new RoomPeer("--checksum", "0x7a6b5c4d")) {
            c.check(LiveRoom.setBase("ws://127.0.0.1:" + peer.port + "/room", "rtmp://127.0.0.1:1/live"), "reply taken");
            withoutManager(peer);
            RoomRecorder rec = new RoomRecorder();
            room.initSDK();
            room.setRoomDelegate(rec);
            users.setDelegate(rec);
            entry(peer, rec);
            userList(peer, rec);
            messages(peer, rec);
            delegateSwaps(peer, rec);
            errors(peer, rec);
            timing(peer, rec);
            closeAndEnterAgain(peer, rec);
            room.releaseRoom();
        }
        shortCheckSumAndQuery();
        refusedPort();
        System.exit(c.finish());
    }

    static void withoutManager(RoomPeer peer) throws Exception {
        room.initRoom(ROOM, ME);
        room.setRoomDelegate(null);
        room.sendBinaryMessage(utf8("x"), null);
        c.equal(null, users.getUserById(1), "no user without a manager");
        songs.updateHeartFrequency(2);
        LiveRoom.sleep(300);
        c.equal(0, peer.count("request"), "initRoom before initSDK connects nowhere");
    }

    static void entry(RoomPeer peer, RoomRecorder rec) throws Exception {
        // A request before the socket is open is refused on the calling thread.
        room.sendBinaryMessage(utf8("early"), null);
        RoomRecorder.Call refused = rec.last("error");
        c.equal("error 2 连接失效", refused == null ? null : refused.line, "request before open");
        c.check(refused != null && refused.thread == main, "refusal on the calling thread");

        room.initRoom(ROOM, ME);
        room.initRoom(9, 9);   // entered: ignored
        String enter = peer.waitLine("enter", 1, 5000);
        c.equal("request /room?sdkver=3.1.1&clientos=android", peer.waitLine("request", 1, 1000), "address with '?'");
        // room, own id, extension length 0, constant 1, the checksum bytes of 'J', padding 14 x 0x0e
        c.equal("enter d2040000" + "4d000000" + "0000" + "01000000" + "4d5c6b7a" + "0e".repeat(14), enter, "Enter body");
        LiveRoom.sleep(300);
        c.equal(1, framesOf(peer, 0, 'E').size(), "one Enter for one 'J'");
        c.equal(33, ((byte[]) framesOf(peer, 0, 'E').get(0)[1]).length, "Enter frame size");
        c.equal(1, peer.count("request"), "second initRoom ignored");

        // The server's 'E' with the own id: entry success each time, the list unchanged.
        peer.send(userFrame('E', ME, "me"));
        peer.send(userFrame('E', ME, "me"));
        c.check(rec.await("enter", 2, 5000), "entry success twice");
        eventThread = rec.last("enter").thread;
        c.check(eventThread != main, "entry success on the event thread");
        c.equal(null, users.getUserById(ME), "own user never listed");
    }

    static void userList(RoomPeer peer, RoomRecorder rec) throws Exception {
        c.equal(Arrays.asList("userEnter 5", "userEnter 5", "userEnter 6"),
                callsOf(peer, rec, userFrame('E', 5, "a"), userFrame('E', 5, "a"), userFrame('E', 6, "b")),
                "other users enter, 5 twice");
        checkEventThread(rec, "userEnter");
        IZQKLiveQueueUser five = users.getUserById(5);
        c.equal(5, five == null ? -1 : five.userId, "getUserById");
        c.equal(Arrays.asList(), callsOf(peer, rec, new Frames('Q').i32(99).build()), "unknown 'Q' reports nothing");
        c.equal(Arrays.asList("list 5,6", "userExit 5"), callsOf(peer, rec, new Frames('Q').i32(5).build()),
                "'Q' reports the remaining list, then the exit");
        c.equal(Arrays.asList("list null"), callsOf(peer, rec, new Frames('U').build()), "empty 'U'");
        c.equal(null, users.getUserById(6), "empty 'U' empties the list");
        c.equal(Arrays.asList("list 8,9"), callsOf(peer, rec, new Frames('U').user(8, "").user(9, "xyz").build()), "'U'");
        c.equal(Arrays.asList("list 1,2,3"),
                callsOf(peer, rec, new Frames('u').u8('h').user(1, "").build(), new Frames('u').u8('m').user(2, "").build(),
                        new Frames('u').u8('e').user(3, "").build()),
                "'u' h, middle, e: one report");
        c.equal(null, users.getUserById(8), "sections replaced the list");
    }

    static void messages(RoomPeer peer, RoomRecorder rec) throws Exception {
        c.equal(Arrays.asList("msg hello from 2", "msg 你好 from null"),
                callsOf(peer, rec, new Frames('M').i32(2).text("hello").build(), new Frames('M').i32(42).text("你好").build()),
                "'M' from a listed and an unknown sender");
        checkEventThread(rec, "msg hello");
        c.equal(Arrays.asList(), callsOf(peer, rec, new Frames('M').i32(2).build()), "'M' without a message");

        int from = peer.count("recv ");
        room.sendBinaryMessage(utf8("hi"), null);
        room.sendBinaryMessage(utf8("yo"), new int[] {3, -4});
        room.sendBinaryMessage(null, new int[] {3});
        room.sendBinaryMessage(new byte[32768], null);
        room.sendBinaryMessage(new byte[0], null);
        peer.waitLine("recv ", from + 3, 3000);
        LiveRoom.sleep(300);
        List<Object[]> sent = framesOf(peer, from, 'M');
        c.equal(3, sent.size(), "null and oversized messages queue nothing");
        if (sent.size() == 3) {
            c.equal("4d4d00000002006869" + "0000", Frames.hex((byte[]) sent.get(0)[1]), "'M' with no recipients");
            c.equal("4d4d0000000200796f" + "0200" + "03000000" + "fcffffff", Frames.hex((byte[]) sent.get(1)[1]), "'M' with two");
            c.equal("4d4d000000" + "0000" + "0000", Frames.hex((byte[]) sent.get(2)[1]), "empty 'M'");
        }
    }

    // A Java thread replacing the room delegate while the event thread calls it: every message
    // reaches one of the two delegates, none is lost to a freed wrapper.
    static void delegateSwaps(RoomPeer peer, RoomRecorder rec) throws Exception {
        RoomRecorder other = new RoomRecorder();
        java.util.concurrent.atomic.AtomicBoolean stop = new java.util.concurrent.atomic.AtomicBoolean();
        Thread swapper = new Thread(() -> {
            for (int i = 0; !stop.get(); i++) room.setRoomDelegate(i % 2 == 0 ? other : rec);
        });
        swapper.start();
        peer.command("flood 200 " + Frames.hex(new Frames('M').i32(2).text("swap").build()));
        LiveRoom.sleep(200);
        stop.set(true);
        swapper.join();
        room.setRoomDelegate(rec);
        callsOf(peer, rec);   // everything before the marker has been delivered
        long seen = rec.lines().stream().filter(l -> l.startsWith("msg swap")).count()
                + other.lines().stream().filter(l -> l.startsWith("msg swap")).count();
        c.equal(200L, seen, "messages while the delegate is replaced");
    }

    static void errors(RoomPeer peer, RoomRecorder rec) throws Exception {
        byte[] text = new Frames('e').i32(4001).text("房间").u8(0xff).text("!").build();
        c.equal(Arrays.asList("error 4001 房间\ufffd!", "error 1 null"),
                callsOf(peer, rec, text, new Frames('e').i32(4002).build()), "'e' code and text; 5-byte 'e'");
        checkEventThread(rec, "error 4001");
    }

    static void timing(RoomPeer peer, RoomRecorder rec) throws Exception {
        // Three requests in one pass leave at least one pass apart.
        int from = peer.count("recv ");
        for (int i = 0; i < 3; i++) room.sendBinaryMessage(utf8("t" + i), null);
        peer.waitLine("recv ", from + 3, 3000);
        List<Object[]> sent = framesOf(peer, from, 'M');
        c.equal(3, sent.size(), "three queued");
        for (int i = 1; i < sent.size(); i++) {
            long gap = (Long) sent.get(i)[0] - (Long) sent.get(i - 1)[0];
            c.check(gap >= 45, "frames " + gap + " ms apart");
        }

        // A threshold of 2 s: a silent room hears a heartbeat 1 to 2.2 s after its last frame
        // (the clock counts whole seconds).
        songs.updateHeartFrequency(2);
        LiveRoom.sleep(100);
        int beats = framesOf(peer, 0, 'T').size();
        from = peer.count("recv ");
        long quietSince = Math.max((Long) sent.get(sent.size() - 1)[0], lastSent(peer));
        long deadline = System.currentTimeMillis() + 4000;
        while (framesOf(peer, 0, 'T').size() == beats && System.currentTimeMillis() < deadline) LiveRoom.sleep(20);
        List<Object[]> t = framesOf(peer, from, 'T');
        c.check(!t.isEmpty(), "a heartbeat came");
        if (!t.isEmpty()) {
            long after = (Long) t.get(0)[0] - quietSince;
            c.check(after >= 1000 && after <= 2200, "heartbeat " + after + " ms after the last frame");
            c.equal("54", Frames.hex((byte[]) t.get(0)[1]), "heartbeat frame");
        }
        songs.updateHeartFrequency(0);
    }

    static long lastSent(RoomPeer peer) {
        List<String> s = peer.with("sent ");
        return s.isEmpty() ? 0 : Long.parseLong(s.get(s.size() - 1).split(" ")[1]);
    }

    static void closeAndEnterAgain(RoomPeer peer, RoomRecorder rec) throws Exception {
        int errors = count(rec, "error");
        peer.command("close 1000");
        c.check(rec.await("disconnected", 1, 5000), "server close reported");
        checkEventThread(rec, "disconnected");
        LiveRoom.sleep(300);
        c.equal(1, count(rec, "disconnected"), "one disconnect");
        c.equal(errors, count(rec, "error"), "no error for a close");
        room.sendBinaryMessage(utf8("late"), null);
        c.equal("error 2 连接失效", rec.last("error").line, "request after the close");

        // The same manager enters again.
        room.initRoom(ROOM, ME);
        c.check(peer.waitLine("enter", 2, 5000) != null, "entered again: handshake answered");
        peer.send(userFrame('E', ME, "me"));
        c.check(rec.await("enter", 3, 5000), "entry success after entering again");
    }

    static int count(RoomRecorder rec, String prefix) {
        return (int) rec.lines().stream().filter(l -> l.startsWith(prefix)).count();
    }

    static void shortCheckSumAndQuery() throws Exception {
        try (RoomPeer peer = new RoomPeer("--short-j")) {
            LiveRoom.setBase("ws://127.0.0.1:" + peer.port + "/room?tok=1", "rtmp://127.0.0.1:1/live");
            room.initSDK();
            room.initRoom(ROOM, ME);
            String enter = peer.waitLine("enter", 1, 5000);
            c.equal("request /room?tok=1&sdkver=3.1.1&clientos=android", peer.waitLine("request", 1, 1000), "address with '&'");
            c.equal("enter d20400004d000000000001000000" + "00000000" + "0e".repeat(14), enter, "3-byte 'J' gives checksum 0");
            room.releaseRoom();
            c.check(peer.waitLine("closed", 1, 5000) != null, "releaseRoom closes the connection");
            room.initRoom(ROOM, ME);
            LiveRoom.sleep(300);
            c.equal(1, peer.count("request"), "initRoom after releaseRoom does nothing");
        }
    }

    static void refusedPort() throws Exception {
        LiveRoom.setBase("ws://127.0.0.1:" + LiveRoom.closedPort() + "/room", "rtmp://127.0.0.1:1/live");
        RoomRecorder rec = new RoomRecorder();
        room.initSDK();
        room.setRoomDelegate(rec);
        room.initRoom(ROOM, ME);
        c.check(rec.await("error", 1, 5000), "refused port reported");
        RoomRecorder.Call e = rec.last("error");
        c.equal("error 2 网络连接错误", e.line, "refused port");
        c.check(e.thread != main, "connection error on the event thread");
        LiveRoom.sleep(300);
        c.equal(Arrays.asList("error 2 网络连接错误"), rec.lines(), "no disconnect after the error");

        // A delegate of null reports nothing.
        room.setRoomDelegate(null);
        room.sendBinaryMessage(utf8("x"), null);
        c.equal(1, rec.size(), "null delegate reports nothing");
        room.releaseRoom();
        room.setRoomDelegate(null);   // no manager: nothing is made
        room.initRoom(ROOM, ME);
    }
}
