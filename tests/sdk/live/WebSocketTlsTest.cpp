// Secure room addresses: the server's certificate chain and host name are checked.
// The certificates are made for each test with Debian's openssl; a trusted one is trusted
// through OpenSSL's SSL_CERT_FILE, as a device's system store would hold its issuer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "WsTestKit.h"

using network::WebSocket;
using namespace wstest;

namespace {

// A self-signed certificate and its key, in a folder of their own, removed at the end.
class TestCertificate {
public:
    TestCertificate(const std::string& commonName, const std::string& altNames) {
        char dir[] = "/tmp/wstlsXXXXXX";
        if (!mkdtemp(dir)) return;
        m_dir = dir;
        const std::string command = "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 2"
                                    " -keyout " + Key() + " -out " + Cert() + " -subj /CN=" +
                                    commonName + " -addext subjectAltName=" + altNames +
                                    " >/dev/null 2>&1";
        m_ok = std::system(command.c_str()) == 0;
    }
    ~TestCertificate() {
        if (m_dir.empty()) return;
        std::remove(Cert().c_str());
        std::remove(Key().c_str());
        rmdir(m_dir.c_str());
    }
    bool Ok() const { return m_ok; }
    std::string Cert() const { return m_dir + "/cert.pem"; }
    std::string Key() const { return m_dir + "/key.pem"; }

private:
    std::string m_dir;
    bool m_ok = false;
};

// Trusts `cert` (or nothing extra) for the sockets made while it lives.
class TrustedStore {
public:
    explicit TrustedStore(const std::string& cert) {
        const char* old = std::getenv("SSL_CERT_FILE");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("SSL_CERT_FILE", cert.c_str(), 1);
    }
    ~TrustedStore() {
        if (m_had) {
            setenv("SSL_CERT_FILE", m_old.c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
    }

private:
    bool m_had = false;
    std::string m_old;
};

std::string SecureUrl(const LoopbackPeer& peer) {
    return "wss://127.0.0.1:" + std::to_string(peer.Port()) + "/room";
}

}  // namespace

TEST(WebSocketTls, TrustedCertificateForTheHostConnects) {
    TestCertificate cert("127.0.0.1", "DNS:127.0.0.1,IP:127.0.0.1");
    ASSERT_TRUE(cert.Ok());
    TrustedStore store(cert.Cert());
    LoopbackPeer peer({"--tls", cert.Cert(), cert.Key()});
    RecordingDelegate delegate;
    auto ws = std::make_unique<WebSocket>();
    ASSERT_TRUE(ws->init(&delegate, SecureUrl(peer)));
    ASSERT_TRUE(delegate.Wait('O', 1));
    ASSERT_TRUE(peer.WaitLine("request /room", 1, milliseconds(2000)));
    ASSERT_TRUE(peer.Command("text secure"));
    ASSERT_TRUE(delegate.Wait('M', 1));
    ws->close();
    EXPECT_EQ(delegate.Kinds(), "OMC");
}

TEST(WebSocketTls, CertificateThatDoesNotCheckOutFailsTheConnection) {
    struct Case {
        const char* what;
        const char* commonName;
        const char* altNames;
        bool trusted;
    } cases[] = {
        {"unknown issuer", "127.0.0.1", "DNS:127.0.0.1,IP:127.0.0.1", false},
        {"another host", "other.example", "DNS:other.example", true},
    };
    for (const auto& c : cases) {
        TestCertificate cert(c.commonName, c.altNames);
        ASSERT_TRUE(cert.Ok());
        std::unique_ptr<TrustedStore> store;
        if (c.trusted) store.reset(new TrustedStore(cert.Cert()));
        LoopbackPeer peer({"--tls", cert.Cert(), cert.Key()});
        ASSERT_GT(peer.Port(), 0);
        RecordingDelegate delegate;
        auto ws = std::make_unique<WebSocket>();
        ASSERT_TRUE(ws->init(&delegate, SecureUrl(peer)));
        ASSERT_TRUE(delegate.Wait('C', 1)) << c.what;
        EXPECT_EQ(delegate.Kinds(), "EC") << c.what;
        EXPECT_EQ(peer.Count("connected"), 0u) << c.what;
    }
}
