package jvmtest;

import com.tamrel.zqklivesdk.IZQKLiveQueueUser;
import com.tamrel.zqklivesdk.ZQKLiveSDKManagerDelegate;
import com.tamrel.zqklivesdk.ZQKLiveUserManagerDelegate;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

// Room and user delegate that records each call as a line ("enter", "error 2 text", "list 5,6",
// "userEnter 5", "msg <text> from 5|null", ...) with the thread it ran on. A hook may run inside
// every call, after it is recorded.
public class RoomRecorder implements ZQKLiveSDKManagerDelegate, ZQKLiveUserManagerDelegate {
    public static final class Call {
        public final String line;
        public final Thread thread;
        public final Object[] args;

        Call(String line, Object[] args) {
            this.line = line;
            this.thread = Thread.currentThread();
            this.args = args;
        }
    }

    public interface Hook {
        void run(String line) throws Exception;
    }

    private final List<Call> calls = new ArrayList<>();
    public volatile Hook hook;

    protected void add(String line, Object... args) {
        synchronized (calls) {
            calls.add(new Call(line, args));
            calls.notifyAll();
        }
        Hook h = hook;
        if (h != null) {
            try {
                h.run(line);
            } catch (Exception e) {
                throw new RuntimeException(e);
            }
        }
    }

    private static String id(IZQKLiveQueueUser u) {
        return u == null ? "null" : Integer.toString(u.userId);
    }

    @Override public void kliveSDKRoomEnterSuccess() { add("enter"); }
    @Override public void kliveSDKRoomDisConnected() { add("disconnected"); }
    @Override public void kliveSDKRoomOnRecvMsg(byte[] message, IZQKLiveQueueUser sender) {
        add("msg " + new String(message, StandardCharsets.UTF_8) + " from " + id(sender), message, sender);
    }
    @Override public void kliveSDKRoomError(int code, String text) { add("error " + code + " " + text, code, text); }
    @Override public void kliveSDKRoomUserListChanged(IZQKLiveQueueUser[] users) {
        StringBuilder s = new StringBuilder("list ");
        if (users == null) {
            s.append("null");
        } else {
            for (int i = 0; i < users.length; i++) s.append(i == 0 ? "" : ",").append(id(users[i]));
        }
        add(s.toString(), (Object) users);
    }
    @Override public void kliveSDKRoomUserEnter(IZQKLiveQueueUser user) { add("userEnter " + id(user), user); }
    @Override public void kliveSDKRoomUserExit(IZQKLiveQueueUser user) { add("userExit " + id(user), user); }

    public List<Call> calls() {
        synchronized (calls) {
            return new ArrayList<>(calls);
        }
    }

    public List<String> lines() {
        List<String> l = new ArrayList<>();
        for (Call c : calls()) l.add(c.line);
        return l;
    }

    public int size() {
        synchronized (calls) {
            return calls.size();
        }
    }

    // Calls recorded from index `from` on.
    public List<String> since(int from) {
        List<String> l = lines();
        return new ArrayList<>(l.subList(Math.min(from, l.size()), l.size()));
    }

    // Waits until `count` calls start with `prefix`; false on time-out.
    public boolean await(String prefix, int count, long timeoutMs) throws InterruptedException {
        long end = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        synchronized (calls) {
            for (;;) {
                int n = 0;
                for (Call c : calls) n += c.line.startsWith(prefix) ? 1 : 0;
                if (n >= count) return true;
                long left = end - System.nanoTime();
                if (left <= 0) return false;
                calls.wait(Math.max(1, TimeUnit.NANOSECONDS.toMillis(left)));
            }
        }
    }

    public Call last(String prefix) {
        Call found = null;
        for (Call c : calls()) if (c.line.startsWith(prefix)) found = c;
        return found;
    }
}
