// The index side of the door's Table: rows in key order, and the row of a key.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "database/table_state.h"
#include "table/index_reader.h"
#include "table/key_shape.h"
#include "table/table_scan.h"

namespace jet {

namespace {

const RealIndexDef& realIndexOf(const TableState& s, size_t index) {
    if (index >= s.indexes.size())
        throw Error(ErrorCode::NotFound, s.db->where() + ": table has no index " + std::to_string(index));
    size_t real = size_t(s.indexes[index].physicalNumber);
    if (real >= s.def->realIndexes.size())
        throw Error(ErrorCode::Corrupt, s.db->where() + ": index refers to a missing real index");
    return s.def->realIndexes[real];
}

// Rows in the order of an index's leaf entries. The cursor checks before
// each row that the file is in the state it started from, so the definition
// taken then stays the table's.
struct IndexCursorState : CursorState {
    std::shared_ptr<DatabaseImpl> db;
    std::shared_ptr<const TableDef> def;
    IndexReader reader;
    IndexReader::Iterator it;
    bool readRows = true;  // false: only rowId is set

    IndexCursorState(const TableState& t, IndexReader r, std::span<const uint8_t> from = {})
        : db(t.db), def(t.def), reader(std::move(r)), it(reader.seek(from)) {}

    void readCurrent() {
        rowId = it.entry().rowId();
        if (readRows) readRowInto(db->rowContext(), *def, rowId, values);
    }
    bool next() override {
        if (!it.next()) return false;
        readCurrent();
        return true;
    }
};

// Rows of an index whose leading column lies in a range. The leading
// column's part of every non-null key has the bound's length (the types taken
// are fixed-width), and a null key's flag byte sorts below every value's, so
// comparing that many leading bytes places an entry against a bound. A bound
// of letters (the leading bytes of text keys) is a prefix the same way.
struct IndexRangeCursorState : IndexCursorState {
    Bytes low, high;  // empty: unbounded
    bool lowInclusive = true, highInclusive = true;

    IndexRangeCursorState(const TableState& t, IndexReader r, Bytes lowKey)
        : IndexCursorState(t, std::move(r), lowKey), low(std::move(lowKey)) {}

    // <0, 0, >0 as the entry's leading column is below, at or above bound.
    static int against(const Bytes& key, const Bytes& bound) {
        const size_t n = std::min(key.size(), bound.size());
        const int c = std::memcmp(key.data(), bound.data(), n);
        if (c != 0 || key.size() >= bound.size()) return c;
        return -1;  // a cut-off key: below
    }

    bool next() override {
        while (it.next()) {
            const Bytes& key = it.entry().key;
            if (key.empty() || key[0] != kKeyValueAscending) continue;  // a null: in no range
            if (!low.empty()) {
                const int c = against(key, low);
                if (c < 0 || (c == 0 && !lowInclusive)) continue;
            }
            if (!high.empty()) {
                const int c = against(key, high);
                if (c > 0 || (c == 0 && !highInclusive)) return false;
            }
            readCurrent();
            return true;
        }
        return false;
    }
};

bool rangeable(ColumnType type) {
    switch (type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime: return true;
    default: return false;
    }
}

// Search values in the column's own alternative. Integers of another width,
// and numbers for floating or date columns, are taken as the same number;
// nullopt when no stored value can equal it (out of the column's range).
std::optional<Value> asColumnValue(ColumnType type, const Value& v) {
    if (isNull(v)) return v;
    std::optional<int64_t> whole;
    std::optional<double> real;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>) {
                whole = x;
                real = double(x);
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                real = double(x);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                real = x.days;
            }
        },
        v);
    auto fits = [&](int64_t lo, int64_t hi) { return whole && *whole >= lo && *whole <= hi; };
    switch (type) {
    case ColumnType::Byte:
        if (whole) return fits(0, 255) ? std::optional<Value>(uint8_t(*whole)) : std::nullopt;
        break;
    case ColumnType::Integer:
        if (whole) return fits(INT16_MIN, INT16_MAX) ? std::optional<Value>(int16_t(*whole)) : std::nullopt;
        break;
    case ColumnType::Long:
    case ColumnType::Complex:
        if (whole) return fits(INT32_MIN, INT32_MAX) ? std::optional<Value>(int32_t(*whole)) : std::nullopt;
        break;
    case ColumnType::Double:
        if (real) return Value(*real);
        break;
    case ColumnType::Single:
        if (real) return float(*real) == *real ? std::optional<Value>(float(*real)) : std::nullopt;
        break;
    case ColumnType::DateTime:
        if (real) return Value(DateTime{*real});
        break;
    case ColumnType::Currency:
        if (whole) return Value(Currency{*whole * 10000});
        break;
    default:
        break;
    }
    return v;  // as given; the key encoder refuses a wrong alternative
}

}  // namespace

Cursor Table::scanIndex(size_t index) const {
    // The index pages are walked in the state the definition is read in.
    Pager::ReadScope scope(s_->db->pager());
    freshen(*s_);
    const RealIndexDef& real = realIndexOf(*s_, index);
    auto state = std::make_unique<IndexCursorState>(*s_, indexReader(s_->db->pager(), s_->db->format().version, real));
    return EngineAccess::makeCursor(std::move(state), s_->db->pager());
}

