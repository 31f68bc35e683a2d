// The Java objects of queued songs and room users, in a real VM with -Xcheck:jni.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "JavaBridge.h"
#include "LiveFrames.h"
#include "SdkJvm.h"
#include "ZQKLiveNotify.h"

namespace {

// InitClass runs for both classes whether or not a VM came up. Without one env is null, and the
// tests check that and skip.
JNIEnv* StartVm() {
    JNIEnv* env = SdkJvmEnv();
    ZQKLiveQueueSong::InitClass();
    ZQKLiveQueueUser::InitClass();
    return env;
}

jint IntField(JNIEnv* env, jobject obj, const char* name) {
    jclass cls = env->GetObjectClass(obj);
    const jint v = env->GetIntField(obj, env->GetFieldID(cls, name, "I"));
    // Dropped at once, since a local reference otherwise stays until the native frame around it
    // ends.
    env->DeleteLocalRef(cls);
    return v;
}

// musicID as UTF-16, and whether it was set at all.
bool MusicId(JNIEnv* env, jobject obj, std::u16string& out) {
    jclass cls = env->GetObjectClass(obj);
    jstring s = static_cast<jstring>(
        env->GetObjectField(obj, env->GetFieldID(cls, "musicID", "Ljava/lang/String;")));
    env->DeleteLocalRef(cls);
    if (!s) return false;
    // JNI hands out the UTF-16 units without promising a terminator, so the length comes from
    // GetStringLength. A null field returns earlier and leaves out as it was.
    const jchar* chars = env->GetStringChars(s, nullptr);
    out.assign(reinterpret_cast<const char16_t*>(chars), env->GetStringLength(s));
    env->ReleaseStringChars(s, chars);
    env->DeleteLocalRef(s);
    return true;
}

std::unique_ptr<ZQKLiveQueueSong> SongWithJson(const std::string& json) {
    const LiveFrame rec = LiveFrame().song(0x01020304, -9, json, 0, 0, {}, 0, {}, 1);
    int n = rec.size();
    // The frame is gone once this returns, so a later JavaObj() works only with what the song
    // itself holds.
    return ZQKLiveQueueSong::NewSongByData(rec.data(), n, 0);
}

}  // namespace

TEST(ZQKLiveObjectsJvm, SongObjectIsKeptAndCarriesItsThreeFields) {
    JNIEnv* env = StartVm();
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
    EmbeddedJvm::LocalFrame frame(env);
    ASSERT_NE(ZQKLiveQueueSong::GetClass(), nullptr);

    // The text behind the closing brace does not keep musicId from being read.
    auto song = SongWithJson("{\"musicId\":\"m42\",\"name\":\"x\"} // a comment");
    ASSERT_NE(song, nullptr);
    jobject first = song->JavaObj();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(env->IsSameObject(first, song->JavaObj()));  // the same object every time
    // A global reference outlives the local frame and may be used on other threads. Callers must
    // not delete it as a local one.
    EXPECT_EQ(env->GetObjectRefType(first), JNIGlobalRefType);
    EXPECT_TRUE(env->IsInstanceOf(first, ZQKLiveQueueSong::GetClass()));
    EXPECT_EQ(IntField(env, first, "songIId"), 0x01020304);
    EXPECT_EQ(IntField(env, first, "userId"), -9);
    std::u16string id;
    ASSERT_TRUE(MusicId(env, first, id));
    EXPECT_EQ(id, u"m42");
}

TEST(ZQKLiveObjectsJvm, MusicIdIsNullUnlessTheJsonHoldsAString) {
    JNIEnv* env = StartVm();
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
    EmbeddedJvm::LocalFrame frame(env);
    const std::string deep(3000, '[');
    // In each case the object is still made and its musicID is null. The key is matched with its
    // case, so musicid does not count, and an array holding the word is no object with that key.
    const char* cases[] = {
        "",                      // JSON length 0
        "{\"musicId\":",         // does not parse
        "{\"musicId\":42}",      // not a string
        "{\"musicId\":null}",
        "[\"musicId\"]",         // not an object
        "{\"musicid\":\"1\"}",
        deep.c_str(),            // past the reader's nesting limit
    };
    for (const char* json : cases) {
        auto song = SongWithJson(json);
        ASSERT_NE(song, nullptr);
        jobject obj = song->JavaObj();
        ASSERT_NE(obj, nullptr) << json;
        std::u16string id;
        EXPECT_FALSE(MusicId(env, obj, id)) << json;
        EXPECT_EQ(IntField(env, obj, "songIId"), 0x01020304);  // the rest is still set
    }
}

