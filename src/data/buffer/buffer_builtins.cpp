/*
 * Script-facing wrappers that check arguments, find the buffer and pass the work to its methods.
 * The usual order is to store a default result, check count and kinds with CheckArgs, look the
 * buffer up with BufferArg, and then read the other arguments and make the call. A failed check
 * reports its text and returns, leaving the default in place. Buffers live in a shared table and
 * are named by index; loading, decoding and creation from vertex buffers add new ones to it.
 * Buffer_RegisterFunctions ties the routines to their script names and must run before scripts use
 * them.
 */
#include "data/buffer/buffer_builtins.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "data/buffer/buffer.h"
#include "data/buffer/buffer_async.h"
#include "data/buffer/buffer_graphics.h"
#include "data/buffer/buffer_table.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

namespace {

constexpr const char* kIllegalCount = "Illegal argument count";
constexpr const char* kIllegalType = "Illegal argument type";
constexpr const char* kIllegalIndex = "Illegal Buffer Index";

// Code after a report still runs on to a return, so the call is not relied on to stop the script.
void Report(const char* text) {
    ScriptHost()->Runner_ReportError(text, false);
}

void Report(const std::string& prefix, const char* text) {
    Report((prefix + text).c_str());
}

// Decides what the letter 'n' accepts in CheckArgs. Booleans count as numbers; strings and
// pointers do not.
bool IsNumber(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            return true;
        default:
            return false;
    }
}

bool IsString(const RValue& v) {
    return v.Kind() == VALUE_STRING;
}

// The count, then each argument against its letter: 'n' a number, 's' a
// string, '.' anything. Reports with the given prefix and answers false on
// the first mismatch.
bool CheckArgs(int argc, RValue* args, const char* pattern, const std::string& prefix = std::string()) {
    // The pattern's length is the expected count, so "nnn.n" asks for five. Testing it first keeps
    // the loop from reading arguments that were not passed.
    if (argc != static_cast<int>(std::strlen(pattern))) {
        Report(prefix, kIllegalCount);
        return false;
    }
    for (int i = 0; i < argc; ++i) {
        bool ok = pattern[i] == 'n' ? IsNumber(args[i]) : pattern[i] == 's' ? IsString(args[i]) : true;
        if (!ok) {
            Report(prefix, kIllegalType);
            return false;
        }
    }
    return true;
}

// The buffer named by an argument that CheckArgs found to be a number.
IBuffer* BufferArg(RValue* args, int index, const std::string& prefix = std::string(),
                   const char* text = kIllegalIndex) {
    IBuffer* buffer = Buffer_Get(QVGI64(args, index));
    // A null return has already been reported, so callers just leave.
    if (buffer == nullptr) Report(prefix, text);
    return buffer;
}

// buffer_load and buffer_base64_decode: one string argument.
bool CheckOneString(int argc, RValue* args) {
    // The argument is looked at only when the count is 1; with no arguments there would be nothing
    // to read.
    if (argc == 1 && !IsString(args[0])) {
        Report(kIllegalType);
        return false;
    }
    if (argc != 1) {
        Report(kIllegalCount);
        return false;
    }
    return true;
}

// A new grow buffer filled by `fill`; its index, or -1 (and the buffer gone).
template <typename Fill>
int32_t NewFilledBuffer(Fill fill) {
    // The buffer starts without storage and of the grow kind, leaving its size to fill. Since fill
    // runs before this returns, the callers' lambdas can hold plain pointers to argument text. The
    // table takes the buffer over only after success.
    auto* buffer = new Buffer_Standard();
    if (!fill(buffer)) {
        delete buffer;
        Report("Cannot load buffer file");
        return -1;
    }
    return Buffer_Add(buffer);
}

