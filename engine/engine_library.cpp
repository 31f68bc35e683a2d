// The shared engine library: the whole engine core is linked into it (see CMakeLists.txt);
// only declarations marked SV_API and the JNI entry points are exported.
