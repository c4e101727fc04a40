/*
 * Runs the script-facing buffer functions and checks their results, the buffers they change, the
 * files they write and the errors they report. The fixture sends reports into a global list and
 * points the load and save folders at a fresh temporary tree, then puts the global state back
 * after each test. Arguments are built by chaining calls on Args, a routine is run through Call or
 * CallReal, and TakeReport empties the list so that the next check sees only newer reports. A fake
 * graphics interface supplies surfaces and vertex buffers. For the async functions a derived
 * fixture keeps the posted groups, and the tests run them by hand.
 */
#include "data/buffer/buffer_builtins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_async.h"
#include "data/buffer/buffer_graphics.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "core/load_save.h"
#include "script/vm_error.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<std::string, bool>> g_reports;
// GameDirectory and SavePrefix return pointers into these strings, so they are globals that
// outlive each fixture. SetUp fills them before it installs the two functions.
std::string g_game, g_save;

// The list keeps its own copy of the text, so the message pointer need only be valid during the
// call.
int CaptureReport(const char* message, bool fatal) {
    g_reports.emplace_back(message, fatal);
    return 0;
}
// Does nothing, so a test carries on after a fatal report and can check what the routine left
// behind.
void NoExit(int) {}
const char* GameDirectory() {
    return g_game.c_str();
}
const char* SavePrefix() {
    return g_save.c_str();
}

// A file that does not exist reads as an empty string, so a comparison with the expected content
// fails without a separate check. Zero bytes are kept.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the parent folders first, so a test can name a group folder that is not there yet. The
// temporary stream closes at the end of the statement, and the bytes are in the file before the
// next call reads it.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Argument values that release themselves.
class Args {
public:
    // Adds the slot first and initialises it in place, then returns the object itself so that
    // calls chain in argument order, as in Args().N(b).N(0).
    Args& N(double d) {
        values_.emplace_back();
        RValue_InitReal(&values_.back(), d);
        return *this;
    }
    Args& S(const char* text) {
        values_.emplace_back();
        RValue_InitString(&values_.back(), text);
        return *this;
    }
    Args& B(bool b) {
        values_.emplace_back();
        RValue_InitBool(&values_.back(), b);
        return *this;
    }
    Args& U() {
        values_.emplace_back();
        RValue_InitUndefined(&values_.back());
        return *this;
    }
    // Releases the values once the routine has returned: a temporary Args lives until the end of
    // the statement that makes the call.
    ~Args() {
        for (RValue& v : values_)
            RValue_Release(&v);
    }
    int Count() const { return static_cast<int>(values_.size()); }
    // The pointer holds until the next argument is added, as the vector may then move its values.
    RValue* Data() { return values_.data(); }

private:
    std::vector<RValue> values_;
};

// Owns the value a routine writes. It starts as undefined, so a routine that sets nothing can be
// told from one that returns 0, and it is not copyable because two owners would release the same
// value.
struct Result {
    Result() { RValue_InitUndefined(&value); }
    ~Result() { RValue_Release(&value); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    // No test expects -12345, so a result of the wrong kind fails a check against 0 or -1 instead
    // of passing by chance.
    double Real() const { return value.Kind() == VALUE_REAL ? value.val : -12345; }
    std::string Str() const {
        return value.Kind() == VALUE_STRING && value.pRefString->m_pString ? value.pRefString->m_pString : "<none>";
    }
    RValue value;
};

// Takes the count from the arguments as built, which lets a test pass too few or too many on
// purpose.
void Call(TRoutine routine, Args& args, Result& result) {
    routine(result.value, nullptr, nullptr, args.Count(), args.Data());
}

// The result is released on return, so only numbers can be had this way. Tests that need a string
// or a pointer keep their own Result and use Call.
double CallReal(TRoutine routine, Args& args) {
    Result result;
    Call(routine, args, result);
    return result.Real();
}
// Chained calls return a reference and take the overload above. A bare Args(), used for calls
// without arguments, is a temporary that cannot bind to it and needs this one.
double CallReal(TRoutine routine, Args&& args) {
    return CallReal(routine, args);
}

class BufferBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        VMErrorHooks hooks;
        hooks.reportError = CaptureReport;
        hooks.exitProcess = NoExit;
        // The former hooks are kept for TearDown, since they are shared by the whole process.
        savedHooks_ = VM_SetErrorHooks(hooks);
        g_reports.clear();

        savedCwd_ = fs::current_path();
        savedConsole_ = Console_Options();
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        fs::path base = fs::temp_directory_path() / ("buffer_builtins_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same name may have left, so each test starts with
        // empty folders.
        fs::remove_all(base);
        fs::create_directories(base / "game");
        fs::create_directories(base / "save");
        // canonical() needs an existing path, so it comes after the folders are made. It resolves
        // symbolic links in the temporary path, so that later path comparisons work on the real
        // location.
        root_ = fs::canonical(base);
        // Both strings end in a slash, so a file name can be appended to them directly.
        g_game = (root_ / "game").string() + "/";
        g_save = (root_ / "save").string() + "/";
        LoadSave_SetFolders(LoadSaveFolders{GameDirectory, GameDirectory, SavePrefix});
        fs::current_path(root_ / "game");
        // This is a reference to the shared options, which is why a copy was taken before the
        // changes.
        ConsoleOptions& o = Console_Options();
        o.headless = true;
        o.debugOutput = true;
        o.debugOutputFile = (root_ / "log.txt").string();
    }

    // Undoes SetUp and also drops what a test may have left in global state: buffers, an open
    // group, the poster, the graphics interface, maps, the temporary folder and the write list.
    void TearDown() override {
        Buffer_FreeTable();
        BufferAsync_Reset();
        BufferAsync_SetPoster(nullptr);
        // The fake graphics object is local to a test body and is gone by now, so its pointer must
        // not stay installed for the next test.
        BufferGraphics_Install(nullptr);
        DS_Maps.FreeAll();
        TempFolder_Delete();
        LoadSave_ClearList(LoadSave_GetWriteList());
        LoadSave_SetFolders(LoadSaveFolders{});
        // Leaves the test's folder before it is deleted, as the working directory is inside it.
        fs::current_path(savedCwd_);
        Console_Options() = savedConsole_;
        fs::remove_all(root_);
        // The hooks go back last, so a report raised during the cleanup above still lands in the
        // list.
        VM_SetErrorHooks(savedHooks_);
    }

