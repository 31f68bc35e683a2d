import com.sonvar.ScoreEngine.EffectiveThreshold;
import com.sonvar.ScoreEngine.LoudnessParam;
import com.sonvar.ScoreEngine.Native;
import com.sonvar.ScoreEngine.PitchParam;
import com.sonvar.ScoreEngine.PortamentoParam;
import com.sonvar.ScoreEngine.ScoringParams;
import com.sonvar.ScoreEngine.VibratoParam;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Supplier;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;
import jvmtest.Checks;
import jvmtest.SongTake;

// The engine's Java interface (com.sonvar.ScoreEngine.Native) end to end: every native without
// a player, the song and take natives on the facade, the array and string guards, and the
// parameter classes. Log lines are checked in child VMs whose output this test reads.
public final class ScoreEngineNativeTest {
    private static final Checks c = new Checks();
    private static final String NONE = "(no result)";
    private static Path dir;

    public static void main(String[] args) throws Exception {
        System.loadLibrary("SVKaraokeAndroid");
        if (args.length > 0) {
            probe(args[0]);
            return;
        }
        dir = Files.createTempDirectory("score-engine-native");
        exports();
        withoutPlayer();
        logLines();
        Native.SVKaraokeInit();
        ScoringParams defaults = Native.SVGetAllParams();
        simpleNatives();
        songData();
        takes();
        arrayAndStringGuards();
        parameterClasses(defaults);
        Native.SVKaraokeUnInit();
        c.equal(3, Native.SVGetLRCInfoCount(), "after uninit the natives answer as without a player");
        System.exit(c.finish());
    }

    // ---- without a player ----------------------------------------------------------------------

    private static Object run(Runnable r) {
        r.run();
        return NONE;
    }

