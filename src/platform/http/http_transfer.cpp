/*
 * Runs blocking HTTP exchanges through a libcurl that is loaded at run time. Curl() fills one
 * table of function pointers, and the public functions reach the library through it.
 * HttpTransfer_Perform keeps a Transfer on its stack and passes its address to the callbacks,
 * which run inside easy_perform. Header lines go through HttpHeadParser until a final head is
 * complete; then the sink gets that head, followed by the body pieces. The callbacks leave flags
 * and a reason in the Transfer, and the step and message of a failed result are worked out from
 * them afterwards.
 */
#include "platform/http/http_transfer.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

// libcurl is opened on the first request, not at start: with it come some
// thirty libraries that a game without HTTP would load, relocate and carry
// in every later library lookup for nothing.
constexpr char kCurlLibrary[] = "libcurl.so.4";

// The signatures must match libcurl's own, because dlsym returns untyped addresses and the
// compiler cannot check them. easy_setopt is variadic, so each argument must already have the type
// its option expects, which is why the calls below write 1L or cast to curl_off_t.
struct CurlApi {
    CURLcode (*global_init)(long flags);
    const char* (*easy_strerror)(CURLcode code);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* curl);
    void (*easy_cleanup)(CURL* curl);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
    CURLU* (*url)();
    CURLUcode (*url_set)(CURLU* handle, CURLUPart part, const char* content, unsigned int flags);
    CURLUcode (*url_get)(const CURLU* handle, CURLUPart part, char** content, unsigned int flags);
    void (*url_cleanup)(CURLU* handle);
    const char* (*url_strerror)(CURLUcode code);
    void (*free)(void* block);
};

struct CurlBinding {
    CurlApi api = {};
    bool ok = false;
    std::string error;
};

// The first missing call is the reason the library cannot be used.
template <typename Function>
void Bind(void* library, const char* name, Function* slot, std::string* error) {
    *slot = reinterpret_cast<Function>(dlsym(library, name));
    if (*slot == nullptr && error->empty()) *error = std::string(kCurlLibrary) + ": no symbol " + name;
}

// The library and its calls, bound once for the process (it stays open to
// the end, like the library's own global state); null with the reason when
// it cannot be opened or lacks a call.
const CurlApi* Curl(std::string* error) {
    // The static's initializer runs once even when several threads arrive together. A failure is
    // kept as well: later calls get the same reason and do not try to open the library again.
    static CurlBinding* binding = [] {
        auto* b = new CurlBinding();
        // RTLD_NOW makes an unresolved dependency fail here and not in the middle of a transfer;
        // RTLD_LOCAL keeps curl's symbols out of the lookups of other libraries.
        void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* text = dlerror();
            b->error = text != nullptr ? text : std::string(kCurlLibrary) + ": cannot be opened";
            return b;
        }
        CurlApi& a = b->api;
        std::string* e = &b->error;
        Bind(library, "curl_global_init", &a.global_init, e);
        Bind(library, "curl_easy_strerror", &a.easy_strerror, e);
        Bind(library, "curl_easy_init", &a.easy_init, e);
        Bind(library, "curl_easy_setopt", &a.easy_setopt, e);
        Bind(library, "curl_easy_perform", &a.easy_perform, e);
        Bind(library, "curl_easy_cleanup", &a.easy_cleanup, e);
        Bind(library, "curl_slist_append", &a.slist_append, e);
        Bind(library, "curl_slist_free_all", &a.slist_free_all, e);
        Bind(library, "curl_url", &a.url, e);
        Bind(library, "curl_url_set", &a.url_set, e);
        Bind(library, "curl_url_get", &a.url_get, e);
        Bind(library, "curl_url_cleanup", &a.url_cleanup, e);
        Bind(library, "curl_url_strerror", &a.url_strerror, e);
        Bind(library, "curl_free", &a.free, e);
        // Bind writes to the error only for a missing symbol, so an empty text means the whole
        // table is filled.
        b->ok = e->empty();
        return b;
    }();
    if (binding->ok) return &binding->api;
    if (error != nullptr) *error = binding->error;
    return nullptr;
}

