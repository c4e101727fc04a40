/*
 * Saves a block of RGBA pixels as a PNG file through libpng and the LoadSave file functions.
 * write_png_file resolves the path, makes the folder, opens the file and creates the libpng
 * structures; WriteStages then does the encoding, with WriteBytes passing the output to the file.
 * A libpng error jumps back into WriteStages, which prints the message for the current stage and
 * returns false, and write_png_file releases everything on either outcome.
 */
#include "graphics/png_write.h"

#include <png.h>

#include <csetjmp>
#include <new>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "data/buffer/file_handle.h"

namespace {

constexpr size_t kPathSize = 2048;

enum WriteStage { STAGE_INIT_IO, STAGE_HEADER, STAGE_ROWS, STAGE_END };

// What one write holds; libpng errors leave through longjmp, so nothing on
// the stack of the writing routine owns memory.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    LoadSaveFile* file = nullptr;
    png_bytep* rows = nullptr;
    int stage = STAGE_INIT_IO;
};

[[noreturn]] void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void WriteBytes(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<LoadSaveFile*>(png_get_io_ptr(png));
    if (file == nullptr) return;
    // The file call counts in 32 bits, so a longer block is refused before the casts; a short
    // write is an error as well.
    if (length > INT32_MAX ||
        LoadSave_FWrite(data, 1, static_cast<int32_t>(length), file) != static_cast<int32_t>(length)) {
        png_error(png, "write failed");
    }
}

void Flush(png_structp) {}

const char* StageMessage(int stage) {
    switch (stage) {
        case STAGE_INIT_IO:
            return "[write_png_file] Error during init_io\n";
        case STAGE_HEADER:
            return "[write_png_file] Error during writing header\n";
        case STAGE_ROWS:
            return "[write_png_file] Error during writing bytes";
        default:
            return "[write_png_file] Error during end of write";
    }
}

bool WriteStages(PngWrite* w, const uint8_t* pixels, int32_t width, int32_t height) {
    // The stage is read through w, which lives in the caller's frame, so its value is still
    // dependable after the longjmp.
    if (setjmp(png_jmpbuf(w->png))) {
        DebugConsole->Output("%s", StageMessage(w->stage));
        return false;
    }
    png_set_write_fn(w->png, w->file, WriteBytes, Flush);
    // The stage is set before the calls it covers, so that a jump out of them finds the right
    // message.
    w->stage = STAGE_HEADER;
    png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w->png, w->info);
    w->stage = STAGE_ROWS;
    w->rows = new (std::nothrow) png_bytep[static_cast<size_t>(height)];
    if (w->rows == nullptr) png_error(w->png, "out of memory");
    for (int32_t y = 0; y < height; ++y) {
        // The offset is computed in size_t so that large pictures do not overflow 32 bits; at a
        // width of 100, row 3 starts at byte 1200.
        w->rows[y] = const_cast<png_bytep>(pixels) + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    }
    png_write_image(w->png, w->rows);
    w->stage = STAGE_END;
    png_write_end(w->png, nullptr);
    return true;
}

}  // namespace

bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
    if (name == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
    char path[kPathSize];
    if (!LoadSave_ResolveWritePath(path, sizeof path, name)) return false;
    // The folder string is owned here and goes back through MemoryManager_Free; a bare file name
    // may leave it empty, and then no folder is made.
    char* folder = File_ExtractDirectory(path);
    if (folder != nullptr && folder[0] != '\0') Directory_Create(folder);
    MemoryManager_Free(folder);
    PngWrite w;
    w.file = LoadSave_FOpen(path, "wb");
    if (w.file == nullptr) return false;
    bool ok = false;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (w.png == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
    } else {
        w.info = png_create_info_struct(w.png);
        if (w.info == nullptr) {
            DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        } else {
            ok = WriteStages(&w, pixels, width, height);
        }
        png_destroy_write_struct(&w.png, &w.info);
    }
    // WriteStages allocates the row table but never frees it, so it is released here after success
    // and failure alike.
    delete[] w.rows;
    LoadSave_FClose(w.file);
    return ok;
}