    private static void withoutPlayer() {
        Native.SVKaraokeUnInit();
        float[] f = new float[16];
        int[] i1 = new int[1];
        short[] pcm = new short[512];
        Object[][] table = {
            {"SVSetPitchShifter", (Supplier<Object>) () -> Native.SVSetPitchShifter(true), 3},
            {"SVSetPitchShifterLevel", (Supplier<Object>) () -> Native.SVSetPitchShifterLevel(2), 3},
            {"SVSetPitchShifterChannel", (Supplier<Object>) () -> Native.SVSetPitchShifterChannel(2), 3},
            {"SVGetLRCInfoCount", (Supplier<Object>) Native::SVGetLRCInfoCount, 3},
            {"SVGetLRCInfoCount2", (Supplier<Object>) Native::SVGetLRCInfoCount2, 3},
            {"SVKaraokeStart", (Supplier<Object>) () -> Native.SVKaraokeStart(44100, 1), 3},
            {"SVKaraokeStartNoPitch", (Supplier<Object>) () -> Native.SVKaraokeStartNoPitch(44100, 1), 3},
            {"SVKaraokeStartNoLRC", (Supplier<Object>) () -> Native.SVKaraokeStartNoLRC(44100, 1), 3},
            {"SVKaraokeGetStopSysDelay", (Supplier<Object>) Native::SVKaraokeGetStopSysDelay, 3},
            {"SVSetScoreWeight", (Supplier<Object>) () -> Native.SVSetScoreWeight(9000, 600, 300, 50, 50), 3},
            {"SVSetScoreWeightWithLongNote",
             (Supplier<Object>) () -> Native.SVSetScoreWeightWithLongNote(9000, 600, 300, 150, 150, 400), 3},
            {"SVSetMaxVibrato", (Supplier<Object>) () -> Native.SVSetMaxVibrato(5), 3},
            {"SVSetMaxPortamento", (Supplier<Object>) () -> Native.SVSetMaxPortamento(5), 3},
            {"SVVocalEffectStart", (Supplier<Object>) () -> Native.SVVocalEffectStart(44100, 1), 3},
            {"SVVocalEffectStop", (Supplier<Object>) Native::SVVocalEffectStop, 3},
            {"SVSetVocalEffect", (Supplier<Object>) () -> Native.SVSetVocalEffect(true), 3},
            {"SVSetVocalEffectLevel", (Supplier<Object>) () -> Native.SVSetVocalEffectLevel(50), 3},
            {"SVSetSystemDelayOffset", (Supplier<Object>) () -> Native.SVSetSystemDelayOffset(10), 3},
            {"SVSetSystemDelayTolerance", (Supplier<Object>) () -> Native.SVSetSystemDelayTolerance(10), 3},
            {"SVSetEQLevel", (Supplier<Object>) () -> Native.SVSetEQLevel(50), 3},
            {"SVSetEngineSampleRate", (Supplier<Object>) () -> Native.SVSetEngineSampleRate(16000), 3},
            {"SVSelectScoringMethod", (Supplier<Object>) () -> Native.SVSelectScoringMethod(0), 3},
            {"SVSetGradingStandard", (Supplier<Object>) () -> Native.SVSetGradingStandard(true), 3},
            {"SVSetOctaveLock", (Supplier<Object>) () -> Native.SVSetOctaveLock(true), 3},
            {"SVGetSentNum", (Supplier<Object>) Native::SVGetSentNum, 3},
            {"SVGetSentNum2", (Supplier<Object>) Native::SVGetSentNum2, 3},
            {"SVGetBlockInfoCount", (Supplier<Object>) () -> Native.SVGetBlockInfoCount(0), 3},
            {"SVEnableDcCanceller", (Supplier<Object>) () -> Native.SVEnableDcCanceller(1), 3},
            {"SVEnableNoteSplitting", (Supplier<Object>) () -> Native.SVEnableNoteSplitting(1), 3},
            {"SVGetMusicalNoteInfoCount", (Supplier<Object>) Native::SVGetMusicalNoteInfoCount, 3},
            {"SVGetMusicalNoteInfo2Count", (Supplier<Object>) Native::SVGetMusicalNoteInfo2Count, 3},
            {"SVSetLRC", (Supplier<Object>) () -> Native.SVSetLRC("x.lrc", false, false), 3},
            {"SVSetLRC2", (Supplier<Object>) () -> Native.SVSetLRC2("x.lrc", false, false), 3},
            {"SVSetNoteInfo", (Supplier<Object>) () -> Native.SVSetNoteInfo(new int[12], 12), 3},
            {"SVSetNoteInfo2", (Supplier<Object>) () -> Native.SVSetNoteInfo2(new int[12], 12), 3},
            {"SVWavConvert", (Supplier<Object>) () -> Native.SVWavConvert("a.wav", "b.wav", 16000, 1), 3},
            {"SVSetVibratoParam", (Supplier<Object>) () -> Native.SVSetVibratoParam(new VibratoParam()), 3},
            {"SVSetPortamentoParam", (Supplier<Object>) () -> Native.SVSetPortamentoParam(new PortamentoParam()), 3},
            {"SVSetEffectiveThreshold",
             (Supplier<Object>) () -> Native.SVSetEffectiveThreshold(new EffectiveThreshold()), 3},
            {"SVSetLoudnessParam", (Supplier<Object>) () -> Native.SVSetLoudnessParam(new LoudnessParam()), 3},
            {"SVSetPitchParam", (Supplier<Object>) () -> Native.SVSetPitchParam(new PitchParam()), 3},
            {"SVEnableScoreRemapping", (Supplier<Object>) () -> run(() -> Native.SVEnableScoreRemapping(true)), NONE},
            {"SVAdjustLrcTimeDelay", (Supplier<Object>) () -> run(() -> Native.SVAdjustLrcTimeDelay(true)), NONE},
            {"SVEnableEQ", (Supplier<Object>) () -> run(() -> Native.SVEnableEQ(true)), NONE},
            {"SVEnableVibRescoring", (Supplier<Object>) () -> run(() -> Native.SVEnableVibRescoring(1)), NONE},
            {"SVSetLRCOffset", (Supplier<Object>) () -> run(() -> Native.SVSetLRCOffset(100)), NONE},
            {"SVSetLRC2Offset", (Supplier<Object>) () -> run(() -> Native.SVSetLRC2Offset(100)), NONE},
            {"SVSetAllParams", (Supplier<Object>) () -> run(() -> Native.SVSetAllParams(new ScoringParams())), NONE},
            {"SVGetMusicalNoteScore", (Supplier<Object>) () -> Native.SVGetMusicalNoteScore(0), -1.0f},
            {"SVGetMusicalNoteScore2", (Supplier<Object>) () -> Native.SVGetMusicalNoteScore2(0), -1.0f},
            {"SVGetBlockInfo", (Supplier<Object>) () -> Native.SVGetBlockInfo(0, 0), -1.0f},
            {"SVRemapPitchScore", (Supplier<Object>) () -> Native.SVRemapPitchScore(50.0f), 3.0f},
            {"SVGetLRCDataByIndex", (Supplier<Object>) () -> Native.SVGetLRCDataByIndex(0), null},
            {"SVGetLRCDataByIndex2", (Supplier<Object>) () -> Native.SVGetLRCDataByIndex2(0), null},
            {"SVGetLRCInfoByIndex", (Supplier<Object>) () -> Native.SVGetLRCInfoByIndex(0, i1, i1, i1, i1), 3},
            {"SVGetLRCInfoByIndex2", (Supplier<Object>) () -> Native.SVGetLRCInfoByIndex2(0, i1, i1, i1, i1), 3},
            {"SVGetMusicalNoteInfo", (Supplier<Object>) Native::SVGetMusicalNoteInfo, null},
            {"SVGetMusicalNoteInfo2", (Supplier<Object>) Native::SVGetMusicalNoteInfo2, null},
            {"SVGetMusicalNoteInfoByIndex", (Supplier<Object>) () -> Native.SVGetMusicalNoteInfoByIndex(0), null},
            {"SVGetMusicalNoteInfo2ByIndex", (Supplier<Object>) () -> Native.SVGetMusicalNoteInfo2ByIndex(0), null},
            {"SVGetPitchRange", (Supplier<Object>) () -> Native.SVGetPitchRange(i1, i1), 3},
            {"SVGetPitchRange2", (Supplier<Object>) () -> Native.SVGetPitchRange2(i1, i1), 3},
            {"SVKaraokeStop", (Supplier<Object>) () -> Native.SVKaraokeStop(f, f, null, null), 3},
            {"SVKaraokeStopTempo", (Supplier<Object>) () -> Native.SVKaraokeStopTempo(f, f, null, null, null, null), 3},
            {"SVKaraokeStopFile",
             (Supplier<Object>) () -> Native.SVKaraokeStopFile("a", "b", "c", "d", "e", "f", f, null, null, null), 3},
            {"SVKaraokeStopJsonFile1P", (Supplier<Object>) () -> Native.SVKaraokeStopJsonFile1P("a", f, null), 3},
            {"SVKaraokeStopJsonFile2P",
             (Supplier<Object>) () -> Native.SVKaraokeStopJsonFile2P("a", "b", f, null, null, null), 3},
            {"SVGetSampleInfo",
             (Supplier<Object>) () -> run(() -> Native.SVGetSampleInfo(pcm, 512, i1, i1, i1, i1, i1, i1, false)), NONE},
            {"SVGetSampleInfoInvalid",
             (Supplier<Object>) () -> run(() -> Native.SVGetSampleInfoInvalid(pcm, 512, i1, i1, i1, i1, i1, i1)), NONE},
            {"SVPitchShift", (Supplier<Object>) () -> run(() -> Native.SVPitchShift(pcm, 512)), NONE},
            {"SVVocalEffects", (Supplier<Object>) () -> run(() -> Native.SVVocalEffects(pcm, pcm, 512)), NONE},
            {"SVGetEngineVersion", (Supplier<Object>) Native::SVGetEngineVersion, null},
            {"SVGetInProgScoreDetail", (Supplier<Object>) () -> Native.SVGetInProgScoreDetail(f), 3},
            {"SVGetInProgScoreDetail2", (Supplier<Object>) () -> Native.SVGetInProgScoreDetail2(f), 3},
            {"SVGetSentScore", (Supplier<Object>) () -> Native.SVGetSentScore(0), 3},
            {"SVGetSentScore2", (Supplier<Object>) () -> Native.SVGetSentScore2(0), 3},
            {"SVGetScoreAndFeature",
             (Supplier<Object>) () -> Native.SVGetScoreAndFeature(null, 0, "w", "a", "b", "c", "d"), 3},
            {"SVGetAllParams", (Supplier<Object>) Native::SVGetAllParams, null},
            {"SVGetPitchScoreByNoteIndex", (Supplier<Object>) () -> Native.SVGetPitchScoreByNoteIndex(0, 0, 1, f), 3},
            {"SVGetLoudness", (Supplier<Object>) () -> Native.SVGetLoudness(pcm, 1, 512, i1, i1), 3},
        };
        for (Object[] row : table) {
            @SuppressWarnings("unchecked")
            Supplier<Object> call = (Supplier<Object>) row[1];
            c.equal(row[2], call.get(), row[0] + " without a player");
        }
        // Every native of the class is in the table, the two lifecycle natives aside.
        int declared = 0;
        for (java.lang.reflect.Method m : Native.class.getDeclaredMethods())
            if (java.lang.reflect.Modifier.isNative(m.getModifiers())) declared++;
        c.equal(declared - 2, table.length, "natives covered without a player");
        c.equal(0, (int) f[0] + i1[0], "nothing written without a player");
    }