    std::string Log() { return ReadFile(root_ / "log.txt"); }

    // The single report since the last call, "" when none.
    std::string TakeReport(bool* fatal = nullptr) {
        std::string text;
        if (g_reports.size() == 1) {
            text = g_reports[0].first;
            if (fatal != nullptr) *fatal = g_reports[0].second;
        } else if (g_reports.size() > 1) {
            // Several reports give their number instead of a text, so a test that expects one
            // message fails when a second came with it. The fatal flag is written only when there
            // is exactly one.
            text = "<" + std::to_string(g_reports.size()) + " reports>";
        }
        g_reports.clear();
        return text;
    }

    // Goes through the script function rather than the table, so the argument checks apply here
    // too. A refused creation gives -1.
    int32_t Create(double size, int kind = eBuffer_Grow, double alignment = 1) {
        return static_cast<int32_t>(CallReal(F_BUFFER_Create, Args().N(size).N(kind).N(alignment)));
    }

    fs::path root_;
    fs::path savedCwd_;
    ConsoleOptions savedConsole_;
    VMErrorHooks savedHooks_;
};

TEST_F(BufferBuiltins, RegisterInTheirOrder) {
    const char* names[] = {"buffer_create",
                           "buffer_delete",
                           "buffer_write",
                           "buffer_read",
                           "buffer_poke",
                           "buffer_peek",
                           "buffer_seek",
                           "buffer_save",
                           "buffer_save_ext",
                           "buffer_load",
                           "buffer_load_ext",
                           "buffer_load_partial",
                           "buffer_save_async",
                           "buffer_load_async",
                           "buffer_async_group_begin",
                           "buffer_async_group_end",
                           "buffer_async_group_option",
                           "buffer_copy",
                           "buffer_fill",
                           "buffer_get_size",
                           "buffer_tell",
                           "buffer_resize",
                           "buffer_md5",
                           "buffer_sha1",
                           "buffer_base64_encode",
                           "buffer_base64_decode",
                           "buffer_base64_decode_ext",
                           "buffer_sizeof",
                           "buffer_get_address",
                           "buffer_get_surface",
                           "buffer_set_surface",
                           "buffer_create_from_vertex_buffer",
                           "buffer_create_from_vertex_buffer_ext",
                           "buffer_copy_from_vertex_buffer"};
    // Runs parallel to the names: the n-th number belongs to the n-th name, so a new function
    // needs an entry in both lists at the same place.
    const int counts[] = {3, 1, 3, 2, 4, 3, 3, 2, 4, 1, 3, 5, 4, 4, 1, 0, 2,
                          5, 5, 1, 1, 2, 3, 3, 3, 1, 3, 1, 1, 5, 5, 3, 5, 5};
    // Counting from here makes the test independent of functions registered earlier in the
    // process.
    int first = Builtin_Count();
    Buffer_RegisterFunctions();
    // Asserted rather than expected, as the loop below reads 34 entries and must not run past the
    // registered ones.
    ASSERT_EQ(Builtin_Count() - first, 34);
    for (int i = 0; i < 34; ++i) {
        const BuiltinFunction* entry = Builtin_Entry(first + i);
        EXPECT_STREQ(entry->name, names[i]);
        EXPECT_EQ(entry->argCount, counts[i]) << names[i];
    }
}

TEST_F(BufferBuiltins, TableStartsAtZeroReusesSlotsAndGrowsFrom32) {
    EXPECT_EQ(Create(4), 0);
    // Frees slot 0, and the next creation gets index 0 again instead of 1.
    CallReal(F_BUFFER_Delete, Args().N(0));
    EXPECT_EQ(Buffer_Get(0), nullptr);
    EXPECT_EQ(Create(4), 0);
    EXPECT_EQ(Buffer_TableSize(), 32);
    // Slot 0 is taken, so 31 more buffers fill the table without growing it. The 33rd buffer then
    // gets index 32 and doubles the table to 64.
    for (int i = 1; i < 32; ++i)
        EXPECT_EQ(Create(4), i);
    EXPECT_EQ(Buffer_TableSize(), 32);
    EXPECT_EQ(Create(4), 32);
    EXPECT_EQ(Buffer_TableSize(), 64);
    // Index 63 is an empty slot within the table, while 64 and -1 lie outside it. All three give
    // null and raise no report.
    EXPECT_EQ(Buffer_Get(63), nullptr);
    EXPECT_EQ(Buffer_Get(64), nullptr);
    EXPECT_EQ(Buffer_Get(-1), nullptr);
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(BufferBuiltins, CreateChecksItsArguments) {
    // Sizes below one are refused, 0.5 as well as 0 and -3, and so is 1e12, which is more than a
    // 32-bit integer holds. The last two cases have a valid size and fail on an alignment of 0 or
    // 2000.
    const struct {
        double size, kind, alignment;
        const char* report;
    } cases[] = {
        {0.5, 1, 1, "buffer_create: Illegal size"},          {0, 1, 1, "buffer_create: Illegal size"},
        {-3, 1, 1, "buffer_create: Illegal size"},           {1e12, 1, 1, "buffer_create: Illegal size"},
        {10, 1, 0, "buffer_create: Illegal alignment size"}, {10, 1, 2000, "buffer_create: Illegal alignment size"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallReal(F_BUFFER_Create, Args().N(c.size).N(c.kind).N(c.alignment)), -1);
        EXPECT_EQ(TakeReport(), c.report);
    }
    EXPECT_EQ(CallReal(F_BUFFER_Create, Args().N(1).N(1)), -1);
    EXPECT_EQ(TakeReport(), "buffer_create: Illegal argument count");
    // The text "8" is not converted to a number: a string where a number belongs is a type error.
    EXPECT_EQ(CallReal(F_BUFFER_Create, Args().S("8").N(1).N(1)), -1);
    EXPECT_EQ(TakeReport(), "buffer_create: Illegal argument type");
    bool fatal = false;
    // An unknown kind passes the argument checks and is reported as fatal, with a message that
    // lacks the function's name.
    EXPECT_EQ(CallReal(F_BUFFER_Create, Args().N(8).N(5).N(1)), -1);
    EXPECT_EQ(TakeReport(&fatal),
              "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
              "buffer_vbuffer");
    EXPECT_TRUE(fatal);

    // The size is cut to a whole number, 10.9 to 10, and an alignment of 3 comes out as 4.
    int32_t index = Create(10.9, eBuffer_Wrap, 3);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Buffer_Get(index)->Size(), 10);
    EXPECT_EQ(Buffer_Get(index)->Alignment(), 4);
    EXPECT_EQ(Buffer_Get(index)->Kind(), eBuffer_Wrap);
    // The fast kind has a class of its own, and the cast would give null for a buffer of another
    // class.
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(Buffer_Get(Create(4, eBuffer_Fast))), nullptr);
}

