#include <cstdio>
// libjpeg's header needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/image_decode.h"

namespace {

// Work memory libjpeg may take for one picture (progressive pictures hold
// all their coefficients).
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

// Everything one decode holds, on the heap, so that an error leaving through
// longjmp skips no destructor and every block is found again.
struct JpegDecode {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    jmp_buf jump;
    jpeg_source_mgr source;
    uint8_t* row;
    uint8_t* pixels;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    DebugConsole->Output("JPEG_Decode :: %s\n", message);
    auto* decode = static_cast<JpegDecode*>(cinfo->client_data);
    longjmp(decode->jump, 1);
}

void OnMessage(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}

// The whole picture is in the buffer from the start: asking for more means
// the data ended early.
boolean FillInput(j_decompress_ptr cinfo) {
    ERREXIT(cinfo, JERR_INPUT_EOF);
    return FALSE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    size_t skip =
        static_cast<size_t>(count) < source->bytes_in_buffer ? static_cast<size_t>(count) : source->bytes_in_buffer;
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
}

void TermSource(j_decompress_ptr) {}

void ConvertRow(const uint8_t* in, uint8_t* out, int32_t width, int components) {
    for (int32_t x = 0; x < width; ++x, out += 4) {
        const uint8_t* p = in + static_cast<ptrdiff_t>(x) * components;
        switch (components) {
            case 1:
                out[0] = out[1] = out[2] = p[0];
                out[3] = 255;
                break;
            case 3:
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = 255;
                break;
            case 4:
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = p[3];
                break;
            default:
                std::memset(out, 0, 4);
                break;
        }
    }
}

}  // namespace

uint8_t* JPEG_Decode(const uint8_t* bytes, size_t count, int32_t* width, int32_t* height) {
    *width = -1;
    *height = -1;
    if (bytes == nullptr || count == 0) return nullptr;
    auto* decode = new JpegDecode();
    if (setjmp(decode->jump)) {
        jpeg_destroy_decompress(&decode->cinfo);
        MemoryManager_Free(decode->row);
        MemoryManager_Free(decode->pixels);
        delete decode;
        *width = -1;
        *height = -1;
        return nullptr;
    }
    j_decompress_ptr cinfo = &decode->cinfo;
    cinfo->err = jpeg_std_error(&decode->errors);
    decode->errors.error_exit = OnError;
    decode->errors.output_message = OnMessage;
    cinfo->client_data = decode;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
    decode->source.next_input_byte = bytes;
    decode->source.bytes_in_buffer = count;
    decode->source.init_source = InitSource;
    decode->source.fill_input_buffer = FillInput;
    decode->source.skip_input_data = SkipInput;
    decode->source.resync_to_restart = jpeg_resync_to_restart;
    decode->source.term_source = TermSource;
    cinfo->src = &decode->source;

    int header = JPEG_HEADER_TABLES_ONLY;
    while (header == JPEG_HEADER_TABLES_ONLY)
        header = jpeg_read_header(cinfo, FALSE);
    if (header != JPEG_HEADER_OK) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // The message names the bound in pixels.
    if (!Image_SizeAllowed(cinfo->image_width, cinfo->image_height)) {
        ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, static_cast<int>(IMAGE_MAX_BYTES / 4));
    }
    // Grey and colour pictures come out of libjpeg-turbo as blue, green,
    // red and an opaque alpha, straight into the result; only four-channel
    // pictures pass through a row of their own.
    bool direct = cinfo->num_components == 1 || cinfo->num_components == 3;
#if defined(JCS_ALPHA_EXTENSIONS)
    if (direct) cinfo->out_color_space = JCS_EXT_BGRA;
#else
    direct = false;
#endif
    jpeg_start_decompress(cinfo);
    auto w = static_cast<int32_t>(cinfo->output_width);
    auto h = static_cast<int32_t>(cinfo->output_height);
    int components = cinfo->output_components;
    size_t rowBytes = static_cast<size_t>(w) * 4;
    // Every row is written below, so the block need not be cleared first.
    decode->pixels =
        static_cast<uint8_t*>(MemoryManager_Alloc(rowBytes * static_cast<size_t>(h) + 1, "JPEG_Main", __LINE__, false));
    if (!direct) {
        decode->row = static_cast<uint8_t*>(
            MemoryManager_Alloc(static_cast<size_t>(w) * components, "JPEG_Main", __LINE__, true));
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JDIMENSION y = cinfo->output_scanline;
        uint8_t* out = decode->pixels + static_cast<size_t>(y) * rowBytes;
        JSAMPROW rows[1] = {direct ? out : decode->row};
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1) ERREXIT(cinfo, JERR_INPUT_EOF);
        if (!direct) ConvertRow(decode->row, out, w, components);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    uint8_t* pixels = decode->pixels;
    MemoryManager_Free(decode->row);
    delete decode;
    *width = w;
    *height = h;
    return pixels;
}