    // Every native and JNI_OnLoad are exported by the library under their standard names.
    private static void exports() throws Exception {
        Path lib = Path.of(System.getProperty("java.library.path").split(java.io.File.pathSeparator)[0],
                           "libSVKaraokeAndroid.so");
        Process p = new ProcessBuilder("nm", "-D", "--defined-only", lib.toString()).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        c.equal(0, p.waitFor(), "nm -D " + lib);
        java.util.Set<String> names = new java.util.HashSet<>();
        for (String line : out.split("\n")) {
            String[] f = line.trim().split("\\s+");
            if (f.length == 3) names.add(f[2]);
        }
        c.check(names.contains("JNI_OnLoad"), "JNI_OnLoad exported");
        int natives = 0;
        for (java.lang.reflect.Method m : Native.class.getDeclaredMethods()) {
            if (!java.lang.reflect.Modifier.isNative(m.getModifiers())) continue;
            natives++;
            c.check(names.contains("Java_com_sonvar_ScoreEngine_Native_" + m.getName()), m.getName() + " exported");
        }
        c.equal(82, natives, "natives declared");
    }

    // ---- log lines, in child VMs -----------------------------------------------------------------

    private static void probe(String mode) {
        switch (mode) {
            case "no-player":
                Native.SVGetInProgScoreDetail(new float[11]);
                Native.SVGetInProgScoreDetail2(new float[11]);
                Native.SVGetPitchScoreByNoteIndex(0, 0, 1, new float[1]);
                Native.SVGetLoudness(new short[4], 1, 4, new int[1], null);
                Native.SVGetLRCInfoCount();
                break;
            case "params":
                Native.SVKaraokeInit();
                try {
                    ScoringParams p = Native.SVGetAllParams();
                    System.out.println("params object " + (p != null));
                    Native.SVSetAllParams(p);
                } catch (Throwable t) {
                    System.out.println("raised " + t);
                }
                Native.SVKaraokeUnInit();
                break;
            case "stop": {
                Native.SVKaraokeInit();
                try {
                    Native.SVSetLRC(SongTake.writeSong(Files.createTempFile("probe", ".lrc")).toString(), false, false);
                } catch (IOException e) {
                    System.out.println("raised " + e);
                }
                Native.SVKaraokeStart(SongTake.RATE, 1);
                feed(SongTake.sing(0), 512);
                Native.SVKaraokeStop(new float[16], new float[16], new float[11], new float[11]);
                System.out.println("-- tempo form");
                Native.SVKaraokeStart(SongTake.RATE, 1);
                Native.SVKaraokeStopTempo(new float[16], new float[16], null, null, new float[7], null);
                System.out.println("-- without score");
                Native.SVKaraokeStart(SongTake.RATE, 1);
                Native.SVKaraokeStopJsonFile1P(null, new float[0], new float[11]);
                Native.SVKaraokeUnInit();
                break;
            }
            default:
                System.out.println("unknown probe " + mode);
        }
        System.out.println("probe done");
    }

    // Runs this class with a probe mode in a child VM (classes in `before` first on the class
    // path) and returns what it printed on both streams.
    private static String child(String mode, Path before) throws IOException, InterruptedException {
        String javaBin = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        String cp = System.getProperty("java.class.path");
        if (before != null) cp = before + java.io.File.pathSeparator + cp;
        Process p = new ProcessBuilder(javaBin, "-Xcheck:jni", "-Djava.library.path=" + System.getProperty("java.library.path"),
                                       "-cp", cp, "ScoreEngineNativeTest", mode)
                            .redirectErrorStream(true)
                            .start();
        String out;
        try (InputStream in = p.getInputStream()) {
            out = new String(in.readAllBytes(), StandardCharsets.UTF_8);
        }
        c.equal(0, p.waitFor(), "child VM " + mode + " exit status");
        c.check(!out.contains("WARNING in native method") && !out.contains("FATAL ERROR"), "child " + mode + " JNI clean:\n" + out);
        c.check(out.contains("probe done"), "child " + mode + " finished:\n" + out);
        return out;
    }

    // A ScoringParams class of another shape, compiled into its own class folder.
    private static Path otherScoringParams(String name, String body) throws IOException {
        Path src = dir.resolve(name + "-src/com/sonvar/ScoreEngine/ScoringParams.java");
        Path out = dir.resolve(name);
        Files.createDirectories(src.getParent());
        Files.createDirectories(out);
        Files.writeString(src, "package com.sonvar.ScoreEngine;\npublic class ScoringParams {\n" + body + "\n}\n");
        JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
        c.equal(0, javac.run(null, null, null, "-d", out.toString(), src.toString()), "compiling " + name);
        return out;
    }

