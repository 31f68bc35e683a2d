import com.tamrel.network.ZQNetSession;
import com.tamrel.utils.ZQCryptor;
import com.tamrel.zqktvsdk.ZQKTVSDKManager;
import com.tamrel.zqktvsdk.lyric.Parser;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import jvmtest.Checks;

// The cipher natives of the lyric parser and the application-data cipher, and the SDK
// manager's natives.
public final class PayloadCipherTest {
    private static byte[] bytes(int n) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) b[i] = (byte) (i * 37 + 200);
        return b;
    }

    // FF FF 01, a key index below 20, twelve zero bytes.
    private static boolean hasHeader(byte[] e) {
        if (e.length < 32 || e[0] != (byte) 0xFF || e[1] != (byte) 0xFF || e[2] != 1 || e[3] < 0 || e[3] >= 20) return false;
        for (int i = 4; i < 16; i++)
            if (e[i] != 0) return false;
        return true;
    }

    public static void main(String[] args) {
        System.loadLibrary("zqktvsdk");
        Checks c = new Checks();

        c.equal("2.3.1", ZQKTVSDKManager.ZQKTVSDKVersion(), "version");
        c.noThrow("debug mode on and off", () -> {
            ZQKTVSDKManager.setWJSDKDebugMode(true);
            ZQKTVSDKManager.setWJSDKDebugMode(false);
        });

        int[][] sizes = {{1, 32}, {5, 32}, {16, 48}, {31, 48}, {1000, 1024}};
        for (int[] s : sizes) {
            byte[] plain = bytes(s[0]);
            byte[] lyric = Parser.encrypt(plain);
            byte[] app = ZQCryptor.encodeAppData(plain);
            c.equal(s[1], lyric.length, "encrypt length of " + s[0]);
            c.equal(s[1], app.length, "encodeAppData length of " + s[0]);
            c.check(hasHeader(lyric) && hasHeader(app), "header of " + s[0]);
            c.equal(plain, Parser.decrypt(lyric), "decrypt undoes encrypt of " + s[0]);
            c.equal(plain, new ZQNetSession().loadLocData(app), "loadLocData undoes encodeAppData of " + s[0]);
            c.check(Parser.isEncrypted(lyric) && Parser.isEncrypted(app), "isEncrypted of the enciphered form");
            c.check(!ZQCryptor.wjLrcIsValide(lyric), "wjLrcIsValide stays false");
        }
        byte[] text = "[00:01.00]lyric line".getBytes(StandardCharsets.UTF_8);
        c.check(!Parser.isEncrypted(text), "isEncrypted of plain text");
        byte[] cut = Arrays.copyOf(Parser.encrypt(text), 40);
        c.check(!Parser.isEncrypted(cut), "isEncrypted of a cut form");
        c.equal(0, Parser.decrypt(cut).length, "decrypt of a cut form");
        c.equal(0, Parser.decrypt(text).length, "decrypt of plain text");

        // Null and empty arrays of every native.
        c.equal(null, Parser.encrypt(null), "encrypt null");
        c.equal(null, Parser.decrypt(null), "decrypt null");
        c.equal(null, ZQCryptor.encodeAppData(null), "encodeAppData null");
        c.check(!Parser.isEncrypted(null), "isEncrypted null");
        c.check(!ZQCryptor.wjLrcIsValide(null), "wjLrcIsValide null");
        c.equal(0, Parser.encrypt(new byte[0]).length, "encrypt empty");
        c.equal(0, Parser.decrypt(new byte[0]).length, "decrypt empty");
        c.equal(0, ZQCryptor.encodeAppData(new byte[0]).length, "encodeAppData empty");
        c.check(!Parser.isEncrypted(new byte[0]), "isEncrypted empty");
        c.check(!ZQCryptor.wjLrcIsValide(new byte[0]), "wjLrcIsValide empty");

        System.exit(c.finish());
    }
}
