#include "secret_input.h"

#include <sodium.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <termios.h>
#include <unistd.h>

namespace timetable::settings_tool {

namespace {

// Far above any password anyone types; refuses a file piped in by mistake.
constexpr size_t kMaxLine = 4096;

struct termios savedTerminal;
volatile sig_atomic_t echoIsOff = 0;

void restoreTerminal()
{
    if (echoIsOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoIsOff = 0;
    }
}

// Ctrl+C while echo is off must not leave the terminal silent.
void onSignal(int signal)
{
    restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo off for as long as it lives; restored on every way out.
class NoEcho {
public:
    NoEcho()
    {
        if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
            return;
        struct termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGHUP, onSignal);
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0)
            echoIsOff = 1;
    }
    ~NoEcho()
    {
        restoreTerminal();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;
};

// Reads up to and including the next line end, byte by byte so that nothing
// after it is consumed (a second prompt reads the next line).
std::string readLine(bool& sawLineEnd)
{
    std::string line;
    sawLineEnd = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            scrub(line);
            throw std::runtime_error(std::string("cannot read standard input: ") + std::strerror(errno));
        }
        if (n == 0)
            return line;
        if (c == '\n') {
            sawLineEnd = true;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        if (line.size() >= kMaxLine) {
            scrub(line);
            throw std::runtime_error("the input line is too long");
        }
        line.push_back(c);
    }
}

}  // namespace

bool inputIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

std::string readSecretLine(const char* prompt)
{
    if (!inputIsTerminal()) {
        bool sawLineEnd = false;
        std::string line = readLine(sawLineEnd);
        if (sawLineEnd) {
            // A pipe holds exactly one line; more means the wrong input.
            char extra = 0;
            ssize_t n;
            do
                n = ::read(STDIN_FILENO, &extra, 1);
            while (n < 0 && errno == EINTR);
            if (n > 0) {
                scrub(line);
                throw std::runtime_error("standard input holds more than one line");
            }
        }
        return line;
    }
    NoEcho noEcho;  // before the prompt: what is typed after it is never shown
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    bool sawLineEnd = false;
    std::string line = readLine(sawLineEnd);
    if (!sawLineEnd)
        std::fputc('\n', stderr);
    return line;
}

void scrub(std::string& secret)
{
    if (!secret.empty())
        sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace timetable::settings_tool