TEST_F(BufferBuiltins, GenericArgumentReports) {
    int32_t b = Create(8);
    // The last column is the result beside the report: Delete and Read give 0 on a wrong count,
    // the others in this table give -1.
    const struct {
        TRoutine routine;
        int argc;
        const char* report;
        double result;
    } cases[] = {
        {F_BUFFER_Delete, 0, "Illegal argument count", 0},    {F_BUFFER_Write, 2, "Illegal argument count", -1},
        {F_BUFFER_Read, 3, "Illegal argument count", 0},      {F_BUFFER_Seek, 1, "Illegal argument count", -1},
        {F_BUFFER_Get_Size, 2, "Illegal argument count", -1}, {F_BUFFER_Tell, 0, "Illegal argument count", -1},
        {F_BUFFER_Sizeof, 0, "Illegal argument count", -1},   {F_BUFFER_Base64_Encode, 1, "Illegal argument count", -1},
    };
    for (const auto& c : cases) {
        // Each argument is the index of a real buffer, so the count is the only thing wrong with
        // the call.
        Args args;
        for (int i = 0; i < c.argc; ++i)
            args.N(b);
        Result result;
        Call(c.routine, args, result);
        EXPECT_EQ(TakeReport(), c.report) << c.argc;
        EXPECT_EQ(result.Real(), c.result);
    }
    EXPECT_EQ(CallReal(F_BUFFER_Get_Size, Args().S("0")), -1);
    EXPECT_EQ(TakeReport(), "Illegal argument type");
    // Index 7 is a slot without a buffer and -1 is no slot at all, yet both are reported alike.
    EXPECT_EQ(CallReal(F_BUFFER_Get_Size, Args().N(7)), -1);
    EXPECT_EQ(TakeReport(), "Illegal Buffer Index");
    EXPECT_EQ(CallReal(F_BUFFER_Tell, Args().N(-1)), -1);
    EXPECT_EQ(TakeReport(), "Illegal Buffer Index");
    EXPECT_EQ(CallReal(F_BUFFER_Save, Args().N(b).N(3)), 0);
    EXPECT_EQ(TakeReport(), "Illegal argument type");
    EXPECT_EQ(CallReal(F_BUFFER_Load, Args().N(3)), -1);
    EXPECT_EQ(TakeReport(), "Illegal argument type");
    // Both arguments are numbers, so the type is wrong as well. The expected report shows that the
    // count is checked first.
    EXPECT_EQ(CallReal(F_BUFFER_Load, Args().N(3).N(4)), -1);
    EXPECT_EQ(TakeReport(), "Illegal argument count");
    EXPECT_EQ(CallReal(F_BUFFER_Base64_Decode, Args()), -1);
    EXPECT_EQ(TakeReport(), "Illegal argument count");
}

TEST_F(BufferBuiltins, WriteChecksTheValueAgainstTheType) {
    int32_t b = Create(16, eBuffer_Fixed);
    EXPECT_EQ(CallReal(F_BUFFER_Write, Args().N(b).N(eBuffer_U8).S("x")), -1);
    EXPECT_EQ(TakeReport(), "Wrong tsl type for buffer type");
    EXPECT_EQ(CallReal(F_BUFFER_Write, Args().N(b).N(eBuffer_String).N(5)), -1);
    EXPECT_EQ(TakeReport(), "Wrong tsl type for buffer type");
    EXPECT_EQ(CallReal(F_BUFFER_Write, Args().N(b).N(eBuffer_U8).U()), -1);
    EXPECT_EQ(TakeReport(), "Wrong tsl type for buffer type");
    // The three refused writes did not move the position, so the writes below start at byte 0.
    EXPECT_EQ(Buffer_Get(b)->Position(), 0);

    // Text goes in without a terminating zero, which is why the next byte follows "abc" directly.
    EXPECT_EQ(CallReal(F_BUFFER_Write, Args().N(b).N(eBuffer_Text).S("abc")), 0);
    // Numbers are reduced to the type's width: 300 is 0x12C and leaves 0x2C, -1 leaves 0xFF. With
    // three text bytes and one bool the position ends at 6.
    EXPECT_EQ(CallReal(F_BUFFER_Write, Args().N(b).N(eBuffer_U8).N(300)), 0);
    EXPECT_EQ(CallReal(F_BUFFER_Write, Args().N(b).N(eBuffer_U8).N(-1)), 0);
    EXPECT_EQ(CallReal(F_BUFFER_Write, Args().N(b).N(eBuffer_Bool).B(true)), 0);
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "abc\x2c\xff\x01", 6), 0);
    EXPECT_EQ(Buffer_Get(b)->Position(), 6);

    // Two bytes do not fit into a fixed buffer of one, which gives -2. The eBuffer_F16 write gives
    // -1 instead, so a caller must not test for a single failure value.
    int32_t full = Create(1, eBuffer_Fixed);
    EXPECT_EQ(CallReal(F_BUFFER_Write, Args().N(full).N(eBuffer_U16).N(1)), -2);
    EXPECT_EQ(CallReal(F_BUFFER_Write, Args().N(full).N(eBuffer_F16).N(1)), -1);
}

