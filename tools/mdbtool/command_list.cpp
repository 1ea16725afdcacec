/*
 * Holds the table of commands and answers lookups, the usage summary and the help of a single
 * command from it. Each row ties a name to its texts and to the function that runs it, so a new
 * row is found and listed without a change to the functions below. findCommand hands out a pointer
 * into the table, which lasts as long as the program and is not the caller's to free; printHelp
 * takes such a row, while printUsage walks them all.
 */
#include "command_list.h"

#include "export_options.h"

namespace mdbtool {

namespace {

// Whoever reads the command line needs this list to tell an option's value from FILE: in "schema
// --ddl sqlite a.mdb" the word sqlite belongs to --ddl and a.mdb is the file.
const std::vector<std::string> schemaValueFlags = {"--ddl"};

// The order of the rows is the order printUsage shows. A row that names no value flags leaves that
// pointer null, so test it before following it. Each help text ends with its own line break,
// because printHelp adds none. The sql row is compiled under the same macro as the declaration of
// runSql; without it, looking up "sql" finds nothing.
const Command commands[] = {
    {"tables", "tables [PASSWORD] [--charset NAME] [--all] FILE",
     "Prints the names of the user tables, one a line, in catalog order.\n"
     "--all lists every object with its kind (system tables, linked tables,\n"
     "queries with their SQL), tab-separated.\n",
     runTables},
    {"schema", "schema [PASSWORD] [--charset NAME] [--ddl DIALECT] FILE [TABLE]",
     "Prints the columns, types and indexes of TABLE, or of every user table,\n"
     "then the relationships among them.\n"
     "--ddl sqlite|postgresql|mysql prints them as that database's CREATE TABLE,\n"
     "CREATE INDEX and FOREIGN KEY statements instead: exact types, NOT NULL,\n"
     "primary keys, counters as the dialect's auto-increment, and the relationships\n"
     "that Jet enforces (with TABLE, only those within it).\n",
     runSchema, &schemaValueFlags},
    {"export", "export [PASSWORD] [--charset NAME] [OPTIONS] FILE TABLE",
     "Prints TABLE as CSV on standard output: a header row, UTF-8, LF line ends,\n"
     "fields quoted only where they must be; an empty field is NULL. Numbers are\n"
     "plain decimals (currency and decimals exact), booleans 1 and 0, GUIDs in\n"
     "braces, dates YYYY-MM-DD HH:MM:SS (rounded to the second; a date beyond\n"
     "year 9999 either way as its day number since 1899-12-30).\n"
     "\n"
     "  -d, --delimiter S     between fields (default ,); in S, \\t \\n \\r \\\\ stand for\n"
     "                        tab, LF, CR and a backslash, here and in the S and C below\n"
     "  --row-delimiter S     after each row (default \\n)\n"
     "  --no-header           no row of column names\n"
     "  --quote WHEN          needed (default): a field holding a delimiter, quote or\n"
     "                        line break, an empty text, or a text equal to the null's;\n"
     "                        always: every field but nulls; never: none (a value with\n"
     "                        a delimiter then breaks its row)\n"
     "  --quote-char C        the quote (default \")\n"
     "  --escape HOW          a quote inside a field: double (default) or backslash\n"
     "                        (\\\" and \\\\)\n"
     "  --null S              what a null is written as (default nothing)\n"
     "  --date-format F       dates by F: %Y year, %y two digits, %m %d %e month and day,\n"
     "                        %H %I %M %S %p time, %j day of the year, %b %B month and\n"
     "                        %a %A weekday names, %F = %Y-%m-%d, %T = %H:%M:%S,\n"
     "                        %s seconds since 1970, %% a percent sign\n"
     "  --date-only-format F  dates at midnight by F (default: as the others)\n"
     "  --binary FORM         binary and OLE columns as hex (default), base64, octal\n"
     "                        (\\ooo a byte) or raw (the bytes; not with --quote never)\n"
     "  --threads N           rows made on N threads, each reading the file through a\n"
     "                        handle of its own (default: up to 4 for a large table)\n"
     "  --insert DIALECT      INSERT statements instead of CSV, one a row, for sqlite,\n"
     "                        postgresql or mysql (its default mode, backslash escapes\n"
     "                        on); currency and decimals exact (as text for sqlite); a\n"
     "                        value the target cannot hold (NaN, a NUL in PostgreSQL\n"
     "                        text, a date out of its range) becomes NULL, with a\n"
     "                        warning. Wrap them in BEGIN/COMMIT for one transaction.\n"
     "  --table-name NAME     the table the statements fill (default TABLE)\n",
     runExport, &exportValueFlags},
    {"create", "create FILE",
     "Makes a new, empty Jet 4 database. An existing file is never overwritten.\n", runCreate},
    {"check", "check [PASSWORD] [--charset NAME] FILE",
     "Walks every structure of the file and prints one line per problem found\n"
     "(\"damage: ...\" or \"note: ...\"). Exits 1 when anything is damaged.\n",
     runCheck},
    {"import", "import [PASSWORD] FILE TABLE CSVFILE|-",
     "Appends the rows of a CSV file (as export prints it; - reads standard input)\n"
     "to TABLE, all in one transaction: either every row lands or none does.\n"
     "The header row names the columns; columns it leaves out get NULL or their counter.\n",
     runImport},
    {"recover", "recover FILE",
     "Rolls back a change that a stopped program left half-done. Every open that\n"
     "may write the file does this by itself; this is for a reader that may not.\n",
     runRecover},
    {"copy", "copy [PASSWORD] [--charset NAME] SOURCE TARGET",
     "Copies every table, in one transaction, then reads every row back and\n"
     "compares it cell by cell before the commit (naming the first row and column\n"
     "that differ; then nothing is kept). SOURCE TARGET is one of:\n"
     "  FILE.mdb sqlite:OUT       a new SQLite file (never over one that is there)\n"
     "  FILE.mdb postgresql://... a PostgreSQL database (a libpq URI) that has none\n"
     "                            of the tables yet; the password as libpq finds it:\n"
     "                            PGPASSWORD, ~/.pgpass or the URI (never shown)\n"
     "  sqlite:IN FILE.mdb        a new Jet 4 file with the SQLite file's tables\n"
     "The tables are as schema --ddl makes them, with their indexes and foreign keys.\n"
     "Dates keep whole seconds. Back from SQLite, a column type that Jet has no form\n"
     "for, a value its column cannot hold exactly (a long text, an integer out of\n"
     "range), a name Jet refuses or a foreign key it cannot make (ON DELETE SET\n"
     "NULL, one that refers to its own table) stops the copy, and no file is made.\n"
     "Primary keys, counters and foreign keys come back; other indexes do not.\n",
     runCopy},
#ifdef MDBTOOL_WITH_SQL
    {"sql", "sql [PASSWORD] FILE",
     "Runs statements from standard input, one a line, each its own transaction.\n"
     "The first that fails stops the run (\"FILE: line N: reason\"); those before it\n"
     "stay done. A SELECT prints its rows as export does.\n",
     runSql},
#endif
};

// Explains the [PASSWORD] placeholder of the usage lines. It is kept apart from the rows because
// printUsage prints it once for all commands and printHelp appends it to those that take a
// password.
const char* const passwordNote =
    "PASSWORD, for a database that has one, is one of:\n"
    "  MDBTOOL_PASSWORD=P in the environment\n"
    "  --password-file F   the first line of F, which only its owner may read\n"
    "  --password          last on the line or before another option: asks on the terminal\n"
    "(--password P still works but shows P to every user of the machine.)\n";

}  // namespace

// The match is exact and case-sensitive: "export" passes over two rows and returns the third,
// while "Export" gives null. So do "help" and "--version", which the usage text mentions but the
// table does not hold.
const Command* findCommand(const std::string& name) {
    // The loop variable must stay a reference: with a copy, the returned address would point at a
    // local that is gone after the return.
    for (const Command& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

// The caller picks the stream, so the same text can serve as requested output or as part of an
// error.
void printUsage(std::FILE* to) {
    std::fputs("usage:\n", to);
    for (const Command& c : commands) std::fprintf(to, "  mdbtool %s\n", c.usage);
    // These two have no row in the table, so they are written out by hand.
    std::fputs("  mdbtool help COMMAND\n  mdbtool --version\n\n", to);
    std::fputs(passwordNote, to);
}

void printHelp(const Command& c, std::FILE* to) {
    // The texts go in as arguments, never as the format, so the percent signs in export's date
    // codes, such as %Y, come out as they stand.
    std::fprintf(to, "usage: mdbtool %s\n\n%s", c.usage, c.about);
    // The usage line itself decides whether the password note follows: "check [PASSWORD]
    // [--charset NAME] FILE" gets it, "create FILE" does not. A command that takes a password must
    // therefore spell the placeholder exactly this way, brackets included, or its help loses the
    // note.
    if (std::string(c.usage).find("[PASSWORD]") != std::string::npos) std::fprintf(to, "\n%s", passwordNote);
}

}  // namespace mdbtool
