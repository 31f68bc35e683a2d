/*
 * Turns a 16-bit WAV into a tagged MP3 on a detached thread. Encode copies its arguments into a
 * heap Job and starts ThreadMain, which attaches to the VM, runs DoEncode and then deletes the
 * encoder and the job. DoEncode leaves the work to ExportWavToMp3 and passes progress and the
 * final result to the Java listener. One atomic flag, m_bBusy, both marks a job as running and
 * keeps the encoding loop going, so Stop only has to clear it.
 */
#include "CMp3Encoder.h"

#include <lame/lame.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "JNITools.h"
#include "JavaBridge.h"
#include "PeerRegistry.h"
#include "readers/CWavReader.h"
#include "tags/CID3v2.h"

namespace zqktv {

namespace {

const int kBitrate = 64;   // kbit/s
const int kQuality = 7;

// A failed lookup leaves a Java exception pending, which must be cleared before further JNI calls.
// The null id then makes the matching Do method return without calling Java.
jmethodID Method(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    jmethodID m = env->GetMethodID(cls, name, sig);
    if (!m) ClearJavaException(env);
    return m;
}

}  // namespace

void CopyUtf8Cut(char* dest, const char* text, int maxBytes) {
    int n = 0;
    if (text) {
        // Looking one byte past the limit tells an exact fit from a longer text without scanning
        // all of it. With maxBytes 31 and eleven 3-byte characters, len is 32 and n starts at 31;
        // text[31] is a continuation byte, so n drops to 30 and ten whole characters are kept.
        const int len = static_cast<int>(strnlen(text, static_cast<size_t>(maxBytes) + 1));
        n = len <= maxBytes ? len : maxBytes;
        // Back off over continuation bytes so the cut falls before a whole character.
        if (len > maxBytes) {
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
        }
        memcpy(dest, text, static_cast<size_t>(n));
    }
    dest[n] = 0;
}

// The job handed to the encoding thread: fixed, zero-filled text fields.
struct CMp3Encoder::Job {
    CMp3Encoder* encoder;
    // The texts are copies because the encoding thread may read them after Encode has returned and
    // the caller has released its strings. Each array has one byte more than its limit for the
    // closing zero.
    char wav[kMaxPath + 1];
    char mp3[kMaxPath + 1];
    char title[kMaxTitle + 1];
    char artist[kMaxArtist + 1];
};

CMp3Encoder::CMp3Encoder(jobject listener)
    : m_listener(nullptr), m_onProgress(nullptr), m_onComplete(nullptr), m_onFailed(nullptr), m_thread(),
      m_bBusy(false) {
    JNIEnv* env = GetEnv();
    if (!env || !listener) return;
    // A local reference is valid only on its own thread and until the native call returns; the
    // encoding thread needs a global one.
    m_listener = env->NewGlobalRef(listener);
    jclass cls = env->GetObjectClass(listener);
    if (!cls) {
        ClearJavaException(env);
        return;
    }
    m_onProgress = Method(env, cls, "onProgress", "(II)V");
    m_onComplete = Method(env, cls, "onComplete", "()V");
    m_onFailed = Method(env, cls, "onFailed", "(I)V");
    env->DeleteLocalRef(cls);
}

CMp3Encoder::~CMp3Encoder() {
    if (!m_listener) return;
    objRemove(this);
    JNIEnv* env = GetEnv();
    if (env) env->DeleteGlobalRef(m_listener);
    m_listener = nullptr;
}

int CMp3Encoder::Encode(const char* wavPath, const char* mp3Path, const char* title, const char* artist) {
    if (m_bBusy) return kMp3EncodeBusy;
    if (!wavPath || !mp3Path || strlen(wavPath) > static_cast<size_t>(kMaxPath) ||
        strlen(mp3Path) > static_cast<size_t>(kMaxPath)) {
        return kMp3EncodeBadArgument;
    }
    Job* job = new (std::nothrow) Job();
    if (!job) return kMp3EncodeBadArgument;
    job->encoder = this;
    // The copy leaves out the closing zero: Job() zero-fills the struct, and the length check
    // above leaves at least one zero byte after the path.
    memcpy(job->wav, wavPath, strlen(wavPath));
    memcpy(job->mp3, mp3Path, strlen(mp3Path));
    CopyUtf8Cut(job->title, title, kMaxTitle);
    CopyUtf8Cut(job->artist, artist, kMaxArtist);
    // Set before the thread exists, because the encoding loop runs only while the flag holds; a
    // thread that started first could find it false and encode nothing.
    m_bBusy = true;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int rc = pthread_create(&m_thread, &attr, &CMp3Encoder::ThreadMain, job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        m_bBusy = false;
        // No thread took the job over, so it is freed here. The encoder itself is not deleted and
        // stays with the caller.
        delete job;
        return kMp3EncodeBusy;
    }
    return kMp3EncodeStarted;
}

void CMp3Encoder::Stop() { m_bBusy = false; }

void* CMp3Encoder::ThreadMain(void* arg) {
    Job* job = static_cast<Job*>(arg);
    {
        JvmThreadAttachment attach;
        CMp3Encoder* encoder = job->encoder;
        encoder->DoEncode(job->wav, job->mp3, job->title, job->artist);
        // Deleted while the attachment is still in scope, since the destructor needs a Java
        // environment to release the listener's global reference.
        delete encoder;  // the encoder serves one job
        delete job;
    }
    return nullptr;
}

void CMp3Encoder::DoProgress(int position, int total) {
    JNIEnv* env = GetEnv();
    if (!env || !m_listener || !m_onProgress) return;
    env->CallVoidMethod(m_listener, m_onProgress, static_cast<jint>(position), static_cast<jint>(total));
    // An exception thrown by the listener is dropped here, so it neither stops the export nor
    // stays pending for the next JNI call.
    ClearJavaException(env);
}

void CMp3Encoder::DoComplete() {
    JNIEnv* env = GetEnv();
    if (!env || !m_listener || !m_onComplete) return;
    env->CallVoidMethod(m_listener, m_onComplete);
    ClearJavaException(env);
}

void CMp3Encoder::DoError(int code) {
    JNIEnv* env = GetEnv();
    if (!env || !m_listener || !m_onFailed) return;
    env->CallVoidMethod(m_listener, m_onFailed, static_cast<jint>(code));
    ClearJavaException(env);
}

int CMp3Encoder::DoEncode(const char* wavPath, const char* mp3Path, const char* title, const char* artist) {
    // m_bBusy goes in by reference, so a Stop from another thread is seen at the loop's next test.
    const int code = ExportWavToMp3(wavPath, mp3Path, title, artist, m_bBusy,
                                    [this](int position, int total) { DoProgress(position, total); });
    if (code == 0) {
        DoComplete();
    } else {
        DoError(code);
    }
    m_bBusy = false;
    return code;
}

int ExportWavToMp3(const char* wavPath, const char* mp3Path, const char* title, const char* artist,
                   const std::atomic<bool>& running, const std::function<void(int, int)>& progress) {
    // The reader checks the header: only 16-bit PCM of one or two channels is encoded, and the
    // samples end with the data chunk.
    CWavReader wav;
    if (wav.Open(wavPath, 0, 0) != 0 || !wav.IsWavFile()) return kMp3ErrWavOpen;
    // Opened only after the WAV was accepted, because "wb" empties an existing file at once.
    FILE* mp3 = mp3Path ? fopen(mp3Path, "wb") : nullptr;
    if (!mp3) return kMp3ErrMp3Create;
    const int channels = wav.GetChannels();
    const int rate = wav.GetSamprate();
    const int total = wav.GetTotalSize();
    // Bytes of one sample across the channels: 2 for mono, 4 for stereo. A stereo total of 1764000
    // bytes is announced to LAME as 441000 samples per channel.
    const int blockAlign = 2 * channels;

    lame_global_flags* lame = lame_init();
    if (!lame) {
        fclose(mp3);
        return kMp3ErrLameInit;
    }
    lame_set_brate(lame, kBitrate);
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, rate);
    lame_set_num_samples(lame, static_cast<unsigned long>(total / blockAlign));
    lame_set_quality(lame, kQuality);
    // No Xing/Info frame: it is filled in only by a rewrite of the file's start, and left
    // empty it would play as a frame of silence before the audio.
    lame_set_bWriteVbrTag(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        fclose(mp3);
        return kMp3ErrLameParams;
    }