    private static long count(String out, String line) {
        return out.lines().filter(l -> l.equals(line)).count();
    }

    private static void logLines() throws Exception {
        String out = child("no-player", null);
        for (String name : new String[] {"SVGetInProgScoreDetail", "SVGetPitchScoreByNoteIndex", "SVGetLoudness"})
            c.equal(1L, count(out, "I/SVEngineMsg: " + name + " Error: Player == NULL"), name + " logs the missing player");
        c.equal(3L, out.lines().filter(l -> l.contains("SVEngineMsg")).count(), "no other native logs the missing player");

        Path lacking = otherScoringParams("lacking",
            "public int vibParam_nRateUpper; public float exception_fDuration; public int pitchAutoDetection;");
        out = child("params", lacking);
        c.check(out.contains("params object true"), "a class lacking fields still gives an object");
        c.check(!out.contains("raised"), "missing fields raise nothing:\n" + out);
        String[] texts = {"can't find field vibParam_nRateLower", "can't find field portParam_nPitchUpper",
                          "can't find field LoudnessParam_nLdnMean", "can't find field ldnParam_nLdnStd",
                          "can't find field pitchParam_bOctaveLock", "can't find field scoreWeight_longNotes",
                          "can't find field systemDelayOffset", "can't find field sysDelayTorenceParamID",
                          "can't find field maxVibParamID", "can't find field maxPortParamID",
                          "can't find field scoreReMapParamID", "can't find field vibReScoreParamID",
                          "can't find field twoPassParamID"};
        for (String t : texts)
            c.equal(2L, count(out, "D/SVKaraokeEngine: " + t), "get and set log \"" + t + "\"");
        c.equal(62L, out.lines().filter(l -> l.contains("can't find field")).count(), "31 missing fields, twice");
        c.equal(0L, out.lines().filter(l -> l.contains("pitchAutoParamID")).count(), "a present field is not missing");
        c.equal(1L, count(out, "D/SVKaraokeEngine: nRateUpper: 8"), "the getter logs the vibrato rate");
        c.equal(2L, count(out, "D/SVKaraokeEngine: fDuration: 0.800000"), "both log the short-note duration");
        c.equal(2L, count(out, "D/SVKaraokeEngine: pitchAutoParam: 0"), "both log pitch auto-detection");

        Path noCtor = otherScoringParams("no-ctor", "public int maxVib; public ScoringParams(int x) { maxVib = x; }");
        out = child("params", noCtor);
        c.check(out.contains("params object false"), "no constructor gives null");
        c.equal(1L, count(out, "D/SVKaraokeEngine:  Can't find class constructor"), "the missing constructor is logged");

        out = child("stop", null);
        int tempo = out.indexOf("-- tempo form");
        int noScore = out.indexOf("-- without score");
        String plain = out.substring(0, tempo), tempoForm = out.substring(tempo, noScore), json = out.substring(noScore);
        for (String label : new String[] {"Pitch = ", "Portamento = ", "Vibrato= ", "Total = ", "VibCount = ",
                                          "RiffAndRunCount = ", "PitchOffset = 0.000000", "LongNotes = ",
                                          "Pitch2 = 0.000000", "Total 2= 0.000000", "GoodVibLong = ",
                                          "RemappedSkillScore = ", "GoodVibLong2 = 0.000000",
                                          "RemappedSkillScore2 = 0.000000"})
            c.check(plain.contains("D/SVKaraokeEngine: " + label), "the records stop logs \"" + label + "\"");
        c.check(tempoForm.contains("D/SVKaraokeEngine: Portamento= ") && tempoForm.contains("D/SVKaraokeEngine: Portamento2= ")
                    && !tempoForm.contains("Portamento = "), "the tempo stop's portamento labels");
        c.check(json.contains("D/SVKaraokeEngine: Score[0] = NULL") && json.contains("Player->KaraokeStopJson1P result =")
                    && json.contains("GoodVibLong = ") && !json.contains("Pitch = "),
                "the JSON stop logs its result and skills only, an empty score array as missing:\n" + json);
    }

    // ---- with a player ---------------------------------------------------------------------------

    private static void simpleNatives() {
        Object[][] table = {
            {"SVKaraokeStart with 3 singers", Native.SVKaraokeStart(44100, 3), 32},
            {"SVKaraokeStartNoPitch with 0 singers", Native.SVKaraokeStartNoPitch(44100, 0), 32},
            {"SVVocalEffectStart with 3 channels", Native.SVVocalEffectStart(44100, 3), 32},
            {"SVSetScoreWeight accepted", Native.SVSetScoreWeight(9000, 600, 300, 50, 50), 0},
            {"SVSetScoreWeight refused", Native.SVSetScoreWeight(1, 1, 1, 1, 1), 1},
            {"SVSetScoreWeightWithLongNote", Native.SVSetScoreWeightWithLongNote(9000, 600, 300, 150, 150, 400), 0},
            {"SVSetPitchShifterLevel", Native.SVSetPitchShifterLevel(0), 0},
            {"SVSetPitchShifter", Native.SVSetPitchShifter(false), 0},
            {"SVGetLRCInfoCount without a song", Native.SVGetLRCInfoCount(), 0},
            {"SVGetMusicalNoteInfoCount without a song", Native.SVGetMusicalNoteInfoCount(), 0},
            {"SVGetBlockInfoCount of part 5", Native.SVGetBlockInfoCount(5), -1},
            {"SVGetBlockInfo out of range", Native.SVGetBlockInfo(0, 99), -1.0f},
            {"SVGetMusicalNoteScore out of range", Native.SVGetMusicalNoteScore(99), -1.0f},
            {"SVGetSentScore out of range", Native.SVGetSentScore(99), -1},
            {"SVGetMusicalNoteInfo without notes", Native.SVGetMusicalNoteInfo(), null},
            {"SVGetMusicalNoteInfoByIndex without notes", Native.SVGetMusicalNoteInfoByIndex(0), null},
            {"SVGetLRCDataByIndex out of range", Native.SVGetLRCDataByIndex(0), ""},
            {"SVSetLRC of a missing file", Native.SVSetLRC(dir.resolve("missing.lrc").toString(), false, false), 27},
            {"SVGetInProgScoreDetail", Native.SVGetInProgScoreDetail(new float[11]), 0},
            {"SVGetInProgScoreDetail without an array", Native.SVGetInProgScoreDetail(null), 0},
        };
        for (Object[] row : table) c.equal(row[2], row[1], (String) row[0]);
        int[] high = {-9}, low = {-9};
        c.equal(0, Native.SVGetPitchRange(high, low), "SVGetPitchRange answers 0 when refused");
        c.check(high[0] == -9 && low[0] == -9, "a refused pitch range leaves the arrays");
        String v = Native.SVGetEngineVersion();
        c.check(v != null && !v.isEmpty(), "engine version " + v);
        float remapped = Native.SVRemapPitchScore(50.0f);
        c.check(remapped >= 0.0f && remapped <= 100.0f, "a remapped score " + remapped);
        c.equal(0, Native.SVKaraokeInit(), "a second init");
    }

