#include "external/frame/tests/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/kernel/fd_io.h"
#include "platform/kernel/unique_fd.h"

namespace nb::external::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ReadResult read = ReadFully(fd, chunk, sizeof chunk);
        text.append(chunk, read.bytes);
        if (read.failed || read.bytes < sizeof chunk) return text;
    }
}

// Reads the pipe until its writers are gone or the deadline passes; false
// on the deadline.
bool ReadUntil(int fd, Clock::time_point deadline, std::string& text) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        if (ready < 0) return true;
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& command, std::chrono::milliseconds timeout,
                      const std::string& folder) {
    ProgramRun run;
    char errors_name[] = "/tmp/nbprogram-errors.XXXXXX";
    UniqueFd errors(::mkostemp(errors_name, O_CLOEXEC));
    ::unlink(errors_name);
    int out[2];
    if (!errors.IsOpen() || ::pipe2(out, O_CLOEXEC) != 0) return run;
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const Clock::time_point deadline = Clock::now() + timeout;
    const pid_t child = ::fork();
    if (child == 0) {
        // Its own process group, so that a timeout ends whatever it started.
        ::setpgid(0, 0);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(errors.Get(), STDERR_FILENO);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(child, child);
    ::close(out[1]);
    UniqueFd reader(out[0]);
    run.timed_out = !ReadUntil(reader.Get(), deadline, run.output);
    if (run.timed_out) ::kill(-child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::lseek(errors.Get(), 0, SEEK_SET);
    run.errors = ReadAll(errors.Get());
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        run.lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return run;
}

PrivateApplication::PrivateApplication(const std::vector<std::string>& left_out) {
    fs::create_directories(Internals());
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(NB_TEST_APP_DIR) / "internals")) {
        const std::string name = entry.path().filename().string();
        if (std::find(left_out.begin(), left_out.end(), name) != left_out.end()) continue;
        // Nothing of an earlier run's jar in the built directory is taken along.
        if (name.ends_with(".jar")) continue;
        fs::create_symlink(entry.path(), fs::path(Internals()) / name);
    }
}

}  // namespace nb::external::testing
