// The command line is outside input. The bytes, cut at each NUL, are the
// program's arguments: joined and tokenized again they must come back one
// token each, every argument without its quote marks; and the options parse
// of any text must not fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/console.h"
#include "runner/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());

    std::string joined = Runner_JoinArguments(static_cast<int>(argv.size()), argv.data());
    std::vector<std::string> tokens = Runner_SplitCommandLine(joined.c_str());
    if (tokens.size() != args.size()) std::abort();
    for (size_t i = 0; i < args.size(); ++i) {
        std::string expected;
        for (char c : args[i]) {
            if (c != '"' && expected.size() < RUNNER_TOKEN_MAX) expected += c;
        }
        if (tokens[i] != expected) std::abort();
    }

    std::string text(reinterpret_cast<const char*>(data), size);
    Runner_ParseOptions(text.c_str());
    Runner_ParseOptions(tokens);
    if (Runner_ParameterCount() > RUNNER_MAX_PARAMETERS) std::abort();
    Runner_ResetOptions();
    Console_Options().headless = true;
    return 0;
}
