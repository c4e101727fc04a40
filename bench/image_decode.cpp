// Decoding a 1024 x 1024 PNG and JPEG through the engine's decoders, each
// beside libpng and libjpeg called directly on the same bytes (into their
// own RGBA and RGB rows): the ratio is the cost of our wrappers, the
// conversion to 8-bit blue, green, red, alpha included.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/image_decode.h"

namespace {

// Compresses one generated picture in memory as PNG and as JPEG, then times four decodes: the
// engine's and the plain library's for each format. PngFile and JpegFile build their bytes on the
// first call and keep them in a function-local static, and every benchmark fetches them before its
// timing loop, so encoding is never timed. All four count kSide * kSide items per iteration, which
// makes the reported rate pixels per second and lets the two sides of a pair be compared directly.
constexpr int kSide = 1024;

// A picture with smooth areas and noise, so that neither codec meets an
// unusually easy case.
std::vector<uint8_t> Picture(int channels) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * channels);
    // The fixed seed gives the same picture on every run, so separate runs decode equal data.
    std::mt19937 rng(11);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * channels];
            // One draw per pixel, 0 to 23, is shared by red and blue. Alpha takes no draw, so
            // Picture(3) and Picture(4) have identical colours.
            int noise = static_cast<int>(rng() % 24);
            p[0] = static_cast<uint8_t>((x / 4 + noise) & 0xFF);
            // The product peaks at 1023 * 1023 = 1046529, which fits an int. In that corner the
            // sum is 255 + 255 = 510, and the mask wraps it to 254.
            p[1] = static_cast<uint8_t>((y / 4 + (x * y) / 4096) & 0xFF);
            p[2] = static_cast<uint8_t>(((x ^ y) / 8 + noise) & 0xFF);
            // Alpha stays within 128 to 255. It falls by one for every 8 steps of x + y, and at x
            // + y = 1024 the masked part is 0 again, so alpha jumps back to 255.
            if (channels == 4) p[3] = static_cast<uint8_t>(255 - ((x + y) / 8 & 0x7F));
        }
    }
    return pixels;
}

void AppendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Passing null instead would make libpng fall back to its stdio flush, which treats the io pointer
// as a FILE, while here it is a vector.
void NoFlush(png_structp) {}

const std::vector<uint8_t>& PngFile() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> out;
        std::vector<uint8_t> pixels = Picture(4);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // With no error handler given, libpng reports a failure by jumping back here, and the
        // benchmark ends rather than time a broken file.
        if (setjmp(png_jmpbuf(png))) std::abort();
        png_set_write_fn(png, &out, AppendBytes, NoFlush);
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kSide; ++y)
            png_write_row(png, &pixels[static_cast<size_t>(y) * kSide * 4]);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return file;
}

const std::vector<uint8_t>& JpegFile() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> pixels = Picture(3);
        jpeg_compress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // A null buffer with size 0 tells libjpeg to allocate the output itself and enlarge it as
        // needed.
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = kSide;
        cinfo.image_height = kSide;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; the quality follows because
        // this call would reset it.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = &pixels[static_cast<size_t>(cinfo.next_scanline) * kSide * 3];
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        // Finishing flushes the last bytes and settles buffer and size, so the copy below has to
        // come after it.
        jpeg_finish_compress(&cinfo);
        std::vector<uint8_t> out(buffer, buffer + size);
        jpeg_destroy_compress(&cinfo);
        // libjpeg took this memory from malloc, and destroying the compressor does not release it.
        std::free(buffer);
        return out;
    }();
    return file;
}

void BM_PNG_DecodeCached(benchmark::State& state) {
    const std::vector<uint8_t>& file = PngFile();
    for (auto _ : state) {
        int32_t width = 0, height = 0;
        benchmark::DoNotOptimize(PNG_DecodeCached(file.data(), file.size(), &width, &height, false));
        PNG_FreeCached();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_PNG_DecodeCached)->Unit(benchmark::kMillisecond);

struct PngReader {
    const std::vector<uint8_t>* file;
    size_t position;
};

// Hands libpng the next bytes in sequence. The 8-byte signature moves position from 0 to 8, and
// the first chunk header starts there.
void ReadBytes(png_structp png, png_bytep out, size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    std::memcpy(out, reader->file->data() + reader->position, length);
    reader->position += length;
}

void BM_Baseline_Libpng(benchmark::State& state) {
    const std::vector<uint8_t>& file = PngFile();
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
    std::vector<png_bytep> rows(kSide);
    for (int y = 0; y < kSide; ++y)
        rows[static_cast<size_t>(y)] = &pixels[static_cast<size_t>(y) * kSide * 4];
    for (auto _ : state) {
        // Each pass needs a fresh cursor, since the previous decode has consumed the file.
        PngReader reader = {&file, 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) std::abort();
        png_set_read_fn(png, &reader, ReadBytes);
        png_read_info(png, info);
        // No transformations are requested, so rows arrive as stored, 4 bytes per pixel, and fill
        // the 4096 bytes that separate the row pointers.
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_Baseline_Libpng)->Unit(benchmark::kMillisecond);

void BM_JPEG_Decode(benchmark::State& state) {
    const std::vector<uint8_t>& file = JpegFile();
    for (auto _ : state) {
        int32_t width = 0, height = 0;
        uint8_t* pixels = JPEG_Decode(file.data(), file.size(), &width, &height);
        benchmark::DoNotOptimize(pixels);
        // The caller owns the decoded pixels. Releasing them inside the loop keeps memory flat and
        // counts towards the measured time.
        MemoryManager_Free(pixels);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_JPEG_Decode)->Unit(benchmark::kMillisecond);

void BM_Baseline_Libjpeg(benchmark::State& state) {
    const std::vector<uint8_t>& file = JpegFile();
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 3);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects
            // the next row of 3072 bytes.
            JSAMPROW row = &pixels[static_cast<size_t>(cinfo.output_scanline) * kSide * 3];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_Baseline_Libjpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
