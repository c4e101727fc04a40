/*
 * Lets game scripts start HTTP transfers and turns each finished one into a ds map for the
 * asynchronous event. The F_ builtins check their arguments, start a transfer through the
 * LoadSave_Http calls and return at once with its result, or -1 when the arguments are refused.
 * Each transfer carries one of three answer callbacks, which later reads the record's received
 * bytes, builds the map and returns the event number. What a callback needs beyond the record
 * travels as its data pointer: nothing for text, an owned path for files, a buffer index for
 * buffers. Http_Install has to run for the runner to use these routines.
 */
#include "online/function_http.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/function_file.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "online/http_client.h"
#include "runner/startup.h"
#include "script/builtin_registry.h"
#include "script/value_getters.h"
#include "script/value_text.h"

namespace {

constexpr int32_t kHttpEvent = 62;
constexpr size_t kHttpPathSize = 1024;
// A typed null for the text slot of DS_CreateMapFromPairs. Each entry there is a key, a number and
// a text: numeric entries pass this as the text, text entries pass 0.0 as the number.
const char* const kNoText = nullptr;

bool IsHttpUrl(const RValue* value) {
    if (value->Kind() != VALUE_STRING || value->pRefString == nullptr || value->pRefString->m_pString == nullptr)
        return false;
    const char* url = value->pRefString->m_pString;
    return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

const char* StringOf(const RValue* value) {
    if (value->Kind() != VALUE_STRING || value->pRefString == nullptr) return nullptr;
    return value->pRefString->m_pString;
}

// An unchecked downcast: valid only for records created as HTTP_REQ_CONTEXT_WIN32.
HTTP_REQ_CONTEXT_WIN32* AsHttp(HTTP_REQ_CONTEXT* record) {
    return static_cast<HTTP_REQ_CONTEXT_WIN32*>(record);
}

// The answer's status: 0 when at least one byte was received, also from a
// transfer that broke off later (the game gets what came).
double AnswerStatus(HTTP_REQ_CONTEXT* record) {
    // The HTTP status plays no part here: a 404 that came with an error page still gives 0, and
    // the game has to look at "http_status" to tell.
    return record->m_bytesReceived.load() > 0 ? 0.0 : -1.0;
}

// Delivers the body as a string. The bytes are copied out under the receive lock, which is
// released before the map is built; the local copy stays alive until the map call has returned.
int TextAnswer(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
    int32_t length = record->m_bytesReceived.load();
    std::string text;
    {
        std::lock_guard<std::mutex> lock(record->m_receiveLock);
        if (record->m_pReceiveBuffer != nullptr && length > 0) {
            const auto* bytes = reinterpret_cast<const char*>(record->m_pReceiveBuffer);
            // The result ends at the first zero byte, because it is handed on as a C string. Five
            // received bytes "ab\0cd" give "ab"; without a zero all of them are taken.
            const void* zero = std::memchr(bytes, 0, static_cast<size_t>(length));
            text.assign(bytes, zero != nullptr ? static_cast<const char*>(zero) - bytes : length);
        }
    }
    *outMap = DS_CreateMapFromPairs(
        6, "id", static_cast<double>(record->m_id), kNoText, "url", 0.0, record->m_pURL, "result", 0.0, text.c_str(),
        "http_status", static_cast<double>(record->m_httpStatus.load()), kNoText, "response_headers",
        static_cast<double>(record->AttachedMap()), kNoText, "status", AnswerStatus(record), kNoText);
    return kHttpEvent;
}

// The "result" entry names the path even when the status is -1, so a path in the map does not
// prove that the file is there.
int FileAnswer(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap) {
    const char* path = static_cast<const char*>(data);
    double status = -1;
    // The body was written beside the path as it came. What was received is
    // put in place, also when the transfer broke off later; a transfer that
    // failed before any byte came leaves no file.
    HTTP_REQ_CONTEXT_WIN32* http = AsHttp(record);
    // The order matters: CommitFile runs only once there is something to keep. A transfer that
    // succeeded with an empty body is committed too and gets status 0, where AnswerStatus would
    // give -1.
    if (path != nullptr && (http->Succeeded() || record->m_bytesReceived.load() > 0) && http->CommitFile()) status = 0;
    *outMap = DS_CreateMapFromPairs(6, "id", static_cast<double>(record->m_id), kNoText, "url", 0.0, record->m_pURL,
                                    "result", 0.0, path != nullptr ? path : "", "http_status",
                                    static_cast<double>(record->m_httpStatus.load()), kNoText, "response_headers",
                                    static_cast<double>(record->AttachedMap()), kNoText, "status", status, kNoText);
    return kHttpEvent;
}

// Clean-up for F_HttpGetFile's requests: frees the path copy the record owns and clears the
// pointer so that it cannot be used or freed again.
void FreePath(HTTP_REQ_CONTEXT* record) {
    MemoryManager_Free(record->m_pData);
    record->m_pData = nullptr;
}

// The buffer is looked up again: the game may have deleted it meanwhile.
int BufferAnswer(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap) {
    // The data pointer is not an address but the buffer's index, packed by F_HttpRequest.
    auto index = static_cast<int64_t>(reinterpret_cast<intptr_t>(data));
    int32_t length = record->m_bytesReceived.load();
    // Both stay -1 when the buffer is gone or the copy fails.
    double position = -1;
    double status = -1;
    IBuffer* buffer = Buffer_Get(index);
    if (buffer != nullptr) {
        std::lock_guard<std::mutex> lock(record->m_receiveLock);
        // The answer goes in at the position the buffer has now, which the game may have moved
        // since the request began. With nothing received, this position is reported unchanged,
        // with status -1.
        int64_t end = buffer->Position();
        if (length > 0) {
            end = Buffer_CopyFromMemory(buffer, record->m_pReceiveBuffer, length, 0, length, buffer->Position(), true,
                                        false, false);
        }
        // A negative end can only come from a failed copy. Otherwise the buffer is left positioned
        // at the end, so the game's next write follows the answer.
        if (end >= 0) {
            buffer->Seek(0, static_cast<int32_t>(end));
            position = static_cast<double>(end);
            status = AnswerStatus(record);
        }
    }
    *outMap = DS_CreateMapFromPairs(
        8, "id", static_cast<double>(record->m_id), kNoText, "url", 0.0, record->m_pURL, "result", position, kNoText,
        "http_status", static_cast<double>(record->m_httpStatus.load()), kNoText, "response_headers",
        static_cast<double>(record->AttachedMap()), kNoText, "contentLength", static_cast<double>(length), kNoText,
        "sizeDownloaded", static_cast<double>(length), kNoText, "status", status, kNoText);
    return kHttpEvent;
}

// A header name or value as sent: strings as they are, numbers as their
// display text; false for other kinds, which are skipped.
bool HeaderText(RValue* value, std::string* out) {
    switch (value->Kind()) {
        case VALUE_STRING: {
            const char* text = StringOf(value);
            *out = text != nullptr ? text : "";
            return true;
        }
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: {
            // Starting from null pointers and zero capacity makes RValue_AppendText allocate the
            // text, which is why it is freed here after copying.
            char* cursor = nullptr;
            char* start = nullptr;
            int32_t capacity = 0;
            RValue_AppendText(&cursor, &start, &capacity, value);
            *out = start != nullptr ? start : "";
            MemoryManager_Free(start);
            return true;
        }
        default:
            return false;
    }
}

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t length = std::strlen(b);
    // Equal lengths keep the index within both strings below.
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        // The casts are needed because tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The header text of a ds map in its order; false when a line could split
// the request (CR or LF in a name or value).
bool BuildHeaderText(CDS_Map* map, std::string* text, int32_t* declaredLength) {
    *declaredLength = -1;
    for (CDS_MapNode* node = map->First(); node != nullptr; node = map->Next(node)) {
        std::string key, value;
        // A pair is left out as a whole when either half has no text form; the headers after it
        // are still sent.
        if (!HeaderText(&node->entry.key, &key) || !HeaderText(&node->entry.value, &value)) continue;
        if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            return false;
        // Only limits a body taken from a buffer. A value without digits reads as 0 and so cuts
        // that body to nothing, while a negative one counts as undeclared.
        if (key == "Content-Length") *declaredLength = std::atoi(value.c_str());
        // The library writes the real length of the body.
        if (EqualsNoCase(key, "Content-Length")) continue;
        *text += key + ": " + value + "\r\n";
    }
    return true;
}

// Accepts what HTTP allows as a method name: visible ASCII without separators. "GET" passes; "GE
// T" fails, since a space or line break would change the request line.
bool IsToken(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) return false;
    }
    return true;
}

}  // namespace

