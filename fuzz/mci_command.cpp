// The media command interpreter over arbitrary text: each line is one
// command, sent in order against a fake CD drive so that state carries from
// one command to the next; every device is closed at the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/mci.h"

namespace {

class Drive : public MciCdDrive {
public:
    bool MediaPresent() override { return !door; }
    int TrackCount() override { return 12; }
    int TrackStart(int track) override { return 2000 + (track - 1) * 200000; }
    int TrackLength(int) override { return 200000; }
    const char* Mode() override { return mode; }
    int Position() override { return position; }
    void Play(int from, int) override {
        position = from;
        mode = "playing";
    }
    void Stop() override { mode = "stopped"; }
    void Pause() override { mode = "paused"; }
    void Seek(int ms) override { position = ms; }
    void SetDoor(bool open) override { door = open; }

    bool door = false;
    const char* mode = "stopped";
    int position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Drive drive;
    drive = Drive();
    Mci_SetCdDrive(&drive);
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Files are not the subject here: the interpreter opens only what it is told to.
        std::string lower = line;
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower.find("mpegvideo") == std::string::npos) {
            char reply[256];
            int error = Mci_SendString(line.c_str(), reply, sizeof reply);
            char message[256];
            Mci_GetErrorString(error, message, sizeof message);
        }
        start = end + 1;
    }
    Mci_CloseAll();
    return 0;
}