    int code = 0;
    {
        CID3v2 tag;
        tag.SetTitle(title);
        tag.SetArtist(artist);
        unsigned char* head = nullptr;
        // The tag must precede the first MP3 frame, so it is written before any encoding. The
        // buffer comes back through head and is freed here; a null head writes nothing.
        const int headLength = tag.BuildHeaderL(head);
        if (head && fwrite(head, 1, static_cast<size_t>(headLength), mp3) != static_cast<size_t>(headLength)) {
            code = kMp3ErrShortWrite;
        }
        delete[] head;
    }

    // The frame size is known only after lame_init_params. One block holds this many samples per
    // channel, and for 1152 the output buffer below gets 1440 + 7200 = 8640 bytes.
    const int frame = lame_get_framesize(lame) > 0 ? lame_get_framesize(lame) : 1152;
    std::vector<short> pcm(static_cast<size_t>(frame) * channels);
    std::vector<int> left(static_cast<size_t>(frame), 0), right(static_cast<size_t>(frame), 0);
    // LAME's worst case for one call: 1.25 * samples + 7200 bytes.
    std::vector<unsigned char> out(static_cast<size_t>(frame) * 5 / 4 + 7200);
    int position = 0;
    while (code == 0 && running) {
        // Read counts single samples, not frames: a full stereo block of 1152 frames is 2304. A
        // result of 0 or less ends the loop with code still 0, so the flush below follows.
        const int got = wav.Read(pcm.data(), frame * channels);
        if (got <= 0) break;
        const int frames = got / channels;
        for (int i = 0; i < frames; ++i) {
            // The int interface of LAME expects samples scaled to the full 32-bit range. -32768 *
            // 65536 is exactly the smallest int, so no sample overflows. For mono, right keeps its
            // zeros.
            left[i] = static_cast<int>(pcm[static_cast<size_t>(i) * channels]) * 65536;
            if (channels == 2) right[i] = static_cast<int>(pcm[static_cast<size_t>(i) * 2 + 1]) * 65536;
        }
        const int bytes = lame_encode_buffer_int(lame, left.data(), right.data(), frames, out.data(),
                                                 static_cast<int>(out.size()));
        if (bytes < 0) {
            code = kMp3ErrEncode;
            break;
        }
        // LAME may return 0 bytes while it gathers input, which is no error; there is just nothing
        // to write yet.
        if (bytes > 0 && fwrite(out.data(), 1, static_cast<size_t>(bytes), mp3) != static_cast<size_t>(bytes)) {
            code = kMp3ErrShortWrite;
            break;
        }
        // Counted in bytes to match total: 2304 samples read add 4608.
        position += got * 2;
        if (progress) progress(position, total);
    }
    // A stopped export also gets here with code 0, so its shortened file still receives the frames
    // LAME was holding. After an error nothing more is written.
    if (code == 0) {
        // The encoder holds the last frames until flushed.
        const int bytes = lame_encode_flush(lame, out.data(), static_cast<int>(out.size()));
        if (bytes < 0) {
            code = kMp3ErrEncode;
        } else if (bytes > 0 && fwrite(out.data(), 1, static_cast<size_t>(bytes), mp3) != static_cast<size_t>(bytes)) {
            code = kMp3ErrShortWrite;
        }
    }
    lame_close(lame);
    // Closing writes out what stdio still buffers, so a full disk may show up only here. An
    // earlier error code is kept.
    if (fclose(mp3) != 0 && code == 0) code = kMp3ErrShortWrite;
    return code;
}

}  // namespace zqktv