void F_HttpGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set first, so that every early return reports failure; the other builtins do the same.
    RValue_SetReal(&result, -1);
    if (argc < 1 || !IsHttpUrl(&args[0])) return;
    RValue_SetReal(&result, LoadSave_HttpGet(StringOf(&args[0]), TextAnswer, nullptr, nullptr));
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (argc < 2 || !IsHttpUrl(&args[0])) return;
    const char* body = StringOf(&args[1]);
    RValue_SetReal(&result,
                   LoadSave_HttpPost(StringOf(&args[0]), body != nullptr ? body : "", TextAnswer, nullptr, nullptr));
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (argc < 2 || !IsHttpUrl(&args[0])) return;
    const char* name = StringOf(&args[1]);
    char path[kHttpPathSize];
    if (name == nullptr || !LoadSave_ResolveWritePath(path, sizeof path, name)) return;
    Directory_CreateForFile(path);
    // The path array ends with this call, so the record gets its own heap copy for FileAnswer,
    // released by FreePath.
    RValue_SetReal(&result, LoadSave_HttpGetFile(StringOf(&args[0]), path, FileAnswer, FreePath, Text_Copy(path)));
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (argc < 4 || !IsHttpUrl(&args[0])) return;
    const char* method = StringOf(&args[1]);
    if (!IsToken(method)) return;
    std::string headers;
    int32_t declaredLength = -1;
    // A negative index sends no headers of the game's; one naming no map is refused.
    auto mapIndex = static_cast<int64_t>(RValue_ToReal(&args[2]));
    if (mapIndex >= 0) {
        CDS_Map* map = DS_Maps.Get(mapIndex);
        if (map == nullptr || !BuildHeaderText(map, &headers, &declaredLength)) return;
    }
    const char* url = StringOf(&args[0]);
    const char* text = StringOf(&args[3]);
    // A string body is sent with -1 in place of a byte count; the declared length does not shorten
    // it.
    if (args[3].Kind() == VALUE_STRING) {
        RValue_SetReal(&result, LoadSave_HttpRequest(url, method, headers.c_str(),
                                                     reinterpret_cast<const uint8_t*>(text != nullptr ? text : ""),
                                                     TextAnswer, nullptr, nullptr, -1));
        return;
    }
    auto index = static_cast<int64_t>(RValue_ToReal(&args[3]));
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // The position chooses the buffer's role: past 0 it supplies the body and the answer arrives
    // as text, at 0 the request has no body and the answer is written into the buffer.
    if (buffer->Position() != 0) {
        // The bytes before the position are the body, never more than declared.
        int32_t length = buffer->Position();
        // With position 100, size 64 and a declared length of 10, the length goes from 100 to 64
        // to 10.
        if (length > buffer->Size()) length = buffer->Size();
        if (declaredLength >= 0 && declaredLength < length) length = declaredLength;
        RValue_SetReal(&result, LoadSave_HttpRequest(url, method, headers.c_str(), buffer->Data(), TextAnswer, nullptr,
                                                     nullptr, length));
        return;
    }
    // The index is passed rather than the IBuffer pointer, so a buffer deleted during the transfer
    // is noticed at delivery. Nothing is owned, hence no clean-up callback.
    RValue_SetReal(&result, LoadSave_HttpRequest(url, method, headers.c_str(), nullptr, BufferAnswer, nullptr,
                                                 reinterpret_cast<void*>(static_cast<intptr_t>(index)), 0));
}

void Http_RegisterFileFunctions() {
    // Must come first: the calls below bind routines to names this one registers.
    File_RegisterFunctions();
    Builtin_SetRoutine("http_get", F_HttpGet);
    Builtin_SetRoutine("http_post_string", F_HttpPostString);
    Builtin_SetRoutine("http_get_file", F_HttpGetFile);
    Builtin_SetRoutine("http_request", F_HttpRequest);
}

void Http_Install() {
    // The current hooks are read, changed and stored back, so those set by other layers survive.
    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.registerFileFirst = Http_RegisterFileFunctions;
    startup.shutdownHttp = Http_Shutdown;
    Runner_SetStartupHooks(startup);

    // Swapping in an empty set is how the current hooks are obtained; the second call puts them
    // back with the reaper added.
    AsyncHooks async = Async_SetHooks(AsyncHooks());
    async.reapHttpThreads = Http_ReapThreads;
    Async_SetHooks(async);
}