TEST(ZQKLiveObjectsJvm, MusicIdTextReachesJavaAsUtf16) {
    JNIEnv* env = StartVm();
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
    EmbeddedJvm::LocalFrame frame(env);
    // The third text is escaped for JSON, so its two surrogate escapes have to end up as one pair.
    // In the fourth, the bytes ff, c0 and af cannot start a character and give one U+FFFD each.
    // Its literal is split before b because b is a hex digit and would join the escape in front of
    // it.
    struct { std::string json; std::u16string id; } cases[] = {
        {"{\"musicId\":\"\xe9\x9f\xb3\xe4\xb9\x90\"}", u"\u97f3\u4e50"},
        {"{\"musicId\":\"\xf0\x9f\x98\x80!\"}", u"\U0001F600!"},
        {"{\"musicId\":\"\\u97f3\\ud83d\\ude00\"}", u"\u97f3\U0001F600"},
        {"{\"musicId\":\"a\xff\xc0\xaf" "b\"}", u"a\uFFFD\uFFFD\uFFFDb"},
        {"{\"musicId\":\"\xed\xa0\x80\"}", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (auto& c : cases) {
        auto song = SongWithJson(c.json);
        ASSERT_NE(song, nullptr);
        std::u16string id;
        ASSERT_TRUE(MusicId(env, song->JavaObj(), id)) << c.json;
        EXPECT_EQ(id, c.id) << c.json;
    }
}

TEST(ZQKLiveObjectsJvm, UserObjectIsKeptAndNewJavaObjMakesAnother) {
    JNIEnv* env = StartVm();
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
    EmbeddedJvm::LocalFrame frame(env);
    const LiveFrame f = LiveFrame('E').user(-77, "abc");
    auto user = ZQKLiveNotify::ParseUserAdd(f.data(), f.size());
    ASSERT_NE(user, nullptr);
    jobject kept = user->JavaObj();
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(env->IsSameObject(kept, user->JavaObj()));
    EXPECT_TRUE(env->IsInstanceOf(kept, ZQKLiveQueueUser::GetClass()));
    EXPECT_EQ(IntField(env, kept, "userId"), -77);
    // NewJavaObj makes a separate object, and its reference is deleted below as a local one,
    // unlike that of the kept object.
    jobject fresh = user->NewJavaObj();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(env->IsSameObject(kept, fresh));
    EXPECT_EQ(IntField(env, fresh, "userId"), -77);
    env->DeleteLocalRef(fresh);
}

TEST(ZQKLiveObjectsJvm, ObjectsDeletedOnAThreadThatNeverCalledJava) {
    JNIEnv* env = StartVm();
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
    ZQKLiveSongList songs;
    ZQKLiveUserList users;
    for (int i = 0; i < 50; ++i) {
        songs.emplace_back(new ZQKLiveQueueSong(i, i, "{\"musicId\":\"1\"}", 15));
        users.emplace_back(new ZQKLiveQueueUser(i, nullptr, 0));
        // JavaObj() is called on each item so that it holds a Java reference to release later on
        // the worker thread.
        ASSERT_NE(songs.back()->JavaObj(), nullptr);
        ASSERT_NE(users.back()->JavaObj(), nullptr);
    }
    // Starts as true, so the check fails unless the worker ran and found no environment for its
    // thread.
    bool attachedAfter = true;
    std::thread worker([&] {
        songs.clear();  // each release attaches for the call and detaches again
        users.clear();
        attachedAfter = zqktv::GetEnv() != nullptr;
    });
    worker.join();
    EXPECT_FALSE(attachedAfter);
}
