package jvmtest;

// An object whose hashCode a test chooses, or makes throw: two of them with one hash are two
// live objects that share a hash code.
public final class HashOf {
    private final int hash;
    private final boolean throwing;

    public HashOf(int hash, boolean throwing) {
        this.hash = hash;
        this.throwing = throwing;
    }

    @Override
    public int hashCode() {
        if (throwing) throw new IllegalStateException("hashCode set to fail");
        return hash;
    }

    @Override
    public boolean equals(Object other) {
        return this == other;
    }
}
