package jvmtest;

import com.tamrel.network.ZQNetSession;
import com.tamrel.utils.ZQCryptor;
import java.io.IOException;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;

// How the app reaches a room: the service's room-connection reply, enciphered as the service
// sends it, handed to parserRoomData, which sets the room's base addresses.
public final class LiveRoom {
    private LiveRoom() {}

    public static boolean setBase(String ws, String rtmp) {
        String reply = "{\"o\":0,\"b\":\"" + ws + "\",\"a\":\"" + rtmp + "\"}";
        byte[] enciphered = ZQCryptor.encodeAppData(reply.getBytes(StandardCharsets.UTF_8));
        return new ZQNetSession().parserRoomData(enciphered) == 1;
    }

    // A loopback port that nothing listens on.
    public static int closedPort() throws IOException {
        try (ServerSocket s = new ServerSocket(0)) {
            return s.getLocalPort();
        }
    }

    public static void sleep(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
