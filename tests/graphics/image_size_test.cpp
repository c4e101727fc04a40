// Picture sizes the decoders take and refuse. Wide strips beyond 16,384
// columns decode whole in every format; headers that would need more than
// the byte bound are refused before anything of their size is allocated.
// The pictures are encoded here with libpng's, libjpeg's and giflib's own
// writers.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <jpeglib.h>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/image_decode.h"

namespace {

// Pixel (x, y) of the test pictures: red from x, green from y, blue fixed.
uint8_t Red(int x) {
    // The cast keeps the low eight bits, so the ramp repeats every 256 columns while neighbouring
    // columns differ by 7. Column 19,999 gives 139,993, which becomes 217.
    return static_cast<uint8_t>(x * 7);
}
uint8_t Green(int y) {
    // Rows 0 to 3 give 40, 90, 140 and 190; from row 5 on the value wraps, 290 becoming 34.
    return static_cast<uint8_t>(40 + y * 50);
}

std::vector<uint8_t> EncodePng(int width, int height) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back to this point. The struct is released and an
    // empty vector stands for failure, which the strip test asserts against.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // libpng hands the output vector back through its io pointer, and each piece of the file is
    // appended as it is produced.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_write_info(png, info);
    // One packed row, three bytes a pixel, filled again for each line. The width is widened to
    // size_t before it is multiplied.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[static_cast<size_t>(x) * 3] = Red(x);
            row[static_cast<size_t>(x) * 3 + 1] = Green(y);
            row[static_cast<size_t>(x) * 3 + 2] = 200;
        }
        png_write_row(png, row.data());
    }
    // Writes the closing IEND chunk, so the vector holds a complete file from here on.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Grey, so that the lossy coding keeps flat rows close to their value.
std::vector<uint8_t> EncodeJpeg(int width, int height) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which can already report
    // errors. The standard handler ends the process on a fatal one, so there is no failure return
    // here.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer and a size of zero, libjpeg allocates the memory itself and enlarges it
    // as needed. The final pointer and size are stored by jpeg_finish_compress, so they are read
    // after that call and released with free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set first. They also set a quality
    // of their own, so the wanted quality has to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    // jpeg_write_scanlines advances next_scanline, which serves as both the loop counter and the
    // row number for the grey value.
    while (cinfo.next_scanline < cinfo.image_height) {
        std::memset(row.data(), Green(static_cast<int>(cinfo.next_scanline)), row.size());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Colour index (x + y) % 4 of a four-colour table.
std::vector<uint8_t> EncodeGif(int width, int height) {
    std::vector<uint8_t> out;
    int error = 0;
    // The vector travels as UserData to the callback. Returning n tells giflib that all bytes were
    // taken; a smaller count would count as a write error.
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int n) {
            auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
            v->insert(v->end(), data, data + n);
            return n;
        },
        &error);
    if (gif == nullptr) return {};
    // The strip test repeats these four colours in its own table, so the two must change together.
    // GifMakeMapObject needs a power of two as the count, here 4.
    GifColorType colours[4] = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // The table goes in as the global one. The image descriptor below passes null for a local
    // table, so the pixel indices refer to this one.
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            line[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + y) % 4);
        EGifPutLine(gif, line.data(), width);
    }
    // Closing writes the trailer byte and releases the gif object. The screen descriptor took its
    // own copy of the map, so the map made here is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

enum class Format { Png, Jpeg, Gif };

// Gives the three decoders one ownership rule: the caller gets a block of four bytes a pixel, or
// null, and frees it with MemoryManager_Free. JPEG and GIF blocks are passed straight on, while
// the PNG decoder returns memory that belongs to its cache and has to be copied.
uint8_t* Decode(Format format, const std::vector<uint8_t>& bytes, int32_t* w, int32_t* h) {
    switch (format) {
        case Format::Png: {
            uint8_t* cached = PNG_DecodeCached(bytes.data(), bytes.size(), w, h, false);
            if (cached == nullptr) return nullptr;
            const size_t n = static_cast<size_t>(*w) * static_cast<size_t>(*h) * 4;
            auto* copy = static_cast<uint8_t*>(MemoryManager_Alloc(n, __FILE__, __LINE__, false));
            std::memcpy(copy, cached, n);
            // The cache is released after the copy is made, because the cached pointer is not to
            // be used beyond this call.
            PNG_FreeCached();
            return copy;
        }
        case Format::Jpeg:
            return JPEG_Decode(bytes.data(), bytes.size(), w, h);
        case Format::Gif:
            return GIF_Decode(bytes.data(), bytes.size(), w, h);
    }
    return nullptr;
}

