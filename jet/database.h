// Public interface of the Jet (.mdb) storage engine. Everything else in jet/
// is internal. No Qt here: the engine is a library of its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace jet {

enum class ErrorCode {
    Io,             // the operating system refused a read, write, sync or lock
    NotDatabase,    // not a Jet file at all (empty, text, unknown version)
    Corrupt,        // a structure of the file is damaged
    WrongPassword,  // the database password does not match
    Locked,         // another process holds the file or a lock we need
    NotFound,       // no table, column or index of that name
    Exists,         // a table of that name exists already
    InvalidName,    // a name Jet refuses
    Constraint,     // duplicate key, NOT NULL, ...
    Range,          // a value does not fit its column
    Unsupported,    // valid file, feature we do not handle
    ReadOnly,       // a write on a read-only database
    Full,           // the file or disk has no room
    Syntax,         // a statement we cannot parse
};

class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ErrorCode code() const { return code_; }

private:
    ErrorCode code_;
};

// Column types by their code in the table definition.
enum class ColumnType : uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,   // 16-bit
    Long = 0x04,      // 32-bit
    Currency = 0x05,  // 64-bit, 1/10000 units
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,  // double, days since 1899-12-30
    Binary = 0x09,
    Text = 0x0A,
    OLE = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Numeric = 0x10,   // decimal, 17 bytes
    Complex = 0x12,   // Access 2007+ attachment/multi-value: read as Long
};

struct Null {
    bool operator==(const Null&) const = default;
};
struct Currency {
    int64_t units = 0;  // value * 10000
    bool operator==(const Currency&) const = default;
};
struct DateTime {
    double days = 0;  // days since 1899-12-30; the fraction is the time of day
    bool operator==(const DateTime&) const = default;
};
struct Guid {
    std::array<uint8_t, 16> bytes{};  // in file order
    bool operator==(const Guid&) const = default;
};
struct Decimal {
    bool negative = false;
    uint8_t precision = 18;
    uint8_t scale = 0;
    std::array<uint32_t, 4> magnitude{};  // little-endian 128-bit integer: value = magnitude / 10^scale
    bool operator==(const Decimal&) const = default;
};
using Bytes = std::vector<uint8_t>;

// One cell. The alternative follows the column type: Boolean bool, Byte uint8_t,
// Integer int16_t, Long/Complex int32_t, Single float, Double double,
// Text/Memo std::u16string, Binary/OLE Bytes.
using Value = std::variant<Null, bool, uint8_t, int16_t, int32_t, float, double, Currency, DateTime,
                           std::u16string, Bytes, Guid, Decimal>;

inline bool isNull(const Value& v) { return std::holds_alternative<Null>(v); }

struct Column {
    std::u16string name;
    ColumnType type = ColumnType::Text;
    uint16_t number = 0;      // column id in the definition (stable across deletes)
    uint16_t size = 0;        // bytes in the row (Text: 2 per character in Jet 4)
    uint8_t precision = 0;    // Numeric
    uint8_t scale = 0;        // Numeric
    bool fixed = false;       // stored in the fixed part of the row
    bool nullable = true;
    bool autoNumber = false;  // Counter (Long) or autonumber GUID
    bool compressedUnicode = false;  // Text/Memo stored with Jet 4 compression
    uint16_t collation = 0;   // sort order of text keys (Jet 4)
    bool operator==(const Column&) const = default;
};

struct IndexColumn {
    uint16_t column = 0;  // index into Table::columns()
    bool ascending = true;
    bool operator==(const IndexColumn&) const = default;
};

struct Index {
    std::u16string name;
    std::vector<IndexColumn> columns;
    bool primaryKey = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
    bool foreignKey = false;
    int logicalNumber = 0;
    int physicalNumber = 0;  // the real index it shares pages with
    bool operator==(const Index&) const = default;
};

// A row's address: data page and slot.
struct RowId {
    uint32_t page = 0;
    uint16_t row = 0;
    bool operator==(const RowId&) const = default;
    auto operator<=>(const RowId&) const = default;
};

enum class ObjectKind { Table, SystemTable, LinkedTable, Query, Other };

struct CatalogEntry {
    std::u16string name;
    ObjectKind kind = ObjectKind::Other;
    int32_t id = 0;              // MSysObjects.Id
    uint32_t flags = 0;          // MSysObjects.Flags
    uint32_t definitionPage = 0; // tables: page of the table definition
    std::u16string linkedDatabase;  // linked tables
    std::u16string foreignName;     // linked tables
    int queryType = -1;             // queries: 0 select, 1 make-table, 2 append, 3 update, 4 delete,
                                    // 5 crosstab, 6 data definition, 7 pass-through, 8 union; -1 unknown
    bool queryHasParameters = false;
    std::optional<std::u16string> sql;  // queries we can express as SQL
};