TEST_F(BufferBuiltins, ReadPastTheEndReportsAndGivesZero) {
    int32_t b = Create(2, eBuffer_Fixed);
    // 513 is 0x0201 and is stored low byte first, as 1 and 2. The write leaves the position at the
    // end, so the read that follows finds nothing.
    CallReal(F_BUFFER_Write, Args().N(b).N(eBuffer_U16).N(513));
    EXPECT_EQ(CallReal(F_BUFFER_Read, Args().N(b).N(eBuffer_U8)), 0);
    EXPECT_EQ(TakeReport(), "Attempting to read from outside the buffer, returning 0");
    CallReal(F_BUFFER_Seek, Args().N(b).N(0).N(0));
    EXPECT_EQ(CallReal(F_BUFFER_Read, Args().N(b).N(eBuffer_U16)), 513);
    EXPECT_EQ(CallReal(F_BUFFER_Tell, Args().N(b)), 2);
    // Peek takes an offset of its own: byte 1 holds the high half of 513, which is 2.
    EXPECT_EQ(CallReal(F_BUFFER_Peek, Args().N(b).N(1).N(eBuffer_U8)), 2);
    CallReal(F_BUFFER_Poke, Args().N(b).N(0).N(eBuffer_U8).N(9));
    EXPECT_EQ(Buffer_Get(b)->Data()[0], 9);
    EXPECT_EQ(TakeReport(), "");

    int32_t text = Create(8, eBuffer_Fixed);
    CallReal(F_BUFFER_Write, Args().N(text).N(eBuffer_String).S("hey"));
    // Reading starts at the current position, so it has to go back to the start to find the text
    // just written.
    CallReal(F_BUFFER_Seek, Args().N(text).N(0).N(0));
    Args args;
    args.N(text).N(eBuffer_String);
    Result result;
    Call(F_BUFFER_Read, args, result);
    EXPECT_EQ(result.Str(), "hey");
}

TEST_F(BufferBuiltins, DeleteKeepsABufferInUse) {
    int32_t b = Create(4);
    // Marks the buffer as in use, which makes Delete report and leave it in its slot. The result
    // is 0 all the same, so only the report tells the refusal.
    Buffer_Get(b)->AddUse();
    EXPECT_EQ(CallReal(F_BUFFER_Delete, Args().N(b)), 0);
    EXPECT_EQ(TakeReport(), "Cannot delete buffer, it's in use");
    // Asserted because the next line uses the pointer.
    ASSERT_NE(Buffer_Get(b), nullptr);
    Buffer_Get(b)->ReleaseUse();
    CallReal(F_BUFFER_Delete, Args().N(b));
    EXPECT_EQ(Buffer_Get(b), nullptr);
    // The slot is empty now, so deleting the same index twice is an error and not silently
    // ignored.
    CallReal(F_BUFFER_Delete, Args().N(b));
    EXPECT_EQ(TakeReport(), "Illegal Buffer Index");
}

TEST_F(BufferBuiltins, CopyNeedsTwoDifferentBuffers) {
    int32_t a = Create(4, eBuffer_Fixed);
    int32_t b = Create(2, eBuffer_Grow);
    std::memcpy(Buffer_Get(a)->Data(), "wxyz", 4);
    CallReal(F_BUFFER_Copy, Args().N(a).N(0).N(4).N(a).N(0));
    EXPECT_EQ(TakeReport(), "Source and Destination buffers can't be the same");
    CallReal(F_BUFFER_Copy, Args().N(a).N(0).N(4).N(9).N(0));
    EXPECT_EQ(TakeReport(), "Illegal Source Buffer Index");
    CallReal(F_BUFFER_Copy, Args().N(9).N(0).N(4).N(a).N(0));
    EXPECT_EQ(TakeReport(), "Illegal Source Buffer Index");
    // A size of -1 means the rest of the source: from offset 1 that is "xyz". Written at offset 1
    // it needs 1 + 3 = 4 bytes, so the two-byte destination grows and its first byte stays zero.
    CallReal(F_BUFFER_Copy, Args().N(a).N(1).N(-1).N(b).N(1));
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(Buffer_Get(b)->Size(), 4);
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "\0xyz", 4), 0);
}

TEST_F(BufferBuiltins, SizeTellResizeFillSizeofDigests) {
    int32_t b = Create(3, eBuffer_Fixed);
    CallReal(F_BUFFER_Write, Args().N(b).N(eBuffer_Text).S("abc"));
    EXPECT_EQ(CallReal(F_BUFFER_Get_Size, Args().N(b)), 3);
    Result md5, sha1, base64;
    Args args;
    // Offset 0 and size -1 cover the whole buffer. The same arguments serve all three calls, and
    // the digests are the well-known ones of "abc".
    args.N(b).N(0).N(-1);
    Call(F_BUFFER_MD5, args, md5);
    Call(F_BUFFER_SHA1, args, sha1);
    Call(F_BUFFER_Base64_Encode, args, base64);
    EXPECT_EQ(md5.Str(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1.Str(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(base64.Str(), "YWJj");

    CallReal(F_BUFFER_Resize, Args().N(b).N(6));
    EXPECT_EQ(CallReal(F_BUFFER_Get_Size, Args().N(b)), 6);
    // Resizing kept "abc", and the fill starts behind it. Size -1 runs to the end, so three bytes
    // of 0x41 follow.
    CallReal(F_BUFFER_Fill, Args().N(b).N(3).N(eBuffer_U8).N(0x41).N(-1));
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "abcAAA", 6), 0);
    // Pairs of a type number and its size. The numbers 0, 11 and 13 give 0, which differs from the
    // -1 of a call with wrong arguments.
    const double sizes[][2] = {{1, 1}, {2, 1}, {3, 2},  {4, 2},  {5, 4},  {6, 4},  {7, 2},
                               {8, 4}, {9, 8}, {10, 1}, {11, 0}, {12, 8}, {13, 0}, {0, 0}};
    for (const auto& s : sizes)
        EXPECT_EQ(CallReal(F_BUFFER_Sizeof, Args().N(s[0])), s[1]) << s[0];
}

TEST_F(BufferBuiltins, SaveAndLoadThroughTheSaveArea) {
    int32_t b = Create(4, eBuffer_Fixed);
    std::memcpy(Buffer_Get(b)->Data(), "DATA", 4);
    CallReal(F_BUFFER_Save, Args().N(b).S("out.bin"));
    EXPECT_EQ(ReadFile(root_ / "save" / "out.bin"), "DATA");
    // Offset 1 and size 2 pick "AT" out of "DATA".
    CallReal(F_BUFFER_Save_Ext, Args().N(b).S("part.bin").N(1).N(2));
    EXPECT_EQ(ReadFile(root_ / "save" / "part.bin"), "AT");

    // The new buffer has the size of the file and is of the growing kind, whatever the kind of the
    // buffer that was saved.
    int32_t loaded = static_cast<int32_t>(CallReal(F_BUFFER_Load, Args().S("out.bin")));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Buffer_Get(loaded)->Size(), 4);
    EXPECT_EQ(Buffer_Get(loaded)->Kind(), eBuffer_Grow);
    EXPECT_EQ(std::memcmp(Buffer_Get(loaded)->Data(), "DATA", 4), 0);

    // The save area comes before the game's folder.
    WriteFile(root_ / "game" / "both.bin", "game");
    // At this point just the game's folder has the file. The same name is loaded again once the
    // save area has one too, and the content then shows which folder came first.
    EXPECT_EQ(
        std::memcmp(Buffer_Get(static_cast<int32_t>(CallReal(F_BUFFER_Load, Args().S("both.bin"))))->Data(), "game", 4),
        0);
    WriteFile(root_ / "save" / "both.bin", "save");
    EXPECT_EQ(
        std::memcmp(Buffer_Get(static_cast<int32_t>(CallReal(F_BUFFER_Load, Args().S("both.bin"))))->Data(), "save", 4),
        0);

    // The two bytes "AT" go to offset 3 and need 3 + 2 = 5 bytes, so the buffer grows by one and
    // the last "A" is overwritten.
    CallReal(F_BUFFER_Load_Ext, Args().N(loaded).S("part.bin").N(3));
    EXPECT_EQ(Buffer_Get(loaded)->Size(), 5);
    EXPECT_EQ(std::memcmp(Buffer_Get(loaded)->Data(), "DATAT", 5), 0);
    // The numbers are the offset in the file, the count and the offset in the buffer: byte 2 of
    // "DATA" is "T" and replaces the "D".
    CallReal(F_BUFFER_Load_Partial, Args().N(b).S("out.bin").N(2).N(1).N(0));
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "TATA", 4), 0);
    EXPECT_EQ(TakeReport(), "");

    EXPECT_EQ(CallReal(F_BUFFER_Load, Args().S("missing.bin")), -1);
    EXPECT_EQ(TakeReport(), "Cannot load buffer file");
    // A web address ends like a missing file, with -1 and the same report.
    EXPECT_EQ(CallReal(F_BUFFER_Load, Args().S("http://example.com/x")), -1);
    EXPECT_EQ(TakeReport(), "Cannot load buffer file");
    EXPECT_EQ(CallReal(F_BUFFER_Load, Args().S("../outside.bin")), -1);
}

