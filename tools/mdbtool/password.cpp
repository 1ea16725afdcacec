#include "password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace mdbtool {

namespace {

constexpr size_t maxPassword = 1024;  // far beyond any Jet password; bounds what we read

// A descriptor closed on every path out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The terminal's settings while echo is off, for a signal handler to put back.
int ttyFd = -1;
termios ttySaved;

void restoreAndRaise(int sig) {
    ::tcsetattr(ttyFd, TCSAFLUSH, &ttySaved);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

std::string readPasswordFile(const std::string& path) {
    // O_NONBLOCK: a FIFO in its place must not hang us before fstat refuses it.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (f.fd < 0) throw Failure{path + ": " + std::strerror(errno)};
    struct stat st;
    if (::fstat(f.fd, &st) != 0) throw Failure{path + ": " + std::strerror(errno)};
    if (!S_ISREG(st.st_mode)) throw Failure{path + ": the password file is not a regular file"};
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        throw Failure{path + ": the password file has mode " + mode +
                      "; other users may read it (chmod 600 it first)"};
    }
    std::string text;
    char buf[256];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure{path + ": " + std::strerror(errno)};
        if (n == 0) break;
        text.append(buf, size_t(n));
        if (text.size() > maxPassword) throw Failure{path + ": the password file is too long for a password"};
    }
    return firstLine(text);
}

std::string askPassword(const std::string& prompt) {
    Fd tty{::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)};
    if (tty.fd < 0)
        throw Failure{"--password: no terminal to ask for the password on; set MDBTOOL_PASSWORD or use --password-file"};
    termios saved;
    const bool isTerminal = ::tcgetattr(tty.fd, &saved) == 0;

    struct sigaction restore = {}, old[4];
    const int signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    if (isTerminal) {
        ttyFd = tty.fd;
        ttySaved = saved;
        restore.sa_handler = restoreAndRaise;
        for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &restore, &old[i]);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // Echo goes off before the prompt is shown: what was typed before it
        // is flushed, what is typed after it is kept.
        ::tcsetattr(tty.fd, TCSAFLUSH, &quiet);
    }
    if (::write(tty.fd, prompt.data(), prompt.size()) < 0) {
        if (isTerminal) ::tcsetattr(tty.fd, TCSANOW, &saved);
        throw Failure{"--password: cannot write to the terminal"};
    }
    std::string line;
    bool failed = false;
    for (;;) {
        char ch;
        ssize_t n = ::read(tty.fd, &ch, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0 || ch == '\n') break;
        if (line.size() < maxPassword) line.push_back(ch);
    }
    if (isTerminal) {
        ::tcsetattr(tty.fd, TCSANOW, &saved);  // keeps what was typed after the Enter
        for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &old[i], nullptr);
        ttyFd = -1;
    }
    [[maybe_unused]] ssize_t ignored = ::write(tty.fd, "\n", 1);  // the Enter the user typed was not echoed
    if (failed) throw Failure{"--password: cannot read from the terminal"};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace mdbtool
