// Every refused picture leaves a line on the debug console saying so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/stream.h"
#include "graphics/bitmap.h"
#include "graphics/image_decode.h"
#include "graphics_test_util.h"

namespace {

using gtest_graphics::Fixture;

// Sends the console's debug output to a file of its own, so a test can read back what a decoder
// logged. The console options are shared by the whole process, so they are saved before the change
// and restored afterwards.
class DecodeLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Console_Options();
        // The process id keeps test processes running at the same time from writing to one file.
        path_ = (std::filesystem::temp_directory_path() / ("decode_log_" + std::to_string(getpid()) + ".txt")).string();
        // Removes a file left by an earlier run, so that seen_ = 0 really is the start of this
        // test's output.
        std::filesystem::remove(path_);
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = path_;
    }
    void TearDown() override {
        Console_Options() = saved_;
        std::filesystem::remove(path_);
    }
    // What the console wrote since the last call.
    std::string NewLines() {
        // Reads the whole file and returns the part beyond seen_, then moves seen_ to the end. The
        // file may only grow between calls, as substr throws if seen_ lies past the end.
        std::string all;
        // A file that cannot be opened counts as empty output.
        if (FILE* f = std::fopen(path_.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                all.append(buffer, n);
            std::fclose(f);
        }
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }

    ConsoleOptions saved_;
    std::string path_;
    size_t seen_ = 0;
};

TEST_F(DecodeLogTest, EachDecoderSaysWhyItRefused) {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> jpeg = Fixture("jpeg_grey_12x8.jpg");
    // A JPEG offered as a PNG: both PNG lines, in order.
    EXPECT_FALSE(PNG_GetSize(jpeg.data(), jpeg.size(), &w, &h, false));
    // Each NewLines call uses up what it returns, so it must follow every decoder call, or the
    // next comparison would see old lines too.
    EXPECT_EQ(NewLines(), "Not a PNG\nReadPNG :: a PNG error occured\n");
    std::vector<uint8_t> png = Fixture("png_truncated.png");
    EXPECT_EQ(PNG_DecodeCached(png.data(), png.size(), &w, &h, false), nullptr);
    // This file fails later than the JPEG did, so the "Not a PNG" line must be absent.
    EXPECT_EQ(NewLines(), "ReadPNG :: a PNG error occured\n");

    std::vector<uint8_t> cut = Fixture("jpeg_truncated.jpg");
    EXPECT_EQ(JPEG_Decode(cut.data(), cut.size(), &w, &h), nullptr);
    // rfind with position 0 finds the prefix only at the very start, so this fails on an empty log
    // as well and leaves the rest of the message open.
    EXPECT_EQ(NewLines().rfind("JPEG_Decode :: ", 0), 0u);

    std::vector<uint8_t> gif = Fixture("gif_no_colour_map.gif");
    EXPECT_EQ(GIF_Decode(gif.data(), gif.size(), &w, &h), nullptr);
    EXPECT_EQ(NewLines(), "GIF_Decode :: no colour map\n");

    for (const char* name : {"bmp_truncated.bmp", "bmp_not_bmp.bmp"}) {
        std::vector<uint8_t> bytes = Fixture(name);
        CStream stream;
        stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.SetPosition(0);
        TBitmap bitmap;
        bitmap.LoadFromStream(&stream);
        EXPECT_EQ(NewLines().rfind("TBitmap: ", 0), 0u) << name;
    }
}

}  // namespace