// The text in a need not end with a zero, so its length is passed in; b must be terminated. The
// casts matter because tolower is undefined for negative char values.
bool EqualsNoCase(const char* a, size_t length, const char* b) {
    if (std::strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// "HTTP/1.1 200 OK" or "HTTP/2 200": the three digits after the first blank,
// 0 when the line is no status line.
int32_t ReadStatus(const char* line, size_t length) {
    if (length < 5 || std::memcmp(line, "HTTP/", 5) != 0) return 0;
    // For "HTTP/1.1 200 OK" the first loop stops at index 8, the second at 9, and the status then
    // grows 2, 20, 200.
    size_t i = 5;
    while (i < length && !IsBlank(line[i]))
        ++i;
    while (i < length && IsBlank(line[i]))
        ++i;
    int32_t status = 0;
    size_t digits = 0;
    while (i < length && digits < 3 && std::isdigit(static_cast<unsigned char>(line[i]))) {
        status = status * 10 + (line[i] - '0');
        ++i;
        ++digits;
    }
    // Fewer than three digits, as in "HTTP/1.1 20", count as no status.
    return digits == 3 ? status : 0;
}

// Only a plain run of digits (blanks around it allowed) is a length.
int64_t ReadLength(const char* value, size_t length) {
    size_t i = 0;
    while (i < length && IsBlank(value[i]))
        ++i;
    size_t end = length;
    while (end > i && IsBlank(value[end - 1]))
        --end;
    if (i == end) return -1;
    int64_t number = 0;
    for (; i < end; ++i) {
        // A sign, an inner blank or a comma makes the value invalid, so "+5" and "5, 5" both give
        // -1.
        if (!std::isdigit(static_cast<unsigned char>(value[i]))) return -1;
        int digit = value[i] - '0';
        // Tested before multiplying, so the sum cannot overflow. After 922337203685477580 a digit
        // 7 still fits and gives exactly INT64_MAX, while an 8 ends here.
        if (number > (INT64_MAX - digit) / 10) return INT64_MAX;
        number = number * 10 + digit;
    }
    return number;
}

// The state of one HttpTransfer_Perform call, shared by its callbacks. The request and sink are
// borrowed and must outlive the transfer. refused, stalled and why record the cause of a stop,
// since curl's own code is the same for several causes.
struct Transfer {
    const HttpTransferRequest* request;
    HttpTransferSink* sink;
    HttpHeadParser parser;
    bool headReceived = false;
    bool requestSent = false;
    bool refused = false;
    bool stalled = false;
    std::string why;
    // No byte count equals -1, so the first progress call always registers as movement and
    // restarts the stall clock.
    curl_off_t lastTotal = -1;
    std::chrono::steady_clock::time_point lastMoved = std::chrono::steady_clock::now();

    Transfer(const HttpTransferRequest* r, HttpTransferSink* s) : request(r), sink(s), parser(r->headerTextLimit) {}
};

// Returning the full length tells curl to go on; returning another count makes it fail the
// transfer. The stops below therefore return 0 after noting their reason.
size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t length = size * count;
    if (t->headReceived) return length;  // trailers of a chunked body
    // The last argument is true because HttpTransfer_Perform turns on CURLOPT_FOLLOWLOCATION. The
    // two must agree, or the head of a followed redirect would reach the sink as the final one.
    switch (t->parser.Feed(data, length, true)) {
        case HttpHeadParser::kMore:
        case HttpHeadParser::kInterim:
            return length;
        case HttpHeadParser::kTooLarge:
            t->refused = true;
            t->why = "The response head is larger than " + std::to_string(t->request->headerTextLimit) + " bytes";
            return 0;
        case HttpHeadParser::kComplete:
            break;
    }
    // Set before the sink is asked, so a head that the sink turns down is reported as a failure in
    // the Read step.
    t->headReceived = true;
    if (!t->sink->OnHead(t->parser.Status(), t->parser.Text(), t->parser.ContentLength(), &t->why)) {
        t->refused = true;
        return 0;
    }
    return length;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t length = size * count;
    // The body of a head that was not delivered (a followed redirect) is not the answer.
    if (!t->headReceived) return length;
    // As with headers, a return of 0 stops curl, and the sink's reason in why becomes the result's
    // message.
    if (!t->sink->OnBody(reinterpret_cast<const uint8_t*>(data), length, &t->why)) {
        t->refused = true;
        return 0;
    }
    return length;
}

// Curl calls this once a connection is ready and just before the request goes out. The flag
// separates Connect from Send failures. It stays set across redirects, so failing to connect to a
// redirect's target counts as Send.
int OnRequestReady(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->requestSent = true;
    return CURL_PREREQFUNC_OK;
}

// Also ends a transfer on which no byte has moved either way for the stall time.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(user);
    // A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK. An abort and a stall both
    // end that way, which is why a stall also sets its own flag.
    if (t->request->abort != nullptr && t->request->abort->load()) return 1;
    auto now = std::chrono::steady_clock::now();
    // Any change of the sum counts as movement, not just growth, so counters that start over for a
    // new request also restart the clock.
    if (downloaded + uploaded != t->lastTotal) {
        t->lastTotal = downloaded + uploaded;
        t->lastMoved = now;
    } else if (now - t->lastMoved >= std::chrono::seconds(t->request->stallSeconds)) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// A method is a token: visible characters other than separators.
bool IsToken(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        // The range test comes first for a reason: strchr would find a zero byte at the end of the
        // separator list. It also keeps blanks and line ends out of the request line.
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) return false;
    }
    return true;
}

