// sprite_add of a 1024 x 1024 PNG file (read from the game folder, decoded,
// cut into one frame, bounding box and masks computed; no device, so no
// texture upload) beside libpng decoding the same bytes into RGBA rows:
// the ratio is what the sprite loader costs on top of decoding.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/load_save.h"
#include "resources/sprite_add.h"
#include "resources/sprite_table.h"

namespace {

// Encodes one generated image to PNG in memory and times two ways of loading it. PngFile builds
// the bytes once and both benchmarks take them from there, so they decode identical data.
// BM_SpriteAdd writes them to a temporary folder and points the load functions at it through
// Folder and GameFolder; the baseline feeds them to libpng from memory through PngReader and
// ReadBytes. Both count pixels as items, which makes their rates comparable.
constexpr int kSide = 1024;

// libpng hands over the encoded file in pieces, so each call appends to the vector registered as
// the io pointer.
void AppendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A vector has nothing to flush, but a null flush function could make libpng fall back on its
// default, which treats the io pointer as a FILE*.
void NoFlush(png_structp) {}

// Smooth areas with noise and a varying alpha.
const std::vector<uint8_t>& PngFile() {
    // Built on the first call and kept; both benchmarks make that call before their timed loop, so
    // the encoding isn't measured.
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
        // The fixed seed gives the same pixels in every run.
        std::mt19937 rng(5);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
                const int noise = static_cast<int>(rng() % 24);
                // The sum can pass 255 and wraps: at x = 1023 with noise 23 it is 278, stored as
                // 22.
                p[0] = static_cast<uint8_t>((x / 4 + noise) & 0xFF);
                p[1] = static_cast<uint8_t>((y / 4) & 0xFF);
                p[2] = static_cast<uint8_t>(((x ^ y) / 8 + noise) & 0xFF);
                // Alpha runs from 255 down to 128, so no pixel is fully transparent: at (1023,
                // 1023) the sum 2046 / 8 gives 255, masked to 127, and 255 - 127 = 128.
                p[3] = static_cast<uint8_t>(255 - ((x + y) / 8 & 0x7F));
            }
        }
        std::vector<uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports errors by jumping back here, which ends the program.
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

std::string& Folder() {
    static std::string folder;
    return folder;
}

// The pointer is valid only until Folder() is next changed, so the folder is set before this
// function is handed out.
const char* GameFolder() {
    return Folder().c_str();
}

void BM_SpriteAdd(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The process id keeps benchmarks running at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("bench_sprite_add_" + std::to_string(::getpid()));
    fs::create_directories(root);
    Folder() = root.string() + "/";
    {
        // The inner block closes the stream, so the whole file is written before the loop loads
        // it.
        std::ofstream out(root / "big.png", std::ios::binary);
        out.write(reinterpret_cast<const char*>(PngFile().data()), static_cast<std::streamsize>(PngFile().size()));
    }
    LoadSave_SetFolders(LoadSaveFolders{GameFolder, GameFolder, GameFolder});
    for (auto _ : state) {
        const int32_t index = Sprite_Add("big.png", 1, true, false, false, true, 0, 0);
        benchmark::DoNotOptimize(index);
        // Deleting is left out of the time, but has to happen so that sprites don't pile up over
        // the iterations.
        state.PauseTiming();
        Sprite_DeleteAll();
        state.ResumeTiming();
    }
    LoadSave_SetFolders(LoadSaveFolders{});
    fs::remove_all(root);
    // One item is one pixel, 1,048,576 for each iteration.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SpriteAdd)->Unit(benchmark::kMillisecond);

struct PngReader {
    const std::vector<uint8_t>* file;
    size_t position;
};

// Copies the next piece and moves the position on, so successive calls walk through the file.
void ReadBytes(png_structp png, png_bytep out, size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    std::memcpy(out, reader->file->data() + reader->position, length);
    reader->position += length;
}

void BM_Baseline_Libpng(benchmark::State& state) {
    const std::vector<uint8_t>& file = PngFile();
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
    // libpng takes one pointer per row; they point into one block 4096 bytes apart, and each
    // iteration overwrites the same pixels.
    std::vector<png_bytep> rows(kSide);
    for (int y = 0; y < kSide; ++y)
        rows[static_cast<size_t>(y)] = &pixels[static_cast<size_t>(y) * kSide * 4];
    for (auto _ : state) {
        // A new reader for each decode starts again at byte 0.
        PngReader reader = {&file, 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) std::abort();
        png_set_read_fn(png, &reader, ReadBytes);
        png_read_info(png, info);
        // The file is already 8-bit RGBA, so rows of 4 bytes a pixel fit without any conversion
        // being set up.
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_Baseline_Libpng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
