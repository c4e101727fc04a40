// A local test server for the HTTP client's tests: tests/online/
// http_test_server.py started on 127.0.0.1 (plain or TLS), stopped when the
// object goes, and never alive longer than its own lifetime.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/posix/process.h"

namespace htest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TestServer {
public:
    explicit TestServer(bool tls) {
        char name[] = "/tmp/http_test_XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        dir_ = name;
        std::vector<std::string> argv = {
            "python3",    std::string(RUNNER_SOURCE_DIR) + "/tests/online/http_test_server.py",
            "--dir",      dir_,
            "--lifetime", "240"};
        if (tls) argv.push_back("--tls");
        int error = 0;
        if (!Platform_SpawnProcess(argv, nullptr, &pid_, &error)) return;
        for (int i = 0; i < 3000 && port_ == 0; ++i) {
            std::string text = ReadFile(dir_ + "/port");
            if (!text.empty()) port_ = std::stoi(text);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        scheme_ = tls ? "https" : "http";
    }
    ~TestServer() {
        if (dir_.empty()) return;
        std::ofstream(dir_ + "/stop").put('x');
        int code = 0;
        for (int i = 0; pid_ > 0 && i < 1000 && !Platform_ProcessEnded(pid_, &code); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool Ready() const { return port_ != 0; }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path; }
    // Lets the requests waiting for this key go on.
    void Release(const std::string& key) const { std::ofstream(dir_ + "/release-" + key).put('x'); }
    // "METHOD path" lines of the requests the server has seen.
    std::string Log() const { return ReadFile(dir_ + "/requests.log"); }
    std::string CaFile() const { return dir_ + "/ca.pem"; }

private:
    std::string dir_;
    std::string scheme_;
    int64_t pid_ = 0;
    int port_ = 0;
};

}  // namespace htest
