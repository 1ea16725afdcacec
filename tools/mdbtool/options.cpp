// The options every command that opens a file shares, and where the password
// comes from. A password given as "--password P" shows in the process list to
// every user of the machine, so that form still works but warns.
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "password.h"

namespace mdbtool {

namespace {

// The command line split into options and the words that are not.
struct Split {
    std::vector<std::string> positional;
    std::vector<std::string> flags;  // flags of the command itself, unchecked
    std::optional<std::string> passwordValue;  // --password P or --password=P
    std::optional<std::string> passwordFile;
    bool askPassword = false;  // --password with no value
    int passwordOptions = 0;
    std::string charset;
};

// "--password" takes the next word as its value unless it is the last word or
// the next word is an option ("-..."); then it asks on the terminal.
Split split(const Args& args) {
    Split s;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* option) {
            if (i + 1 >= args.size()) throw UsageError{std::string(option) + " needs a value"};
            return args[++i];
        };
        if (!options || a == "-" || a.size() < 2 || a[0] != '-') {
            s.positional.push_back(a);
        } else if (a == "--") {
            options = false;
        } else if (a == "--password") {
            ++s.passwordOptions;
            if (i + 1 < args.size() && !args[i + 1].starts_with('-'))
                s.passwordValue = args[++i];
            else
                s.askPassword = true;
        } else if (a.starts_with("--password=")) {
            ++s.passwordOptions;
            s.passwordValue = a.substr(11);
        } else if (a == "--password-file") {
            ++s.passwordOptions;
            s.passwordFile = value("--password-file");
        } else if (a.starts_with("--password-file=")) {
            ++s.passwordOptions;
            s.passwordFile = a.substr(16);
        } else if (a == "--charset") {
            s.charset = value("--charset");
        } else if (a.starts_with("--charset=")) {
            s.charset = a.substr(10);
        } else if (a == "--ddl") {
            s.flags.push_back("--ddl=" + value("--ddl"));
        } else {
            s.flags.push_back(a);
        }
    }
    return s;
}

// An option as an error may show it: never the value after '=', which may be
// a password typed into the wrong option.
std::string shownOption(const std::string& option) { return option.substr(0, option.find('=')); }

}  // namespace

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
    Split s = split(args);
    for (const std::string& f : s.flags) {
        bool known = false;
        // A known flag that ends in '=' takes a value.
        for (const auto& k : knownFlags) known = known || f == k || (k.ends_with('=') && f.starts_with(k));
        if (!known) throw UsageError{"unknown option " + shownOption(f)};
        flags.push_back(f);
    }
    if (s.passwordOptions > 1) throw UsageError{"give the password one way only"};
    if (s.positional.empty()) throw UsageError{"no file given"};
    Common c;
    c.file = s.positional[0];
    c.rest.assign(s.positional.begin() + 1, s.positional.end());
    c.charset = s.charset;
    if (s.passwordValue) {
        std::fputs("mdbtool: warning: a password on the command line is visible to other users; "
                   "use MDBTOOL_PASSWORD, --password-file F or --password alone\n",
                   stderr);
        c.password = s.passwordValue;
    } else if (s.passwordFile) {
        c.password = readPasswordFile(*s.passwordFile);
    } else if (s.askPassword) {
        c.password = askPassword("Password for " + c.file + ": ");
    } else if (const char* env = std::getenv("MDBTOOL_PASSWORD"); env && *env) {
        c.password = env;
    }
    return c;
}

std::string fileOf(const Args& args) {
    try {
        Split s = split(args);
        return s.positional.empty() ? std::string() : s.positional[0];
    } catch (const UsageError&) {
        return {};
    }
}

}  // namespace mdbtool