void SurfaceTransfer(RValue& result, int argc, RValue* args, bool get) {
    // Stays -1 after a successful transfer as well, because the buffer methods return nothing to
    // pass on.
    RValue_SetReal(&result, -1);
    std::string prefix = get ? "Error in buffer_get_surface(): " : "Error in buffer_set_surface(): ";
    if (!CheckArgs(argc, args, "nnnnn", prefix)) return;
    IBuffer* buffer = BufferArg(args, 0, prefix);
    if (buffer == nullptr) return;
    int32_t surface = QVGI32(args, 1);
    if (!BufferGraphics()->Surface_Exists(surface)) {
        Report(prefix, "surface does not exist");
        return;
    }
    if (get) {
        buffer->GetSurface(surface, QVGI32(args, 2), QVGI32(args, 3), QVGI32(args, 4));
    } else {
        // Argument 2 is the mode of a get. A set does not use it, though CheckArgs still wants a
        // number there.
        buffer->SetSurface(surface, QVGI32(args, 3), QVGI32(args, 4));
    }
}

// The vertex bytes of a vertex buffer that exists, is not frozen and holds vertices.
bool VertexSource(int32_t index, BufferVertexSource* out, const std::string& prefix, const char* missing,
                  const char* frozen, const char* empty) {
    // The lookup comes first because it fills the fields tested next. Passing all three tests
    // guarantees a positive count and stride and a non-null block, which the callers' offset
    // arithmetic depends on.
    if (!BufferGraphics()->VertexBuffer_Get(index, out)) {
        Report(prefix, missing);
        return false;
    }
    if (out->frozen) {
        Report(prefix, frozen);
        return false;
    }
    if (out->vertexCount <= 0 || out->stride <= 0 || out->bytes == nullptr) {
        Report(prefix, empty);
        return false;
    }
    return true;
}

// The arguments are vertex buffer, kind and alignment; the ext form adds the first vertex and the
// vertex count. Without them the whole vertex buffer is taken.
void CreateFromVertexBuffer(RValue& result, int argc, RValue* args, bool ext) {
    RValue_SetReal(&result, -1);
    std::string prefix = ext ? "buffer_create_from_vertex_buffer_ext: " : "buffer_create_from_vertex_buffer: ";
    if (!CheckArgs(argc, args, ext ? "nnnnn" : "nnn", prefix)) return;
    BufferVertexSource source{};
    if (!VertexSource(QVGI32(args, 0), &source, prefix, "Specified vertex buffer doesn't exist.",
                      "Can't create buffer from frozen vertex buffer.",
                      "Can't create buffer from empty vertex buffer.")) {
        return;
    }
    int32_t alignment = QVGI32(args, 2);
    if (alignment < 1 || alignment > kBufferMaxAlignment) {
        Report(prefix, "Illegal alignment size");
        return;
    }
    int64_t first = 0;
    int64_t count = source.vertexCount;
    if (ext) {
        first = QVGI32(args, 3);
        count = QVGI32(args, 4);
        if (count <= 0) {
            Report(prefix, "Specified number of verts invalid.");
            return;
        }
        if (first < 0 || first >= source.vertexCount) {
            Report(prefix, "Specified start vertex out of range.");
            return;
        }
        // At least one vertex remains, as first lies inside. With 10 vertices, first 8 and count 5
        // this gives 2; at a stride of 24 that is 48 bytes from byte 192.
        count = std::min<int64_t>(count, source.vertexCount - first);
    }
    // Multiplied in 64 bits so that the limit is tested before narrowing to int32_t. A product
    // above kBufferMaxSize skips the creation and reaches the same error report through index -1.
    int64_t bytes = count * source.stride;
    int32_t index =
        bytes <= kBufferMaxSize ? Buffer_Create(static_cast<int32_t>(bytes), QVGI32(args, 1), alignment) : -1;
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    // The new buffer was created with just this many bytes, so neither growth nor wrapping is
    // asked for.
    Buffer_CopyFromMemory(buffer, source.bytes + first * source.stride, bytes, 0, bytes, 0, false, false, false);
    RValue_SetReal(&result, index);
}

}  // namespace

