import com.tamrel.zqklivesdk.IZQKLiveQueueSong;
import com.tamrel.zqklivesdk.ZQKLiveSDKLmManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKSongManager;
import com.tamrel.zqklivesdk.ZQKLiveSDKUserManager;
import com.tamrel.zqklivesdk.ext.ZQKLiveSDKSongSing;
import com.tamrel.zqktvsdk.kAudio.KAudio;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import jvmtest.Checks;
import jvmtest.Frames;
import jvmtest.LiveRoom;
import jvmtest.RoomPeer;
import jvmtest.RoomRecorder;
import jvmtest.SongRecorder;

// The room's song queue and co-host links from Java against the loopback room server: every
// queue frame and its callbacks in order, the singing requests and their owner rule, the stream
// players with their addresses, and the co-host rules, frames and getters.
public final class LiveSongTest {
    static final int ROOM = 1234;
    static final int ME = 77;
    static final String RTMP = "rtmp://127.0.0.1:1/live";
    static final String NOT_SINGER = "error 10001 演唱者信息不匹配";
    static final Checks c = new Checks();
    static final ZQKLiveSDKManager room = new ZQKLiveSDKManager();
    static final ZQKLiveSDKUserManager users = new ZQKLiveSDKUserManager();
    static final ZQKLiveSDKSongManager songs = new ZQKLiveSDKSongManager();
    static final ZQKLiveSDKLmManager lm = new ZQKLiveSDKLmManager();
    static final SongRecorder rec = new SongRecorder("player");
    static final Thread main = Thread.currentThread();
    static RoomPeer peer;

    // A song record: iid, user, {"musicId":"m<iid>"}, max 6, the request and link ids, switch on.
    static Frames song(Frames f, int iid, int user, int[] requests, int[] links) {
        byte[] json = ("{\"musicId\":\"m" + iid + "\"}").getBytes(StandardCharsets.UTF_8);
        f.i32(iid).i32(user).i16(json.length).bytes(json).u8(6).u8(requests.length);
        for (int id : requests) f.i32(id);
        f.u8(links.length);
        for (int id : links) f.i32(id);
        return f.u8(1);
    }

    static Frames song(Frames f, int iid, int user) {
        return song(f, iid, user, new int[0], new int[0]);
    }

    static byte[] addSong(int position, int iid, int user) {
        return song(new Frames('V').u8(0).i16(position), iid, user).build();
    }

    static byte[] ids(int opcode, int... values) {
        Frames f = new Frames(opcode);
        for (int v : values) f.i32(v);
        return f.build();
    }

    // Sends `frames` and then a message marker; the calls they caused before it.
    static List<String> callsOf(byte[]... frames) throws Exception {
        int from = rec.size();
        int markers = (int) rec.lines().stream().filter(l -> l.startsWith("msg marker")).count();
        for (byte[] f : frames) peer.send(f);
        peer.send(new Frames('M').i32(1).text("marker").build());
        c.check(rec.await("msg marker", markers + 1, 5000), "marker arrived");
        List<String> got = rec.since(from);
        got.remove(got.size() - 1);
        return got;
    }

    // Calls a request and returns the calls it made on this thread.
    static List<String> callsOfRequest(Runnable request) {
        int from = rec.size();
        request.run();
        return rec.since(from);
    }

    // The client frames that arrived after record `from`, waiting a little for them.
    static List<byte[]> sentSince(int from, int atLeast) throws Exception {
        peer.waitLine("recv ", from + atLeast, 3000);
        List<byte[]> out = new ArrayList<>();
        for (Object[] f : peer.received(from)) {
            byte[] b = (byte[]) f[1];
            if (b.length > 0 && b[0] != 'T') out.add(b);   // heartbeats aside
        }
        return out;
    }

    static String url(int user) {
        return RTMP + "/" + KAudio.appId + "_" + ROOM + "_" + user + "?password=";
    }

    static boolean isUrl(String s, int user) {
        return s != null && s.startsWith(url(user)) && s.substring(url(user).length()).matches("FFFF01[0-9A-F]+");
    }

