/*
 * Decodes PNG data held in memory into 32-bit pixels with libpng, or reads just the picture's
 * size. PNG_DecodeCached and PNG_GetSize fill a record with the bytes and send it through RunPass,
 * which checks the signature, reads the header, sets the conversions and, for a full decode, reads
 * the rows. libpng errors jump back into RunPass, so whatever must be released afterwards hangs
 * off the record. One decoded picture stays in g_cached and is handed out again until
 * PNG_FreeCached is called.
 */
#include <png.h>

#include <csetjmp>
#include <new>

#include "core/console.h"
#include "graphics/image_decode.h"

// The state of one decode, kept outside RunPass's own variables so that it is still reachable
// after a longjmp. The bytes are borrowed; image and rows belong to the record and are released by
// DeleteRecord.
struct PNGDecodeRecord {
    bool error = false;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    // The read position; the signature is compared before reading starts.
    size_t position = 0;
    // Both sides stay -1 until the header has been read and its size accepted.
    int32_t width = -1;
    int32_t height = -1;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    uint8_t* image = nullptr;
    png_bytep* rows = nullptr;
};

namespace {

constexpr size_t kSignatureSize = 8;

// Owns the pixels that PNG_DecodeCached returns, so a caller's pointer dies with PNG_FreeCached.
PNGDecodeRecord* g_cached = nullptr;

void ReadBytes(png_structp png, png_bytep out, size_t length) {
    auto* record = static_cast<PNGDecodeRecord*>(png_get_io_ptr(png));
    // The position never exceeds count, so this subtraction cannot wrap, whereas adding length to
    // the position could.
    if (length > record->count - record->position) png_error(png, "read past the end of the data");
    for (size_t i = 0; i < length; ++i)
        out[i] = record->bytes[record->position + i];
    record->position += length;
}

[[noreturn]] void OnError(png_structp png, png_const_charp) {
    // libpng requires that an error handler does not return; this one resumes at the setjmp in
    // RunPass.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The pointers are cleared so that a second call does nothing, as when Fail has run and the
// record's owner cleans up too.
void DestroyStructures(PNGDecodeRecord* record) {
    if (record->png != nullptr) png_destroy_read_struct(&record->png, &record->info, &record->endInfo);
    record->png = nullptr;
    record->info = nullptr;
    record->endInfo = nullptr;
}

bool Fail(PNGDecodeRecord* record) {
    DestroyStructures(record);
    record->error = true;
    DebugConsole->Output("ReadPNG :: a PNG error occured\n");
    return false;
}

void DeleteRecord(PNGDecodeRecord* record) {
    if (record == nullptr) return;
    DestroyStructures(record);
    delete[] record->image;
    delete[] record->rows;
    delete record;
}

// Every picture comes out as 8-bit blue, green, red, alpha, whatever its
// depth, colour type and transparency.
void SetTransforms(png_structp png, png_infop info) {
    int depth = png_get_bit_depth(png, info);
    int type = png_get_color_type(png, info);
    bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Only a picture with neither an alpha channel nor a tRNS chunk gets the filler, 255 for
    // opaque; the others already have a fourth byte.
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
}

// Both passes: the header and the transforms, then for the full pass the
// picture itself. Nothing here may own memory across png_* calls: errors
// leave through longjmp.
bool RunPass(PNGDecodeRecord* record, bool full) {
    if (record->bytes == nullptr || record->count < kSignatureSize ||
        png_sig_cmp(record->bytes, 0, kSignatureSize) != 0) {
        DebugConsole->Output("Not a PNG\n");
        return Fail(record);
    }
    record->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, record, OnError, OnWarning);
    if (record->png == nullptr) return Fail(record);
    record->info = png_create_info_struct(record->png);
    record->endInfo = png_create_info_struct(record->png);
    if (record->info == nullptr || record->endInfo == nullptr) return Fail(record);
    // A later png_error comes back to this line with a nonzero result. The jump needs this frame
    // to be still active, so the libpng calls that can fail stay inside this function.
    if (setjmp(png_jmpbuf(record->png))) return Fail(record);
    // The signature was compared above, so reading starts at byte 8 and libpng is told that those
    // bytes are already consumed.
    record->position = kSignatureSize;
    png_set_read_fn(record->png, record, ReadBytes);
    png_set_sig_bytes(record->png, kSignatureSize);
    // Sides are bounded by the bytes below, not one by one.
    png_set_user_limits(record->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(record->png, record->info);
    png_uint_32 width = png_get_image_width(record->png, record->info);
    png_uint_32 height = png_get_image_height(record->png, record->info);
    if (!Image_SizeAllowed(width, height)) png_error(record->png, "picture too large");
    SetTransforms(record->png, record->info);
    record->width = static_cast<int32_t>(width);
    record->height = static_cast<int32_t>(height);
    // Recomputes the row size for the chosen transforms, so it must follow SetTransforms and
    // precede png_get_rowbytes.
    png_read_update_info(record->png, record->info);
    if (!full) return true;
    size_t rowBytes = png_get_rowbytes(record->png, record->info);
    // The buffer and its users count on four bytes a pixel: a width of 100 must give 400 bytes.
    if (rowBytes != static_cast<size_t>(width) * 4) png_error(record->png, "unexpected row size");
    if (record->image == nullptr) record->image = new (std::nothrow) uint8_t[rowBytes * height];
    record->rows = new (std::nothrow) png_bytep[height];
    if (record->image == nullptr || record->rows == nullptr) png_error(record->png, "out of memory");
    // Rows are packed without gaps: at 100 by 50 the buffer holds 20000 bytes and row 3 starts at
    // byte 1200.
    for (png_uint_32 y = 0; y < height; ++y)
        record->rows[y] = record->image + y * rowBytes;
    png_read_image(record->png, record->rows);
    return true;
}

}  // namespace

bool PNG_ReadHeader(PNGDecodeRecord* record) {
    return RunPass(record, false);
}

bool PNG_Read(PNGDecodeRecord* record) {
    return RunPass(record, true);
}

// While a picture is cached, bytes and count are ignored and that picture comes back, so
// PNG_FreeCached has to run before a different one can be decoded. A failed decode caches nothing
// and gives -1 for both sides. The pixels stay owned by the cache.
uint8_t* PNG_DecodeCached(const uint8_t* bytes, size_t count, int32_t* width, int32_t* height, bool) {
    if (g_cached == nullptr) {
        auto* record = new PNGDecodeRecord();
        record->bytes = bytes;
        record->count = count;
        if (!PNG_Read(record)) {
            DeleteRecord(record);
            *width = -1;
            *height = -1;
            return nullptr;
        }
        g_cached = record;
    }
    *width = g_cached->width;
    *height = g_cached->height;
    return g_cached->image;
}

void PNG_FreeCached() {
    DeleteRecord(g_cached);
    g_cached = nullptr;
}

bool PNG_GetSize(const uint8_t* bytes, size_t count, int32_t* width, int32_t* height, bool) {
    PNGDecodeRecord record;
    record.bytes = bytes;
    record.count = count;
    bool ok = PNG_ReadHeader(&record);
    *width = ok ? record.width : -1;
    *height = ok ? record.height : -1;
    // The header pass returns before image and rows are allocated, so the libpng structures are
    // all this record has to release.
    DestroyStructures(&record);
    return ok;
}
