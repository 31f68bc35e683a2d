// A WebSocket address split as an RFC 3986 URI (scheme, user information, host, port, path,
// query, fragment), with what the client connects with.
#pragma once

#include <string>

namespace network {

struct WsUri {
    std::string scheme;     // as written, e.g. "ws"
    std::string userInfo;   // without the '@'
    std::string host;       // empty when the address does not parse or names no host
    std::string portText;   // as written; empty when none
    std::string path;       // "/a/b", or empty
    std::string query;      // without the '?'
    std::string fragment;   // without the '#'
    bool hasQuery = false;
    bool hasFragment = false;
    bool secure = false;    // scheme "wss" or "https"
    int port = 80;          // the port written, else 443 when secure, else 80

    // Never fails: an address that is not a URI gives an empty host.
    static WsUri parse(const std::string& address);

    // What the request line asks for: the path ("/" when it has none), then "?query" and
    // "#fragment" when they were written.
    std::string requestPath() const;
    // The Origin sent in the handshake: the host and the port as written. The user information
    // is left out so that a password in the address never travels in a header.
    std::string origin() const;
};

}  // namespace network
