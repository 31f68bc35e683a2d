import android.app.ActivityThread;
import android.app.Application;
import com.tamrel.network.ZQNetSession;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import jvmtest.Checks;

// The service-request session's natives, called as the app calls them.
public final class ZQNetSessionTest {
    private static final String REQUEST =
            "appId=%s&sdkVersion=2\\.3\\.1&platform=2&timestamp=[0-9]{13}&rand=[a-zA-Z0-9]{32}&pkgName=%s&opration=%s";

    // A session whose hashCode a test chooses, or makes throw.
    static final class HashedSession extends ZQNetSession {
        private final int hash;
        private final boolean throwing;

        HashedSession(int hash, boolean throwing) {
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

    private static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    private static String request(ZQNetSession s, String appId, String operation) {
        byte[] plain = s.loadLocData(s.baseParamData(appId, operation));
        return new String(plain, StandardCharsets.UTF_8);
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("zqktvsdk");
        Checks c = new Checks();
        ZQNetSession s = new ZQNetSession();

        // The request text, deciphered, with the stand-in application's package.
        String text = request(s, "A1", "enter");
        c.check(text.matches(String.format(REQUEST, "A1", "com\\.tamrel\\.ktv\\.standin", "enter")), "request text: " + text);
        text = request(s, null, null);
        c.check(text.matches(String.format(REQUEST, "", "com\\.tamrel\\.ktv\\.standin", "")), "null texts enter as empty: " + text);
        Application.failing = true;
        text = request(s, "A1", "enter");
        c.check(text.matches(String.format(REQUEST, "A1", "", "enter")), "package name that throws: " + text);
        Application.failing = false;
        Application saved = ActivityThread.application;
        ActivityThread.application = null;
        text = request(s, "A1", "enter");
        c.check(text.matches(String.format(REQUEST, "A1", "", "enter")), "no application: " + text);
        ActivityThread.application = saved;

        // Room-connection replies, enciphered as the service sends them.
        c.equal(1, s.parserRoomData(s.saveDataToFile(utf8("{\"o\":0,\"m\":\"ok\",\"b\":\"ws://B\",\"a\":\"rtmp://A\"}"))), "reply o 0");
        c.equal(1, s.parserRoomData(s.saveDataToFile(utf8("{\"m\":\"no code\"}"))), "reply without o");
        c.equal(0, s.parserRoomData(s.saveDataToFile(utf8("{\"o\":4,\"m\":\"closed\"}"))), "reply o 4");
        c.equal(0, s.parserRoomData(s.saveDataToFile(utf8("{\"o\":{\"x\":1}}"))), "reply o of another type");
        c.equal(0, s.parserRoomData(s.saveDataToFile(utf8("not json"))), "reply not JSON");
        c.equal(0, s.parserRoomData(utf8("{\"o\":0}")), "reply not enciphered");
        c.equal(0, s.parserRoomData(null), "null reply");
        c.equal(0, s.parserRoomData(new byte[0]), "empty reply");

        // Local blobs: saved and loaded back; null and empty arrays.
        byte[] blob = new byte[300];
        for (int i = 0; i < blob.length; i++) blob[i] = (byte) (i * 13);
        c.equal(blob, s.loadLocData(s.saveDataToFile(blob)), "blob round trip");
        c.equal(null, s.saveDataToFile(null), "save null");
        c.equal(null, s.loadLocData(null), "load null");
        c.equal(0, s.saveDataToFile(new byte[0]).length, "save empty");
        c.equal(0, s.loadLocData(new byte[0]).length, "load empty");
        c.equal(0, s.loadLocData(blob).length, "load of bytes that are not enciphered");
        c.equal(0, s.currUrlHeadArray().length, "url heads");

        // Objects whose hashCode throws or is shared still get a working peer each.
        for (ZQNetSession odd : new ZQNetSession[] {new HashedSession(9, true), new HashedSession(9, false), new HashedSession(9, false)}) {
            c.check(request(odd, "A2", "leave").startsWith("appId=A2&"), "odd hashCode session works");
            c.equal(0, odd.currUrlHeadArray().length, "odd hashCode url heads");
        }

        // Java threads creating sessions and calling them at once.
        final AtomicInteger bad = new AtomicInteger();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < 8; t++) {
            final int id = t;
            Thread th = new Thread(() -> {
                for (int i = 0; i < 200; i++) {
                    ZQNetSession own = (i % 2 == 0) ? new ZQNetSession() : new HashedSession(id, false);
                    if (!request(own, "T" + id, "op").startsWith("appId=T" + id + "&")) bad.incrementAndGet();
                    if (own.parserRoomData(own.saveDataToFile(utf8("{\"o\":1}"))) != 0) bad.incrementAndGet();
                }
            });
            threads.add(th);
            th.start();
        }
        for (Thread th : threads) th.join();
        c.equal(0, bad.get(), "answers wrong under eight threads");

        System.exit(c.finish());
    }
}
