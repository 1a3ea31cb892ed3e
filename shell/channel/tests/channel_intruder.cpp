// Another local process knocking on the shell's page channel, as the shell
// program tests run it while a page works: each attempt connects, sends
// what a stranger might, and reports whether the shell hung up on it.
//   channel_intruder          (the socket is found in $XDG_RUNTIME_DIR)
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/channel/frame.h"

namespace {

namespace fs = std::filesystem;
using nb::shell::EncodeFrame;
using nb::shell::Frame;
using nb::shell::FrameKind;
using nb::shell::FrameOp;

std::string FindSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    for (const auto& entry : fs::directory_iterator(runtime ? runtime : "/tmp"))
        if (entry.path().filename().string().starts_with("nbbrowser-"))
            return (entry.path() / "pages").string();
    return {};
}

int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// "closed" when the shell ends the connection within 3 s, "answered" when it
// replies, "open" when it does neither, "refused" when no connection is made.
const char* Attempt(const std::string& path, const std::string& bytes) {
    const int fd = Connect(path);
    if (fd < 0) return "refused";
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    (void)sent;
    pollfd wait{fd, POLLIN, 0};
    const char* outcome = "open";
    if (poll(&wait, 1, 3000) > 0) {
        char byte;
        outcome = recv(fd, &byte, 1, 0) > 0 ? "answered" : "closed";
    }
    close(fd);
    return outcome;
}

std::string Request(FrameKind kind, FrameOp op, const char* text) {
    Frame frame;
    frame.kind = kind;
    frame.op = op;
    frame.page = 1;
    frame.text = text;
    return EncodeFrame(frame);
}

// The same attempt from the unprivileged user, when there is the right to be it.
const char* AsAnotherUser(const std::string& path, const std::string& bytes) {
    if (geteuid() != 0) return "skipped";
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const char* outcome = Attempt(path, bytes);
        _exit(std::strcmp(outcome, "refused") == 0  ? 0
              : std::strcmp(outcome, "closed") == 0 ? 1
                                                    : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 4;
    return code == 0 ? "refused" : code == 1 ? "closed" : "answered";
}

}  // namespace

int main() {
    const std::string path = FindSocket();
    if (path.empty()) {
        std::puts("intruder: no page channel found");
        return 1;
    }
    const std::uint32_t huge = 0xFFFFFFF0u;
    const struct {
        const char* name;
        std::string bytes;
    } attempts[] = {
        {"garbage", std::string(64, '\xff')},
        {"oversized length", std::string(reinterpret_cast<const char*>(&huge), sizeof huge)},
        {"hello with a wrong token",
         Request(FrameKind::kNote, FrameOp::kHello, "0123456789abcdef")},
        {"call without a hello", Request(FrameKind::kRequest, FrameOp::kLookUp, "Execute")},
    };
    for (const auto& attempt : attempts)
        std::printf("intruder %s: %s\n", attempt.name, Attempt(path, attempt.bytes));
    std::printf("intruder another user: %s\n",
                AsAnotherUser(path, Request(FrameKind::kRequest, FrameOp::kLookUp, "Execute")));
    return 0;
}