    private static void songData() throws Exception {
        Path song = SongTake.writeSong(dir.resolve("song.lrc"));
        c.equal(0, Native.SVSetLRC(song.toString(), false, false), "SVSetLRC of the UTF-16LE song");
        int lyrics = Native.SVGetLRCInfoCount();
        c.equal(0, Native.SVKaraokeInit(), "init with a player");
        c.equal(lyrics, Native.SVGetLRCInfoCount(), "a second init keeps the song");
        List<String> words = new ArrayList<>();
        for (int i = 0; i < lyrics; ++i) words.add(Native.SVGetLRCDataByIndex(i));
        int star = words.indexOf("star");
        c.check(star > 0 && words.contains("twin") && words.contains("are"), "the words of the song " + words);
        int[] start = {-1}, dur = {-1}, pause = {-1}, end = {-1};
        c.equal(0, Native.SVGetLRCInfoByIndex(star, start, dur, pause, end), "SVGetLRCInfoByIndex");
        c.equal(Arrays.asList(3000, 800, 1), Arrays.asList(start[0], dur[0], end[0]), "\"star\" starts, lasts, ends the line");
        c.check(pause[0] > 0, "the line end pauses " + pause[0]);
        c.equal(0, Native.SVGetLRCInfoByIndex(999, start, dur, pause, end), "an index out of range still answers 0");
        c.equal(Arrays.asList(0, 0, 0, 0), Arrays.asList(start[0], dur[0], pause[0], end[0]), "and writes 0s");

        int count = Native.SVGetMusicalNoteInfoCount();
        int[] notes = Native.SVGetMusicalNoteInfo();
        c.check(notes != null && notes.length == 8 * count && count > SongTake.sungNotes(), "8 ints per note, " + count + " notes");
        int first = -1;
        for (int i = 0; i < count && first < 0; ++i) if (notes[8 * i + 2] != -128) first = i;
        c.equal(Arrays.asList(600, 400, 0), Arrays.asList(notes[8 * first], notes[8 * first + 1], notes[8 * first + 2]),
                "the first sung note");
        c.check(Arrays.equals(Arrays.copyOfRange(notes, 8 * first, 8 * first + 8), Native.SVGetMusicalNoteInfoByIndex(first)),
                "SVGetMusicalNoteInfoByIndex is the list's entry");
        c.equal(null, Native.SVGetMusicalNoteInfoByIndex(count), "an index past the notes");
        int[] high = {0}, low = {0};
        Native.SVGetPitchRange(high, low);
        c.equal(Arrays.asList(36, 0), Arrays.asList(high[0], low[0]), "pitch range");
        c.equal(2, Native.SVGetSentNum(), "two sentences");

        // The enciphered container of the same song lists the same records.
        Path box = dir.resolve("song.box");
        Process p = new ProcessBuilder(System.getProperty("karaoke.songContainer"), song.toString(), box.toString())
                            .inheritIO().start();
        c.equal(0, p.waitFor(), "writing the container");
        c.equal(0, Native.SVSetLRC(box.toString(), true, false), "SVSetLRC of the container");
        c.check(Arrays.equals(notes, Native.SVGetMusicalNoteInfo()), "the container's notes");
        c.equal(lyrics, Native.SVGetLRCInfoCount(), "the container's lyric records");
        c.equal(27, Native.SVSetLRC(song.toString(), true, false), "plain text read as a container");

        // Note rows: 6 ints a row, counts clamped to the array.
        int[] rows = {500, 0, 0, 0, 1, 400, 900, 8, 0, 0, 1, 400, 77};
        Object[][] rowCases = {
            {"13 ints", rows, 13, 0, 2},
            {"a length past the array", Arrays.copyOf(rows, 12), 60, 0, 2},
            {"a length inside the array", rows, 7, 0, 1},
            {"a null array", null, 12, 2, -1},
            {"an empty array", new int[0], 12, 2, -1},
        };
        for (Object[] rc : rowCases) {
            c.equal(0, Native.SVSetLRC(song.toString(), false, false), "reload before " + rc[0]);
            c.equal(rc[3], Native.SVSetNoteInfo((int[]) rc[1], (Integer) rc[2]), "SVSetNoteInfo with " + rc[0]);
            if ((Integer) rc[4] >= 0) c.equal(rc[4], Native.SVGetMusicalNoteInfoCount(), "rows from " + rc[0]);
        }
        c.equal(0, Native.SVSetLRC(song.toString(), false, false), "the song again");
    }