void F_BUFFER_Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!CheckArgs(argc, args, "nnn", "buffer_create: ")) return;
    double size = QVGR(args, 0);
    // The negated comparison also refuses NaN. The range is tested on the double because
    // converting one that int32_t cannot hold is undefined. A size of 0.5 is refused, while 16.9
    // becomes 16.
    if (!(size >= 1.0) || size > kBufferMaxSize) {
        Report("buffer_create: Illegal size");
        return;
    }
    double alignment = QVGR(args, 2);
    // A value that is no power of two passes here and is rounded up by the buffer: 20 becomes 32.
    if (!(alignment >= 1.0) || alignment > kBufferMaxAlignment) {
        Report("buffer_create: Illegal alignment size");
        return;
    }
    RValue_SetReal(&result,
                   Buffer_Create(static_cast<int32_t>(size), QVGI32(args, 1), static_cast<int32_t>(alignment)));
}

void F_BUFFER_Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "n")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // A count above 0 means something else still holds the buffer through AddUse; deleting it now
    // would leave that holder with a dead pointer.
    if (buffer->UseCount() > 0) {
        Report("Cannot delete buffer, it's in use");
        return;
    }
    Buffer_Delete(QVGI64(args, 0));
}

void F_BUFFER_Write(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!CheckArgs(argc, args, "nn.")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    int32_t type = QVGI32(args, 1);
    uint32_t kind = args[2].Kind();
    bool isString = kind == VALUE_STRING;
    // Only reals and booleans count as numbers here, fewer kinds than IsNumber takes.
    bool isNumber = kind == VALUE_REAL || kind == VALUE_BOOL;
    // eBuffer_String needs a string, eBuffer_Text takes a string or a number, and the other types
    // need a number. A string written as eBuffer_U16 is refused with -1 before the buffer is
    // touched.
    bool accepted = type == eBuffer_String ? isString : type == eBuffer_Text ? (isString || isNumber) : isNumber;
    if (!accepted) {
        Report("Wrong tsl type for buffer type");
        return;
    }
    // 0 means written; a negative code from the buffer reaches the script unchanged.
    RValue_SetReal(&result, buffer->Write(type, &args[2]));
}

void F_BUFFER_Read(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "nn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // A stored -3.0 that is read successfully comes back with kBufferOK and is passed on, so the
    // code and the value are tested together. The kind is tested before val, as val is only
    // meaningful for a real. An unsupported type gives 0 without a report.
    if (buffer->Read(QVGI32(args, 1), &result) != kBufferOK && result.Kind() == VALUE_REAL &&
        result.val == kBufferReadPastEnd) {
        Report("Attempting to read from outside the buffer, returning 0");
        RValue_SetReal(&result, 0);
    }
}

void F_BUFFER_Poke(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "nnn.")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Whether the value suits the type is left to Poke, which returns no outcome, so the script
    // gets 0 in either case.
    buffer->Poke(QVGI32(args, 1), QVGI32(args, 2), &args[3]);
}

void F_BUFFER_Peek(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "nnn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Peek writes straight into the result. Nothing is reported here for an offset outside the
    // buffer, unlike the past-end case in F_BUFFER_Read.
    buffer->Peek(QVGI32(args, 1), QVGI32(args, 2), &result);
}

void F_BUFFER_Seek(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!CheckArgs(argc, args, "nnn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The script gets the position reached, which need not be the one asked for; -1 is the default
    // left by a failed check.
    RValue_SetReal(&result, buffer->Seek(QVGI32(args, 1), QVGI32(args, 2)));
}

void F_BUFFER_Save(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "ns")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The outcome of the save is not passed on: the result is 0 whether or not the file was
    // written. F_BUFFER_Save_Ext does the same.
    buffer->Save(QVGS(args, 1), 0, -1);
}

void F_BUFFER_Save_Ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "nsnn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    buffer->Save(QVGS(args, 1), QVGI32(args, 2), QVGI32(args, 3));
}

