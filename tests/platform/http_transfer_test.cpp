// Taking URLs apart and following response heads line by line, without a network.

#include "platform/http/http_transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HttpUrlSplit, TakesUrlsApartAndKeepsCredentialsOutOfTheUrl) {
    struct Case {
        const char* url;
        const char* joined;
        const char* host;
        const char* path;
        const char* user;
        const char* password;
        int port;
        bool secure;
    };
    const Case cases[] = {
        {"http://127.0.0.1/", "http://127.0.0.1/", "127.0.0.1", "/", "", "", 80, false},
        {"http://127.0.0.1:8080/a/b?x=1&y=2#top", "http://127.0.0.1:8080/a/b?x=1&y=2", "127.0.0.1", "/a/b?x=1&y=2", "",
         "", 8080, false},
        // Port 443 means TLS even for http.
        {"http://127.0.0.1:443/s", "https://127.0.0.1:443/s", "127.0.0.1", "/s", "", "", 443, true},
        {"https://127.0.0.1:8443/", "https://127.0.0.1:8443/", "127.0.0.1", "/", "", "", 8443, true},
        {"https://127.0.0.1", "https://127.0.0.1/", "127.0.0.1", "/", "", "", 443, true},
        {"http://bob:pa%40ss@127.0.0.1:81/x", "http://127.0.0.1:81/x", "127.0.0.1", "/x", "bob", "pa@ss", 81, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HttpUrlParts parts;
        std::string error;
        ASSERT_TRUE(HttpUrl_Split(c.url, &parts, &error)) << error;
        EXPECT_EQ(parts.url, c.joined);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.user, c.user);
        EXPECT_EQ(parts.password, c.password);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.secure, c.secure);
    }
}

TEST(HttpUrlSplit, RefusesOtherSchemesAndMalformedUrls) {
    const char* urls[] = {"ftp://127.0.0.1/",
                          "file:///etc/hostname",
                          "gopher://127.0.0.1/",
                          "http://",
                          "not a url",
                          "http://127.0.0.1:99999/",
                          ""};
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        HttpUrlParts parts;
        std::string error;
        EXPECT_FALSE(HttpUrl_Split(url, &parts, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(parts.url.empty());
    }
    HttpUrlParts parts;
    EXPECT_FALSE(HttpUrl_Split(nullptr, &parts, nullptr));
}

// Feeds the lines and returns the last result.
HttpHeadParser::Result FeedAll(HttpHeadParser& parser, const std::vector<std::string>& lines) {
    HttpHeadParser::Result r = HttpHeadParser::kMore;
    for (const std::string& line : lines)
        r = parser.Feed(line.data(), line.size(), true);
    return r;
}

TEST(HttpHeadParser, KeepsOnlyTheFinalHead) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        HttpHeadParser::Result result;
        int32_t status;
        int64_t length;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"plain",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 11\r\n", "X-A: b\r\n", "\r\n"},
         HttpHeadParser::kComplete,
         200,
         11,
         "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-A: b\r\n\r\n"},
        {"http2 status line and odd case",
         {"HTTP/2 404\r\n", "content-LENGTH:  7 \r\n", "\r\n"},
         HttpHeadParser::kComplete,
         404,
         7,
         "HTTP/2 404\r\ncontent-LENGTH:  7 \r\n\r\n"},
        {"interim 100 then final",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "\r\n"},
         HttpHeadParser::kComplete,
         201,
         -1,
         "HTTP/1.1 201 Created\r\n\r\n"},
        {"redirect then final",
         {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "Content-Length: 5\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         HttpHeadParser::kComplete,
         200,
         -1,
         "HTTP/1.1 200 OK\r\n\r\n"},
        {"304 is final",
         {"HTTP/1.1 304 Not Modified\r\n", "Location: /x\r\n", "\r\n"},
         HttpHeadParser::kComplete,
         304,
         -1,
         "HTTP/1.1 304 Not Modified\r\nLocation: /x\r\n\r\n"},
        {"bad length",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 12abc\r\n", "\r\n"},
         HttpHeadParser::kComplete,
         200,
         -1,
         "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n"},
        {"huge length",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 99999999999999999999999\r\n", "\r\n"},
         HttpHeadParser::kComplete,
         200,
         INT64_MAX,
         "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"},
        {"first length wins",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 3\r\n", "Content-Length: 4\r\n", "\r\n"},
         HttpHeadParser::kComplete,
         200,
         3,
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n"},
        {"no status line", {"garbage\r\n", "\r\n"}, HttpHeadParser::kComplete, 0, -1, "garbage\r\n\r\n"},
        {"unfinished",
         {"HTTP/1.1 200 OK\r\n", "A: b\r\n"},
         HttpHeadParser::kMore,
         200,
         -1,
         "HTTP/1.1 200 OK\r\nA: b\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpHeadParser parser(1024);
        EXPECT_EQ(FeedAll(parser, c.lines), c.result);
        EXPECT_EQ(parser.Status(), c.status);
        EXPECT_EQ(parser.ContentLength(), c.length);
        EXPECT_EQ(parser.Text(), c.text);
    }
}

TEST(HttpHeadParser, StopsAtItsLimit) {
    HttpHeadParser parser(40);
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const std::string line = "X-Long: 0123456789\r\n";
    EXPECT_EQ(parser.Feed(status.data(), status.size(), true), HttpHeadParser::kMore);
    EXPECT_EQ(parser.Feed(line.data(), line.size(), true), HttpHeadParser::kMore);
    EXPECT_EQ(parser.Feed(line.data(), line.size(), true), HttpHeadParser::kTooLarge);
    // Redirect heads count while they are read, then are forgotten.
    HttpHeadParser follow(60);
    EXPECT_EQ(FeedAll(follow, {"HTTP/1.1 301 Moved\r\n", "Location: /next\r\n", "\r\n"}), HttpHeadParser::kInterim);
    EXPECT_EQ(FeedAll(follow, {"HTTP/1.1 301 Moved\r\n", "Location: /next\r\n", "\r\n"}), HttpHeadParser::kInterim);
    EXPECT_EQ(FeedAll(follow, {"HTTP/1.1 200 OK\r\n", "\r\n"}), HttpHeadParser::kComplete);
}

}  // namespace
