package jvmtest;

import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.OutputStream;
import java.net.HttpURLConnection;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.URL;

// A one-file HTTP server on 127.0.0.1 at a free port, for download tests. It answers every
// request with `status` and the body; without a content length it sends chunked; `cutAfter`
// >= 0 announces the whole length but ends the connection after that many bytes.
public final class LoopbackHttp {
    private static HttpServer server;
    public static volatile int requests;

    private LoopbackHttp() {}

    public static synchronized int start(byte[] body, int status, boolean withLength, int cutAfter)
            throws IOException {
        stop();
        requests = 0;
        server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 4);
        server.createContext("/", exchange -> {
            requests++;
            try {
                if (status != 200) {
                    exchange.sendResponseHeaders(status, -1);
                    return;
                }
                exchange.sendResponseHeaders(200, withLength ? body.length : 0);
                OutputStream out = exchange.getResponseBody();
                int end = cutAfter >= 0 ? Math.min(cutAfter, body.length) : body.length;
                for (int at = 0; at < end; at += 8192) {
                    out.write(body, at, Math.min(8192, end - at));
                    out.flush();
                }
                if (cutAfter >= 0) {
                    exchange.close();  // short of the announced length
                    return;
                }
                out.close();
            } catch (IOException e) {
                // the client went away
            } finally {
                exchange.close();
            }
        });
        server.start();
        return server.getAddress().getPort();
    }

    public static synchronized void stop() {
        if (server != null) {
            server.stop(0);
            server = null;
        }
    }

    public static HttpURLConnection open(int port) throws IOException {
        HttpURLConnection c = (HttpURLConnection) new URL("http://127.0.0.1:" + port + "/song.mp3").openConnection();
        c.setConnectTimeout(5000);
        c.setReadTimeout(5000);
        return c;
    }
}
