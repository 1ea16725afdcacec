/*
 * Turns the export flags, given as name=value strings, into one ExportOptions or throws
 * UsageError. The loop checks each value by itself, and a repeated option replaces the earlier
 * one. Rules that involve two options wait until after the loop, so the order on the command line
 * does not matter to them.
 */
#include "export_options.h"

#include "commands.h"
#include "date_format.h"

namespace mdbtool {

// runExport hands both lists to parseCommon. A name added here also needs a branch in
// parseExportOptions, which passes over a name it has no branch for.
const std::vector<std::string> exportValueFlags = {
    "-d", "--delimiter", "--row-delimiter", "--quote", "--quote-char", "--escape", "--null",
    "--date-format", "--date-only-format", "--binary", "--insert", "--table-name", "--threads"};
const std::vector<std::string> exportFlags = {"--no-header"};

namespace {

// \t, \n, \r and \\ stand for tab, line feed, carriage return and a
// backslash; any other backslash stays as it is.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The 0 after the last character matches none of the escapes, so a backslash at the very
        // end is kept.
        const char next = i + 1 < s.size() ? s[i + 1] : 0;
        if (s[i] == '\\' && (next == 't' || next == 'n' || next == 'r' || next == '\\')) {
            out.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\');
            // Skips the second character of the pair, so it cannot start another escape: two
            // backslashes and a t give one backslash and a t, not a tab.
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Counts the bytes that do not continue a UTF-8 character: é is C3 A9, and only C3 counts, giving
// 1. A quote character may thus be several bytes long, while an empty one counts 0 and is refused.
size_t characters(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
    return n;
}

}  // namespace

ExportOptions parseExportOptions(const std::vector<std::string>& flags) {
    ExportOptions o;
    std::vector<std::string> csvOnly;  // given options that only CSV has
    bool quoteNever = false;
    for (const std::string& f : flags) {
        // Splits at the first equals sign only, so "--delimiter==" sets the delimiter to "=".
        const size_t eq = f.find('=');
        std::string name = f.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : f.substr(eq + 1);
        // Done before the name is stored or used in a message, so errors show the long form.
        if (name == "-d") name = "--delimiter";
        // Every option but these two counts as CSV only; a new one that also suits --insert must
        // be excepted here.
        if (name != "--insert" && name != "--table-name") csvOnly.push_back(name);
        auto nonEmpty = [&](const std::string& v) {
            if (v.empty()) throw UsageError{name + " must not be empty"};
            return v;
        };
        if (name == "--no-header") {
            o.header = false;
        } else if (name == "--delimiter") {
            o.csv.delimiter = nonEmpty(unescape(value));
        } else if (name == "--row-delimiter") {
            o.csv.rowDelimiter = nonEmpty(unescape(value));
        } else if (name == "--quote") {
            if (value == "needed") o.csv.quoting = Quoting::Needed;
            else if (value == "always") o.csv.quoting = Quoting::Always;
            else if (value == "never") o.csv.quoting = Quoting::Never;
            else throw UsageError{"--quote is needed, always or never"};
            quoteNever = o.csv.quoting == Quoting::Never;
        } else if (name == "--quote-char") {
            o.csv.quote = unescape(value);
            if (characters(o.csv.quote) != 1) throw UsageError{"--quote-char is one character"};
        } else if (name == "--escape") {
            if (value != "double" && value != "backslash") throw UsageError{"--escape is double or backslash"};
            o.csv.backslashEscape = value == "backslash";
        } else if (name == "--null") {
            o.csv.null = unescape(value);
        } else if (name == "--date-format" || name == "--date-only-format") {
            // Built only for its check; the text is what gets stored, and each CsvExport parses it
            // again.
            DateFormat check(value);  // throws for a bad pattern
            (name == "--date-format" ? o.dateFormat : o.dateOnlyFormat) = value;
        } else if (name == "--binary") {
            if (value == "hex") o.binary = BinaryForm::Hex;
            else if (value == "base64") o.binary = BinaryForm::Base64;
            else if (value == "octal") o.binary = BinaryForm::Octal;
            else if (value == "raw") o.binary = BinaryForm::Raw;
            else throw UsageError{"--binary is hex, base64, octal or raw"};
        } else if (name == "--insert") {
            o.insert = parseDialect(value);
            if (!o.insert) throw UsageError{"--insert is sqlite, postgresql or mysql"};
        } else if (name == "--threads") {
            // At most two digits reach stoul, so it can neither fail nor overflow. Anything else
            // becomes 0 and is refused by the range check: "08" gives 8, "100" is an error.
            const bool digits = !value.empty() && value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos;
            o.threads = digits ? std::stoul(value) : 0;
            if (o.threads < 1 || o.threads > 64) throw UsageError{"--threads is a number from 1 to 64"};
        } else if (name == "--table-name") {
            o.tableName = nonEmpty(value);
        }
    }
    if (o.insert && !csvOnly.empty()) throw UsageError{csvOnly[0] + " does not go with --insert"};
    if (!o.insert && !o.tableName.empty()) throw UsageError{"--table-name goes with --insert"};
    // Compares the final values, so a default that was not overridden takes part too.
    if (o.csv.quote == o.csv.delimiter || o.csv.quote == o.csv.rowDelimiter)
        throw UsageError{"the quote character is also a delimiter"};
    if (o.binary == BinaryForm::Raw && quoteNever)
        throw UsageError{"--binary=raw needs quotes: a byte of it may be a delimiter"};
    return o;
}

}  // namespace mdbtool
