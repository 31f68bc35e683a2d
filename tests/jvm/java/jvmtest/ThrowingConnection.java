package jvmtest;

import java.io.IOException;
import java.io.InputStream;

// A connection object whose every call throws, for the HTTP wrapper's exception handling.
public final class ThrowingConnection {
    public void connect() throws IOException {
        throw new IOException("connection refused");
    }

    public void disconnect() {
        throw new IllegalStateException("not connected");
    }

    public int getResponseCode() throws IOException {
        throw new IOException("no response");
    }

    public int getContentLength() {
        throw new IllegalStateException("no response");
    }

    public InputStream getInputStream() throws IOException {
        throw new IOException("no stream");
    }
}
