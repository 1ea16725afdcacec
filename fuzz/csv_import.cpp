// The import side of mdbtool on arbitrary bytes: the CSV reader, then every
// field as a value of each column type, as import converts them. Only
// CsvError and BadValue may come out. Two round trips must hold: the records
// read, written back as export writes fields, read again the same; and a
// value converted, printed as export prints it, converts back to itself.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mdbtool/csv_reader.h"
#include "mdbtool/value_parse.h"
#include "mdbtool/value_text.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: [%s]\n", what, text.c_str());
    std::abort();
}

std::vector<jet::Column> importColumns() {
    using jet::ColumnType;
    std::vector<jet::Column> columns;
    const auto add = [&](ColumnType type, uint16_t size = 0, uint8_t precision = 0, uint8_t scale = 0) {
        jet::Column c;
        c.type = type;
        c.size = size;
        c.precision = precision;
        c.scale = scale;
        columns.push_back(c);
    };
    add(ColumnType::Boolean);
    add(ColumnType::Byte);
    add(ColumnType::Integer);
    add(ColumnType::Long);
    add(ColumnType::Currency);
    add(ColumnType::Single);
    add(ColumnType::Double);
    add(ColumnType::DateTime);
    add(ColumnType::Text, 20);
    add(ColumnType::Memo);
    add(ColumnType::Binary, 8);
    add(ColumnType::OLE);
    add(ColumnType::Guid);
    add(ColumnType::Numeric, 0, 10, 3);
    add(ColumnType::Numeric, 0, 28, 0);
    return columns;
}

std::string printed(const jet::Value& v) {
    if (const auto* s = std::get_if<std::u16string>(&v)) return jet::toUtf8(*s);
    std::string out;
    mdbtool::appendValue(out, v);
    return out;
}

void convertField(const mdbtool::CsvField& f, const std::vector<jet::Column>& columns) {
    for (const jet::Column& c : columns) {
        jet::Value v;
        try {
            v = mdbtool::parseValue(f.text, f.quoted, c);
        } catch (const mdbtool::BadValue&) {
            continue;
        }
        if (jet::isNull(v)) continue;
        const std::string text = printed(v);
        jet::Value back;
        try {
            back = mdbtool::parseValue(text, true, c);
        } catch (const mdbtool::BadValue& e) {
            finding(("an exported value does not import (" + e.reason + ")").c_str(), f.text + " -> " + text);
        }
        // Export may round (a date to the second), but what it prints must
        // import as a value that prints the same.
        if (printed(back) != text) finding("an exported value imports as another", f.text + " -> " + text);
    }
}

using Records = std::vector<std::vector<mdbtool::CsvField>>;

// Every record up to the end or the first fault; false at a fault.
bool readAll(const char* bytes, size_t size, Records& records) {
    // fmemopen of zero bytes fails on some systems; an empty input is no record.
    if (size == 0) return true;
    std::FILE* in = fmemopen(const_cast<char*>(bytes), size, "rb");
    if (!in) std::abort();
    mdbtool::CsvReader reader(in);
    std::vector<mdbtool::CsvField> fields;
    bool whole = true;
    try {
        size_t lastLine = 0;
        while (reader.next(fields)) {
            if (reader.recordLine() <= lastLine) finding("record lines do not increase", std::string(bytes, size));
            lastLine = reader.recordLine();
            records.push_back(fields);
        }
        if (reader.bytesRead() != size) finding("the end came before the last byte", std::string(bytes, size));
    } catch (const mdbtool::CsvError& e) {
        if (e.line == 0) finding("a fault on line 0", std::string(bytes, size));
        whole = false;
    }
    std::fclose(in);
    return whole;
}

bool sameRecords(const Records& a, const Records& b) {
    if (a.size() != b.size()) return false;
    for (size_t r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size()) return false;
        for (size_t i = 0; i < a[r].size(); ++i)
            if (a[r][i].text != b[r][i].text || (a[r][i].quoted && a[r][i].text.empty()) != (b[r][i].quoted && b[r][i].text.empty()))
                return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<jet::Column> columns = importColumns();
    const char* bytes = reinterpret_cast<const char*>(data);
    Records records;
    readAll(bytes, size, records);

    std::string written;
    for (const auto& record : records) {
        for (size_t i = 0; i < record.size(); ++i) {
            if (i) written.push_back(',');
            mdbtool::appendCsvField(written, record[i].text, record[i].quoted);
            convertField(record[i], columns);
        }
        written.push_back('\n');
    }
    Records again;
    if (!readAll(written.data(), written.size(), again) || !sameRecords(records, again))
        finding("records written back read differently", std::string(bytes, size));
    return 0;
}
