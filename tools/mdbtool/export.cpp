// mdbtool export: one table as CSV (by default RFC 4180: LF line ends, UTF-8,
// header row) or as INSERT statements for another database.
#include <cstdio>
#include <memory>
#include <optional>

#include "commands.h"
#include "date_cache.h"
#include "date_format.h"
#include "export_options.h"
#include "output.h"
#include "progress.h"
#include "shared_scan.h"
#include "value_text.h"

namespace mdbtool {

namespace {

Progress exportProgress(const jet::Table& t) { return Progress("exporting " + jet::toUtf8(t.name()), true); }

// How far rows are through the table; -1 past its stored count, which may be stale.
int percentDone(uint64_t rows, uint64_t expected) { return rows <= expected ? int(rows * 100 / expected) : -1; }

// Runs body(cursor) for each row, with the progress line and one output buffer.
template <class Body>
void eachRow(const jet::Table& t, jet::TextCells text, Output& out, Body body) {
    Progress progress = exportProgress(t);
    const uint64_t expected = t.storedRowCount();
    uint64_t rows = 0;
    jet::Cursor cur = t.scan(text);
    while (cur.next()) {
        body(cur);
        // Flushing waits for the end of a row, because the field writers keep offsets into this
        // buffer while they build a field.
        out.maybeFlush();
        // Counted before the update, so rows is at least 1 here and a stored count of 0 gives -1
        // instead of a division by zero.
        ++rows;
        progress.update(rows, percentDone(rows, expected));
    }
    out.flush();
}

// Writes a table as CSV: the header first, then the rows, either in parallel shares or by a single
// scan. Both ways end in appendRow, which needs textColumns to have run for the table. An exporter
// changes its own date cache as it writes, so it must not be used by two shares at once.
class CsvExport {
public:
    explicit CsvExport(const ExportOptions& o) : o_(o), fields_(o.csv) {
        if (o.dateFormat) dateFormat_.emplace(*o.dateFormat);
        if (o.dateOnlyFormat) dateOnlyFormat_.emplace(*o.dateOnlyFormat);
        // A longer delimiter leaves delimiter_ at 0, and separate then appends the whole string.
        if (o.csv.delimiter.size() == 1) delimiter_ = o.csv.delimiter[0];
        lineFeedRows_ = o.csv.rowDelimiter == "\n";
    }

    // reopen: how to open the file again for a shared scan (its table and parts aside).
    void run(const jet::Table& t, SharedScan reopen) {
        Output out;
        std::string& buf = out.buffer();
        if (o_.header) {
            const auto& cols = t.columns();
            for (size_t i = 0; i < cols.size(); ++i) {
                if (i) separate(buf);
                // The field is written raw first; finish then gets the offset where it starts, so
                // that it works on this field and not on what stands before it.
                const size_t at = buf.size();
                jet::appendUtf8(buf, cols[i].name);
                fields_.finish(buf, at);
            }
            buf += o_.csv.rowDelimiter;
        }
        // A thread count from the command line wins; 0 leaves the choice to sharesFor, which goes
        // by the stored row count.
        const size_t shares = o_.threads ? o_.threads : sharesFor(t.storedRowCount());
        if (shares > 1) {
            Progress progress = exportProgress(t);
            const uint64_t expected = t.storedRowCount();
            reopen.table = t.name();
            reopen.parts = shares;
            auto rowText = [&](const jet::Table& share) {
                // Each share gets an exporter with its own date cache and column flags. The
                // returned callable owns it through the shared_ptr, so copies of the callable stay
                // valid after this lambda returns and use the same exporter.
                auto mine = std::make_shared<CsvExport>(o_);
                mine->textColumns(share);
                return [mine](const jet::Cursor& cur, std::string& to) { mine->appendRow(to, cur); };
            };
            // On false the rows are still to be written, and control falls through to the single
            // scan below. The header is in the buffer by then and is not written again.
            if (writeInShares(reopen, t, rowText, out, [&](uint64_t rows) {
                    progress.updateBlock(rows, percentDone(rows, expected));
                }))
                return out.flush();
        }
        // Must come before the scan, since appendRow looks up text_ for every column.
        textColumns(t);
        eachRow(t, jet::TextCells::Utf8, out, [&](const jet::Cursor& cur) { appendRow(buf, cur); });
    }

private:
    // Text goes to the output as UTF-8 straight from the file's bytes.
    void textColumns(const jet::Table& t) {
        text_.clear();
        for (const jet::Column& c : t.columns())
            text_.push_back(c.type == jet::ColumnType::Text || c.type == jet::ColumnType::Memo);
    }

    void appendRow(std::string& buf, const jet::Cursor& cur) {
        const std::vector<jet::Value>& values = cur.values();
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) separate(buf);
            // Text and memo cells are taken from the cursor as UTF-8; the other types come from
            // the decoded values.
            if (text_[i])
                appendTextField(buf, cur, i);
            else
                appendField(buf, values[i]);
        }
        if (lineFeedRows_) buf.push_back('\n');
        else buf += o_.csv.rowDelimiter;
    }

    void separate(std::string& buf) const {
        if (delimiter_) buf.push_back(delimiter_);
        else buf += o_.csv.delimiter;
    }