    // Feeds a take in blocks through SVGetSampleInfo; returns the nanoseconds it took.
    private static long feed(short[] take, int block) {
        short[] pcm = new short[block];
        int[] p1 = new int[1], e1 = new int[1], l1 = new int[1], p2 = new int[1], e2 = new int[1], l2 = new int[1];
        long t0 = System.nanoTime();
        for (int i = 0; i < take.length; i += block) {
            int n = Math.min(block, take.length - i);
            System.arraycopy(take, i, pcm, 0, n);
            Native.SVGetSampleInfo(pcm, n, p1, e1, l1, p2, e2, l2, false);
        }
        return System.nanoTime() - t0;
    }

    private static Map<String, Double> jsonSummary(Path json) throws Exception {
        String script = "import json,sys\n"
                + "def find(o,k):\n"
                + "  if isinstance(o,dict):\n"
                + "    if k in o: return o[k]\n"
                + "    for v in o.values():\n"
                + "      r=find(v,k)\n"
                + "      if r is not None: return r\n"
                + "  return None\n"
                + "d=json.load(open(sys.argv[1]))\n"
                + "for k,v in find(d,'ScoreSummary').items(): print(k, float(v))\n"
                + "p=find(d,'ScoringParams')\n"
                + "for k in ('hasDCCanceller','hasNoteSplitting'): print(k, 1.0 if p[k] else 0.0)\n";
        Process p = new ProcessBuilder("/usr/bin/python3", "-c", script, json.toString()).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        c.equal(0, p.waitFor(), "reading " + json + ": " + out);
        Map<String, Double> m = new HashMap<>();
        for (String line : out.split("\n")) {
            String[] kv = line.trim().split(" ");
            if (kv.length == 2) m.put(kv[0], Double.parseDouble(kv[1]));
        }
        return m;
    }

    private static void matchesSummary(float[] score, Map<String, Double> s, String what) {
        String[] keys = {"fPitch", "fPortamento", "fVibrato", "fTempo", "fVolume", "fTotal", "fRemappedTotal",
                         "fAccumPitch", "fAccumFeature", "fVocalPercent", null, null, null, null, "nPitchOffset",
                         "fLongNotes"};
        for (int i = 0; i < keys.length; ++i) {
            if (keys[i] == null) continue;
            Double v = s.get(keys[i]);
            c.check(v != null && Math.abs(v - score[i]) <= 0.01 + 1e-4 * Math.abs(v),
                    what + ": score[" + i + "] " + score[i] + " against " + keys[i] + " " + v);
        }
    }

    private static void takes() throws Exception {
        short[] inTune = SongTake.sing(0), sharp = SongTake.sing(2);
        double takeSeconds = (double) inTune.length / SongTake.RATE;

        // In tune, stopped with four arrays: the second singer's stay zero.
        c.equal(0, Native.SVKaraokeStart(SongTake.RATE, 1), "start in tune");
        long ns = feed(inTune, 512);
        float[] progress = new float[11];
        c.equal(0, Native.SVGetInProgScoreDetail(progress), "progress during the take");
        c.check(progress[0] > 90.0f, "pitch so far " + progress[0]);
        int blocks = Native.SVGetBlockInfoCount(0);
        c.check(blocks > 0 && Native.SVGetBlockInfo(0, 0) > 50.0f, blocks + " blocks");
        float[] range = {-1.0f};
        c.equal(0, Native.SVGetPitchScoreByNoteIndex(0, 0, 3, range), "range score");
        c.check(range[0] > 90.0f, "range score " + range[0]);
        float[] s1 = new float[16], s2 = new float[16], k1 = new float[11], k2 = new float[11];
        Arrays.fill(s2, 7.0f);
        Arrays.fill(k2, 7.0f);
        c.equal(0, Native.SVKaraokeStop(s1, s2, k1, k2), "SVKaraokeStop");
        c.check(s1[0] > 90.0f && s1[5] > 90.0f, "in tune: pitch " + s1[0] + ", total " + s1[5]);
        c.equal(0.0f, s1[14], "in tune: no pitch offset");
        c.check(Arrays.equals(new float[16], s2) && Arrays.equals(new float[11], k2), "second singer's arrays are zero");
        c.check(Native.SVGetMusicalNoteScore(1) > 80.0f, "a note score " + Native.SVGetMusicalNoteScore(1));

        // In tune and sharp, stopped into JSON files.
        float[][] scores = new float[2][];
        long best = ns;
        for (int k = 0; k < 2; ++k) {
            c.equal(0, Native.SVKaraokeStart(SongTake.RATE, 1), "start " + k);
            best = Math.min(best, feed(k == 0 ? inTune : sharp, 512));
            Path json = dir.resolve("take" + k + ".json");
            float[] s = new float[16], sk = new float[11];
            c.equal(0, Native.SVKaraokeStopJsonFile1P(json.toString(), s, sk), "SVKaraokeStopJsonFile1P " + k);
            matchesSummary(s, jsonSummary(json), "take " + k);
            scores[k] = s;
        }
        c.check(scores[0][0] > 90.0f, "in tune scores high: " + scores[0][0]);
        c.check(scores[1][0] < scores[0][0] - 20.0f, "sharp scores clearly lower: " + scores[1][0]);
        c.equal(2.0f, scores[1][14], "sharp: pitch offset 2");
        double factor = takeSeconds / (best / 1e9);
        System.out.printf("take of %.1f s fed in %.1f ms: %.0fx real time (first take %.0fx)%n", takeSeconds, best / 1e6,
                          factor, takeSeconds / (ns / 1e9));
        c.check(factor >= 50.0, "at least 50 times real time: " + factor);
    }

    // ---- guards ----------------------------------------------------------------------------------