void F_BUFFER_Load(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!CheckOneString(argc, args)) return;
    const char* name = QVGS(args, 0);
    RValue_SetReal(&result, NewFilledBuffer([name](IBuffer* buffer) { return buffer->Load(name, 0, -1, 0); }));
}

void F_BUFFER_Load_Ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "nsn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Fills an existing buffer at the given destination offset, where F_BUFFER_Load makes a new
    // one. A failed load still leaves the result at 0.
    buffer->Load(QVGS(args, 1), 0, -1, QVGI32(args, 2));
}

void F_BUFFER_Load_Partial(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "nsnnn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The script's order matches Load's parameters: source offset, size, destination offset. All
    // three are plain integers, so a swap would compile unnoticed.
    buffer->Load(QVGS(args, 1), QVGI32(args, 2), QVGI32(args, 3), QVGI32(args, 4));
}

void F_BUFFER_Save_Async(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    // BufferArg stands second in the condition because it reads args[0], which may be used only
    // once the count is checked.
    if (!CheckArgs(argc, args, "nsnn") || BufferArg(args, 0) == nullptr) return;
    RValue_SetReal(&result, BufferAsync_Save(QVGI32(args, 0), QVGS(args, 1), QVGI32(args, 2), QVGI32(args, 3)));
}

void F_BUFFER_Load_Async(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!CheckArgs(argc, args, "nsnn") || BufferArg(args, 0) == nullptr) return;
    // Returns before the data is there: the buffer changes when the request is performed, so a
    // script should wait for the result event before reading it.
    RValue_SetReal(&result, BufferAsync_Load(QVGI32(args, 0), QVGS(args, 1), QVGI32(args, 2), QVGI32(args, 3)));
}

void F_BUFFER_Async_Group_Begin(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CheckArgs(argc, args, "s")) return;
    BufferAsync_Begin(QVGS(args, 0));
}

void F_BUFFER_Async_Group_End(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The arguments are not looked at. Ending without an open group is handled by BufferAsync_End,
    // which raises the error and gives -1.
    RValue_SetReal(&result, BufferAsync_End());
}

void F_BUFFER_Async_Group_Option(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "s.")) return;
    // The value may be text or a number, and the form that does not apply is left neutral:
    // ("showdialog", 1) passes null and 1.0, ("subtitle", "Day 2") passes the text and 0.0.
    const char* text = IsString(args[1]) ? QVGS(args, 1) : nullptr;
    double number = IsNumber(args[1]) ? QVGR(args, 1) : 0.0;
    RValue_SetReal(&result, BufferAsync_SetOption(QVGS(args, 0), text, number));
}

void F_BUFFER_Copy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "nnnnn")) return;
    IBuffer* source = BufferArg(args, 0, std::string(), "Illegal Source Buffer Index");
    if (source == nullptr) return;
    IBuffer* dest = BufferArg(args, 3, std::string(), "Illegal Source Buffer Index");
    if (dest == nullptr) return;
    // The objects are compared, not the index arguments, since equal pointers would make Copy read
    // and write the same storage.
    if (source == dest) {
        Report("Source and Destination buffers can't be the same");
        return;
    }
    source->Copy(QVGI32(args, 1), QVGI32(args, 2), dest, QVGI32(args, 4));
}

void F_BUFFER_Fill(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "nnn.n")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Scripts give offset, type, value and size, but Fill takes the size second, hence the order
    // of the indexes.
    buffer->Fill(QVGI32(args, 1), QVGI32(args, 4), QVGI32(args, 2), &args[3]);
}

void F_BUFFER_Get_Size(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!CheckArgs(argc, args, "n")) return;
    IBuffer* buffer = BufferArg(args, 0);
    // This is the size of the storage, not the number of bytes written so far, which UsedSize
    // tracks.
    if (buffer != nullptr) RValue_SetReal(&result, buffer->Size());
}

void F_BUFFER_Tell(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!CheckArgs(argc, args, "n")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer != nullptr) RValue_SetReal(&result, buffer->Position());
}

