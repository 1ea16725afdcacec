/*
 * Copies an SQLite database into a new Jet file and checks the result. readSchema turns SQLite's
 * description of its tables into Jet table specs, with jetColumn picking the types and inKeyOrder
 * putting referenced tables first. copyFromSqlite then creates the tables, converts each cell with
 * jetValue, inserts the rows and compares them with a second run of the same query. Whatever has
 * no exact Jet form ends in an exception, and NewFile then removes the partial file, since the
 * target gets its name only in keep(), after the comparison.
 */
#include "copy_back.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "commands.h"
#include "sql_link.h"
#include "sql_values.h"
#include "value_parse.h"

namespace mdbtool {

namespace {

using T = jet::ColumnType;

struct SourceColumn {
    std::string name, declared;
    int keyPosition = 0;  // in the primary key, from 1; 0: not in it
    bool notNull = false;
};

struct SourceTable {
    std::string name;
    bool autoIncrement = false;  // its statement says AUTOINCREMENT
    std::vector<SourceColumn> columns;
    // spec.columns has one entry for each entry of columns, in the same order; copyFromSqlite uses
    // one index for the SQLite cell, its Jet column and its name.
    jet::TableSpec spec;
};

std::string upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return s;
}

// "VARCHAR ( 40 )" as its word and the numbers in its brackets.
struct Declared {
    std::string word;
    std::vector<long> numbers;
    bool wellFormed = true;
};

// The word is what stands before the first bracket, without outer spaces, and is empty for a
// column declared with no type. "decimal(10, 2)" gives DECIMAL with 10 and 2. Text that does not
// parse only clears wellFormed; jetColumn turns that into a refusal.
Declared parseDeclared(const std::string& type) {
    Declared d;
    const std::string t = upper(type);
    const size_t open = t.find('(');
    std::string word = t.substr(0, open);
    while (!word.empty() && word.back() == ' ') word.pop_back();
    while (!word.empty() && word.front() == ' ') word.erase(0, 1);
    d.word = word;
    if (open == std::string::npos) return d;
    const size_t close = t.find(')', open);
    if (close == std::string::npos || t.find_first_not_of(' ', close + 1) != std::string::npos) {
        d.wellFormed = false;
        return d;
    }
    std::string inside = t.substr(open + 1, close - open - 1);
    size_t at = 0;
    // The bound is <= so that the empty piece after a last comma is seen too: "10," gives "10" and
    // "", and the second clears wellFormed. Empty brackets fail the same way.
    while (at <= inside.size()) {
        size_t comma = inside.find(',', at);
        std::string part = inside.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        const long n = std::strtol(part.c_str(), &end, 10);
        if (end == part.c_str() || std::string(end).find_first_not_of(' ') != std::string::npos) d.wellFormed = false;
        d.numbers.push_back(n);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return d;
}

// The calls come before keep() gives the target its name, which is what makes the end of the
// message true; a call added after keep() would break that.
[[noreturn]] void refuse(const std::string& where, const std::string& why) {
    throw Failure{where + ": " + why + "; no file was made"};
}

// The Jet column a declared SQLite type becomes, as copy writes them and as
// other programs commonly name them.
jet::ColumnSpec jetColumn(const std::string& where, const SourceColumn& c) {
    jet::ColumnSpec s;
    s.name = jet::fromUtf8(c.name);
    const Declared d = parseDeclared(c.declared);
    // The whole word has to match, and each branch below also fixes how many numbers go with it.
    // So INTEGER is taken but INTEGER(11) is refused, and VARCHAR(40) is taken but a bare VARCHAR
    // is refused.
    auto is = [&](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (d.word == w) return true;
        return false;
    };
    auto noType = [&] { refuse(where, "its type \"" + c.declared + "\" has no Jet form"); };
    if (!d.wellFormed) noType();
    const size_t n = d.numbers.size();
    if (is({"BOOLEAN", "BOOL", "BIT"}) && n == 0) {
        s.type = T::Boolean;
    } else if (is({"TINYINT"}) && n == 0) {
        s.type = T::Byte;
    } else if (is({"SMALLINT", "INT2"}) && n == 0) {
        s.type = T::Integer;
    } else if (is({"INTEGER", "INT", "INT4", "MEDIUMINT", "BIGINT", "INT8"}) && n == 0) {
        s.type = T::Long;  // each value must fit 32 bits
    } else if (is({"FLOAT4"}) && n == 0) {
        s.type = T::Single;
    } else if (is({"REAL", "DOUBLE", "DOUBLE PRECISION", "FLOAT", "FLOAT8"}) && n == 0) {
        s.type = T::Double;
    } else if ((is({"DECIMAL TEXT"}) && n == 2 && d.numbers[0] == 19 && d.numbers[1] == 4) ||
               (is({"MONEY", "CURRENCY"}) && n == 0)) {
        // DECIMAL TEXT(19,4) has to be caught here, ahead of the next branch, which would make it
        // a Numeric; NUMERIC(19,4) does go there.
        s.type = T::Currency;
    } else if (is({"NUMERIC", "DECIMAL", "NUMERIC TEXT", "DECIMAL TEXT"}) && n >= 1 && n <= 2) {
        const long p = d.numbers[0], sc = n == 2 ? d.numbers[1] : 0;
        // A missing second number means scale 0, so DECIMAL(10) holds whole numbers only. The test
        // must stay ahead of the casts to 8 bits, which would wrap a number above 255.
        if (p < 1 || p > 28 || sc < 0 || sc > p) refuse(where, "Jet keeps decimals of 1 to 28 digits, not " + c.declared);
        s.type = T::Numeric;
        s.precision = uint8_t(p);
        s.scale = uint8_t(sc);
    } else if (is({"DATETIME", "TIMESTAMP", "DATE"}) && n == 0) {
        s.type = T::DateTime;
    } else if (is({"VARCHAR", "CHAR", "NVARCHAR", "NCHAR", "CHARACTER", "VARYING CHARACTER", "NATIVE CHARACTER"}) && n == 1) {
        if (d.numbers[0] < 1) noType();
        if (d.numbers[0] <= 255) {
            s.type = T::Text;
            s.length = uint16_t(d.numbers[0]);
        } else {
            // The declared length is dropped: VARCHAR(300) becomes a Memo, and jetValue checks the
            // length of Text columns only.
            s.type = T::Memo;
        }
    } else if (is({"TEXT", "CLOB", "LONGTEXT", "MEMO"}) && n == 0) {
        s.type = T::Memo;
    } else if (is({"VARBINARY", "BINARY"}) && n == 1) {
        if (d.numbers[0] < 1) noType();
        s.type = d.numbers[0] <= 255 ? T::Binary : T::OLE;
        // The cap keeps the cast from wrapping, as 65537 would turn into 1.
        s.length = uint16_t(std::min(d.numbers[0], 255L));
    } else if (is({"BLOB", "LONGBLOB", "BYTEA"}) && n == 0) {
        s.type = T::OLE;
    } else if (is({"UUID", "GUID", "UNIQUEIDENTIFIER"}) && n == 0) {
        s.type = T::Guid;
    } else {
        noType();
    }
    // A Yes/No column holds no null in Jet: its value is a bit of the row.
    s.nullable = !c.notNull || s.type == T::Boolean;
    return s;
}

std::string quoted(const std::string& name) { return quoteName(Dialect::SQLite, name); }

// The foreign keys of t, as Jet relationships that enforce integrity. Jet
// names a relationship by its two tables; a second one between the same two
// gets a number.
void readForeignKeys(SqlLink& src, const std::string& path, SourceTable& t) {
    // The query gives one row per column of a key, and the rows of one key share an id. byId leads
    // from the id to the key's index in keys, so a key over two columns becomes one entry with two
    // names in seq order.
    std::map<int64_t, size_t> byId;
    std::vector<jet::ForeignKeySpec>& keys = t.spec.foreignKeys;
    src.query("SELECT id, \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?) ORDER BY id, seq",
              {SqlCell{SqlCell::Text, 0, 0, t.name}}, [&](const SqlRow& r) {
                  auto [at, fresh] = byId.try_emplace(r[0].integer, keys.size());
                  if (fresh) {
                      jet::ForeignKeySpec k;
                      k.referencedTable = jet::fromUtf8(r[1].bytes);
                      const std::string onUpdate = upper(r[4].bytes), onDelete = upper(r[5].bytes);
                      // SQLite's other rules, SET NULL and SET DEFAULT, are refused. NO ACTION and
                      // RESTRICT both leave the cascade flags false, so the difference between
                      // them is not carried over.
                      for (const std::string& rule : {onUpdate, onDelete})
                          if (rule != "CASCADE" && rule != "NO ACTION" && rule != "RESTRICT")
                              refuse(path + ": table " + t.name + ", its foreign key to " + r[1].bytes,
                                     "Jet has no rule " + rule + " for it");
                      k.cascadeUpdates = onUpdate == "CASCADE";
                      k.cascadeDeletes = onDelete == "CASCADE";
                      keys.push_back(k);
                  }
                  // Looked up by index for each row, because a push_back may have moved the
                  // entries.
                  jet::ForeignKeySpec& k = keys[at->second];
                  k.columns.push_back(jet::fromUtf8(r[2].bytes));
                  // No "to": the referenced table's primary key.
                  if (r[3].kind != SqlCell::Null) k.referencedColumns.push_back(jet::fromUtf8(r[3].bytes));
              });
    // seen counts the earlier keys to the same table. The first key gets no name here; if Orders
    // has two keys to People, the second finds n == 1 and is named PeopleOrders2.
    std::map<std::u16string, int> seen;
    for (jet::ForeignKeySpec& k : keys)
        if (int n = seen[k.referencedTable]++; n > 0) k.name = k.referencedTable + t.spec.name + jet::fromUtf8(std::to_string(n + 1));
}

// The tables in an order in which each comes after those its foreign keys
// refer to (Jet makes a relationship only to a table that is there, and
// checks each row against its referenced rows).
std::vector<SourceTable> inKeyOrder(std::vector<SourceTable> tables, const std::string& path) {
    std::vector<SourceTable> out;
    // Each round moves the first table whose referenced tables are all in out, then starts again
    // from the front. If A refers to B, the first round passes over A and moves B, and the second
    // moves A. A round that moves nothing would repeat for ever, so it ends in refuse.
    while (!tables.empty()) {
        bool moved = false;
        for (size_t i = 0; i < tables.size(); ++i) {
            bool ready = true;
            for (const jet::ForeignKeySpec& k : tables[i].spec.foreignKeys) {
                bool made = false;
                for (const SourceTable& o : out) made = made || o.spec.name == k.referencedTable;
                ready = ready && made;
            }
            if (!ready) continue;
            out.push_back(std::move(tables[i]));
            tables.erase(tables.begin() + long(i));
            moved = true;
            break;
        }
        if (!moved)
            refuse(path + ": table " + tables.front().name,
                   "its foreign keys refer to itself or go round in a circle, which Jet cannot make table by table");
    }
    return out;
}

std::vector<SourceTable> readSchema(SqlLink& src, const std::string& path) {
    std::vector<SourceTable> tables;
    // An unescaped underscore is a wildcard in LIKE. With the escape only names beginning with
    // sqlite_, which SQLite reserves for itself, are left out, and a table named sqlitedata is
    // still copied.
    src.query("SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
              "ORDER BY rowid",
              {}, [&](const SqlRow& r) {
                  SourceTable t;
                  t.name = r[0].bytes;
                  t.spec.name = jet::fromUtf8(t.name);
                  t.autoIncrement = upper(r[1].bytes).find("AUTOINCREMENT") != std::string::npos;
                  tables.push_back(std::move(t));
              });
    for (SourceTable& t : tables) {
        src.query("SELECT name, type, pk, \"notnull\" FROM pragma_table_info(?) ORDER BY cid",
                  {SqlCell{SqlCell::Text, 0, 0, t.name}}, [&](const SqlRow& r) {
                      t.columns.push_back({r[0].bytes, r[1].bytes, int(r[2].integer), r[3].integer != 0});
                  });
        // Sorted by place in the primary key, which can differ from the column order: for columns
        // a, b with PRIMARY KEY (b, a), the key must come out as b, a.
        std::map<int, std::u16string> key;
        for (const SourceColumn& c : t.columns) {
            const std::string where = path + ": table " + t.name + ", column " + c.name;
            jet::ColumnSpec s = jetColumn(where, c);
            if (c.keyPosition > 0) key[c.keyPosition] = s.name;
            t.spec.columns.push_back(s);
        }
        for (auto& [position, name] : key) t.spec.primaryKey.push_back(name);
        readForeignKeys(src, path, t);
        // INTEGER PRIMARY KEY AUTOINCREMENT is a counter.
        if (t.autoIncrement && key.size() == 1)
            for (jet::ColumnSpec& s : t.spec.columns)
                if (s.name == key.begin()->second && s.type == T::Long) s.autoNumber = true;
    }
    return inKeyOrder(std::move(tables), path);
}

// Turns decimal text into a whole number scaled by a power of ten, or returns false when it does
// not fit. "-12.5" at scale 4 gives whole "12" and fraction "5000", so magnitude holds 125000 and
// negative is set. The text must be digits with an optional leading minus and an optional point.
bool exactDecimal(const std::string& normal, unsigned precision, unsigned scale, jet::Decimal& out) {
    if (normal.empty()) return false;
    std::string digits;
    bool negative = normal[0] == '-';
    const size_t point = normal.find('.');
    const std::string whole = normal.substr(negative, point == std::string::npos ? std::string::npos : point - negative);
    std::string fraction = point == std::string::npos ? "" : normal.substr(point + 1);
    if (fraction.size() > scale) return false;
    fraction.append(scale - fraction.size(), '0');
    digits = (whole == "0" ? "" : whole) + fraction;
    const size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "" : digits.substr(first);
    // Leading zeros are gone by now, so "0.05" at scale 4 counts as "500", three digits.
    if (digits.size() > precision) return false;
    unsigned __int128 v = 0;
    for (char ch : digits) v = v * 10 + unsigned(ch - '0');
    out = {};
    // Zero has no digits left at this point, so "-0" comes out without a sign.
    out.negative = negative && !digits.empty();
    out.precision = uint8_t(precision);
    out.scale = uint8_t(scale);
    for (int k = 0; k < 4; ++k) out.magnitude[size_t(k)] = uint32_t(v >> (32 * k));
    return true;
}

// Thrown by jetValue, which knows only the cell and its column; copyFromSqlite catches it and adds
// the table, row and column.
struct Bad {
    std::string why;
};

// An SQLite value as a value of Jet column s; throws the reason when it
// cannot be one exactly.
jet::Value jetValue(const SqlCell& v, const jet::ColumnSpec& s) {
    if (v.kind == SqlCell::Null) {
        if (s.type == T::Boolean) throw Bad{"a Yes/No field cannot be NULL"};
        return jet::Null{};
    }
    // A whole number held as a Real counts, so 3.0 is taken as 3 while 3.5 is refused. The 9e18
    // bound keeps the cast within 64 bits; the column's own range is tested after it.
    auto integer = [&](int64_t lo, int64_t hi) -> int64_t {
        int64_t i = v.integer;
        if (v.kind == SqlCell::Real && std::trunc(v.real) == v.real && std::fabs(v.real) < 9e18) i = int64_t(v.real);
        else if (v.kind != SqlCell::Integer) throw Bad{"not an integer"};
        if (i < lo || i > hi) throw Bad{std::to_string(i) + " is out of the column's range " + std::to_string(lo) + ".." + std::to_string(hi)};
        return i;
    };
    auto number = [&]() -> double {
        if (v.kind == SqlCell::Real) return v.real;
        if (v.kind == SqlCell::Integer) {
            if (double(v.integer) != double(int64_t(double(v.integer))) || int64_t(double(v.integer)) != v.integer)
                throw Bad{"not exact as a floating-point number"};
            return double(v.integer);
        }
        throw Bad{"not a number"};
    };
    auto decimalText = [&]() -> std::string {
        if (v.kind == SqlCell::Text || v.kind == SqlCell::Integer || v.kind == SqlCell::Real) {
            jet::Column c;
            c.type = T::Numeric;
            return comparable(v, c).value_or("");
        }
        throw Bad{"not a number"};
    };
    switch (s.type) {
        case T::Boolean: return integer(0, 1) != 0;
        case T::Byte: return uint8_t(integer(0, 255));
        case T::Integer: return int16_t(integer(-32768, 32767));
        case T::Long: return int32_t(integer(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        case T::Single: {
            const double d = number();
            // 0.5 passes, but 0.1 does not, because its nearest float is a different number. NaN
            // needs its own test, since it never equals itself.
            if (double(float(d)) != d && !std::isnan(d)) throw Bad{"not exact as a Single"};
            return float(d);
        }
        case T::Double: return number();
        case T::Currency: {
            jet::Decimal d;
            const bool exact = exactDecimal(decimalText(), 19, 4, d);
            // The amount is now a count of 1/10000 units, so 12.5 is 125000. Nineteen digits can
            // reach 9999999999999999999, more than a signed 64-bit number holds, so the digit
            // count alone is not enough and the limit is needed too.
            const uint64_t units = uint64_t(d.magnitude[1]) << 32 | d.magnitude[0];
            // 64 bits of 1/10000 units: one more below zero than above.
            const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (d.negative ? 1 : 0);
            if (!exact || d.magnitude[2] || d.magnitude[3] || units > limit)
                throw Bad{"not a Currency amount (four decimal places, within about 922 trillion)"};
            return jet::Currency{d.negative ? int64_t(0 - units) : int64_t(units)};
        }
        case T::Numeric: {
            jet::Decimal d;
            if (!exactDecimal(decimalText(), s.precision, s.scale, d))
                throw Bad{"not exact as a decimal of " + std::to_string(s.precision) + " digits, " + std::to_string(s.scale) + " after the point"};
            return d;
        }
        case T::DateTime: {
            double days = 0;
            if (v.kind != SqlCell::Text || !parseDate(v.bytes, days)) throw Bad{"not a date as YYYY-MM-DD[ HH:MM:SS]"};
            return jet::DateTime{days};
        }
        case T::Text:
        case T::Memo: {
            if (v.kind != SqlCell::Text) throw Bad{"not text"};
            std::u16string text = jet::fromUtf8(v.bytes);
            // Length is counted in UTF-16 units, so a character outside the basic plane, such as
            // most emoji, uses up two.
            if (s.type == T::Text && text.size() > s.length)
                throw Bad{"a text of " + std::to_string(text.size()) + " characters, longer than the column's " + std::to_string(s.length)};
            return text;
        }
        case T::Binary:
        case T::OLE:
            if (v.kind != SqlCell::Blob) throw Bad{"not bytes"};
            if (s.type == T::Binary && v.bytes.size() > s.length)
                throw Bad{std::to_string(v.bytes.size()) + " bytes, more than the column's " + std::to_string(s.length)};
            return jet::Bytes(v.bytes.begin(), v.bytes.end());
        case T::Guid: {
            if (v.kind != SqlCell::Text) throw Bad{"not a GUID"};
            jet::Column c;
            c.type = T::Guid;
            try {
                return parseValue(v.bytes, false, c);
            } catch (const BadValue&) {
                throw Bad{"not a GUID"};
            }
        }
        default: break;
    }
    throw Bad{"no Jet form"};
}

// A temp name beside the target, and the target's name given only at the end.
class NewFile {
public:
    // The process number in the temporary name keeps two simultaneous runs for one target apart.
    // This early check spares the work of a copy whose name is already taken; the deciding one is
    // in keep().
    explicit NewFile(std::string target) : target_(std::move(target)), partial_(target_ + ".partial-" + std::to_string(::getpid())) {
        if (::access(target_.c_str(), F_OK) == 0) throw Failure{target_ + ": exists already; copy writes a new file"};
        ::unlink(partial_.c_str());
    }
    ~NewFile() {
        if (!done_) {
            ::unlink(partial_.c_str());
            ::unlink((partial_ + "-journal").c_str());
        }
    }
    const std::string& partial() const { return partial_; }
    // link fails if the target exists, where rename would replace it, so a file that appeared
    // during the copy is not overwritten. After a failure done_ is still false and the destructor
    // removes the partial file. A hard link needs both names on one file system, which is why the
    // partial file lies beside the target.
    void keep() {
        if (::link(partial_.c_str(), target_.c_str()) != 0)
            throw Failure{target_ + ": " + (errno == EEXIST ? std::string("exists already; copy writes a new file") : std::strerror(errno))};
        ::unlink(partial_.c_str());
        done_ = true;
    }

private:
    std::string target_, partial_;
    bool done_ = false;
};

}  // namespace

int copyFromSqlite(const std::string& sqlitePath, const std::string& jetPath) {
    std::unique_ptr<SqlLink> src = openSqlite(sqlitePath);
    const std::vector<SourceTable> tables = readSchema(*src, sqlitePath);
    // Made after readSchema, so a schema with no Jet form is refused before any file is touched.
    // It must also outlive db: the inner block destroys db before keep() runs, or before the
    // destructor unlinks the partial file when an exception passes.
    NewFile file(jetPath);
    uint64_t rows = 0;
    {
        jet::Database db = jet::Database::create(file.partial());
        db.transaction([&] {
            // Every table first: a name Jet refuses stops the copy before any row.
            for (const SourceTable& t : tables) db.createTable(t.spec);
            for (const SourceTable& t : tables) {
                jet::Table out = db.table(t.spec.name);
                std::string columns;
                // Naming the columns in the order of t.columns makes cell i of a row belong to
                // t.spec.columns[i].
                for (const SourceColumn& c : t.columns) columns += (columns.empty() ? "" : ", ") + quoted(c.name);
                // Used twice, to insert and to compare. The fixed order is what lets row k of the
                // second run be matched with written[k].
                const std::string select = "SELECT " + columns + " FROM " + quoted(t.name) + " ORDER BY rowid";
                std::vector<jet::RowId> written;
                uint64_t n = 0;
                src->query(select, {}, [&](const SqlRow& r) {
                    ++n;
                    std::vector<jet::Value> values;
                    for (size_t i = 0; i < r.size(); ++i) {
                        try {
                            values.push_back(jetValue(r[i], t.spec.columns[i]));
                        } catch (const Bad& bad) {
                            refuse(sqlitePath + ": table " + t.name + ", row " + std::to_string(n) + ", column " + t.columns[i].name,
                                   bad.why);
                        }
                    }
                    written.push_back(out.insert(values));
                });
                // Read back: every cell as the SQLite file has it.
                const auto& cols = out.columns();
                size_t k = 0;
                src->query(select, {}, [&](const SqlRow& r) {
                    if (k >= written.size()) return;
                    const std::vector<jet::Value> values = out.read(written[k]);
                    for (size_t i = 0; i < cols.size(); ++i) {
                        // The two sides store one value differently, a Currency as 1/10000 units
                        // against decimal text for example, so both are brought to a comparable
                        // form first, the SQLite cell with the help of its Jet column.
                        const auto ours = comparable(values[i]), theirs = comparable(r[i], cols[i]);
                        if (ours != theirs)
                            refuse(jetPath + ": table " + t.name + ", row " + std::to_string(k + 1) + ", column " + t.columns[i].name,
                                   "SQLite has " + shown(theirs, cols[i].type) + ", the new file " + shown(ours, cols[i].type));
                    }
                    ++k;
                });
                rows += n;
            }
        });
    }
    file.keep();
    std::fprintf(stderr, "copied %zu tables, %llu rows; every row read back alike\n", tables.size(),
                 static_cast<unsigned long long>(rows));
    return 0;
}

}  // namespace mdbtool
