package jvmtest;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;

// Builds live-room server frames, little-endian as on the wire, and converts hexadecimal.
public final class Frames {
    private final ByteArrayOutputStream out = new ByteArrayOutputStream();

    public Frames(int opcode) {
        out.write(opcode);
    }

    public Frames u8(int v) {
        out.write(v & 0xff);
        return this;
    }

    public Frames i16(int v) {
        return u8(v).u8(v >> 8);
    }

    public Frames i32(int v) {
        return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24);
    }

    public Frames bytes(byte[] b) {
        out.write(b, 0, b.length);
        return this;
    }

    public Frames text(String s) {
        return bytes(s.getBytes(StandardCharsets.UTF_8));
    }

    // A user record: id, int16 length, data.
    public Frames user(int id, String data) {
        byte[] b = data.getBytes(StandardCharsets.UTF_8);
        return i32(id).i16(b.length).bytes(b);
    }

    public byte[] build() {
        return out.toByteArray();
    }

    public static int i32At(byte[] b, int at) {
        return (b[at] & 0xff) | (b[at + 1] & 0xff) << 8 | (b[at + 2] & 0xff) << 16 | (b[at + 3] & 0xff) << 24;
    }

    public static int i16At(byte[] b, int at) {
        return (short) ((b[at] & 0xff) | (b[at + 1] & 0xff) << 8);
    }

    public static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02x", x & 0xff));
        return s.toString();
    }

    public static byte[] unhex(String s) {
        byte[] b = new byte[s.length() / 2];
        for (int i = 0; i < b.length; i++) b[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return b;
    }
}