void F_BUFFER_Resize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "nn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    // Resize does its own range check and returns nothing, so a refused size also leaves 0; a
    // script can compare buffer_get_size to find out.
    if (buffer != nullptr) buffer->Resize(QVGI32(args, 1));
}

void F_BUFFER_MD5(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // No default is stored here or in F_BUFFER_SHA1, so after a failed check the result stays as
    // the caller handed it in.
    if (!CheckArgs(argc, args, "nnn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer != nullptr) buffer->MD5(&result, QVGI32(args, 1), QVGI32(args, 2));
}

void F_BUFFER_SHA1(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CheckArgs(argc, args, "nnn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer != nullptr) buffer->SHA1(&result, QVGI32(args, 1), QVGI32(args, 2));
}

void F_BUFFER_Base64_Encode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!CheckArgs(argc, args, "nnn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer != nullptr) buffer->Base64Encode(&result, QVGI32(args, 1), QVGI32(args, 2));
}

void F_BUFFER_Base64_Decode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!CheckOneString(argc, args)) return;
    const char* text = QVGS(args, 0);
    // Text that cannot be decoded gives the same message as a failed file load, because both go
    // through NewFilledBuffer.
    RValue_SetReal(&result, NewFilledBuffer([text](IBuffer* buffer) { return buffer->Base64Decode(text, 0, -1); }));
}

void F_BUFFER_Base64_Decode_Ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (!CheckArgs(argc, args, "nsn")) return;
    IBuffer* buffer = BufferArg(args, 0);
    // Decodes into a buffer that already exists, starting at the given offset. Success or failure
    // is not passed on.
    if (buffer != nullptr) buffer->Base64Decode(QVGS(args, 1), QVGI32(args, 2), -1);
}

void F_BUFFER_Sizeof(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!CheckArgs(argc, args, "n")) return;
    // No buffer is involved. Strings and unknown type codes give 0, while -1 is left for bad
    // arguments.
    RValue_SetReal(&result, Buffer_TypeSize(QVGI32(args, 0)));
}

void F_BUFFER_Get_Address(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CheckArgs(argc, args, "n", "buffer_get_address: ")) return;
    IBuffer* buffer = BufferArg(args, 0, "buffer_get_address: ");
    if (buffer == nullptr) return;
    RValue_Release(&result);
    // The address is the live storage, not a copy, so it holds good only until the buffer is
    // resized, grows or is deleted.
    RValue_InitPointer(&result, buffer->Data());
}

void F_BUFFER_Get_Surface(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SurfaceTransfer(result, argc, args, true);
}

void F_BUFFER_Set_Surface(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SurfaceTransfer(result, argc, args, false);
}

void F_BUFFER_Create_From_Vertex_Buffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CreateFromVertexBuffer(result, argc, args, false);
}

void F_BUFFER_Create_From_Vertex_Buffer_Ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CreateFromVertexBuffer(result, argc, args, true);
}

void F_BUFFER_Copy_From_Vertex_Buffer(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string prefix = "buffer_copy_from_vertex_buffer: ";
    // Only the count is checked, not the kinds. The arguments are vertex buffer, first vertex,
    // vertex count, destination buffer and destination offset.
    if (argc != 5) {
        Report(kIllegalCount);
        return;
    }
    BufferVertexSource source{};
    if (!VertexSource(QVGI32(args, 0), &source, prefix, "Illegal Vertex Buffer Index",
                      "Can't copy from frozen vertex buffer.", "Can't copy from empty vertex buffer.")) {
        return;
    }
    int64_t first = QVGI32(args, 1);
    int64_t count = QVGI32(args, 2);
    if (count <= 0) {
        Report(prefix, "Specified number of verts invalid.");
        return;
    }
    if (first < 0 || first >= source.vertexCount) {
        Report(prefix, "Specified start vertex out of range.");
        return;
    }
    IBuffer* buffer = Buffer_Get(QVGI64(args, 3));
    if (buffer == nullptr) {
        Report(prefix, "Illegal Destination Buffer Index");
        return;
    }
    // For 100 vertices with a stride of 20, first 90 and count 50 leave 10 vertices: 200 bytes,
    // taken from byte 1800 of the source.
    count = std::min<int64_t>(count, source.vertexCount - first);
    // A buffer without storage may grow whatever its kind, since it has no room to copy into.
    bool grow = buffer->Kind() == eBuffer_Grow || buffer->Size() <= 0;
    // The source length is already cut to the wanted vertices, so -1 takes all of it. Only a wrap
    // buffer continues at its start, and the position is not moved.
    Buffer_CopyFromMemory(buffer, source.bytes + first * source.stride, count * source.stride, 0, -1, QVGI32(args, 4),
                          grow, buffer->Kind() == eBuffer_Wrap, false);
}

