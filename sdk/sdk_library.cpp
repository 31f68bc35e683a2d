// The shared SDK library: the whole SDK core is linked into it (see CMakeLists.txt);
// only the JNI entry points are exported.