    // Replaces each address of `user` in the lines by "<url user>".
    static List<String> urls(List<String> lines) {
        List<String> out = new ArrayList<>();
        for (String l : lines) {
            String[] w = l.split(" ");
            for (int i = 0; i < w.length; i++) {
                if (!w[i].startsWith(RTMP)) continue;
                String who = w[i].substring(w[i].lastIndexOf('_') + 1, w[i].indexOf('?'));
                w[i] = isUrl(w[i], Integer.parseInt(who)) ? "<url " + who + ">" : "<bad " + w[i] + ">";
            }
            out.add(String.join(" ", w));
        }
        return out;
    }

    static String hexOf(byte[] b) {
        return Frames.hex(b);
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("zqktvsdk");
        c.equal(6, lm.getMaxLmCount(), "six co-hosts before initSDK");
        c.equal(null, ZQKLiveSDKSongSing.Companion.RTMPPushURL(), "no push address without a room");
        c.equal(0.0f, songs.getCurrKTVDuration(), "no duration without a room");
        c.equal(null, lm.getLmUsers(), "no links without a room");
        try (RoomPeer p = new RoomPeer()) {
            peer = p;
            c.check(LiveRoom.setBase("ws://127.0.0.1:" + peer.port + "/room", RTMP), "reply taken");
            room.initSDK();
            room.setRoomDelegate(rec);
            users.setDelegate(rec);
            songs.setDelegate(rec);
            songs.setPlayerDelegate(rec.player("song"));
            lm.setDelegate(rec);
            lm.setPlayerDelegate(rec.player("lm"));
            room.initRoom(ROOM, ME);
            c.check(peer.waitLine("enter", 1, 5000) != null, "entered");
            peer.send(new Frames('E').user(ME, "me").build());
            c.check(rec.await("enter", 1, 5000), "entry success");
            callsOf(new Frames('U').user(5, "a").user(6, "b").user(9, "c").build());
            queue();
            requests();
            coHost();
            room.releaseRoom();
        }
        System.exit(c.finish());
    }

    static void queue() throws Exception {
        c.equal(Arrays.asList("songs 1,2,3"), callsOf(song(song(song(new Frames('S'), 1, 5), 2, 6), 3, 5).build()), "'S'");
        RoomRecorder.Call list = rec.last("songs");
        c.check(list.thread != main, "list on the event thread");
        // 'V': 1 on three inserts after the head, 5 on four appends, 0 appends.
        c.equal(Arrays.asList("add 4", "songs 1,4,2,3", "add 5", "songs 1,4,2,3,5", "add 6", "songs 1,4,2,3,5,6"),
                callsOf(addSong(1, 4, 6), addSong(5, 5, 9), addSong(0, 6, 9)), "'V' positions");
        // The same Java object reaches both callbacks and the lookup; musicID set.
        IZQKLiveQueueSong added = (IZQKLiveQueueSong) rec.last("add 6").args[0];
        IZQKLiveQueueSong[] all = (IZQKLiveQueueSong[]) rec.last("songs").args[0];
        c.check(added == all[5] && added == songs.getQueueSongByiid(6), "one Java object per song");
        c.equal("m6", added.musicID, "musicID");
        c.equal(9, added.userId, "userId");
        c.equal(null, songs.getQueueSongByiid(99), "unknown iid");

        c.equal(Arrays.asList("delete 4 by 9", "songs 1,2,3,5,6"), callsOf(ids('R', 9, 4)), "'R': deletion first");
        c.equal(Arrays.asList(), callsOf(ids('R', 9, 4)), "'R' of an unknown iid");
        c.equal(Arrays.asList("song close true null", "songs 1,3,5,6", "timeout 2"), callsOf(ids('T', 2)), "'T'");
        c.equal(Arrays.asList("specify 3"), callsOf(ids('P', 3)), "'P'");

        byte[] head = new byte[49];
        head[0] = 'H';
        ByteBuffer.wrap(head, 41, 8).order(ByteOrder.LITTLE_ENDIAN).putDouble(183.5);
        callsOf(head);
        c.equal(183.5f, songs.getCurrKTVDuration(), "duration of 'H'");
        c.equal(Arrays.asList("song close true null", "lm close true null"), callsOf(ids('C', 99)),
                "'C' of an unknown iid closes the players");
        c.equal(183.5f, songs.getCurrKTVDuration(), "and keeps the duration");
        c.equal(Arrays.asList("song close true null", "lm close true null", "songs 3,5,6", "giveup 1"),
                callsOf(ids('C', 1)), "'C'");
        c.equal(0.0f, songs.getCurrKTVDuration(), "no duration after 'C'");
        callsOf(head);
        c.equal(Arrays.asList("song close true null", "lm close true null", "songs 5,6", "stop 3"), callsOf(ids('F', 3)), "'F'");
        c.equal(0.0f, songs.getCurrKTVDuration(), "no duration after 'F'");
        c.equal(Arrays.asList("song close true null", "lm close true null", "songs 6", "next 5 by 9",
                              "song close true null", "lm close true null", "songs ", "next 6 by null"),
                callsOf(ids('N', 9, 5), ids('N', 0, 6)), "'N' down to an empty list");
        c.equal(0, ((IZQKLiveQueueSong[]) rec.last("songs").args[0]).length, "an empty array");

        // Sections: nothing until 'e', then one announcement.
        c.equal(Arrays.asList(), callsOf(song(new Frames('s').u8('h'), 7, ME).build()), "'h' stages");
        c.equal(Arrays.asList("songs 7,8,20"),
                callsOf(song(song(new Frames('s').u8('e'), 8, 5, new int[0], new int[] {6, 9}), 20, 6).build()),
                "'e' replaces and reports once");
    }