namespace {

// The row ids of a walk's entries, read from the index alone, those of equal
// keys in row order. Call inside the scope the walk was made in.
std::vector<RowId> rowIdsOf(IndexCursorState& walk) {
    walk.readRows = false;
    std::vector<RowId> ids;
    size_t tiesFrom = 0;  // where the run of entries with the current key began
    Bytes key;
    while (walk.next()) {
        const Bytes& k = walk.it.entry().key;
        if (ids.empty() || k != key) {
            std::sort(ids.begin() + std::ptrdiff_t(tiesFrom), ids.end());
            tiesFrom = ids.size();
            key = k;
        }
        ids.push_back(walk.rowId);
    }
    std::sort(ids.begin() + std::ptrdiff_t(tiesFrom), ids.end());
    return ids;
}

// The walk of scanIndex(index, low, high); made inside a read scope.
std::unique_ptr<IndexRangeCursorState> rangeWalk(TableState& s, size_t index, const std::optional<KeyBound>& low,
                                                 const std::optional<KeyBound>& high) {
    freshen(s);
    const RealIndexDef& real = realIndexOf(s, index);
    IndexKeyShape shape = keyShape(*s.def, real, s.db->format().version);
    if (shape.columns.empty() || !shape.columns[0].ascending || !rangeable(shape.columns[0].type) ||
        !keyable(shape.columns[0]))
        throw Error(ErrorCode::Unsupported, s.db->where() + ": this index cannot be searched by a range");
    const KeyColumn& leading = shape.columns[0];
    auto keyOf = [&](const std::optional<KeyBound>& bound) {
        Bytes key;
        if (!bound) return key;
        if (isNull(bound->value)) throw Error(ErrorCode::Range, s.db->where() + ": a range bound is null");
        appendKey(key, leading, bound->value);
        return key;
    };
    Bytes lowKey = keyOf(low), highKey = keyOf(high);
    auto state = std::make_unique<IndexRangeCursorState>(
        s, indexReader(s.db->pager(), s.db->format().version, real), std::move(lowKey));
    state->high = std::move(highKey);
    state->lowInclusive = !low || low->inclusive;
    state->highInclusive = !high || high->inclusive;
    return state;
}

}  // namespace

std::vector<RowId> Table::rowIdsInIndexOrder(size_t index) const {
    Pager::ReadScope scope(s_->db->pager());
    freshen(*s_);
    IndexCursorState walk(*s_, indexReader(s_->db->pager(), s_->db->format().version, realIndexOf(*s_, index)));
    return rowIdsOf(walk);
}

std::vector<RowId> Table::rowIdsInIndexOrder(size_t index, const std::optional<KeyBound>& low,
                                             const std::optional<KeyBound>& high) const {
    Pager::ReadScope scope(s_->db->pager());
    return rowIdsOf(*rangeWalk(*s_, index, low, high));
}

Cursor Table::scanIndex(size_t index, const std::optional<KeyBound>& low, const std::optional<KeyBound>& high) const {
    Pager::ReadScope scope(s_->db->pager());
    return EngineAccess::makeCursor(rangeWalk(*s_, index, low, high), s_->db->pager());
}

Bytes generalTextLetters(std::u16string_view text) {
    Bytes out;
    appendGeneralTextLetters(out, text);
    return out;
}

namespace {

bool lettersOrder(const IndexKeyShape& shape) {
    return !shape.columns.empty() && shape.columns[0].ascending && shape.columns[0].type == ColumnType::Text &&
           shape.columns[0].sortOrder == TextSortOrder::General;
}

}  // namespace

bool Table::searchableByLetters(size_t index) const {
    Pager::ReadScope scope(s_->db->pager());
    freshen(*s_);
    return lettersOrder(keyShape(*s_->def, realIndexOf(*s_, index), s_->db->format().version));
}

Cursor Table::scanIndexLetters(size_t index, const Bytes& low, const Bytes& high) const {
    Pager::ReadScope scope(s_->db->pager());
    freshen(*s_);
    const RealIndexDef& real = realIndexOf(*s_, index);
    if (!lettersOrder(keyShape(*s_->def, real, s_->db->format().version)))
        throw Error(ErrorCode::Unsupported, s_->db->where() + ": this index cannot be searched by letters");
    // An open end is the flag byte alone, which every value's key starts with.
    auto withFlag = [](const Bytes& letters) {
        Bytes key{kKeyValueAscending};
        key.insert(key.end(), letters.begin(), letters.end());
        return key;
    };
    Bytes lowKey = withFlag(low);
    auto state = std::make_unique<IndexRangeCursorState>(
        *s_, indexReader(s_->db->pager(), s_->db->format().version, real), std::move(lowKey));
    state->high = withFlag(high);
    return EngineAccess::makeCursor(std::move(state), s_->db->pager());
}

std::optional<RowId> Table::find(size_t index, const std::vector<Value>& key) const {
    Pager::ReadScope scope(s_->db->pager());
    freshen(*s_);
    const RealIndexDef& real = realIndexOf(*s_, index);
    IndexKeyShape shape = keyShape(*s_->def, real, s_->db->format().version);
    if (key.size() > shape.columns.size())
        throw Error(ErrorCode::Range, s_->db->where() + ": more key values than index columns");
    for (size_t i = 0; i < key.size(); ++i)
        if (!keyable(shape.columns[i]) && !isNull(key[i]))
            throw Error(ErrorCode::Unsupported, s_->db->where() + ": cannot search this index's sort order");
    std::vector<Value> values;
    for (size_t i = 0; i < key.size(); ++i) {
        auto v = asColumnValue(shape.columns[i].type, key[i]);
        if (!v) return std::nullopt;
        values.push_back(std::move(*v));
    }
    Bytes k = makeKey(std::span(shape.columns).first(key.size()), values);
    auto hit = indexReader(s_->db->pager(), s_->db->format().version, real).find(k);
    if (!hit) return std::nullopt;
    return hit->rowId();
}

}  // namespace jet