void Buffer_RegisterFunctions() {
    struct Entry {
        const char* name;
        TRoutine routine;
        int argCount;
    };
    // Each count has to agree with the check inside its routine: buffer_fill has 5 to match
    // "nnn.n". Change the two together, or calls with the registered count will be reported as
    // illegal.
    static const Entry kBuiltins[] = {
        {"buffer_create", F_BUFFER_Create, 3},
        {"buffer_delete", F_BUFFER_Delete, 1},
        {"buffer_write", F_BUFFER_Write, 3},
        {"buffer_read", F_BUFFER_Read, 2},
        {"buffer_poke", F_BUFFER_Poke, 4},
        {"buffer_peek", F_BUFFER_Peek, 3},
        {"buffer_seek", F_BUFFER_Seek, 3},
        {"buffer_save", F_BUFFER_Save, 2},
        {"buffer_save_ext", F_BUFFER_Save_Ext, 4},
        {"buffer_load", F_BUFFER_Load, 1},
        {"buffer_load_ext", F_BUFFER_Load_Ext, 3},
        {"buffer_load_partial", F_BUFFER_Load_Partial, 5},
        {"buffer_save_async", F_BUFFER_Save_Async, 4},
        {"buffer_load_async", F_BUFFER_Load_Async, 4},
        {"buffer_async_group_begin", F_BUFFER_Async_Group_Begin, 1},
        {"buffer_async_group_end", F_BUFFER_Async_Group_End, 0},
        {"buffer_async_group_option", F_BUFFER_Async_Group_Option, 2},
        {"buffer_copy", F_BUFFER_Copy, 5},
        {"buffer_fill", F_BUFFER_Fill, 5},
        {"buffer_get_size", F_BUFFER_Get_Size, 1},
        {"buffer_tell", F_BUFFER_Tell, 1},
        {"buffer_resize", F_BUFFER_Resize, 2},
        {"buffer_md5", F_BUFFER_MD5, 3},
        {"buffer_sha1", F_BUFFER_SHA1, 3},
        {"buffer_base64_encode", F_BUFFER_Base64_Encode, 3},
        {"buffer_base64_decode", F_BUFFER_Base64_Decode, 1},
        {"buffer_base64_decode_ext", F_BUFFER_Base64_Decode_Ext, 3},
        {"buffer_sizeof", F_BUFFER_Sizeof, 1},
        {"buffer_get_address", F_BUFFER_Get_Address, 1},
        {"buffer_get_surface", F_BUFFER_Get_Surface, 5},
        {"buffer_set_surface", F_BUFFER_Set_Surface, 5},
        {"buffer_create_from_vertex_buffer", F_BUFFER_Create_From_Vertex_Buffer, 3},
        {"buffer_create_from_vertex_buffer_ext", F_BUFFER_Create_From_Vertex_Buffer_Ext, 5},
        {"buffer_copy_from_vertex_buffer", F_BUFFER_Copy_From_Vertex_Buffer, 5},
    };
    for (const Entry& e : kBuiltins)
        Builtin_Register(e.name, e.routine, e.argCount);
}