    private static void arrayAndStringGuards() throws Exception {
        short[] take = SongTake.sing(0);
        c.equal(0, Native.SVKaraokeStart(SongTake.RATE, 1), "start for the guards");
        feed(Arrays.copyOf(take, take.length * 3 / 4), 512);
        // Empty outputs count as missing: the block reaches nothing.
        int[] o = {-5};
        int[] e = new int[0];
        Native.SVGetSampleInfo(new short[512], 512, e, o, o, o, o, o, false);
        c.equal(-5, o[0], "an empty output array: nothing scored or written");
        // Frame counts past the arrays are clamped (-Xcheck:jni reports writes past a buffer).
        int[] p1 = new int[1], e1 = new int[1], l1 = new int[1], p2 = new int[1], e2 = new int[1], l2 = new int[1];
        Native.SVGetSampleInfo(Arrays.copyOfRange(take, take.length / 2, take.length / 2 + 100), 100000, p1, e1, l1, p2, e2, l2, false);
        Native.SVGetSampleInfoInvalid(new short[10], 100000, p1, e1, l1, p2, e2, l2);
        Native.SVGetSampleInfo(new short[0], 512, p1, e1, l1, p2, e2, l2, true);
        // Short layout arrays are filled up to their length, long ones no further than the layout.
        float[] progress = new float[4];
        c.equal(0, Native.SVGetInProgScoreDetail(progress), "a short progress array");
        c.check(progress[0] > 90.0f, "progress[0] " + progress[0]);
        c.equal(0, Native.SVGetInProgScoreDetail(new float[0]), "an empty progress array");
        float[] score = new float[3], skill = new float[20];
        Arrays.fill(skill, -7.0f);
        c.equal(0, Native.SVKaraokeStop(score, new float[0], skill, null), "SVKaraokeStop into odd arrays");
        c.check(score[0] > 90.0f && score[2] >= 0.0f, "a short score array is filled " + Arrays.toString(score));
        c.check(skill[10] != -7.0f && skill[11] == -7.0f && skill[19] == -7.0f, "skill values stop at 11 " + Arrays.toString(skill));

        // The key shifter's buffer and the effects blocks are clamped too.
        c.equal(0, Native.SVSetPitchShifterChannel(2), "stereo key shifter");
        Native.SVSetPitchShifter(true);
        Native.SVSetPitchShifterLevel(3);
        short[] shift = new short[11];
        Native.SVPitchShift(shift, 100000);
        Native.SVPitchShift(new short[0], 10);
        Native.SVSetPitchShifterLevel(0);
        Native.SVSetPitchShifter(false);
        Native.SVSetPitchShifterChannel(1);
        c.equal(0, Native.SVVocalEffectStart(SongTake.RATE, 2), "stereo effects");
        short[] in = Arrays.copyOf(take, 2000), out = new short[301];
        Native.SVVocalEffects(in, out, 100000);
        Native.SVVocalEffects(in, new short[0], 1000);
        c.equal(0, Native.SVVocalEffectStop(), "effects stop");
        // Loudness: frames clamped to the samples, fewer than one channel computes nothing.
        int[] a = {-5}, b = {-5};
        c.equal(0, Native.SVGetLoudness(Arrays.copyOfRange(take, 30000, 30010), 0, 10, a, b), "0 channels");
        c.equal(Arrays.asList(-5, -5), Arrays.asList(a[0], b[0]), "0 channels compute nothing");
        c.equal(0, Native.SVGetLoudness(Arrays.copyOfRange(take, 30000, 30100), 1, 100000, a, b), "mono, frames past the array");
        c.check(a[0] > 0 && b[0] == 0, "mono loudness " + a[0] + ", second 0");
        c.equal(0, Native.SVGetLoudness(Arrays.copyOfRange(take, 30000, 30101), 2, 100000, a, null), "stereo into one array");

        // Null strings reach the facade as null; the stop file natives take them as empty.
        c.equal(2, Native.SVSetLRC(null, false, false), "SVSetLRC(null)");
        c.equal(2, Native.SVSetLRC2(null, false, false), "SVSetLRC2(null)");
        c.equal(2, Native.SVGetScoreAndFeature(null, 0, null, null, null, null, null), "SVGetScoreAndFeature without a WAV");
        c.check(Native.SVWavConvert(null, dir.resolve("o.wav").toString(), 16000, 1) != 0, "SVWavConvert without an input");
        c.check(!Files.exists(dir.resolve("o.wav")), "nothing converted without an input");
        c.equal(0, Native.SVSetLRC(dir.resolve("song.lrc").toString(), false, false), "the song after the null loads");

        // Paths over 127 bytes are refused, never shortened.
        String longPath = dir.resolve("x".repeat(200 - dir.toString().length() - 6) + ".json").toString();
        c.equal(200, longPath.getBytes(StandardCharsets.UTF_8).length, "a 200-byte path");
        c.equal(1, Native.SVWavConvert(longPath, dir.resolve("o.wav").toString(), 16000, 1), "SVWavConvert of a long path");
        c.equal(1, Native.SVWavConvert(dir.resolve("i.wav").toString(), longPath, 16000, 1), "SVWavConvert to a long path");
        c.equal(0, Native.SVKaraokeStart(SongTake.RATE, 1), "start for the long path");
        feed(take, 512);
        float[] s = new float[16], k = new float[11];
        Native.SVKaraokeStopJsonFile1P(longPath, s, k);
        c.check(s[0] > 90.0f, "the records are filled with a long path: " + s[0]);
        c.check(!Files.exists(Path.of(longPath)) && !Files.exists(Path.of(longPath.substring(0, 127))),
                "no file at the long path or a shortened one");
        c.equal(0, Native.SVKaraokeStart(SongTake.RATE, 1), "start for null paths");
        feed(Arrays.copyOf(take, 44100), 512);
        float[] sn = new float[16];
        Native.SVKaraokeStopFile(null, null, null, null, null, null, sn, null, null, null);
        c.check(sn[9] > 0.0f, "null paths still fill the records: vocal percent " + sn[9]);
    }

    // ---- parameter classes -----------------------------------------------------------------------

    private static Map<String, Object> fields(Object o) throws IllegalAccessException {
        Map<String, Object> m = new HashMap<>();
        for (Field f : o.getClass().getDeclaredFields()) m.put(f.getName(), f.get(o));
        return m;
    }

