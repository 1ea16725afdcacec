// The engine's door: open or create a database, list its catalog, read and
// change its tables, each change one transaction. The headers of this folder
// are all the layers above see of the engine; everything else in jet/ is
// internal. No Qt here: the engine is a library of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jet/error.h"
#include "jet/schema.h"
#include "jet/value.h"

namespace jet {

class DatabaseImpl;
class Table;

// One end of a range of an index's leading column.
struct KeyBound {
    Value value;  // in the column's own type (see Table::scanIndex)
    bool inclusive = true;
};
struct EngineAccess;  // internal: lets engine files reach the private state

// The letters of a text in the Jet 4 "General" sort order: the part of its
// index key that ignores case and accents, a run of bytes per character (none
// for a character the order passes over). A text's key starts, past its flag
// byte, with the letters of the text (trailing spaces dropped, 255 characters
// at most).
Bytes generalTextLetters(std::u16string_view text);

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
    // In a scan made with TextCells::Utf8: appends the UTF-8 of text or memo
    // column `column` of the current row to out, made straight from the
    // file's bytes, and returns true; false when the cell is null. Range for
    // a column that is not text or memo, Unsupported in any other cursor.
    bool appendText(size_t column, std::string& out) const;
    // In a scan in physical order, whole or a share (see ScanShare): the
    // stretch the current row is in, counted over the whole scan. 0 in an
    // index walk.
    size_t stretch() const;

private:
    friend class Table;
    friend struct EngineAccess;
    struct State;
    explicit Cursor(std::unique_ptr<State>);
    std::unique_ptr<State> s_;
};

// Where a scan gives the cells of text and memo columns.
enum class TextCells {
    Values,  // in values(), as UTF-16
    Utf8,    // through Cursor::appendText; Null in values(): for a reader that writes text out
};

// One reader's share of a scan that several make at once, each on a thread
// and a Database handle of its own (opened while a readConsistently body of
// one of them runs, so that all of them read one state of the file). The
// scan's pages go in stretches of scanStretchPages; share `part` of `parts`
// walks stretches part, part + parts, part + 2 * parts... The shares' rows,
// put together stretch by stretch, are the scan's rows in its order.
struct ScanShare {
    size_t part = 0;
    size_t parts = 1;
};
inline constexpr size_t scanStretchPages = 32;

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
    Cursor scan(TextCells text) const;            // the same, text as it says
    Cursor scan(TextCells text, ScanShare share) const;  // a share of it; Range for part >= parts
    // The same with only the columns listed read; the others are Null.
    Cursor scan(const std::vector<size_t>& columns) const;
    Cursor scanIndex(size_t index) const;         // key order of indexes()[index]
    // The row ids of indexes()[index]'s entries in key order, those of equal
    // keys in row order, read from the index alone: no row is read.
    std::vector<RowId> rowIdsInIndexOrder(size_t index) const;
    // The same for the entries scanIndex(index, low, high) walks.
    std::vector<RowId> rowIdsInIndexOrder(size_t index, const std::optional<KeyBound>& low,
                                          const std::optional<KeyBound>& high) const;
    // The rows whose leading index column lies between low and high (either
    // may be absent), in key order; rows with a null there are never in it.
    // Bounds are values of the column's type, as it reads them; the leading
    // column must be ascending and a number, date or currency: Unsupported
    // otherwise, Range for a bound of another type.
    Cursor scanIndex(size_t index, const std::optional<KeyBound>& low, const std::optional<KeyBound>& high) const;
    // True if indexes()[index] leads with an ascending text column whose keys
    // are in the Jet 4 "General" order, so that scanIndexLetters can search it.
    bool searchableByLetters(size_t index) const;
    // The rows of such an index whose leading column's key starts, past its
    // flag byte, with bytes from low to high, each end compared over its own
    // length (empty: open), in key order. Unsupported for another index.
    Cursor scanIndexLetters(size_t index, const Bytes& low, const Bytes& high) const;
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

// Which file a handle reads: handles with equal ids read one file, whatever
// names led to it (a file put in another's place has another id).
struct FileId {
    uint64_t device = 0, inode = 0;
    bool operator==(const FileId&) const = default;
};

struct OpenOptions {
    OpenMode mode = OpenMode::ReadOnly;
    std::optional<std::u16string> password;  // database password; never logged
    std::string jet3Charset;  // override the code page of Jet 3 text; empty: the header's
    // Bytes of changed pages a transaction keeps in memory before it writes
    // them into the file ahead of its commit (readers wait from then until
    // the commit). 0: JET_TRANSACTION_MEMORY, or 4 MiB.
    size_t transactionMemory = 0;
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
    // Rolls back a change that a program left half-done when it stopped (or
    // its disk failed), as every open does; true when there was one. It needs
    // write access to the file and its journal, and refuses with
    // NeedsRecovery, changing nothing, without it.
    static bool recover(const std::string& path);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    int version() const;           // 3 or 4
    uint32_t pageSize() const;
    const std::string& path() const;
    FileId fileId() const;

    std::vector<CatalogEntry> catalog() const;  // catalog order, every kind
    Table table(const std::u16string& name) const;  // NotFound if no such table
    // Every relationship, system ones included, in the order of MSysRelationships.
    std::vector<Relationship> relationships() const;

    void createTable(const TableSpec&);
    void dropTable(const std::u16string& name);
    void createView(const std::u16string& name, const ViewSpec& query);

    // Runs body as one transaction: all its writes land, or none.
    void transaction(const std::function<void()>& body);
    // Runs body with the file held steady: no other process commits until it
    // returns, so every read inside sees one state (and needs no lock of its
    // own per page), and so does every other handle of this process on the
    // file that reads meanwhile without writing (its first read may fail
    // Locked when a writer elsewhere already waits to commit). Keep it
    // short: writers elsewhere wait meanwhile.
    void readConsistently(const std::function<void()>& body) const;

    std::vector<Problem> check() const;

private:
    friend struct EngineAccess;
    explicit Database(std::shared_ptr<DatabaseImpl>);
    std::shared_ptr<DatabaseImpl> impl_;
};

}  // namespace jet
