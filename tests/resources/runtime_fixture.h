// Shared by the background and run-time sprite tests: a PNG written byte by
// byte from the format's layout (zlib for the pixel stream), a little-endian
// byte writer for vector data and BGND records, a scratch game folder and
// save area, and a capture of the debug console.
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/load_save.h"

namespace rtest {

// Pixels are 0xAARRGGBB words, rows top to bottom.
inline std::vector<uint8_t> Png(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    // The eight signature bytes that open a PNG; the chunks are appended behind them in call
    // order.
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // PNG integers are big-endian, the opposite of the Bytes writer below.
    auto be32 = [](std::vector<uint8_t>* b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b->push_back(static_cast<uint8_t>(v >> s));
    };
    auto chunk = [&](const char* tag, const std::vector<uint8_t>& data) {
        // The length counts the data alone, while the CRC covers the tag and the data. That is why
        // both are joined in body first.
        be32(&out, static_cast<uint32_t>(data.size()));
        std::vector<uint8_t> body(tag, tag + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(&out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<uint8_t> header;
    be32(&header, static_cast<uint32_t>(width));
    be32(&header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    chunk("IHDR", header);
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < height; ++y) {
        // Each row starts with its filter type, and 0 means the bytes are stored unfiltered. A 2
        // by 2 image therefore gives 2 * (1 + 8) = 18 raw bytes.
        raw.push_back(0);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            // Moves alpha from the front of the word to the end: 0x80FF0010 is written as FF 00 10
            // 80.
            raw.insert(raw.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                                   static_cast<uint8_t>(p >> 24)});
        }
    }
    // size is the room available when compress is called and the bytes used when it returns, so
    // the buffer starts at the worst case and is trimmed afterwards.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    chunk("IDAT", packed);
    // An empty chunk: length zero, the tag, and a CRC over the tag alone.
    chunk("IEND", {});
    return out;
}

// Values are appended with the low byte first, whatever the host's byte order.
struct Bytes {
    std::vector<uint8_t> b;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // The cast keeps the two's complement bits, so -1 is written as FF FF FF FF.
    void S32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        U32(v);
    }
    // Stored colour bytes R, G, B, A.
    void Rgba(uint8_t r, uint8_t g, uint8_t bl, uint8_t a) { b.insert(b.end(), {r, g, bl, a}); }
    void U16(uint16_t v) { b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
    void Raw(const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }
    // Aligns to the start of the buffer, not of the current record: a size of 5 grows to 8, and a
    // multiple of 4 stays as it is.
    void Pad4() {
        while (b.size() % 4 != 0)
            b.push_back(0);
    }
    size_t Size() const { return b.size(); }
    // Overwrites four bytes already written, so at + 4 must not exceed Size(). It suits a length
    // or offset known only later: note Size(), write a placeholder, then patch it.
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// A game folder and a save area under the temporary folder, set as the file
// rules' folders for the test's life.
class ScratchFolders {
public:
    ScratchFolders() {
        namespace fs = std::filesystem;
        // The process id keeps test programs running side by side apart, and the counter does so
        // for successive objects within one process.
        root_ =
            fs::temp_directory_path() / ("bgsprites_" + std::to_string(::getpid()) + "_" + std::to_string(Counter()++));
        // A folder of the same name can remain from a run that ended early under the same process
        // id, so it is cleared first.
        fs::remove_all(root_);
        fs::create_directories(root_ / "game");
        fs::create_directories(root_ / "save");
        // The closing slash matters, because file names are simply appended to these strings.
        Game() = (root_ / "game").string() + "/";
        Save() = (root_ / "save").string() + "/";
        // The first two entries both name the game folder, and the third names the save area.
        LoadSave_SetFolders(LoadSaveFolders{GameFolder, GameFolder, SaveFolder});
    }
    ~ScratchFolders() {
        // Goes back to empty default folders, not to whatever was set before this object, and does
        // so before the directories are deleted.
        LoadSave_SetFolders(LoadSaveFolders{});
        std::filesystem::remove_all(root_);
    }
    ScratchFolders(const ScratchFolders&) = delete;
    ScratchFolders& operator=(const ScratchFolders&) = delete;

    void WriteGame(const std::string& name, const std::vector<uint8_t>& bytes) const { Write(Game() + name, bytes); }
    void WriteSave(const std::string& name, const std::vector<uint8_t>& bytes) const { Write(Save() + name, bytes); }
    // A missing file gives an empty vector, the same as an empty file.
    std::vector<uint8_t> ReadSave(const std::string& name) const {
        std::ifstream in(Save() + name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    // Replaces an existing file but creates no directories, so a name with a subfolder in it needs
    // that folder to exist already.
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static int& Counter() {
        static int counter = 0;
        return counter;
    }
    // Static because the file rules take plain functions, which can't carry an object. All
    // instances share the two paths, so only one should live at a time: a second would redirect
    // the first.
    static std::string& Game() {
        static std::string game;
        return game;
    }
    static std::string& Save() {
        static std::string save;
        return save;
    }
    static const char* GameFolder() { return Game().c_str(); }
    static const char* SaveFolder() { return Save().c_str(); }
    std::filesystem::path root_;
};

// What the debug console writes while the capture lives.
class DebugCapture {
public:
    // Keeps a full copy of the options, then points the debug output at a fresh temporary file.
    DebugCapture() : saved_(Console_Options()) {
        char name[] = "/tmp/bgsprites_debug_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = path_;
    }
    // Restores the options before removing the file, so the console no longer names a path that is
    // gone.
    ~DebugCapture() {
        Console_Options() = saved_;
        std::remove(path_.c_str());
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    std::string Text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    ConsoleOptions saved_;
    std::string path_;
};

}  // namespace rtest
