// mdbtool export: one table as RFC 4180 CSV (LF line ends, UTF-8, header row).
#include "commands.h"
#include "output.h"
#include "progress.h"
#include "value_text.h"

namespace mdbtool {

namespace {

bool needsQuotes(const std::u16string& s) {
    // First in the file, a leading byte order mark would be taken for the file's own.
    if (!s.empty() && s.front() == u'\uFEFF') return true;
    for (char16_t ch : s)
        if (ch == u',' || ch == u'"' || ch == u'\n' || ch == u'\r') return true;
    return false;
}

// Quotes a field only when it must: separators, quotes, line breaks, or an
// empty text (which must not read back as NULL).
void appendField(std::string& out, const std::u16string& s) {
    if (!s.empty() && !needsQuotes(s)) {
        jet::appendUtf8(out, s);
        return;
    }
    static std::string text;  // reused: quoting is rare, its buffer need not be
    text.clear();
    jet::appendUtf8(text, s);
    out.push_back('"');
    for (char ch : text) {
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
}

void exportTable(const jet::Database& db, const std::u16string& name) {
    jet::Table t = db.table(name);
    Output out;
    std::string& buf = out.buffer();
    const auto& cols = t.columns();
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i) buf.push_back(',');
        if (cols[i].name.empty() || needsQuotes(cols[i].name))
            appendField(buf, cols[i].name);
        else
            jet::appendUtf8(buf, cols[i].name);
    }
    buf.push_back('\n');
    Progress progress("exporting " + jet::toUtf8(t.name()), true);
    const uint64_t expected = t.storedRowCount();  // may be stale: no percent past it
    uint64_t rows = 0;
    jet::Cursor cur = t.scan();
    while (cur.next()) {
        const auto& values = cur.values();
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) buf.push_back(',');
            const jet::Value& v = values[i];
            if (jet::isNull(v)) continue;
            if (auto s = std::get_if<std::u16string>(&v))
                appendField(buf, *s);
            else
                appendValue(buf, v);  // never needs quotes
        }
        buf.push_back('\n');
        out.maybeFlush();
        ++rows;
        progress.update(rows, rows <= expected ? int(rows * 100 / expected) : -1);
    }
    out.flush();
}

}  // namespace

int runExport(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, {}, flags);
    if (c.rest.size() != 1) throw UsageError{c.rest.empty() ? "no table given" : "unexpected argument " + c.rest[1]};
    jet::Database db = jet::Database::open(c.file, c.openOptions());
    // One consistent state of the file for the whole table.
    db.readConsistently([&] { exportTable(db, jet::fromUtf8(c.rest[0])); });
    return 0;
}

}  // namespace mdbtool