    void appendField(std::string& buf, const jet::Value& v) {
        // Null goes out as the --null text, or as nothing, and skips finish, so it gets no quotes
        // from there.
        if (jet::isNull(v)) {
            if (!o_.csv.null.empty()) buf += o_.csv.null;
            return;
        }
        const size_t at = buf.size();
        if (auto b = std::get_if<jet::Bytes>(&v)) {
            appendBinary(buf, *b);
            // Hex digits are plain; no bytes must not read back as null.
            if (o_.binary == BinaryForm::Hex && !b->empty() && fields_.plainNeverQuoted()) return;
        } else if (auto d = std::get_if<jet::DateTime>(&v)) {
            // The field as finish() leaves it, which depends on its text alone.
            return dates_.append(buf, d->days, [&](std::string& field) {
                // A pattern may put a delimiter into the field, as "%d,%m" does, so its result
                // always goes through finish. The default form can skip that when plain fields are
                // never quoted. The return leaves only this lambda, and the cache still keeps and
                // appends the text.
                if (dateFormat_ || dateOnlyFormat_) {
                    appendDateField(field, d->days);
                } else {
                    appendDate(field, d->days);
                    if (fields_.plainNeverQuoted()) return;
                }
                fields_.finish(field, 0);
            });
        } else {
            appendValue(buf, v);
            if (fields_.plainNeverQuoted()) return;
        }
        fields_.finish(buf, at);
    }

    void appendTextField(std::string& buf, const jet::Cursor& cur, size_t column) {
        const size_t at = buf.size();
        if (!cur.appendText(column, buf)) {
            if (!o_.csv.null.empty()) buf += o_.csv.null;
            return;
        }
        // Only the bytes just added are looked at, so text that cannot need quotes is spared the
        // call to finish.
        if (fields_.mayNeedQuotes(std::string_view(buf).substr(at))) fields_.finish(buf, at);
    }

    void appendBinary(std::string& buf, const jet::Bytes& b) const {
        switch (o_.binary) {
            case BinaryForm::Hex: appendHex(buf, b); break;
            case BinaryForm::Base64: appendBase64(buf, b); break;
            case BinaryForm::Octal: appendOctal(buf, b); break;
            // The bytes are copied as they are and may contain a delimiter, which is why
            // parseExportOptions refuses this form together with --quote=never.
            case BinaryForm::Raw: buf.append(b.begin(), b.end()); break;
        }
    }

    void appendDateField(std::string& buf, double days) const {
        DateParts p;
        if (!dateParts(days, p)) return appendDate(buf, days);  // the day number, in any format
        const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
        // A value at midnight prefers the date-only pattern, then the general one. With
        // --date-only-format alone, a value at 08:30 has no pattern and takes the default form.
        const DateFormat* f = midnight && dateOnlyFormat_ ? &*dateOnlyFormat_ : dateFormat_ ? &*dateFormat_ : nullptr;
        if (f) f->append(buf, p);
        else appendDate(buf, days);
    }

    // Held by reference: the options must outlive this exporter and those made for the shares.
    const ExportOptions& o_;
    CsvFields fields_;
    std::optional<DateFormat> dateFormat_, dateOnlyFormat_;
    // Keyed by the date value alone, which is enough because the patterns and quoting do not
    // change after construction.
    DateFieldCache dates_;
    std::vector<bool> text_;  // a flag a column: text or memo
    char delimiter_ = 0;  // the delimiter when it is one byte
    bool lineFeedRows_ = false;
};

// Writes one INSERT statement a row. The part up to the opening parenthesis of the values is the
// same for all rows and is built once. The caller must have checked that o.insert is set.
void exportInserts(const jet::Table& t, const ExportOptions& o) {
    const Dialect d = *o.insert;
    std::string prefix = "INSERT INTO ";
    prefix += quoteName(d, o.tableName.empty() ? jet::toUtf8(t.name()) : o.tableName);
    prefix += " (";
    const auto& cols = t.columns();
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i) prefix += ", ";
        prefix += quoteName(d, jet::toUtf8(cols[i].name));
    }
    prefix += ") VALUES (";
    uint64_t rows = 0, unheld = 0;
    std::string firstUnheld;
    Output out;
    std::string& buf = out.buffer();
    // Text has to arrive in values() here, since appendLiteral takes a jet::Value and not a
    // cursor.
    eachRow(t, jet::TextCells::Values, out, [&](const jet::Cursor& cur) {
        const std::vector<jet::Value>& values = cur.values();
        ++rows;
        buf += prefix;
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) buf += ", ";
            // unheld goes up only when appendLiteral returns false, and only the first such cell
            // is described. As rows was raised already, the first row is called row 1.
            if (!appendLiteral(buf, d, values[i]) && unheld++ == 0)
                firstUnheld = "row " + std::to_string(rows) + ", column " + jet::toUtf8(cols[i].name);
        }
        buf += ");\n";
    });
    if (unheld)
        std::fprintf(stderr, "mdbtool: warning: values the target cannot hold, written as NULL: %llu (the first: %s)\n",
                     static_cast<unsigned long long>(unheld), firstUnheld.c_str());
}

}  // namespace

int runExport(const Args& args) {
    std::vector<std::string> flags;
    Common c = parseCommon(args, exportFlags, flags, exportValueFlags);
    if (c.rest.size() != 1) throw UsageError{c.rest.empty() ? "no table given" : "unexpected argument " + c.rest[1]};
    // Parsed before the file is opened, so a wrong option is reported without touching the
    // database.
    const ExportOptions o = parseExportOptions(flags);
    jet::Database db = jet::Database::open(c.file, c.openOptions());
    // One consistent state of the file for the whole table.
    db.readConsistently([&] {
        // Looked up inside the consistent read, so that the table's definition and its rows belong
        // to the same state.
        jet::Table t = db.table(jet::fromUtf8(c.rest[0]));
        if (o.insert)
            exportInserts(t, o);
        else
            CsvExport(o).run(t, SharedScan{c.file, c.openOptions(), db.fileId()});
    });
    return 0;
}

}  // namespace mdbtool