TEST_F(BufferBuiltins, Base64DecodeMakesABufferOfTheDecodedBytes) {
    // "QUJD" decodes to "ABC", and the new buffer is just as large as the decoded bytes.
    int32_t b = static_cast<int32_t>(CallReal(F_BUFFER_Base64_Decode, Args().S("QUJD")));
    ASSERT_GE(b, 0);
    EXPECT_EQ(Buffer_Get(b)->Size(), 3);
    // "eHk=" decodes to "xy". Placed at offset 1 it ends at 1 + 2 = 3, so the size stays the same.
    CallReal(F_BUFFER_Base64_Decode_Ext, Args().N(b).S("eHk=").N(1));
    EXPECT_EQ(Buffer_Get(b)->Size(), 3);
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "Axy", 3), 0);
}

TEST_F(BufferBuiltins, AddressIsAPointerValue) {
    int32_t b = Create(4);
    Args args;
    args.N(b);
    Result result;
    Call(F_BUFFER_Get_Address, args, result);
    EXPECT_EQ(result.value.Kind(), VALUE_PTR);
    // The pointer leads to the buffer's own memory and not to a copy.
    EXPECT_EQ(result.value.ptr, Buffer_Get(b)->Data());
    CallReal(F_BUFFER_Get_Address, Args().N(b + 1));
    // The address function puts its name before the message, unlike the plain reports of the size
    // and tell functions.
    EXPECT_EQ(TakeReport(), "buffer_get_address: Illegal Buffer Index");
    CallReal(F_BUFFER_Get_Address, Args());
    EXPECT_EQ(TakeReport(), "buffer_get_address: Illegal argument count");
    CallReal(F_BUFFER_Get_Address, Args().S("b"));
    EXPECT_EQ(TakeReport(), "buffer_get_address: Illegal argument type");
}

// Holds just enough to reach each branch: surface 1 is a single pixel, vertex buffer 0 has three
// vertices, vertex buffer 1 exists but is empty, and other indices do not exist. Tests change its
// fields to switch cases.
class FakeGraphics : public IBufferGraphics {
public:
    // Each byte is one more than its offset, so the first byte of a copy tells where it began:
    // vertex 1 starts with 5.
    std::vector<uint8_t> vertices{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // three vertices of 4 bytes
    bool frozen = false;
    uint32_t pixel = 0xAABBCCDD;
    bool Surface_Exists(int32_t surface) override { return surface == 1; }
    int32_t Surface_GetWidth(int32_t) override { return 1; }
    int32_t Surface_GetHeight(int32_t) override { return 1; }
    // One pixel is written because the surface is 1 by 1. A larger surface would need the whole
    // block filled.
    bool Surface_ReadPixels(int32_t, uint32_t* out) override {
        *out = pixel;
        return true;
    }
    bool Surface_WritePixels(int32_t, const uint32_t* in) override {
        pixel = *in;
        return true;
    }
    bool VertexBuffer_Get(int32_t index, BufferVertexSource* out) override {
        // Hands out a pointer into the vector rather than a copy, so the vector must keep its
        // storage while a call uses it.
        if (index == 0) *out = {frozen, 3, 4, vertices.data()};
        // An empty vertex buffer still counts as found, which lets the caller report it
        // differently from an index that does not exist.
        if (index == 1) *out = {false, 0, 4, nullptr};
        return index == 0 || index == 1;
    }
};

TEST_F(BufferBuiltins, SurfaceBuiltinsGiveMinusOne) {
    FakeGraphics graphics;
    BufferGraphics_Install(&graphics);
    int32_t b = Create(4, eBuffer_Fixed);
    // The result is -1 on success too, so success shows only in the copied bytes and in the lack
    // of a report.
    EXPECT_EQ(CallReal(F_BUFFER_Get_Surface, Args().N(b).N(1).N(0).N(0).N(0)), -1);
    // The pixel 0xAABBCCDD lies in memory with its low byte first.
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "\xDD\xCC\xBB\xAA", 4), 0);
    // Changes the low byte of the pixel, so writing the buffer back must give 0xAABBCC11.
    Buffer_Get(b)->Data()[0] = 0x11;
    EXPECT_EQ(CallReal(F_BUFFER_Set_Surface, Args().N(b).N(1).N(0).N(0).N(0)), -1);
    EXPECT_EQ(graphics.pixel, 0xAABBCC11u);
    EXPECT_EQ(TakeReport(), "");
    CallReal(F_BUFFER_Get_Surface, Args().N(b).N(2).N(0).N(0).N(0));
    EXPECT_EQ(TakeReport(), "Error in buffer_get_surface(): surface does not exist");
    CallReal(F_BUFFER_Set_Surface, Args().N(b + 1).N(1).N(0).N(0).N(0));
    EXPECT_EQ(TakeReport(), "Error in buffer_set_surface(): Illegal Buffer Index");
    CallReal(F_BUFFER_Set_Surface, Args().N(b).N(1).N(0).N(0));
    EXPECT_EQ(TakeReport(), "Error in buffer_set_surface(): Illegal argument count");
    CallReal(F_BUFFER_Get_Surface, Args().N(b).S("1").N(0).N(0).N(0));
    EXPECT_EQ(TakeReport(), "Error in buffer_get_surface(): Illegal argument type");
}

