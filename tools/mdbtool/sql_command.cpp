// mdbtool sql FILE: runs statements from standard input, one per line, each
// a transaction of its own. The first statement that fails stops the run with
// "FILE: line N: reason"; the statements before it stay done. A SELECT prints
// its rows as export does; EXPLAIN before a SELECT, UPDATE or DELETE prints
// how it would find its rows instead.
#include <QStringDecoder>
#include <iostream>

#include "commands.h"
#include "exit_codes.h"
#include "output.h"
#include "sql/error.h"
#include "sql/eval.h"
#include "sql/exec.h"
#include "sql/jet_source.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "value_text.h"

namespace mdbtool {

namespace {

void printSelect(const sql::Select& select, jet::Database& database) {
    const sql::JetCatalog catalog(database);
    const sql::Plan plan = sql::plan(select, catalog);
    const std::vector<jet::RowId> ids = sql::run(plan, {});
    Output out;
    std::string& buf = out.buffer();
    for (size_t i = 0; i < plan.columns.size(); ++i) {
        if (i) buf.push_back(',');
        appendCsvField(buf, plan.columns[i].name.toStdString(), false);
    }
    buf.push_back('\n');
    for (const jet::RowId id : ids) {
        const std::vector<jet::Value> row = plan.table->read(id);
        for (size_t i = 0; i < plan.columns.size(); ++i) {
            if (i) buf.push_back(',');
            const jet::Value& v = row.at(size_t(plan.columns[i].baseColumn));
            if (const auto* s = std::get_if<std::u16string>(&v))
                appendCsvField(buf, jet::toUtf8(*s), true);
            else
                appendValue(buf, v);
        }
        buf.push_back('\n');
        out.maybeFlush();
    }
    out.flush();
}

std::string oneLine(std::string text) {
    for (char& ch : text)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return text;
}

}  // namespace

int runSql(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, {}, flags);
    if (!c.rest.empty()) throw UsageError{"unexpected argument " + c.rest[0]};
    jet::Database database = jet::Database::open(c.file, c.writeOptions());

    std::string line;
    size_t number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 2, "--") == 0) continue;  // blank, or a comment
        try {
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8(QByteArray::fromStdString(line));
            if (utf8.hasError()) throw sql::Error(QStringLiteral("the line is not UTF-8 text"));
            const sql::Statement statement = sql::parse(text);
            if (!statement.parameters.isEmpty())
                throw sql::Error(QStringLiteral("parameters have no values here; write the values into the statement"));
            if (statement.explain)
                std::printf("%s\n", sql::explainStatement(statement, database).toStdString().c_str());
            else if (const auto* select = std::get_if<sql::Select>(&statement.body))
                database.readConsistently([&] { printSelect(*select, database); });  // rows of one state
            else
                database.transaction([&] { sql::execute(statement, database, {}); });
        } catch (const sql::Error& e) {
            std::fprintf(stderr, "%s: line %zu: %s\n", c.file.c_str(), number, oneLine(e.text().toStdString()).c_str());
            return 1;
        } catch (const jet::Error& e) {
            std::fprintf(stderr, "%s: line %zu: %s\n", c.file.c_str(), number, oneLine(e.what()).c_str());
            return exitCodeFor(e);
        }
    }
    return 0;
}

}  // namespace mdbtool
