/*
 * Splits an address with uriparser, copies the parts out and derives the secure flag and port from
 * them. A failed parse or an unusable port leaves the host empty, which callers must check. The
 * request path and origin are then rebuilt from the stored parts.
 */
#include "WsUri.h"

#include <uriparser/Uri.h>

#include <cstdlib>

namespace network {

namespace {

// The range points into the parsed address and afterLast is exclusive, so the text must be copied
// while that string lives.
std::string Text(const UriTextRangeA& range) {
    if (!range.first || !range.afterLast) return std::string();
    return std::string(range.first, range.afterLast);
}

bool Present(const UriTextRangeA& range) { return range.first != nullptr; }

}  // namespace

WsUri WsUri::parse(const std::string& address) {
    WsUri uri;
    UriUriA parsed;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&parsed, address.c_str(), &errorPos) != URI_SUCCESS) {
        return uri;
    }
    uri.scheme = Text(parsed.scheme);
    uri.userInfo = Text(parsed.userInfo);
    uri.host = Text(parsed.hostText);
    uri.portText = Text(parsed.portText);
    // "/a/" has the segments "a" and "", so the trailing slash is kept.
    for (const UriPathSegmentA* seg = parsed.pathHead; seg; seg = seg->next) {
        uri.path += '/';
        uri.path += Text(seg->text);
    }
    uri.hasQuery = Present(parsed.query);
    uri.query = Text(parsed.query);
    uri.hasFragment = Present(parsed.fragment);
    uri.fragment = Text(parsed.fragment);
    uriFreeUriMembersA(&parsed);

    std::string lower;
    for (char c : uri.scheme) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    uri.secure = lower == "wss" || lower == "https";

    uri.port = uri.secure ? 443 : 80;
    if (!uri.portText.empty()) {
        char* end = nullptr;
        long port = std::strtol(uri.portText.c_str(), &end, 10);
        // The whole text must be a number from 1 to 65535; 65536 is refused.
        if (end && *end == '\0' && port > 0 && port <= 65535) {
            uri.port = static_cast<int>(port);
        } else {
            uri.host.clear();   // "ws://host:99999" names no reachable endpoint
        }
    }
    return uri;
}

std::string WsUri::requestPath() const {
    std::string target = path.empty() ? "/" : path;
    // Tests the flag, not the text, so an empty query still yields its "?".
    if (hasQuery) target += "?" + query;
    if (hasFragment) target += "#" + fragment;
    return target;
}

std::string WsUri::origin() const {
    return portText.empty() ? host : host + ":" + portText;
}

}  // namespace network
