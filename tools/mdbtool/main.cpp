// mdbtool: command-line access to .mdb files through our engine.
// Each command is one line in the table below and one file of its own.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "commands.h"

namespace mdbtool {

struct Command {
    const char* name;
    const char* usage;
    int (*run)(const Args&);
};

const Command commands[] = {
    {"tables", "tables [--password P] [--charset NAME] [--all] FILE", runTables},
    {"schema", "schema [--password P] [--charset NAME] FILE [TABLE]", runSchema},
    {"export", "export [--password P] [--charset NAME] FILE TABLE", runExport},
    {"create", "create FILE", runCreate},
    {"check", "check [--password P] [--charset NAME] FILE", runCheck},
    {"import", "import [--password P] FILE TABLE CSVFILE|-", runImport},
    {"recover", "recover FILE   (rolls back a change a stopped program left half-done)", runRecover},
#ifdef MDBTOOL_WITH_SQL
    {"sql", "sql [--password P] FILE   (statements on standard input, one per line)", runSql},
#endif
};

jet::OpenOptions Common::openOptions() const {
    jet::OpenOptions o;
    if (password) o.password = jet::fromUtf8(*password);
    o.jet3Charset = charset;
    return o;
}

jet::OpenOptions Common::writeOptions() const {
    jet::OpenOptions o = openOptions();
    o.mode = jet::OpenMode::SharedReadWrite;
    return o;
}

// Options may come before or after the file; "--" ends them (for a table
// whose name starts with '-').
Common parseCommon(const Args& args, const std::vector<std::string>& knownFlags, std::vector<std::string>& flags) {
    Common c;
    std::vector<std::string> positional;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options || a == "-" || a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
        } else if (a == "--") {
            options = false;
        } else if (a == "--password") {
            if (i + 1 >= args.size()) throw UsageError{"--password needs a value"};
            c.password = args[++i];
        } else if (a.rfind("--password=", 0) == 0) {
            c.password = a.substr(11);
        } else if (a == "--charset") {
            if (i + 1 >= args.size()) throw UsageError{"--charset needs a value"};
            c.charset = args[++i];
        } else {
            bool known = false;
            for (const auto& k : knownFlags) known = known || a == k;
            if (!known) throw UsageError{"unknown option " + a};
            flags.push_back(a);
        }
    }
    if (positional.empty()) throw UsageError{"no file given"};
    c.file = positional[0];
    c.rest.assign(positional.begin() + 1, positional.end());
    return c;
}

void usage(std::FILE* to) {
    std::fputs("usage:\n", to);
    for (const Command& c : commands) std::fprintf(to, "  mdbtool %s\n", c.usage);
}

// The file named on the command line, for error messages.
std::string fileOf(const Args& args) {
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && (a == "--password" || a == "--charset")) {
            ++i;
            continue;
        }
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (!options || a == "-" || a.size() < 2 || a[0] != '-') return a;
    }
    return {};
}

}  // namespace mdbtool

int main(int argc, char** argv) {
    using namespace mdbtool;
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    Args args(argv + 2, argv + argc);
    for (const Command& c : commands) {
        if (std::strcmp(c.name, argv[1]) != 0) continue;
        std::string file = fileOf(args);
        try {
            return c.run(args);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "mdbtool %s: %s\nusage: mdbtool %s\n", c.name, e.message.c_str(), c.usage);
            return 1;
        } catch (const jet::Error& e) {
            std::string msg = e.what();
            // One line, naming the file once.
            for (char& ch : msg)
                if (ch == '\n' || ch == '\r') ch = ' ';
            if (!file.empty() && msg.rfind(file, 0) != 0) msg = file + ": " + msg;
            std::fprintf(stderr, "mdbtool: %s\n", msg.c_str());
            return 1;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "mdbtool: %s: out of memory\n", file.c_str());
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mdbtool: %s: %s\n", file.c_str(), e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "mdbtool: unknown command \"%s\"\n", argv[1]);
    usage(stderr);
    return 1;
}