// Each format is tried with the long side as width and as height, since a limit could sit on
// either.
TEST(ImageSizeTest, StripsWiderOrTallerThan16384DecodeWhole) {
    struct Case {
        Format format;
        int width, height;
    };
    const Case cases[] = {{Format::Png, 20000, 3},  {Format::Png, 3, 20000},  {Format::Png, 40000, 1},
                          {Format::Jpeg, 20000, 2}, {Format::Jpeg, 2, 20000}, {Format::Gif, 20000, 2},
                          {Format::Gif, 2, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + ": " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        const std::vector<uint8_t> bytes = c.format == Format::Png    ? EncodePng(c.width, c.height)
                                           : c.format == Format::Jpeg ? EncodeJpeg(c.width, c.height)
                                                                      : EncodeGif(c.width, c.height);
        ASSERT_FALSE(bytes.empty());
        int32_t w = 0, h = 0;
        uint8_t* pixels = Decode(c.format, bytes, &w, &h);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // The far corner, blue, green, red, alpha.
        const int x = c.width - 1, y = c.height - 1;
        // Rows are packed without padding. For 20,000 x 3 the corner is (19,999, 2), at byte (2 *
        // 20,000 + 19,999) * 4 = 239,996, the last pixel of 240,000 bytes. A picture cut short or
        // scaled down would not carry the right value there.
        const uint8_t* p = pixels + (static_cast<size_t>(y) * static_cast<size_t>(c.width) + x) * 4;
        if (c.format == Format::Png) {
            EXPECT_EQ(p[0], 200);
            EXPECT_EQ(p[1], Green(y));
            EXPECT_EQ(p[2], Red(x));
        } else if (c.format == Format::Jpeg) {
            // The coding is lossy, hence the margin of 3. The source is grey, so one channel is
            // enough to tell the level.
            EXPECT_NEAR(p[1], Green(y), 3);
        } else {
            // The file's table is in red, green, blue order and the decoded bytes in blue, green,
            // red, so the indices run backwards. For 20,000 x 2 the corner's index is (19,999 + 1)
            // % 4 = 0, and the bytes read 30, 20, 10.
            const uint8_t want[4][3] = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
            const auto* rgb = want[(x + y) % 4];
            EXPECT_EQ(p[0], rgb[2]);
            EXPECT_EQ(p[1], rgb[1]);
            EXPECT_EQ(p[2], rgb[0]);
        }
        EXPECT_EQ(p[3], 255);
        MemoryManager_Free(pixels);
    }
}

// Headers whose pixels would take more than the bound (here 40,000 x 40,000
// and 65,535 x 65,535 pictures, 6.4 and 17 GB) are refused with a small
// file behind them.
TEST(ImageSizeTest, HeadersBeyondTheByteBoundAreRefused) {
    int32_t w = 0, h = 0;

    // A PNG whose header says 40,000 x 40,000: the signature, IHDR and the
    // IDAT of a small picture.
    std::vector<uint8_t> png = EncodePng(4, 4);
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, CRC 4. All the
    // patches below lie within these 33.
    ASSERT_GT(png.size(), 33u);
    // PNG stores integers with the high byte first: 40,000 is 0x9C40 and becomes 00 00 9C 40.
    auto be32 = [](uint8_t* at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // The IHDR data begins at byte 16 with the width, then the height at 20. The CRC follows the
    // 13 data bytes at 29 and must be computed again, or the file could be refused for a bad
    // checksum instead of its size.
    be32(&png[16], 40000);
    be32(&png[20], 40000);
    // The header's CRC covers "IHDR" and its 13 bytes.
    be32(&png[29], static_cast<uint32_t>(crc32(0, &png[12], 17)));
    EXPECT_EQ(PNG_DecodeCached(png.data(), png.size(), &w, &h, false), nullptr);
    // Both variables start at 0, so the -1 shows that the refusal itself wrote the width.
    EXPECT_EQ(w, -1);
    PNG_FreeCached();

    // A JPEG whose frame header says 65,500 x 65,500.
    std::vector<uint8_t> jpeg = EncodeJpeg(16, 8);
    bool patched = false;
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        // FF C0 and FF C2 open a baseline or progressive frame header. Two length bytes and one
        // precision byte follow, then the height at i + 5 and the width at i + 7. 0xFFDC is
        // 65,500, equal to libjpeg's own largest dimension, so the library does not reject the
        // header for it.
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = jpeg[i + 7] = 0xFF;
            jpeg[i + 6] = jpeg[i + 8] = 0xDC;
            patched = true;
            break;
        }
    }
    // Without the patch the file would still be an ordinary 16 x 8 picture and the refusal below
    // would test nothing.
    ASSERT_TRUE(patched);
    EXPECT_EQ(JPEG_Decode(jpeg.data(), jpeg.size(), &w, &h), nullptr);

    // A GIF whose logical screen is 65,535 x 65,535.
    std::vector<uint8_t> gif = EncodeGif(4, 4);
    // The screen width and height are two 16-bit fields right after the six-byte signature. The
    // image descriptor further on still says 4 x 4.
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    EXPECT_EQ(GIF_Decode(gif.data(), gif.size(), &w, &h), nullptr);
}

}  // namespace
