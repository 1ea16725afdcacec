// Writes to a damaged file: opened read-write, each table gets an insert, an
// update and a delete; then a new table, and (by the seed) a dropped one. Whatever the damage, a write that fails must leave the
// file exactly as it was; a crash or a half-written file is a finding.
#include <cstdio>

#include "fuzz/fuzz_support.h"

namespace {

// Builds a value of the column's own type from one seed byte, so the same input repeats the same
// writes.
jet::Value sampleValue(const jet::Column& c, uint8_t seed) {
    using jet::ColumnType;
    // Tested before the type, so an autonumber column gets Null whatever it holds.
    if (c.autoNumber) return jet::Null{};
    switch (c.type) {
        case ColumnType::Boolean: return bool(seed & 1);
        case ColumnType::Byte: return uint8_t(seed);
        case ColumnType::Integer: return int16_t(seed);
        case ColumnType::Long:
        case ColumnType::Complex: return int32_t(seed) * 1000;
        // Currency counts ten-thousandths, so seed 5 is stored as 50000 and means 5.0000.
        case ColumnType::Currency: return jet::Currency{int64_t(seed) * 10000};
        case ColumnType::Single: return float(seed) / 4;
        case ColumnType::Double: return double(seed) / 8;
        // The half day puts the time at noon, so both the date and the time part are non-zero.
        case ColumnType::DateTime: return jet::DateTime{45000.5 + seed};
        case ColumnType::Text:
        // One to five letters outside ASCII: seed 7 gives three.
        case ColumnType::Memo: return std::u16string(size_t(1 + seed % 5), u'я');
        case ColumnType::Binary:
        case ColumnType::OLE: return jet::Bytes(size_t(1 + seed % 7), seed);
        case ColumnType::Guid: {
            jet::Guid g;
            g.bytes.fill(seed);
            return g;
        }
        case ColumnType::Numeric: {
            // Precision and scale come from the column, so the value already has the column's
            // scale.
            jet::Decimal d;
            d.precision = c.precision;
            d.scale = c.scale;
            d.magnitude[0] = seed;
            return d;
        }
    }
    // Reached only when the type matches none of the cases above.
    return jet::Null{};
}

// Runs one write; a jet::Error must leave the file untouched.
template <class F>
void attempt(const std::string& path, F&& write) {
    // The copy is taken afresh for each write, because earlier writes that succeeded have rightly
    // changed the file.
    std::vector<uint8_t> before = fuzz::readBytes(path);
    try {
        write();
    } catch (const jet::Error&) {
        // Compares the whole content, so a change in length counts as well as a changed byte.
        if (fuzz::readBytes(path) != before) {
            std::fprintf(stderr, "a failed write changed the file\n");
            // Aborting makes the fuzzer record this input as a crash; a normal return would hide
            // the finding.
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the fixtures are read from disk on the first run only.
    static const std::vector<fuzz::Fixture> fixtures = fuzz::loadFixtures(300 * 1024);
    std::vector<uint8_t> file = fuzz::damagedFixture(fixtures, std::span(data, size));
    if (file.empty()) return 0;  // no fixtures, or a recipe too short
    // This byte is also the low byte of the first chunk's offset, so the seed and the place of the
    // damage vary together. A recipe of exactly three bytes has no chunk and uses seed 0.
    uint8_t seed = size > 3 ? data[3] : 0;
    std::string path = fuzz::scratchFile();
    fuzz::writeBytes(path, file);
    try {
        jet::OpenOptions o;
        o.mode = jet::OpenMode::SharedReadWrite;
        o.password = u"password";
        jet::Database db = jet::Database::open(path, o);
        // The list is read once, before any write, and both loops below walk it.
        std::vector<jet::CatalogEntry> catalog = db.catalog();
        for (const jet::CatalogEntry& e : catalog) {
            if (e.kind != jet::ObjectKind::Table) continue;
            // Each write fetches the table again and has its own attempt, so one that fails does
            // not keep the next from being tried.
            attempt(path, [&] {
                jet::Table t = db.table(e.name);
                std::vector<jet::Value> row;
                for (const jet::Column& c : t.columns()) row.push_back(sampleValue(c, seed));
                t.insert(row);
            });
            attempt(path, [&] {
                jet::Table t = db.table(e.name);
                jet::Cursor c = t.scan();
                // An empty table has no row to update, and a table without columns would make the
                // modulo below divide by zero.
                if (!c.next() || t.columns().empty()) return;
                jet::RowId id = c.rowId();
                // Seed 10 in a table of 4 columns picks column 2.
                size_t col = seed % t.columns().size();
                // The cast wraps seed 255 to 0.
                t.update(id, {{col, sampleValue(t.columns()[col], uint8_t(seed + 1))}});
            });
            attempt(path, [&] {
                jet::Table t = db.table(e.name);
                jet::Cursor c = t.scan();
                if (c.next()) t.remove(c.rowId());
            });
        }
        attempt(path, [&] {
            jet::TableSpec layout;
            layout.name = u"Fz";
            layout.columns = {{u"id", jet::ColumnType::Long, 0, true, false}, {u"name", jet::ColumnType::Text, 20}};
            layout.primaryKey = {u"id"};
            db.createTable(layout);
        });
        // An odd seed drops the first user table in the list, and the break stops after that one.
        for (const jet::CatalogEntry& e : catalog)
            if (e.kind == jet::ObjectKind::Table && (seed & 1)) {
                attempt(path, [&] { db.dropTable(e.name); });
                break;
            }
    } catch (const jet::Error&) {
    }
    return 0;
}