bool HasHeader(const std::vector<std::string>& headers, const char* name) {
    size_t length = std::strlen(name);
    for (const std::string& line : headers) {
        // The size test keeps line[length] inside the string. The colon must follow the name
        // directly, so "Content-Types: x" does not pass for Content-Type.
        if (line.size() > length && line[length] == ':' && EqualsNoCase(line.data(), length, name)) return true;
    }
    return false;
}

}  // namespace

bool HttpTransfer_GlobalInit(std::string* error) {
    const CurlApi* api = Curl(error);
    if (api == nullptr) return false;
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    // The library's global setup runs a single time; its code is kept, so later calls report the
    // same outcome.
    std::call_once(once, [api] { code = api->global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK && error != nullptr) *error = api->easy_strerror(code);
    return code == CURLE_OK;
}

bool HttpUrl_Split(const char* url, HttpUrlParts* parts, std::string* error) {
    *parts = HttpUrlParts();
    if (url == nullptr) {
        if (error != nullptr) *error = "No URL";
        return false;
    }
    const CurlApi* api = Curl(error);
    if (api == nullptr) return false;
    CURLU* handle = api->url();
    if (handle == nullptr) {
        if (error != nullptr) *error = "Out of memory";
        return false;
    }
    // Leaves the target untouched when the URL lacks the part. The text belongs to curl and has to
    // go back through its own free, which accepts null.
    auto take = [&](CURLUPart part, std::string* out, unsigned flags) {
        char* text = nullptr;
        if (api->url_get(handle, part, &text, flags) == CURLUE_OK && text != nullptr) *out = text;
        api->free(text);
    };
    // With no flags, curl does not guess a scheme, so a bare host and path is an error.
    CURLUcode code = api->url_set(handle, CURLUPART_URL, url, 0);
    bool ok = code == CURLUE_OK;
    if (ok) {
        take(CURLUPART_SCHEME, &parts->scheme, 0);
        ok = parts->scheme == "http" || parts->scheme == "https";
        if (!ok && error != nullptr) *error = "Unsupported protocol \"" + parts->scheme + "\"";
    } else if (error != nullptr) {
        *error = api->url_strerror(code);
    }
    if (ok) {
        std::string port, query;
        take(CURLUPART_HOST, &parts->host, 0);
        // The flag supplies the scheme's usual port when the URL names none, so http without a
        // port yields 80.
        take(CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        take(CURLUPART_PATH, &parts->path, 0);
        take(CURLUPART_QUERY, &query, 0);
        take(CURLUPART_USER, &parts->user, CURLU_URLDECODE);
        take(CURLUPART_PASSWORD, &parts->password, CURLU_URLDECODE);
        // The query comes back without its question mark: "/a" and "x=1" join to "/a?x=1".
        if (!query.empty()) parts->path += "?" + query;
        parts->port = static_cast<uint16_t>(std::atol(port.c_str()));
        if (parts->scheme == "http" && parts->port == 443) {
            parts->scheme = "https";
            // The handle must change along with parts->scheme, because the final URL is rebuilt
            // from the handle.
            api->url_set(handle, CURLUPART_SCHEME, "https", 0);
        }
        parts->secure = parts->scheme == "https";
        // A null content removes a part. The credentials were copied out above, so they survive in
        // parts but not in the URL taken next; a fragment is never sent to a server.
        api->url_set(handle, CURLUPART_USER, nullptr, 0);
        api->url_set(handle, CURLUPART_PASSWORD, nullptr, 0);
        api->url_set(handle, CURLUPART_FRAGMENT, nullptr, 0);
        take(CURLUPART_URL, &parts->url, 0);
        ok = !parts->url.empty() && !parts->host.empty();
        if (!ok && error != nullptr) *error = "Malformed URL";
    }
    api->url_cleanup(handle);
    // A caller never sees a half-filled result after a failure.
    if (!ok) *parts = HttpUrlParts();
    return ok;
}

HttpHeadParser::Result HttpHeadParser::Feed(const char* line, size_t length, bool followRedirects) {
    // Checked before appending, so the stored text never passes the limit. Reset empties the text,
    // so each head in a redirect chain gets the full allowance.
    if (m_text.size() + length > m_limit) return kTooLarge;
    m_text.append(line, length);
    // Line ends are left out of the parsing but remain in m_text.
    size_t content = length;
    while (content > 0 && (line[content - 1] == '\r' || line[content - 1] == '\n'))
        --content;
    if (!m_inHead) {
        // The first line of a head is its status line.
        m_inHead = true;
        m_status = ReadStatus(line, content);
        return kMore;
    }
    if (content > 0) {
        const char* colon = static_cast<const char*>(std::memchr(line, ':', content));
        if (colon != nullptr) {
            size_t nameLength = static_cast<size_t>(colon - line);
            const char* value = colon + 1;
            size_t valueLength = content - nameLength - 1;
            if (EqualsNoCase(line, nameLength, "content-length")) {
                // The first valid length wins. An invalid one leaves -1, so a later line can still
                // supply the value.
                if (m_contentLength < 0) m_contentLength = ReadLength(value, valueLength);
            } else if (EqualsNoCase(line, nameLength, "location")) {
                m_hasLocation = true;
            }
        }
        return kMore;
    }
    // The empty line ends the head.
    bool interim = (m_status >= 100 && m_status < 200) ||
                   (followRedirects && m_hasLocation && m_status >= 300 && m_status < 400 && m_status != 304);
    // A 100 head, or a 301 with a Location, is dropped and the next line starts a new head. A 304,
    // or a 300 without a Location, is final.
    if (interim) {
        Reset();
        return kInterim;
    }
    m_inHead = false;
    return kComplete;
}

// Clearing m_inHead makes the next line count as a status line; the limit stays as constructed.
void HttpHeadParser::Reset() {
    m_text.clear();
    m_status = 0;
    m_contentLength = -1;
    m_hasLocation = false;
    m_inHead = false;
}

HttpTransferResult HttpTransfer_Perform(const HttpTransferRequest& request, HttpTransferSink& sink) {
    HttpTransferResult result;
    // The early returns below leave this step in place, since nothing has been sent yet.
    result.step = HttpStep::Connect;
    if (!IsToken(request.method)) {
        result.message = "Invalid method";
        return result;
    }
    const CurlApi* api = Curl(&result.message);
    if (api == nullptr) return result;
    CURL* curl = api->easy_init();
    if (curl == nullptr) {
        result.message = "Could not create a transfer";
        return result;
    }
    Transfer t(&request, &sink);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const std::string& line : request.headers)
        headers = api->slist_append(headers, line.c_str());
    // Only what the caller asked for: no form type or expectation of our own.
    if (!HasHeader(request.headers, "Content-Type")) headers = api->slist_append(headers, "Content-Type:");
    // A name with nothing after its colon tells curl to leave out the header it would otherwise
    // add itself.
    headers = api->slist_append(headers, "Expect:");

    api->easy_setopt(curl, CURLOPT_URL, request.url.url.c_str());
    // The credentials go in separately because HttpUrl_Split removed them from the URL.
    if (!request.url.user.empty() || !request.url.password.empty()) {
        api->easy_setopt(curl, CURLOPT_USERNAME, request.url.user.c_str());
        api->easy_setopt(curl, CURLOPT_PASSWORD, request.url.password.c_str());
    }
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kHttpMaxRedirects));
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) api->easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    // Keeps curl from using signals for its time-outs, which would affect the whole process.
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
    api->easy_setopt(curl, CURLOPT_BUFFERSIZE, 32768L);
    if (!request.userAgent.empty()) api->easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    api->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    api->easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBodyBytes);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    api->easy_setopt(curl, CURLOPT_PREREQFUNCTION, OnRequestReady);
    api->easy_setopt(curl, CURLOPT_PREREQDATA, &t);
    api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    api->easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Curl calls OnProgress only with this set to 0; without it neither the abort flag nor the
    // stall time would be checked.
    api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    if (request.bodyLength > 0 || request.method == "POST") {
        api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
        // Curl does not copy the body, so the caller's bytes must stay valid until easy_perform
        // returns. An empty POST passes "" because a null pointer would make curl ask a read
        // callback for the data.
        api->easy_setopt(curl, CURLOPT_POSTFIELDS,
                         request.body != nullptr ? reinterpret_cast<const char*>(request.body) : "");
        // POSTFIELDS has switched the request to POST; this puts the caller's word, such as PUT,
        // back in the request line.
        if (request.method != "POST") api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "HEAD") {
        // Naming HEAD through CUSTOMREQUEST would change only the word, and curl would still wait
        // for a body.
        api->easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CURLcode code = api->easy_perform(curl);
    result.headReceived = t.headReceived;
    if (code == CURLE_OK) {
        result.ok = true;
        result.step = HttpStep::None;
    } else {
        // The furthest point reached decides: a final head gives Read, a request that went out
        // gives Send, and otherwise it is Connect.
        result.step = t.headReceived ? HttpStep::Read : t.requestSent ? HttpStep::Send : HttpStep::Connect;
        // Our own reasons come first, because curl's text for these stops would only mention a
        // failed write or callback.
        if (t.refused) {
            result.message = t.why;
        } else if (t.stalled) {
            result.message =
                "Operation timed out: nothing moved for " + std::to_string(request.stallSeconds) + " seconds";
        } else if (code == CURLE_ABORTED_BY_CALLBACK) {
            result.message = "The transfer was stopped";
        } else if (errorText[0] != '\0') {
            result.message = errorText;
        } else {
            result.message = api->easy_strerror(code);
        }
    }
    // Curl keeps using the list without copying it, so it can be freed only after the transfer.
    api->slist_free_all(headers);
    api->easy_cleanup(curl);
    return result;
}
