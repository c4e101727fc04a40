// Bulk throughput of the network layer and the HTTP client, whole processes
// beside Python doing the same work in the same run: a 4 MiB framed echo
// (the runner's echo game against a Python echo server, one Python client
// timing both in turns) and a 100 MB download to a file (http_get_file
// against urllib's urlretrieve, from the same local server). The work is
// done by bench/net/throughput.py; this program hands it the runner and the
// image builder of this build. It ends with the lines "NAME ratio R", R =
// our time / Python's. Arguments are passed on (--rounds N, --only NAME).
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string command = "python3 " RUNNER_SOURCE_DIR_BENCH "/net/throughput.py --runner " RUNNER_BENCH_RUNNER
                          " --build-image " RUNNER_BENCH_BUILD_IMAGE " --data " RUNNER_SOURCE_DIR_BENCH "/net";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Each argument goes in single quotes, a quote in it closed and escaped.
        std::string quoted = "'";
        for (char c : arg)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " " + quoted + "'";
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::fprintf(stderr, "cannot start python3\n");
        return 1;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    int status = pclose(pipe);
    return status == 0 ? 0 : 1;
}
