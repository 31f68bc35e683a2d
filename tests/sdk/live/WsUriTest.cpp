/*
 * Checks how WsUri::parse splits an address and how requestPath() and origin() join the parts
 * again. One table holds addresses that name a host, a second those that must come back with an
 * empty host, and the last test reads the raw parts.
 */
#include <gtest/gtest.h>

#include "WsUri.h"

using network::WsUri;

TEST(WsUri, SplitsRoomAddresses) {
    struct Case {
        const char* address;
        const char* host;
        int port;
        bool secure;
        const char* requestPath;
        const char* userInfo;
        const char* origin;
    } cases[] = {
        {"ws://host/p?q=1", "host", 80, false, "/p?q=1", "", "host"},
        {"wss://host", "host", 443, true, "/", "", "host"},
        {"https://host:8443/a/b/", "host", 8443, true, "/a/b/", "", "host:8443"},
        {"ws://127.0.0.1:9001/p?q=1", "127.0.0.1", 9001, false, "/p?q=1", "", "127.0.0.1:9001"},
        // The password never reaches the Origin header.
        {"ws://user:pw@host:81/x", "host", 81, false, "/x", "user:pw", "host:81"},
        {"ws://host/p#frag", "host", 80, false, "/p#frag", "", "host"},
        // The room appends its query straight to a base address without a path.
        {"ws://host:82?sdkver=3.1.1&clientos=android", "host", 82, false,
         "/?sdkver=3.1.1&clientos=android", "", "host:82"},
        {"WSS://Host", "Host", 443, true, "/", "", "Host"},
    };
    // Without a port in the address the scheme supplies it, 80 for ws and 443 for wss, and
    // origin() leaves it out; a stated port such as 82 stays in the origin. The scheme matches in
    // capitals too, while the host keeps its case.
    for (const auto& c : cases) {
        const WsUri uri = WsUri::parse(c.address);
        EXPECT_EQ(uri.host, c.host) << c.address;
        EXPECT_EQ(uri.port, c.port) << c.address;
        EXPECT_EQ(uri.secure, c.secure) << c.address;
        EXPECT_EQ(uri.requestPath(), c.requestPath) << c.address;
        EXPECT_EQ(uri.userInfo, c.userInfo) << c.address;
        EXPECT_EQ(uri.origin(), c.origin) << c.address;
    }
}

TEST(WsUri, AddressesWithoutHostGiveAnEmptyHost) {
    const char* cases[] = {
        "?sdkver=3.1.1&clientos=android",   // what the room asks for before it knows the server
        "host/p",                           // no scheme
        "127.0.0.1:80/p",                   // not a URI at all
        "ws://host:99999/",                 // no such port
        "ws:// bad host/",
        "",
    };
    // The empty host is the sign of a refused address, also for a port above 65535.
    for (const char* address : cases) EXPECT_EQ(WsUri::parse(address).host, "") << address;
}

TEST(WsUri, KeepsEveryPart) {
    // The separators are dropped from the query and fragment, the path keeps its slash, and %20
    // stays undecoded.
    const WsUri uri = WsUri::parse("wss://u@h.example:7/a%20b/c?x=1&y=2#top");
    EXPECT_EQ(uri.scheme, "wss");
    EXPECT_EQ(uri.userInfo, "u");
    EXPECT_EQ(uri.host, "h.example");
    EXPECT_EQ(uri.portText, "7");
    EXPECT_EQ(uri.path, "/a%20b/c");
    EXPECT_EQ(uri.query, "x=1&y=2");
    EXPECT_EQ(uri.fragment, "top");
}