TEST_F(BufferBuiltins, BuffersFromVertexBuffers) {
    FakeGraphics graphics;
    BufferGraphics_Install(&graphics);
    // Three vertices of 4 bytes give a buffer of 12.
    int32_t whole = static_cast<int32_t>(CallReal(F_BUFFER_Create_From_Vertex_Buffer, Args().N(0).N(1).N(1)));
    ASSERT_GE(whole, 0);
    EXPECT_EQ(Buffer_Get(whole)->Size(), 12);
    EXPECT_EQ(std::memcmp(Buffer_Get(whole)->Data(), graphics.vertices.data(), 12), 0);

    // The last two arguments are the first vertex and the count. Five vertices are asked for from
    // vertex 1, but only 3 - 1 = 2 remain, so 8 bytes are copied and the first is 5.
    int32_t part = static_cast<int32_t>(
        CallReal(F_BUFFER_Create_From_Vertex_Buffer_Ext, Args().N(0).N(0).N(4).N(1).N(5)));  // cut to 2 vertices
    ASSERT_GE(part, 0);
    EXPECT_EQ(Buffer_Get(part)->Size(), 8);
    EXPECT_EQ(Buffer_Get(part)->Data()[0], 5);
    EXPECT_EQ(TakeReport(), "");

    const std::string c = "buffer_create_from_vertex_buffer: ";
    const std::string e = "buffer_create_from_vertex_buffer_ext: ";
    // The first vertex and the count matter to the extended function only. Vertex 3 is one past
    // the last index, 2, and is refused, whereas a count that is too large is merely cut.
    const struct {
        bool ext;
        double vb, kind, alignment, first, count;
        std::string report;
    } cases[] = {
        {false, 5, 1, 1, 0, 0, c + "Specified vertex buffer doesn't exist."},
        {false, 1, 1, 1, 0, 0, c + "Can't create buffer from empty vertex buffer."},
        {false, 0, 1, 0, 0, 0, c + "Illegal alignment size"},
        {false, 0, 9, 1, 0, 0, "<2 reports>"},  // the unknown kind, then the failed creation
        {true, 0, 1, 1, 0, 0, e + "Specified number of verts invalid."},
        {true, 0, 1, 1, 3, 1, e + "Specified start vertex out of range."},
        {true, 0, 1, 1, -1, 1, e + "Specified start vertex out of range."},
    };
    for (const auto& k : cases) {
        Args args;
        args.N(k.vb).N(k.kind).N(k.alignment);
        if (k.ext) args.N(k.first).N(k.count);
        Result result;
        Call(k.ext ? F_BUFFER_Create_From_Vertex_Buffer_Ext : F_BUFFER_Create_From_Vertex_Buffer, args, result);
        EXPECT_EQ(result.Real(), -1);
        EXPECT_EQ(TakeReport(), k.report);
    }
    // Vertex buffer 0 worked above, so the flag alone causes the refusal.
    graphics.frozen = true;
    CallReal(F_BUFFER_Create_From_Vertex_Buffer, Args().N(0).N(1).N(1));
    EXPECT_EQ(TakeReport(), c + "Can't create buffer from frozen vertex buffer.");
    CallReal(F_BUFFER_Create_From_Vertex_Buffer, Args().N(0).N(1));
    EXPECT_EQ(TakeReport(), c + "Illegal argument count");
}

TEST_F(BufferBuiltins, CopyFromVertexBufferIntoGrowAndWrapBuffers) {
    FakeGraphics graphics;
    BufferGraphics_Install(&graphics);
    int32_t grow = Create(2, eBuffer_Grow);
    // From vertex 1 only two of the nine vertices exist, which makes 8 bytes. At offset 2 they end
    // at 10, so the growing buffer goes from 2 to 10 bytes.
    CallReal(F_BUFFER_Copy_From_Vertex_Buffer, Args().N(0).N(1).N(9).N(grow).N(2));
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(Buffer_Get(grow)->Size(), 10);
    EXPECT_EQ(Buffer_Get(grow)->Data()[2], 5);
    EXPECT_EQ(Buffer_Get(grow)->Data()[9], 12);

    int32_t wrap = Create(6, eBuffer_Wrap);
    // Eight bytes go into six from offset 4: 1 and 2 land at the end, 3 to 6 at the start, and 7
    // and 8 overwrite 1 and 2.
    CallReal(F_BUFFER_Copy_From_Vertex_Buffer, Args().N(0).N(0).N(2).N(wrap).N(4));
    EXPECT_EQ(std::memcmp(Buffer_Get(wrap)->Data(), "\x03\x04\x05\x06\x07\x08", 6), 0);

    const std::string p = "buffer_copy_from_vertex_buffer: ";
    // Buffer 0 is the growing buffer made above, so the first four cases fail on the vertex side
    // alone. Index 99 is the one bad destination.
    const struct {
        double vb, first, count, buffer;
        std::string report;
    } cases[] = {
        {7, 0, 1, 0, p + "Illegal Vertex Buffer Index"},
        {1, 0, 1, 0, p + "Can't copy from empty vertex buffer."},
        {0, 0, 0, 0, p + "Specified number of verts invalid."},
        {0, 3, 1, 0, p + "Specified start vertex out of range."},
        {0, 0, 1, 99, p + "Illegal Destination Buffer Index"},
    };
    for (const auto& k : cases) {
        CallReal(F_BUFFER_Copy_From_Vertex_Buffer, Args().N(k.vb).N(k.first).N(k.count).N(k.buffer).N(0));
        EXPECT_EQ(TakeReport(), k.report);
    }
    graphics.frozen = true;
    CallReal(F_BUFFER_Copy_From_Vertex_Buffer, Args().N(0).N(0).N(1).N(grow).N(0));
    EXPECT_EQ(TakeReport(), p + "Can't copy from frozen vertex buffer.");
}

