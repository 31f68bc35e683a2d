package jvmtest;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

// The loopback room server (tests/sdk/live/peers/room_peer.py under /usr/bin/python3), started
// on a port of its own choosing and stopped by close(). Its record lines are kept in order;
// every wait is bounded.
public final class RoomPeer implements AutoCloseable {
    private final Process process;
    private final OutputStream commands;
    private final List<String> lines = new ArrayList<>();
    private final Thread reader;
    private boolean ended;
    public final int port;

    public RoomPeer(String... options) throws IOException, InterruptedException {
        List<String> cmd = new ArrayList<>();
        cmd.add("/usr/bin/python3");
        cmd.add("-u");
        cmd.add(System.getProperty("karaoke.source.dir") + "/tests/sdk/live/peers/room_peer.py");
        for (String o : options) cmd.add(o);
        process = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        commands = process.getOutputStream();
        reader = new Thread(this::read, "room-peer-reader");
        reader.setDaemon(true);
        reader.start();
        String ready = waitLine("ready", 1, 10000);
        port = ready == null ? 0 : Integer.parseInt(ready.substring(6).trim());
    }

    private void read() {
        try (BufferedReader in = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            String line;
            while ((line = in.readLine()) != null) {
                synchronized (lines) {
                    lines.add(line);
                    lines.notifyAll();
                }
            }
        } catch (IOException e) {
            // the peer went away
        }
        synchronized (lines) {
            ended = true;
            lines.notifyAll();
        }
    }

    // Sends one command and waits until the peer reports it done.
    public void command(String line) throws IOException, InterruptedException {
        String name = line.split(" ")[0];
        int before = with("done " + name).size();
        commands.write((line + "\n").getBytes(StandardCharsets.UTF_8));
        commands.flush();
        waitLine("done " + name, before + 1, 10000);
    }

    // Sends one command and returns at once.
    public void post(String line) throws IOException {
        commands.write((line + "\n").getBytes(StandardCharsets.UTF_8));
        commands.flush();
    }

    public void send(byte[] frame) throws IOException, InterruptedException {
        command("send " + Frames.hex(frame));
    }

    public List<String> with(String prefix) {
        List<String> found = new ArrayList<>();
        synchronized (lines) {
            for (String l : lines) {
                if (l.startsWith(prefix)) found.add(l);
            }
        }
        return found;
    }

    public int count(String prefix) {
        return with(prefix).size();
    }

    // Waits until `count` lines start with `prefix`; the count-th of them, or null on time-out.
    public String waitLine(String prefix, int count, long timeoutMs) throws InterruptedException {
        long end = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        synchronized (lines) {
            for (;;) {
                int n = 0;
                for (String l : lines) {
                    if (l.startsWith(prefix) && ++n == count) return l;
                }
                long left = end - System.nanoTime();
                if (ended || left <= 0) return null;
                lines.wait(Math.max(1, TimeUnit.NANOSECONDS.toMillis(left)));
            }
        }
    }

    // Waits until every connection made so far has ended; false on time-out.
    public boolean waitClosed(long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        while (count("closed") < count("request")) {
            if (System.currentTimeMillis() > end) return false;
            Thread.sleep(5);
        }
        return true;
    }

    // The client frames received since record `from` (an index into with("recv ")): each as
    // {time ms, bytes}.
    public List<Object[]> received(int from) {
        List<Object[]> frames = new ArrayList<>();
        List<String> recv = with("recv ");
        for (int i = from; i < recv.size(); i++) {
            String[] w = recv.get(i).split(" ");
            frames.add(new Object[] {Long.parseLong(w[1]), Frames.unhex(w.length > 2 ? w[2] : "")});
        }
        return frames;
    }

    @Override
    public void close() {
        try {
            commands.close();   // the peer stops at the end of its input
        } catch (IOException e) {
            // already gone
        }
        try {
            if (!process.waitFor(3, TimeUnit.SECONDS)) {
                process.destroy();
                if (!process.waitFor(3, TimeUnit.SECONDS)) process.destroyForcibly().waitFor();
            }
            reader.join(3000);
        } catch (InterruptedException e) {
            process.destroyForcibly();
            Thread.currentThread().interrupt();
        }
    }
}
