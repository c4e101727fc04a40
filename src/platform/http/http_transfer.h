// One HTTP exchange on the calling thread, over libcurl: the stand-in for the
// Windows internet calls. Nothing outside src/platform sees curl; callers
// describe the request here and receive the response through a sink.
//
// The transfer is bounded: http and https only (redirects too, at most
// kHttpMaxRedirects of them), certificates always verified, a connect
// time-out and an end to a transfer that stalls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kHttpMaxRedirects = 10;

// Prepares the library once for the whole process; false (with the reason)
// when it cannot be used. Call on the main thread before any transfer.
bool HttpTransfer_GlobalInit(std::string* error);

// A URL taken apart. The user name and password are never part of url.
struct HttpUrlParts {
    std::string url;  // scheme://host:port/path?query, credentials removed
    std::string scheme;
    std::string host;
    std::string path;  // path with its query
    std::string user;
    std::string password;
    uint16_t port = 0;
    bool secure = false;
};
// Splits an absolute http or https URL; an http URL with the port 443 is sent
// over TLS. False (with the library's reason) for anything else.
bool HttpUrl_Split(const char* url, HttpUrlParts* parts, std::string* error);

// Where a failed transfer stopped.
enum class HttpStep {
    None,
    Connect,  // before the request could be sent (resolving, connecting, TLS)
    Send,     // the request went out but no final response head arrived
    Read,     // after the response head
};

class HttpTransferSink {
public:
    virtual ~HttpTransferSink() = default;
    // The response head of the final response: status, the raw header lines
    // (status line first, CR LF line ends, ending with an empty line) and the
    // Content-Length (-1 without one). Return false, with a reason, to end
    // the transfer.
    virtual bool OnHead(int32_t status, const std::string& headerText, int64_t contentLength, std::string* why) = 0;
    // A piece of the body. Return false, with a reason, to end the transfer.
    virtual bool OnBody(const uint8_t* bytes, size_t count, std::string* why) = 0;
};

struct HttpTransferRequest {
    HttpUrlParts url;
    // An HTTP token; "GET" and "POST" as usual, anything else sent as given.
    std::string method = "GET";
    // Header lines without line ends, "Name: value".
    std::vector<std::string> headers;
    const uint8_t* body = nullptr;
    size_t bodyLength = 0;
    // Extra certificate authorities (PEM file) trusted besides the system's.
    std::string caFile;
    long connectTimeoutSeconds = 30;
    // The transfer ends when no byte moves for this long.
    long stallSeconds = 60;
    // Upper bound on the response head's text.
    size_t headerTextLimit = 256 * 1024;
    std::string userAgent;
    // Checked while the transfer runs; when set, the transfer ends soon.
    const std::atomic<bool>* abort = nullptr;
};

struct HttpTransferResult {
    bool ok = false;
    HttpStep step = HttpStep::None;
    std::string message;
    // True once the final response head has been handed to the sink.
    bool headReceived = false;
};

HttpTransferResult HttpTransfer_Perform(const HttpTransferRequest& request, HttpTransferSink& sink);

// Follows a response head line by line as libcurl hands it over (each line
// with its line end), so that only the final response's head counts: interim
// 1xx heads and redirect heads are dropped when their empty line arrives.
// Works on outside bytes of any shape without reading past a line.
class HttpHeadParser {
public:
    enum Result {
        kMore,      // the head goes on
        kInterim,   // a head ended that is not the final one; forgotten
        kComplete,  // the final head ended: Status, ContentLength, Text hold it
        kTooLarge,  // the head's text passed the limit
    };
    explicit HttpHeadParser(size_t textLimit) : m_limit(textLimit) {}
    // followRedirects: a 3xx head with a Location line is a redirect that
    // will be followed, so it is interim.
    Result Feed(const char* line, size_t length, bool followRedirects);
    int32_t Status() const { return m_status; }
    // -1 without a valid Content-Length line; values too large for 63 bits
    // read as INT64_MAX.
    int64_t ContentLength() const { return m_contentLength; }
    const std::string& Text() const { return m_text; }

private:
    void Reset();

    size_t m_limit;
    std::string m_text;
    int32_t m_status = 0;
    int64_t m_contentLength = -1;
    bool m_hasLocation = false;
    bool m_inHead = false;
};
