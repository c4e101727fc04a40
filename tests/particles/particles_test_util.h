// A clean particle engine for each test, with the error reports recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/particles.h"
#include "script/runner_hooks.h"

// Starts each test with a freshly started particle engine and a script host that keeps the error
// texts in order and remembers whether one was fatal. TearDown uninstalls the host, which lives
// inside the test object, before that object goes.
class ReportRecordingHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool isFatal) override {
        reports.emplace_back(text);
        fatal = fatal || isFatal;
    }
    std::vector<std::string> reports;
    bool fatal = false;
};

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Particle_StartUp();
        ScriptHost_Install(&host_);
    }
    void TearDown() override {
        Particle_StartUp();
        ScriptHost_Install(nullptr);
    }
    ReportRecordingHost host_;
};