    static void requests() throws Exception {
        // Queue now: 7 (own), 8 (user 5), 20 (user 6).
        c.equal(Arrays.asList("error 3 bad file"), callsOfRequest(() -> songs.notificationSongError("bad file")), "song error 3");
        c.equal("/songs/7.mp3", songs.getSongAccmpFileName(), "accompaniment path of the head");
        c.equal("/songs/7.guide.mp3", songs.getSongGuideFileName(), "guide path of the head");
        c.check(songs.checkCanSing(), "own head can be sung");

        int from = peer.count("recv ");
        songs.doStartKLiveSing(200.25f, 9);
        List<byte[]> sent = sentSince(from, 2);
        c.equal(2, sent.size(), "'K' and 'H' sent");
        if (sent.size() == 2) {
            c.equal(hexOf(ids('K', 7)), hexOf(sent.get(0)), "'K' of the own head");
            byte[] h = sent.get(1);
            c.equal(57, h.length, "'H' size");
            ByteBuffer b = ByteBuffer.wrap(h).order(ByteOrder.LITTLE_ENDIAN);
            c.equal((double) KAudio.sampleRate, b.getDouble(1), "device rate");
            c.equal(200.25, b.getDouble(41), "duration");
            c.equal(9, b.getInt(49), "value");
        }
        c.equal(200.25f, songs.getCurrKTVDuration(), "duration set by the own audio head");

        from = peer.count("recv ");
        songs.nextKLiveSong();
        songs.deleteSongFromRoom(20);
        sent = sentSince(from, 2);
        c.equal(Arrays.asList(hexOf(ids('F', 7)), hexOf(ids('R', 20))),
                Arrays.asList(sent.stream().map(LiveSongTest::hexOf).toArray()), "next on the own head stops it; delete");

        from = peer.count("addsong");
        songs.addSong(null);
        songs.addSong("42");
        String body = peer.waitLine("addsong", from + 1, 3000);
        c.check(body != null && body.startsWith("addsong 0006" + hexOf("{\"musicId\":\"42\"}\n".getBytes(StandardCharsets.UTF_8))),
                "'V' body: " + body);
        LiveRoom.sleep(200);
        c.equal(from + 1, peer.count("addsong"), "addSong(null) queues nothing");

        String push = ZQKLiveSDKSongSing.Companion.RTMPPushURL();
        c.check(isUrl(push, ME), "push address: " + push);

        // 'K' of the own song: start, then the own stream's player.
        List<String> k = urls(callsOf(ids('K', 7)));
        c.equal(Arrays.asList("start 7", "song start <url 77> true"), k, "'K' own song");
        c.check(rec.last("start 7").thread != main, "start on the event thread");
    }

