/*
 * Starts a program with pipes on all three standard streams and an environment merged over the
 * current one, then writes its input and reads its output in one poll loop before reaping it. The
 * `started` callback runs before any input is written, so a caller sees the process while it still
 * waits on standard input. `lines` splits the collected text for comparison.
 */
#include "Process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantery::mcp::testing {

ProcessResult runProcess(const std::string& program, const std::string& input,
                         const std::map<std::string, std::string>& env, bool readerGone,
                         const std::function<void(int pid)>& started) {
    // Each pipe's index 0 is its read end and index 1 its write end; the child gets in[0], out[1]
    // and err[1].
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");

    std::vector<std::string> envText;
    // Copies the current environment, dropping each entry whose name `env` overrides; an entry
    // without '=' yields npos, and substr then takes the whole entry as its name.
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (env.count(entry.substr(0, eq)) == 0) envText.push_back(entry);
    }
    for (const auto& [k, v] : env)
        envText.push_back(k + "=" + v);
    // The pointers point into envText, which stays alive through the fork and the execve that
    // reads them.
    std::vector<char*> envp;
    for (auto& s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = program;
    char* argv[] = {prog.data(), nullptr};

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    // The child closes all six originals after dup2; a stray copy of in[1] would keep the program
    // from ever seeing end of input.
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        execve(prog.c_str(), argv, envp.data());
        // Reached only if execve failed, so the caller sees exit status 127.
        _exit(127);
    }
    // Without closing the child's write ends here, the reads below would never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (started) started(pid);

    // Feed and drain at once, so that neither side blocks on a full pipe.
    ProcessResult r;
    std::size_t written = 0;
    int inFd = in[1];
    // Non-blocking, so a write takes only what fits and the loop goes back to draining output.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    if (readerGone) {
        close(out[0]);
        outOpen = false;
    }
    // While feeding, a child that stops reading makes write fail with EPIPE instead of killing the
    // test process; the old handler is put back after the loop.
    auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        if (errOpen) fds[n++] = {err[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        int ready = poll(fds, static_cast<nfds_t>(n), 30000);
        // A poll interrupted by a signal is retried rather than taken as the 30 s timeout.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            kill(pid, SIGKILL); // a hung program fails the test instead of hanging it
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // Any failure other than EAGAIN, such as EPIPE, counts the input as all written,
                // so standard input is closed and no longer polled.
                if (w < 0 && errno != EAGAIN) written = input.size();
                if (written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            bool isOut = fds[i].fd == out[0];
            // Zero is end of file; an error also ends that stream.
            if (got <= 0) {
                (isOut ? outOpen : errOpen) = false;
                continue;
            }
            (isOut ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
        }
    }
    std::signal(SIGPIPE, oldPipe);
    if (inFd >= 0) close(inFd);
    // Under readerGone, out[0] was closed before the loop.
    if (!readerGone) close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

// Example: "a\n\nb" gives {"a", "", "b"}, "a\n" gives {"a"}, and "" gives no lines; a '\r' before
// a line feed stays in the line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

} // namespace vantery::mcp::testing
