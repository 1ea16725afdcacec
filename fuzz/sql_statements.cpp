// Statements from arbitrary text, one per line, run as `mdbtool sql` and the
// dataset run them: parsed, then a SELECT planned, run and its rows read, any
// other statement executed as one transaction against a small database of
// every column type (made once per process, copied fresh for each input).
// Only sql::Error and jet::Error may come out; a statement that fails must
// leave the file byte for byte; at the end the file must pass check() and
// show the rows the open database shows.
// Each line is also quoted, as a name and as a text, and must parse back.
#include <QString>
#include <QStringList>
#include <cstdio>

#include "db/error.h"
#include "db/identifier.h"
#include "fuzz/fuzz_support.h"
#include "sql/error.h"
#include "sql/eval.h"
#include "sql/exec.h"
#include "sql/jet_source.h"
#include "sql/parser.h"
#include "sql/plan.h"

namespace {

[[noreturn]] void finding(const char* what, const QString& statement) {
    std::fprintf(stderr, "%s: %s\n", what, statement.toUtf8().constData());
    std::abort();
}

// Rows of every type, a stored query over them and a second table that
// refers to the first, so that joins of rules, views and keys all come up.
const char* const kSchema[] = {
    "CREATE TABLE Staff (Id COUNTER PRIMARY KEY, Name TEXT(30) NOT NULL, Room SHORT, Grade BYTE, "
    "Rate CURRENCY, Born DATETIME, Active YESNO, Notes MEMO, Score DOUBLE, Ratio SINGLE, "
    "Weight DECIMAL(10,2), Tag GUID, Code BINARY(8), Photo LONGBINARY)",
    "CREATE TABLE Lessons (Id LONG PRIMARY KEY, Teacher LONG, Day TEXT(15), "
    "FOREIGN KEY (Teacher) REFERENCES Staff ON DELETE CASCADE)",
    "INSERT INTO Staff (Name, Room, Grade, Rate, Born, Active, Notes, Score, Ratio, Weight) "
    "VALUES ('Иванов', 12, 3, 1250.5, #1980-05-17#, TRUE, 'ведёт физику', 4.75, 0.5, 70.25)",
    "INSERT INTO Staff (Name, Room, Active, Score) VALUES ('Петрова', -3, FALSE, -1e10)",
    "INSERT INTO Staff (Name, Notes) VALUES ('o''Brien', NULL)",
    "INSERT INTO Staff (Name, Born) VALUES ('Ёлкин', #2024-02-29 13:45:00#)",
    "INSERT INTO Lessons VALUES (1, 1, 'Понедельник')",
    "INSERT INTO Lessons VALUES (2, 1, 'Вторник')",
    "INSERT INTO Lessons VALUES (3, 2, 'Среда')",
    "CREATE VIEW Teachers AS SELECT Id, Name AS Teacher FROM Staff WHERE Name LIKE '[А-Я]%' ORDER BY Name DESC",
};

std::vector<uint8_t> makeBase() {
    const std::string path = (fuzz::scratchDir() / "base.mdb").string();
    fuzz::removeScratch(path);
    {
        jet::Database db = jet::Database::create(path);
        for (const char* text : kSchema) {
            try {
                const sql::Statement statement = sql::parse(QString::fromUtf8(text));
                db.transaction([&] { sql::execute(statement, db, {}); });
            } catch (const sql::Error& e) {
                std::fprintf(stderr, "the fuzz database cannot be made: %s\n%s\n", e.text().toUtf8().constData(), text);
                std::abort();
            }
        }
    }
    std::vector<uint8_t> bytes = fuzz::readBytes(path);
    fuzz::removeScratch(path);
    return bytes;
}

// Values for the parameters a statement names, in turn.
jet::Value parameterValue(size_t i) {
    switch (i % 6) {
        case 0: return int32_t(2);
        case 1: return std::u16string(u"Ива%");
        case 2: return jet::Null{};
        case 3: return jet::DateTime{29358.5};
        case 4: return 3.25;
        default: return true;
    }
}

void runSelect(const sql::Select& select, jet::Database& db, const std::vector<jet::Value>& parameters) {
    db.readConsistently([&] {
        const sql::JetCatalog catalog(db);
        const sql::Plan plan = sql::plan(select, catalog);
        for (const jet::RowId id : sql::run(plan, parameters)) {
            const std::vector<jet::Value> row = plan.table->read(id);
            for (const sql::ResultColumn& c : plan.columns)
                if (c.baseColumn < 0 || size_t(c.baseColumn) >= row.size()) finding("a result column outside its row", {});
        }
    });
}

// Any text as a table name (bracketed as the dataset brackets names) and as
// a text literal must come out of the parser as itself.
void quoteAndParse(const QString& text) {
    QString literal = text;
    literal.replace(u'\'', QStringLiteral("''"));
    try {
        const sql::Statement s = sql::parse(QStringLiteral("SELECT * FROM Staff WHERE Name = '") + literal + u'\'');
        const sql::Expr& where = *std::get<sql::Select>(s.body).where;
        if (where.args.size() != 2 || where.args[1]->value != jet::Value(text.toStdU16String()))
            finding("a quoted text reads as another", text);
    } catch (const sql::Error&) {
        finding("a quoted text does not parse", text);
    }
    QString name;
    try {
        name = db::quoteIdentifier(text);
    } catch (const db::Error&) {
        return;
    }
    try {
        if (std::get<sql::Select>(sql::parse(QStringLiteral("SELECT * FROM ") + name).body).from != text)
            finding("a bracketed name reads as another", text);
    } catch (const sql::Error&) {
        finding("a bracketed name does not parse", text);
    }
}

void runStatement(const QString& text, jet::Database& db, const std::string& path) {
    quoteAndParse(text);
    sql::Statement statement;
    try {
        statement = sql::parse(text);
    } catch (const sql::Error&) {
        return;
    }
    if (sql::parameterNames(text) != statement.parameters) finding("parameter names differ from the parsed ones", text);
    std::vector<jet::Value> parameters;
    for (qsizetype i = 0; i < statement.parameters.size(); ++i) parameters.push_back(parameterValue(size_t(i)));

    if (const auto* select = std::get_if<sql::Select>(&statement.body)) {
        try {
            runSelect(*select, db, parameters);
        } catch (const sql::Error&) {
        } catch (const jet::Error&) {
        }
        return;
    }
    const std::vector<uint8_t> before = fuzz::readBytes(path);
    try {
        db.transaction([&] { sql::execute(statement, db, parameters); });
        return;
    } catch (const sql::Error&) {
    } catch (const jet::Error&) {
    }
    if (fuzz::readBytes(path) != before) finding("a failed statement changed the file", text);
}

// Every row of every table, each table's name first, as a database shows them.
std::vector<std::vector<jet::Value>> everyRow(const jet::Database& db) {
    std::vector<std::vector<jet::Value>> rows;
    for (const jet::CatalogEntry& e : db.catalog()) {
        if (e.kind != jet::ObjectKind::Table && e.kind != jet::ObjectKind::SystemTable) continue;
        rows.push_back({e.name});
        jet::Cursor c = db.table(e.name).scan();
        while (c.next()) rows.push_back(c.values());
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> base = makeBase();
    const std::string path = fuzz::scratchFile();
    fuzz::writeBytes(path, base);
    {
        jet::OpenOptions o;
        o.mode = jet::OpenMode::SharedReadWrite;
        jet::Database db = jet::Database::open(path, o);
        const QStringList lines = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(u'\n');
        for (qsizetype i = 0; i < lines.size() && i < 8; ++i) runStatement(lines[i], db, path);
        for (const jet::Problem& p : db.check())
            if (p.damage) finding("the statements left a damaged file", QString::fromStdString(p.text));
        // What the open database shows after its rollbacks is what the file holds.
        if (everyRow(db) != everyRow(jet::Database::open(path))) finding("the open database and its file differ", {});
    }
    fuzz::removeScratch(path);
    return 0;
}