    static void refused(String text, Runnable request, String what) {
        c.equal(Arrays.asList("error 10001 " + text), callsOfRequest(request), what);
    }

    static void sends(byte[] expected, Runnable request, String what) throws Exception {
        int from = peer.count("recv ");
        List<String> calls = callsOfRequest(request);
        c.equal(Arrays.asList(), calls, what + ": no callback");
        List<byte[]> sent = sentSince(from, 1);
        c.equal(hexOf(expected), sent.isEmpty() ? null : hexOf(sent.get(0)), what);
    }

    static byte[] bytes(int opcode, int a, int b, int flag) {
        return new Frames(opcode).i32(a).i32(b).u8(flag).build();
    }

    static void coHost() throws Exception {
        // Song 7 is being sung by the own user: the owner.
        refused("只有听众才能申请连麦", lm::requestLm, "singer asks to co-host");
        c.equal(Arrays.asList("reqLm 7 5"), callsOf(ids(7, 5, 1)), "7 request");
        c.equal("[5]", Arrays.toString(lm.getReqLmUsers()), "request list");
        refused("成功在麦的用户才能开/闭麦", () -> lm.lmAllMicMuteUserId(5, true), "mute of a requesting user (owner)");
        sends(ids(6, 7, 5), () -> lm.acceptLmToUser(5), "accept");
        c.equal(Arrays.asList("acceptLm 7 5 by 9", "lm start <url 5> false"), urls(callsOf(ids(8, 9, 1, 5))), "8 accepted");
        c.equal("[5]", Arrays.toString(lm.getLmUsers()), "link list");
        c.equal("[]", Arrays.toString(lm.getReqLmUsers()), "request list emptied");
        sends(new Frames(10).i32(7).i32(ME).i32(5).u8(1).build(), () -> lm.lmAllMicMuteUserId(5, true), "mute a linked user");
        sends(new Frames(10).i32(7).i32(ME).i32(5).u8(2).build(), () -> lm.lmAllMicMuteUserId(5, false), "unmute");
        sends(bytes(7, 7, ME, 0), () -> lm.leaveLmForUser(0), "the singer leaves: flag 0");
        sends(bytes(7, 7, 5, 1), () -> lm.leaveLmForUser(5), "a listener leaves: flag 1");
        sends(ids(11, 7, ME), lm::lmAllOffline, "all offline");

        c.check(lm.getLmOn(), "co-hosting on");
        sends(bytes(8, 7, ME, 0), () -> lm.setLmOn(false), "switch off");
        c.check(!lm.getLmOn(), "off at once");
        c.equal("[5]", Arrays.toString(lm.getLmUsers()), "links kept until the server's 12");
        c.equal(Arrays.asList("lm close true null", "lmSwitch 7 by 5"), callsOf(new Frames(12).i32(1).i32(5).u8(0).build()), "12 off");
        c.equal("[]", Arrays.toString(lm.getLmUsers()), "links emptied by 12");

        c.equal(Arrays.asList("exitLm 7 6 by 5", "lm close false <url 6>"), urls(callsOf(ids(9, 5, 1, 6))),
                "9 for a user in neither list");
        c.equal(Arrays.asList("lm volume false", "mute 7 null by null false"), callsOf(new byte[] {14}), "short 14 unmutes");
        c.equal(Arrays.asList("lm volume true", "mute 7 6 by 5 true"), callsOf(new Frames(14).i32(0).i32(5).i32(6).u8(1).build()), "14");
        c.equal(Arrays.asList("lm close true null", "offline 7 by null"), callsOf(new byte[] {15}), "short 15");
        c.equal(Arrays.asList(), callsOf(ids(7, 5, 0), ids(8, 9, 0, 5), ids(9, 9, 0, 5), new Frames(12).i32(0).i32(5).u8(1).build(),
                                          new byte[] {7}, new byte[] {8}, new byte[] {9}, new byte[] {12}),
                "second id 0 and short 7/8/9/12 ignored");
        c.equal(Arrays.asList("lm start <url 77> true"), urls(callsOf(ids(8, 5, 1, ME))), "8 for the own user (never listed)");

        // Song 8 of user 5 with links 6 and 9: the own user is a listener.
        c.equal(Arrays.asList("lm start <url 6> false", "lm start <url 9> false", "start 8", "song start <url 5> false"),
                urls(callsOf(ids('K', 8))), "'K' of another user's song starts its links first");
        refused("操作无权限", () -> lm.setLmOn(true), "switch by a listener");
        refused("操作无权限", lm::lmAllOffline, "all offline by a listener");
        refused("无权限同意连麦", () -> lm.acceptLmToUser(6), "accept by a listener");
        c.equal(Arrays.asList("lm start <url 77> true"), urls(callsOf(ids(8, 5, 1, ME))), "own user linked");
        refused("您已在连麦中", lm::requestLm, "a linked user asks again");
        sends(bytes(7, 8, ME, 1), () -> lm.leaveLmForUser(0), "a linked listener leaves: flag 1");

        // Giving up clears the co-host song (its players close) before the head is tested.
        int from = peer.count("recv ");
        c.equal(Arrays.asList("lm close true null"), callsOfRequest(songs::giveupKLiveSing), "give up");
        List<byte[]> sent = sentSince(from, 1);
        c.equal(hexOf(ids('C', 7)), sent.isEmpty() ? null : hexOf(sent.get(0)), "'C' of the own head");

        for (Runnable r : new Runnable[] {() -> lm.setLmOn(true), () -> lm.lmAllMicMuteUserId(5, true), lm::lmAllOffline,
                                          lm::requestLm, () -> lm.acceptLmToUser(5), () -> lm.leaveLmForUser(0)}) {
            refused("当前没有表演者", r, "no singer");
        }
        c.equal(null, lm.getReqLmUsers(), "no request list without a song");
        c.check(!lm.getLmOn(), "off without a song");
        c.equal(Arrays.asList("lm close false <url 6>", "lm volume true", "lm close true null"),
                urls(callsOf(ids(7, 5, 1), ids(8, 9, 1, 5), ids(9, 9, 1, 6), new Frames(14).i32(0).i32(5).i32(6).u8(1).build(),
                             new byte[] {15})),
                "co-host frames without a song: players only");

        // Other users' heads: refusals twice, nothing sent; next asks to move on.
        callsOf(ids('R', 1, 7));   // queue: 8 (user 5)
        from = peer.count("recv ");
        c.equal(Arrays.asList(NOT_SINGER, NOT_SINGER), callsOfRequest(() -> songs.doStartKLiveSing(1, 1)), "start of another's head");
        c.equal(Arrays.asList("lm close true null", NOT_SINGER), callsOfRequest(songs::giveupKLiveSing),
                "give up another's head: co-host players closed, then refused");
        c.check(!songs.checkCanSing(), "another's head cannot be sung");
        songs.nextKLiveSong();
        sent = sentSince(from, 1);
        c.equal(Arrays.asList(hexOf(new byte[] {'N'})), Arrays.asList(sent.stream().map(LiveSongTest::hexOf).toArray()),
                "only 'N' sent");
        callsOf(ids('R', 1, 8), ids('R', 1, 20));   // empty queue
        from = peer.count("recv ");
        c.equal(Arrays.asList(NOT_SINGER, NOT_SINGER), callsOfRequest(() -> songs.doStartKLiveSing(1, 1)), "start on an empty queue");
        songs.nextKLiveSong();
        sent = sentSince(from, 1);
        c.equal(1, sent.size(), "only 'N' on an empty queue");
        c.equal(null, songs.getSongAccmpFileName(), "no path without a head");
    }
}
