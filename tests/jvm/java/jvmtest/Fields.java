package jvmtest;

// Fields of every type the SDK's field accessors read or write.
public final class Fields {
    public byte[] bytes;
    public String text;
    public boolean flag;
    public int count;
    public long stamp;
}