// The poster the runner installs is replaced here by one that keeps the groups.
std::vector<BufferAsyncGroup*> g_posted;
// Takes over the group and returns a request number. The group is added before the size is read,
// so the first post gives 101 and the second 102.
int32_t KeepGroup(BufferAsyncGroup* group) {
    g_posted.push_back(group);
    return 100 + static_cast<int32_t>(g_posted.size());
}

class BufferGroups : public BufferBuiltins {
protected:
    void SetUp() override {
        // The base fixture comes first, and the poster is set only once its hooks and folders are
        // in place.
        BufferBuiltins::SetUp();
        g_posted.clear();
        BufferAsync_SetPoster(KeepGroup);
    }
    void TearDown() override {
        // The kept groups belong to this fixture and are deleted while the buffer table and the
        // folders still exist. The base fixture frees those afterwards.
        for (BufferAsyncGroup* group : g_posted)
            delete group;
        g_posted.clear();
        BufferBuiltins::TearDown();
    }
};

TEST_F(BufferGroups, GroupOfSavesWritesIntoTheGroupFolder) {
    int32_t a = Create(3, eBuffer_Fixed);
    int32_t b = Create(3, eBuffer_Fixed);
    std::memcpy(Buffer_Get(a)->Data(), "one", 3);
    std::memcpy(Buffer_Get(b)->Data(), "two", 3);
    CallReal(F_BUFFER_Async_Group_Begin, Args().S("slot1"));
    // Inside an open group a save is only collected. It gives -1 because the request number comes
    // from the call that ends the group.
    EXPECT_EQ(CallReal(F_BUFFER_Save_Async, Args().N(a).S("a.dat").N(0).N(-1)), -1);
    EXPECT_EQ(CallReal(F_BUFFER_Save_Async, Args().N(b).S("b.dat").N(1).N(2)), -1);
    std::memcpy(Buffer_Get(a)->Data(), "XXX", 3);  // later changes do not matter
    EXPECT_TRUE(g_posted.empty());
    EXPECT_EQ(CallReal(F_BUFFER_Async_Group_End, Args()), 101);
    EXPECT_FALSE(BufferAsync_GroupOpen());
    ASSERT_EQ(g_posted.size(), 1u);
    BufferAsyncGroup* group = g_posted[0];
    EXPECT_TRUE(group->IsSave());
    EXPECT_TRUE(group->FromGroupEnd());
    EXPECT_STREQ(group->GroupName(), "slot1");
    ASSERT_NE(group->Entries(), nullptr);
    EXPECT_STREQ(group->Entries()->fileName, "b.dat");  // the last call first
    EXPECT_STREQ(group->Entries()->next->fileName, "a.dat");
    // Nothing reaches the disk when the group is posted; the files and their folder appear once
    // Perform runs.
    EXPECT_FALSE(fs::exists(root_ / "save" / "slot1"));
    group->Perform();
    EXPECT_EQ(group->Status(), 1);
    // The content is from the time of the save call and not the "XXX" written since, so the
    // request keeps its own copy of the bytes.
    EXPECT_EQ(ReadFile(root_ / "save" / "slot1" / "a.dat"), "one");
    EXPECT_EQ(ReadFile(root_ / "save" / "slot1" / "b.dat"), "wo");
    EXPECT_EQ(TakeReport(), "");

    // The result is an index into the shared map table. TearDown frees that map with the others.
    int32_t map = group->MakeResultMap(101);
    CDS_Map* m = DS_Maps.Get(map);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Size(), 3);
}

TEST_F(BufferGroups, SingleCallsOutsideAGroupUseTheDefaultGroup) {
    int32_t b = Create(2, eBuffer_Grow);
    WriteFile(root_ / "save" / "default" / "in.dat", "hello");
    // Without an open group the call posts a group of one entry at once and returns its number.
    // The five bytes go to offset 1, so the buffer grows to 6 and byte 0 stays zero.
    EXPECT_EQ(CallReal(F_BUFFER_Load_Async, Args().N(b).S("in.dat").N(1).N(-1)), 101);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_FALSE(g_posted[0]->IsSave());
    EXPECT_FALSE(g_posted[0]->FromGroupEnd());
    EXPECT_STREQ(g_posted[0]->GroupName(), "default");
    g_posted[0]->Perform();
    EXPECT_EQ(g_posted[0]->Status(), 1);
    EXPECT_EQ(Buffer_Get(b)->Size(), 6);
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "\0hello", 6), 0);

    // A bare name is tried when the group folder does not have it.
    WriteFile(root_ / "game" / "bare.dat", "xy");
    // A size of 1 takes just the "x" of "xy", so the "h" from the load before stays at offset 1.
    EXPECT_EQ(CallReal(F_BUFFER_Load_Async, Args().N(b).S("bare.dat").N(0).N(1)), 102);
    g_posted[1]->Perform();
    EXPECT_EQ(g_posted[1]->Status(), 1);
    EXPECT_EQ(Buffer_Get(b)->Data()[0], 'x');
    EXPECT_EQ(Buffer_Get(b)->Data()[1], 'h');
}

