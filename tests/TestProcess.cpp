/*
 * Starts a child with fork and execv and collects what it writes until its output ends or a
 * deadline passes, then reaps it. One function reads standard output and standard error through
 * two pipes, polled together so that neither can fill up and stall the child. The other gives the
 * child a pseudo-terminal and reads its master side, so both streams arrive as one text.
 */
#include "tests/TestProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testing_support {

ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         int timeoutSeconds) {
    ProcessResult r;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) || pipe(errPipe)) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // Runs in the child after the fork, so the caller's own environment stays as it was.
        for (const std::string& e : env) {
            auto eq = e.find('=');
            std::string name = e.substr(0, eq);
            // An entry without '=' is taken whole as the name and removes it, like "NAME=".
            if (eq == std::string::npos || eq + 1 == e.size())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), e.c_str() + eq + 1, 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit leaves the exit handlers and stdio buffers copied
        // from the parent alone.
        _exit(127);
    }
    // The parent must drop its copies of the write ends, or the reads below would never see the
    // end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Output read so far is kept; a child ended by this kill leaves exitCode at -1 and
            // SIGKILL in r.signal.
            kill(pid, SIGKILL);
            break;
        }
        // Waking every 200 ms lets the deadline be tested while the child is silent.
        if (poll(fds, 2, 200) <= 0) continue;
        for (pollfd& f : fds) {
            // A hang-up without data still goes on to read, whose 0 closes the stream.
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(f.fd, buf, sizeof buf);
            if (n <= 0) {
                close(f.fd);
                // poll skips a negative descriptor, and the clean-up loop below knows it is
                // already closed.
                f.fd = -1;
                --open;
                continue;
            }
            (f.fd == outPipe[0] ? r.out : r.err).append(buf, size_t(n));
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

std::string runOnTerminal(const std::vector<std::string>& args, bool stdoutToo) {
    int master = -1, slave = -1;
    if (args.empty() || openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return "openpty failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(stdoutToo ? slave : null, 1);
        dup2(slave, 2);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TRWRITER_ANSWERS", "", 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's copy closed, the master reports the end once the child side has no holder
    // left.
    close(slave);
    std::string out;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 1000) < 0) break;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        out.append(buf, size_t(n));
    }
    close(master);
    int status = 0;
    // Output may end before the child does, so its exit is polled every 10 ms against the same
    // deadline.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    return out;
}

}  // namespace testing_support