    private static void parameterClasses(ScoringParams d) throws Exception {
        Object[][] defaults = {
            {"vibParam_nRateUpper", 8}, {"vibParam_nRateLower", 5}, {"vibParam_nExtentUpper", 5}, {"vibParam_nExtentLower", 1},
            {"portParam_nPitchUpper", 60}, {"portParam_nPitchLower", 15}, {"ldnParam_nLdnMean", 12}, {"ldnParam_nLdnStd", 13},
            {"pitchParam_nPitchTolerance", 0}, {"pitchParam_nScoreDeduction", 25}, {"pitchParam_nStabilityDeduction", 40},
            {"pitchParam_nZeroScorePitchDiff", 12}, {"pitchParam_nZeroScorePitchDiffLongNote", 8},
            {"pitchParam_nScoreFunc", 2}, {"pitchParam_bOctaveLock", 0}, {"scoreWeight_pitch", 9000},
            {"scoreWeight_vibrato", 600}, {"scoreWeight_portamento", 300}, {"scoreWeight_tempo", 150},
            {"scoreWeight_volVar", 150}, {"scoreWeight_longNotes", 400}, {"effThr_nVibrato", 75}, {"effThr_nPortamento", 75},
            {"exception_bEnable", 1}, {"exception_fDuration", 0.8f}, {"exception_nInterval", 0}, {"systemDelayOffset", 0},
            {"systemDelayTolerance", 300}, {"maxVib", 30}, {"maxPort", 40}, {"scoreRemapping", 1}, {"vibRescoring", 1},
            {"twoPassState", 0}, {"pitchAutoDetection", 0},
        };
        Map<String, Object> got = fields(d);
        c.equal(34, got.size(), "ScoringParams fields");
        for (Object[] f : defaults) c.equal(f[1], got.get(f[0]), "default " + f[0]);

        // Every field round-trips; the switches without a field stay as they were.
        Native.SVEnableNoteSplitting(1);
        ScoringParams p = Native.SVGetAllParams();
        int n = 0;
        for (Field f : ScoringParams.class.getDeclaredFields()) {
            if (f.getType() == float.class) f.setFloat(p, 0.5f);
            else if (f.getName().startsWith("scoreWeight_")) continue;
            else if (f.getName().startsWith("pitchParam_b") || f.getName().equals("exception_bEnable")
                     || f.getName().equals("scoreRemapping") || f.getName().equals("vibRescoring")
                     || f.getName().equals("twoPassState") || f.getName().equals("pitchAutoDetection"))
                f.setInt(p, 1 - f.getInt(p));
            else f.setInt(p, f.getInt(p) + 3 + n++);
        }
        p.scoreWeight_pitch = 8800;
        p.scoreWeight_tempo = 350;
        Map<String, Object> want = fields(p);
        Native.SVSetAllParams(p);
        Map<String, Object> back = fields(Native.SVGetAllParams());
        for (String name : want.keySet()) c.equal(want.get(name), back.get(name), "round trip of " + name);
        Native.SVSetAllParams(d);
        c.equal(0, Native.SVKaraokeStart(SongTake.RATE, 1), "start for the parameter report");
        feed(Arrays.copyOf(SongTake.sing(0), 44100), 512);
        Path json = dir.resolve("params.json");
        c.equal(0, Native.SVKaraokeStopJsonFile1P(json.toString(), null, null), "the parameter report");
        Map<String, Double> report = jsonSummary(json);
        c.equal(1.0, report.get("hasDCCanceller"), "hasDCCanceller still on");
        c.equal(1.0, report.get("hasNoteSplitting"), "note splitting still on");
        Native.SVEnableNoteSplitting(0);

        // The parameter-class setters.
        VibratoParam v = new VibratoParam();
        v.nRateUpper = 9; v.nRateLower = 4; v.nExtentUpper = 6; v.nExtentLower = 2;
        PortamentoParam po = new PortamentoParam();
        po.nPitchUpper = 55; po.nPitchLower = 11;
        EffectiveThreshold t = new EffectiveThreshold();
        t.nVibrato = 70; t.nPortamento = 65;
        LoudnessParam l = new LoudnessParam();
        l.nLdnMean = 14; l.nLdnStd = 9;
        PitchParam pp = new PitchParam();
        pp.nPitchTolerance = 2; pp.nScoreDeduction = 20; pp.nStabilityDeduction = 30; pp.nZeroScorePitchDiff = 10;
        pp.nZeroScorePitchDiffLongNote = 7; pp.nScoreFunc = 1; pp.bOctaveLock = 1;
        c.equal(Arrays.asList(0, 0, 0, 0, 0), Arrays.asList(Native.SVSetVibratoParam(v), Native.SVSetPortamentoParam(po),
                Native.SVSetEffectiveThreshold(t), Native.SVSetLoudnessParam(l), Native.SVSetPitchParam(pp)), "the setters");
        c.equal(Arrays.asList(1, 1), Arrays.asList(Native.SVSetVibratoParam(null), Native.SVSetPitchParam(null)),
                "null objects reach the engine as null");
        ScoringParams s = Native.SVGetAllParams();
        c.equal(Arrays.asList(9, 4, 6, 2, 55, 11, 70, 65, 14, 9),
                Arrays.asList(s.vibParam_nRateUpper, s.vibParam_nRateLower, s.vibParam_nExtentUpper, s.vibParam_nExtentLower,
                              s.portParam_nPitchUpper, s.portParam_nPitchLower, s.effThr_nVibrato, s.effThr_nPortamento,
                              s.ldnParam_nLdnMean, s.ldnParam_nLdnStd), "the setters' fields");
        c.equal(Arrays.asList(2, 20, 30, 10, 7, 1, 1),
                Arrays.asList(s.pitchParam_nPitchTolerance, s.pitchParam_nScoreDeduction, s.pitchParam_nStabilityDeduction,
                              s.pitchParam_nZeroScorePitchDiff, s.pitchParam_nZeroScorePitchDiffLongNote,
                              s.pitchParam_nScoreFunc, s.pitchParam_bOctaveLock), "the pitch parameters");
        Native.SVSetAllParams(d);
        c.equal(8, Native.SVGetAllParams().vibParam_nRateUpper, "defaults back");
    }
}
