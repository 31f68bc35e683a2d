package jvmtest;

import com.tamrel.zqklivesdk.IZQKLiveQueueSong;
import com.tamrel.zqklivesdk.IZQKLiveQueueUser;
import com.tamrel.zqklivesdk.ZQKLiveLmManagerDelegate;
import com.tamrel.zqklivesdk.ZQKLivePlayerDelegate;
import com.tamrel.zqklivesdk.ZQKLiveSongManagerDelegate;

// Song, co-host and stream-player delegate that records each call as a line with its thread
// and arguments: songs by iid, users by id or "null" ("songs 1,2", "delete 3 by 9", "reqLm 3 5",
// "<tag> start <url> true", ...). The player lines carry the tag given at construction, so the
// song manager's and the co-host manager's players can be told apart.
public class SongRecorder extends RoomRecorder
        implements ZQKLiveSongManagerDelegate, ZQKLiveLmManagerDelegate, ZQKLivePlayerDelegate {
    private final String tag;

    public SongRecorder(String playerTag) {
        tag = playerTag;
    }

    static String s(IZQKLiveQueueSong song) {
        return song == null ? "null" : Integer.toString(song.songIId);
    }

    static String u(IZQKLiveQueueUser user) {
        return user == null ? "null" : Integer.toString(user.userId);
    }

    @Override public void kliveSDKRoomSongListChanged(IZQKLiveQueueSong[] songs) {
        StringBuilder b = new StringBuilder("songs ");
        if (songs == null) {
            b.append("null");
        } else {
            for (int i = 0; i < songs.length; i++) b.append(i == 0 ? "" : ",").append(s(songs[i]));
        }
        add(b.toString(), (Object) songs);
    }
    @Override public void kliveSDKRoomAddSong(IZQKLiveQueueSong song) { add("add " + s(song), song); }
    @Override public void kliveSDKRoomDeleteSong(IZQKLiveQueueSong song, IZQKLiveQueueUser user) {
        add("delete " + s(song) + " by " + u(user), song, user);
    }
    @Override public void kliveSDKRoomSpecifySing(IZQKLiveQueueSong song) { add("specify " + s(song), song); }
    @Override public void kliveSDKRoomSpecifySingTimeout(IZQKLiveQueueSong song) { add("timeout " + s(song), song); }
    @Override public void kliveSDKRoomStartSing(IZQKLiveQueueSong song) { add("start " + s(song), song); }
    @Override public void kliveSDKRoomGiveupSing(IZQKLiveQueueSong song) { add("giveup " + s(song), song); }
    @Override public void kliveSDKRoomStopSing(IZQKLiveQueueSong song) { add("stop " + s(song), song); }
    @Override public void kliveSDKRoomNextSong(IZQKLiveQueueSong song, IZQKLiveQueueUser user) {
        add("next " + s(song) + " by " + u(user), song, user);
    }
    @Override public String kliveSDKRoomOnGetAccompFileLocPath(IZQKLiveQueueSong song) {
        add("accompPath " + s(song), song);
        return "/songs/" + s(song) + ".mp3";
    }
    @Override public String kliveSDKRoomOnGetGuideFileLocPath(IZQKLiveQueueSong song) {
        add("guidePath " + s(song), song);
        return "/songs/" + s(song) + ".guide.mp3";
    }

    @Override public void kliveSDKRoomReqLm(IZQKLiveQueueSong song, IZQKLiveQueueUser user) {
        add("reqLm " + s(song) + " " + u(user), song, user);
    }
    @Override public void kliveSDKRoomAcceptLm(IZQKLiveQueueSong song, IZQKLiveQueueUser user, IZQKLiveQueueUser by) {
        add("acceptLm " + s(song) + " " + u(user) + " by " + u(by), song, user, by);
    }
    @Override public void kliveSDKRoomExitLm(IZQKLiveQueueSong song, IZQKLiveQueueUser user, IZQKLiveQueueUser by) {
        add("exitLm " + s(song) + " " + u(user) + " by " + u(by), song, user, by);
    }
    @Override public void kliveSDKRoomLmSwitch(IZQKLiveQueueSong song, IZQKLiveQueueUser by) {
        add("lmSwitch " + s(song) + " by " + u(by), song, by);
    }
    @Override public void kliveSDKRoomLmAllMicMute(IZQKLiveQueueSong song, IZQKLiveQueueUser target,
                                                   IZQKLiveQueueUser by, boolean muted) {
        add("mute " + s(song) + " " + u(target) + " by " + u(by) + " " + muted, song, target, by);
    }
    @Override public void kliveSDKRoomLmAllOffline(IZQKLiveQueueSong song, IZQKLiveQueueUser by) {
        add("offline " + s(song) + " by " + u(by), song, by);
    }

    // A player delegate recording into this recorder under its own tag.
    public ZQKLivePlayerDelegate player(String playerTag) {
        SongRecorder self = this;
        return new ZQKLivePlayerDelegate() {
            @Override public void zqklivePlayerStart(String url, boolean isMe) { self.add(playerTag + " start " + url + " " + isMe, url, isMe); }
            @Override public void zqklivePlayerClose(boolean all, String url) { self.add(playerTag + " close " + all + " " + url, all, url); }
            @Override public void zqklivePlayerVolume(boolean flag) { self.add(playerTag + " volume " + flag, flag); }
        };
    }

    @Override public void zqklivePlayerStart(String url, boolean isMe) { add(tag + " start " + url + " " + isMe, url, isMe); }
    @Override public void zqklivePlayerClose(boolean all, String url) { add(tag + " close " + all + " " + url, all, url); }
    @Override public void zqklivePlayerVolume(boolean flag) { add(tag + " volume " + flag, flag); }
}