// Column layout for a new table.
struct ColumnSpec {
    std::u16string name;
    ColumnType type = ColumnType::Text;
    uint16_t length = 0;  // Text: characters (1..255); others: ignored
    bool autoNumber = false;
    bool nullable = true;
    uint8_t precision = 18, scale = 0;
};
struct TableSpec {
    std::u16string name;
    std::vector<ColumnSpec> columns;
    std::vector<std::u16string> primaryKey;  // column names
};

// A stored select query in the parts Access keeps of it in MSysQueries: one
// row per table, output column, condition and sort key. The engine parses no
// SQL; whoever reads the statement fills these in, each part as written.
struct ViewSpec {
    bool star = false, distinct = false;                              // SELECT *, SELECT DISTINCT
    std::vector<std::pair<std::u16string, std::u16string>> columns;  // expression, alias (empty: none)
    std::vector<std::pair<std::u16string, std::u16string>> tables;   // name, alias
    std::u16string where;                                            // empty: none
    std::vector<std::pair<std::u16string, bool>> orderBy;            // expression, descending
};

class DatabaseImpl;
class Table;
struct EngineAccess;  // internal: lets engine files reach the private state

// Streams the rows of a table, a page at a time: memory stays bounded whatever
// the table's size. A cursor sees one state of the file only: when another
// process saves a change (or a transaction here rolls back) before it has
// reached its end, next() fails with ErrorCode::Locked and the rows must be
// read again. Inside Database::readConsistently no other process can save, so
// a cursor there runs to its end. What this process writes itself meanwhile
// is the caller's to order, as with any container changed while it is walked.
class Cursor {
public:
    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) noexcept;
    ~Cursor();
    bool next();  // false at the end
    const std::vector<Value>& values() const;  // one per column, in Table::columns() order
    RowId rowId() const;

private:
    friend class Table;
    friend struct EngineAccess;
    struct State;
    explicit Cursor(std::unique_ptr<State>);
    std::unique_ptr<State> s_;
};

// A handle on a table by name. Every read through it sees the table as the
// file holds it at that moment: rows another process added, a column or index
// it changed (by dropping and creating the table again). NotFound once the
// table no longer exists. Row ids stay valid only while no change moves rows.
class Table {
public:
    const std::u16string& name() const;
    const std::vector<Column>& columns() const;
    const std::vector<Index>& indexes() const;
    int columnIndex(const std::u16string& name) const;  // -1 if none (case-insensitive, as Jet)
    uint32_t storedRowCount() const;  // the count in the definition; may be stale in real files

    Cursor scan() const;                          // physical order
    Cursor scanIndex(size_t index) const;         // key order of indexes()[index]
    std::optional<RowId> find(size_t index, const std::vector<Value>& key) const;  // first match
    std::vector<Value> read(RowId) const;         // throws NotFound for a deleted row

    // Writes. Outside Database::transaction each call is a transaction of its own.
    RowId insert(const std::vector<Value>& row);  // one per column; Null for autonumber gets the next
    void update(RowId, const std::vector<std::pair<size_t, Value>>& changes);
    void remove(RowId);

private:
    friend class DatabaseImpl;
    friend class Database;
    friend struct EngineAccess;
    struct State;
    explicit Table(std::shared_ptr<State>);
    std::shared_ptr<State> s_;
};

enum class OpenMode { ReadOnly, SharedReadWrite };

struct OpenOptions {
    OpenMode mode = OpenMode::ReadOnly;
    std::optional<std::u16string> password;  // database password; never logged
    std::string jet3Charset;  // override the code page of Jet 3 text; empty: the header's
};

struct Problem {
    bool damage = false;  // false: a tolerated inconsistency (a note)
    std::string text;
};

class Database {
public:
    static Database open(const std::string& path, const OpenOptions& options = {});
    // A new empty Jet 4 database; refuses to overwrite an existing file.
    static Database create(const std::string& path);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    int version() const;           // 3 or 4
    uint32_t pageSize() const;
    const std::string& path() const;

    std::vector<CatalogEntry> catalog() const;  // catalog order, every kind
    Table table(const std::u16string& name) const;  // NotFound if no such table

    void createTable(const TableSpec&);
    void dropTable(const std::u16string& name);
    void createView(const std::u16string& name, const ViewSpec& query);

    // Runs body as one transaction: all its writes land, or none.
    void transaction(const std::function<void()>& body);
    // Runs body with the file held steady: no other process commits until it
    // returns, so every read inside sees one state (and needs no lock of its
    // own per page). Keep it short: writers elsewhere wait meanwhile.
    void readConsistently(const std::function<void()>& body) const;

    std::vector<Problem> check() const;

private:
    friend struct EngineAccess;
    explicit Database(std::shared_ptr<DatabaseImpl>);
    std::shared_ptr<DatabaseImpl> impl_;
};

// Text helpers shared by the tools and the layers above.
std::string toUtf8(const std::u16string&);
std::u16string fromUtf8(const std::string&);
// Appends the UTF-8 form of text to out (no temporary string: for fast output).
void appendUtf8(std::string& out, const std::u16string& text);

}  // namespace jet