TEST_F(BufferGroups, LoadOfAMissingFileOrADeletedBufferFails) {
    int32_t b = Create(4, eBuffer_Fixed);
    std::memcpy(Buffer_Get(b)->Data(), "keep", 4);
    CallReal(F_BUFFER_Load_Async, Args().N(b).S("nothing.dat").N(0).N(-1));
    g_posted[0]->Perform();
    // The failure is told by the status alone. The buffer keeps its bytes, and the check at the
    // end of the test finds no report.
    EXPECT_EQ(g_posted[0]->Status(), 0);
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "keep", 4), 0);

    // The slot is reused by another buffer before the request runs: it is not written.
    WriteFile(root_ / "save" / "default" / "x.dat", "data");
    CallReal(F_BUFFER_Load_Async, Args().N(b).S("x.dat").N(0).N(-1));
    CallReal(F_BUFFER_Delete, Args().N(b));
    // The new buffer gets the same index, so the index alone cannot show that the request's target
    // is gone. Its four zero bytes must stay as they are.
    EXPECT_EQ(Create(4, eBuffer_Fixed), b);
    g_posted[1]->Perform();
    EXPECT_EQ(g_posted[1]->Status(), 0);
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "\0\0\0\0", 4), 0);
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(BufferGroups, GroupMisuseRaisesRuntimeErrors) {
    int32_t b = Create(4);
    bool fatal = false;
    CallReal(F_BUFFER_Async_Group_End, Args());
    EXPECT_EQ(TakeReport(&fatal), "no matching buffer_group_begin");
    EXPECT_TRUE(fatal);
    // The group name becomes a folder name, so separators are refused in both styles, along with
    // blanks, tabs and line ends. A refused name opens no group.
    for (const char* bad : {"a b", "a\tb", "a/b", "a\\b", "x\n", "\r"}) {
        CallReal(F_BUFFER_Async_Group_Begin, Args().S(bad));
        EXPECT_EQ(TakeReport(), "Group name should not contain whitespace or slash characters.") << bad;
        EXPECT_FALSE(BufferAsync_GroupOpen());
    }
    CallReal(F_BUFFER_Async_Group_Begin, Args().S("g"));
    // The second call is refused and leaves the first group open under its own name.
    CallReal(F_BUFFER_Async_Group_Begin, Args().S("h"));
    EXPECT_EQ(TakeReport(), "only one buffer group at a time");
    EXPECT_STREQ(BufferAsync_GroupName(), "g");
    // Ending an empty group is an error and posts nothing, but it still closes the group so that
    // the next one can begin.
    EXPECT_EQ(CallReal(F_BUFFER_Async_Group_End, Args()), -1);
    EXPECT_EQ(TakeReport(), "no content in group to save");
    EXPECT_FALSE(BufferAsync_GroupOpen());

    CallReal(F_BUFFER_Async_Group_Begin, Args().S("g"));
    CallReal(F_BUFFER_Save_Async, Args().N(b).S("s").N(0).N(-1));
    // The first entry decides whether a group saves or loads. The load is refused, and the save
    // before it is kept and posted as the only entry.
    EXPECT_EQ(CallReal(F_BUFFER_Load_Async, Args().N(b).S("l").N(0).N(-1)), -1);
    EXPECT_EQ(TakeReport(), "mixing async save and loads in the same group");
    CallReal(F_BUFFER_Async_Group_End, Args());
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_TRUE(g_posted[0]->IsSave());
    EXPECT_EQ(g_posted[0]->Entries()->next, nullptr);

    // No group is open here, so a valid call would post at once. The bad index stops it before
    // that.
    CallReal(F_BUFFER_Save_Async, Args().N(b + 5).S("s").N(0).N(-1));
    EXPECT_EQ(TakeReport(), "Illegal Buffer Index");
    EXPECT_EQ(g_posted.size(), 1u);
}

TEST_F(BufferGroups, OptionsAndTheTemporaryFolder) {
    EXPECT_EQ(CallReal(F_BUFFER_Async_Group_Option, Args().S("subtitle").S("Saving")), 1);
    EXPECT_STREQ(BufferAsync_Subtitle(), "Saving");
    EXPECT_EQ(CallReal(F_BUFFER_Async_Group_Option, Args().S("slottitle").S("Slot")), 1);
    EXPECT_EQ(CallReal(F_BUFFER_Async_Group_Option, Args().S("showdialog").N(1)), 1);
    EXPECT_TRUE(BufferAsync_ShowDialog());
    // The result is 0 although the value is taken over, so 0 does not mean that an option failed.
    // An unknown name also gives 0, but leaves a line in the log.
    EXPECT_EQ(CallReal(F_BUFFER_Async_Group_Option, Args().S("saveslotsize").N(64)), 0);
    EXPECT_EQ(BufferAsync_SaveSlotSize(), 64);
    EXPECT_EQ(CallReal(F_BUFFER_Async_Group_Option, Args().S("bogus").N(1)), 0);
    EXPECT_NE(Log().find("unknown option bogus passed to F_BUFFER_Async_Group_Option\n"), std::string::npos);

    ASSERT_TRUE(TempFolder_Create());
    std::string temp = TempFolder_Get();
    std::string inside = temp + "/work/file.bin";
    char path[kLoadSavePathSize];
    // The folder has not been admitted yet, so the path is refused. After the option is set the
    // same path resolves unchanged.
    EXPECT_FALSE(LoadSave_ResolveWritePath(path, sizeof path, inside.c_str()));
    EXPECT_EQ(CallReal(F_BUFFER_Async_Group_Option, Args().S("temprloc").S((temp + "/work").c_str())), 0);
    ASSERT_TRUE(LoadSave_ResolveWritePath(path, sizeof path, inside.c_str()));
    EXPECT_EQ(std::string(path), inside);

    // A folder outside the save area and the temporary folder is not admitted.
    std::string outside = (root_ / "elsewhere").string();
    CallReal(F_BUFFER_Async_Group_Option, Args().S("temprloc").S(outside.c_str()));
    // This path begins with the temporary folder as text but leads out of it, so comparing the
    // plain prefix would admit it.
    CallReal(F_BUFFER_Async_Group_Option, Args().S("temprloc").S((temp + "/../escape").c_str()));
    EXPECT_FALSE(LoadSave_ResolveWritePath(path, sizeof path, (outside + "/f").c_str()));
    EXPECT_FALSE(LoadSave_IsUnderPrefixInList(LoadSave_GetWriteList(), (outside + "/f").c_str()));
    // Checks the place the dotted path really leads to, next to the temporary folder.
    EXPECT_FALSE(
        LoadSave_IsUnderPrefixInList(LoadSave_GetWriteList(), (fs::path(temp).parent_path() / "escape/f").c_str()));
    // One inside the save area is.
    CallReal(F_BUFFER_Async_Group_Option, Args().S("temprloc").S((root_ / "save" / "area").c_str()));
    EXPECT_TRUE(LoadSave_IsUnderPrefixInList(LoadSave_GetWriteList(), (root_ / "save/area/f").c_str()));
}

}  // namespace
