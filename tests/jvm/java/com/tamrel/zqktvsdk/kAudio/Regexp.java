package com.tamrel.zqktvsdk.kAudio;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.regex.PatternSyntaxException;

// Stand-in of the app's text helper behind the SDK's lyric parser. Models: "splitString" at a
// literal separator, "regexecEx" with java.util.regex (an array of {start, end} int arrays,
// null for a pattern that does not compile), "subString" with the range clamped to the text.
// `shape` lets a test make "regexecEx" return the malformed results a broken helper could:
// 1 adds a null element and a one-int element around the matches, 2 returns a String.
// Does not model: any matching rule of the app beyond java.util.regex.
public final class Regexp {
    public static volatile int shape = 0;
    public static volatile int instances = 0;

    public Regexp() {
        instances++;
    }

    public Object splitString(String text, String separator) {
        if (text == null) return null;
        if (separator == null || separator.isEmpty()) return new String[] {text};
        return text.split(Pattern.quote(separator), -1);
    }

    public Object regexecEx(String subject, String pattern) {
        if (shape == 2) return "not an array";
        if (subject == null || pattern == null) return null;
        Matcher m;
        try {
            m = Pattern.compile(pattern).matcher(subject);
        } catch (PatternSyntaxException e) {
            return null;
        }
        List<Object> found = new ArrayList<>();
        if (shape == 1) {
            found.add(null);
            found.add(new int[] {7});
            found.add("text");
        }
        while (m.find()) found.add(new int[] {m.start(), m.end()});
        return found.toArray(new Object[0]);
    }

    public String subString(String text, int start, int end) {
        if (text == null) return null;
        int s = Math.max(0, Math.min(start, text.length()));
        int e = Math.max(s, Math.min(end, text.length()));
        return text.substring(s, e);
    }
}
