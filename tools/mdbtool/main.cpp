// mdbtool: command-line access to .mdb files through our engine.
// Each command is one entry of command_list.cpp and one file of its own.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "command_list.h"
#include "commands.h"
#include "exit_codes.h"

namespace mdbtool {

namespace {

std::string oneLine(std::string text) {
    for (char& ch : text)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return text;
}

bool asksForHelp(const Args& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

int run(const Command& c, const Args& args) {
    std::string file = fileOf(args, c.valueFlags ? *c.valueFlags : Args{});
    auto fail = [&](const std::string& message) {
        std::string msg = oneLine(message);
        // Naming the file once.
        if (!file.empty() && msg.rfind(file, 0) != 0) msg = file + ": " + msg;
        std::fprintf(stderr, "mdbtool: %s\n", msg.c_str());
    };
    try {
        return c.run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mdbtool %s: %s (see mdbtool help %s)\n", c.name, oneLine(e.message).c_str(), c.name);
        return exitUsage;
    } catch (const Failure& e) {
        std::fprintf(stderr, "mdbtool: %s\n", oneLine(e.message).c_str());
        return exitFailed;
    } catch (const jet::Error& e) {
        fail(e.what());
        return exitCodeFor(e);
    } catch (const std::bad_alloc&) {
        fail("out of memory");
        return exitFailed;
    } catch (const std::exception& e) {
        fail(e.what());
        return exitFailed;
    }
}

}  // namespace

}  // namespace mdbtool

int main(int argc, char** argv) {
    using namespace mdbtool;
    if (argc < 2) {
        printUsage(stderr);
        return exitUsage;
    }
    const std::string first = argv[1];
    Args args(argv + 2, argv + argc);
    if (first == "--help" || first == "-h") {
        printUsage(stdout);
        return exitOk;
    }
    if (first == "--version") {
        std::printf("mdbtool %s\n", MDBTOOL_VERSION);
        return exitOk;
    }
    if (first == "help") {
        if (args.empty()) {
            printUsage(stdout);
            return exitOk;
        }
        const Command* c = findCommand(args[0]);
        if (!c || args.size() > 1) {
            std::fprintf(stderr, "mdbtool help: %s (see mdbtool --help)\n",
                         c ? "give one command" : ("no command \"" + args[0] + "\"").c_str());
            return exitUsage;
        }
        printHelp(*c, stdout);
        return exitOk;
    }
    const Command* c = findCommand(first);
    if (!c) {
        std::fprintf(stderr, "mdbtool: unknown command \"%s\" (see mdbtool --help)\n", first.c_str());
        return exitUsage;
    }
    if (asksForHelp(args)) {
        printHelp(*c, stdout);
        return exitOk;
    }
    return run(*c, args);
}
