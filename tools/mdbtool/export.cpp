// mdbtool export: one table as RFC 4180 CSV (LF line ends, UTF-8, header row).
#include "commands.h"
#include "output.h"
#include "value_text.h"

namespace mdbtool {

int runExport(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, {}, flags);
    if (c.rest.size() != 1) throw UsageError{c.rest.empty() ? "no table given" : "unexpected argument " + c.rest[1]};
    jet::Database db = jet::Database::open(c.file, c.openOptions());
    jet::Table t = db.table(jet::fromUtf8(c.rest[0]));
    Output out;
    std::string& buf = out.buffer();
    const auto& cols = t.columns();
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i) buf.push_back(',');
        appendCsvField(buf, jet::toUtf8(cols[i].name), false);
    }
    buf.push_back('\n');
    std::string cell;
    jet::Cursor cur = t.scan();
    while (cur.next()) {
        const auto& values = cur.values();
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) buf.push_back(',');
            const jet::Value& v = values[i];
            if (jet::isNull(v)) continue;
            if (auto s = std::get_if<std::u16string>(&v)) {
                cell = jet::toUtf8(*s);
                appendCsvField(buf, cell, true);
            } else {
                appendValue(buf, v);  // never needs quotes
            }
        }
        buf.push_back('\n');
        out.maybeFlush();
    }
    out.flush();
    return 0;
}

}  // namespace mdbtool
