/*
 * Reads and writes rows, whose parts are found from both ends: the column count at the front, the
 * null mask and the offset table from the back. parseRowLayout checks these parts and records them
 * in a RowLayout, from which decodeRow takes each column's bytes. In the other direction encodeRow
 * validates the values, sizes the row from the table's columns, feeds a RowBuilder in index order
 * and lets finish() append the offset table and the mask. storedVariableField and storedFixedField
 * look up one field without a RowLayout and, like RowBuilder, refuse Jet 3.
 */
#include "format/row.h"

#include <algorithm>
#include <string>

#include "format/byte_writer.h"
#include "format/column_value.h"
#include "format/format.h"
#include "format/long_value.h"
#include "format/text.h"
#include "pager/pager.h"

namespace jet {

bool RowLayout::columnPresent(uint16_t number) const {
    if (number >= columnCount) return false;  // added after this row was written
    // Bits run from the lowest up: column 10 is bit 2 of byte 1. The mask was sized from the count
    // tested above, so the index stays inside it.
    return (nullMask[number / 8] >> (number % 8)) & 1;
}

namespace {

// Rounds up: 8 columns take 1 byte, 9 take 2.
size_t nullMaskSize(size_t columnCount) { return (columnCount + 7) / 8; }

uint16_t columnCountOf(const ByteReader& r, const Format& fmt) {
    return fmt.rowColumnCountSize == 1 ? r.u8(0) : r.u16(0);
}

// Jet 4: entry i of the offset table (entry varCount: the end of data),
// counted back from the number of variable columns at countAt.
size_t jet4Entry(const Format& fmt, size_t countAt, size_t i) { return countAt - fmt.rowVarEntrySize * (i + 1); }

void requireJet4(const Format& fmt) {
    if (fmt.isJet3()) throw Error(ErrorCode::Unsupported, "Jet 3 rows are read-only here");
}

// Jet 3 keeps one-byte offsets; a jump table says where each 256-byte step happens.
void readJet3Offsets(const ByteReader& r, size_t nullLen, uint16_t varCount, std::vector<uint32_t>& offsets) {
    // From the end down lie the mask, the number of variable columns, the jump entries, then the
    // offsets. In a 300-byte row with a 1-byte mask, last is 299, so the number is at 298, the one
    // jump entry at 297 and offset 0 at 296.
    size_t last = r.size() - 1;  // index of the row's last byte
    size_t jumps = last / 256;
    if (last < nullLen + jumps + 1) throwCorrupt("row too short for its offset table");
    // The place of offset 0. Dropping a dummy jump afterwards leaves it alone, as the dummy still
    // takes up its byte. In a 258-byte row with a 1-byte mask and two variable columns, colPtr is
    // 254 and (254 - 2) / 256 is 0, so the single jump is ignored.
    size_t colPtr = last - nullLen - jumps - 1;
    // The table is sized from the row length, so the last jump entry may be a dummy.
    if (jumps > 0 && colPtr >= varCount && (colPtr - varCount) / 256 < jumps) --jumps;
    size_t used = 0;
    offsets.resize(size_t(varCount) + 1);
    // Reads one entry more than there are columns, the end of data. Several jumps may name the
    // same column, since a long field can cross more than one step; a byte of 16 after two jumps
    // means 528.
    for (size_t i = 0; i <= varCount; ++i) {
        while (used < jumps && i == r.u8(last - nullLen - used - 1)) ++used;
        if (colPtr < i) throwCorrupt("row offset table runs past the row start");
        offsets[i] = uint32_t(r.u8(colPtr - i) + used * 256);
    }
}

// Jet 4: the offsets from the table that ends at dataEnd.
void readJet4Offsets(const ByteReader& r, const Format& fmt, size_t dataEnd, std::vector<uint32_t>& offsets) {
    if (dataEnd < fmt.rowColumnCountSize + fmt.rowVarEntrySize) throwCorrupt("row too short for its variable columns");
    size_t countAt = dataEnd - fmt.rowVarEntrySize;
    uint16_t varCount = r.u16(countAt);
    // The varCount + 1 entries and the column count must fit below countAt. With countAt 40 and
    // three columns the entries sit at 38, 36, 34 and 32, the last being the end of data. This one
    // check lets the loop read without any of its own.
    if (size_t(varCount + 1) * fmt.rowVarEntrySize + fmt.rowColumnCountSize > countAt)
        throwCorrupt("row offset table larger than the row");
    offsets.resize(size_t(varCount) + 1);
    // The table lies below countAt, inside the row (checked above).
    const uint8_t* entry = r.bytes().data() + countAt;
    for (size_t i = 0; i <= varCount; ++i) {
        entry -= fmt.rowVarEntrySize;
        offsets[i] = uint32_t(entry[0] | entry[1] << 8);
    }
}

}  // namespace

RowLayout parseRowLayout(std::span<const uint8_t> row, const Format& fmt, bool variableColumns) {
    RowLayout L;
    parseRowLayout(row, fmt, variableColumns, L);
    return L;
}

void parseRowLayout(std::span<const uint8_t> row, const Format& fmt, bool variableColumns, RowLayout& L) {
    ByteReader r(row, "row");
    // A reused layout still holds the last row's offsets, and nothing below replaces them when the
    // table has no variable columns. decodeRow takes an empty list to mean no variable fields.
    L.varOffsets.clear();
    L.row = row;
    L.columnCount = columnCountOf(r, fmt);
    size_t nullLen = nullMaskSize(L.columnCount);
    if (nullLen + fmt.rowColumnCountSize > row.size()) throwCorrupt("row too short for its null mask");
    L.nullMask = row.subspan(row.size() - nullLen);
    size_t dataEnd = row.size() - nullLen;  // var offsets and eod lie below the mask
    if (variableColumns) {
        if (fmt.isJet3())
            readJet3Offsets(r, nullLen, r.u8(dataEnd - 1), L.varOffsets);
        else
            readJet4Offsets(r, fmt, dataEnd, L.varOffsets);
        // After this, two neighbouring offsets bound a range inside the row, so decodeRow can
        // subtract them without wrapping.
        for (size_t i = 0; i < L.varOffsets.size(); ++i) {
            if (L.varOffsets[i] > dataEnd || (i > 0 && L.varOffsets[i] < L.varOffsets[i - 1]))
                throwCorrupt("row variable-column offsets out of order or outside the row");
        }
    }
    // Runs up to the null mask, over the variable part and the offset table as well: the row
    // itself does not say where its fixed part ends.
    L.fixedData = row.subspan(fmt.rowColumnCountSize, dataEnd - fmt.rowColumnCountSize);
}

RowBuilder::RowBuilder(const Format& fmt, uint16_t columnCount, size_t fixedSize, size_t varCount, bool offsetTable)
    : nullMask_(nullMaskSize(columnCount), 0), fixedAt_(fmt.rowColumnCountSize), fixedSize_(fixedSize),
      varCount_(varCount), offsetTable_(offsetTable || varCount > 0) {
    requireJet4(fmt);
    // Room for the offset table, the mask and short variable fields, so that
    // the row is seldom moved while it grows.
    row_.reserve(fixedAt_ + fixedSize + 2 * (varCount + 2) + nullMask_.size() + 128);
    row_.assign(fixedAt_ + fixedSize, 0);
    storeU16(row_, 0, columnCount);
    offsets_.reserve(varCount);
}

// The span points into row_, so it may go stale once a variable field makes the row grow.
std::span<uint8_t> RowBuilder::fixedPart() { return std::span<uint8_t>(row_).subspan(fixedAt_, fixedSize_); }

void RowBuilder::markPresent(uint16_t columnNumber) { nullMask_[columnNumber / 8] |= uint8_t(1u << (columnNumber % 8)); }

void RowBuilder::addVariable(std::span<const uint8_t> bytes) {
    // Only the start is noted; a field ends where the next one starts or at the end of data.
    // Starts are kept in 16 bits, so the row must not have passed 65535 bytes by now.
    offsets_.push_back(uint16_t(row_.size()));
    row_.insert(row_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t>& RowBuilder::beginVariable() {
    // The caller gets the whole row, not an empty buffer. It may only append, and must be done
    // before the next field begins, as that field's start marks this one's end.
    offsets_.push_back(uint16_t(row_.size()));
    return row_;
}

std::vector<uint8_t> RowBuilder::finish() {
    while (offsets_.size() < varCount_) addVariable({});
    if (offsetTable_) {
        // The table is laid down to be read backwards from the count. With two fields and data
        // ending at 20, the end goes to 20, offset 1 to 22, offset 0 to 24 and the count to 26, so
        // entry i lies 2 * (i + 1) bytes below the count, where jet4Entry looks.
        size_t at = row_.size();
        row_.resize(at + 2 * (varCount_ + 2));
        storeU16(row_, at, uint16_t(at));  // end of data
        for (size_t vi = varCount_; vi-- > 0;) storeU16(row_, at += 2, offsets_[vi]);
        storeU16(row_, at + 2, uint16_t(varCount_));
    }
    row_.insert(row_.end(), nullMask_.begin(), nullMask_.end());
    // Hands the buffer over, so a builder makes one row.
    return std::move(row_);
}

namespace {

// A column past the row's count, or a mask that would not fit the row, gives false, which keeps
// the mask read below inside the row.
bool storedPresent(const ByteReader& r, const Format& fmt, uint16_t columnNumber) {
    uint16_t count = columnCountOf(r, fmt);
    size_t maskSize = nullMaskSize(count);
    if (columnNumber >= count || maskSize + fmt.rowColumnCountSize > r.size()) return false;
    return r.u8(r.size() - maskSize + columnNumber / 8) & (1u << (columnNumber % 8));
}

}  // namespace

std::optional<std::span<const uint8_t>> storedVariableField(std::span<const uint8_t> row, const Format& fmt,
                                                           uint16_t varIndex, uint16_t columnNumber) {
    requireJet4(fmt);
    ByteReader r(row, "row");
    if (row.size() < fmt.rowColumnCountSize) throw Error(ErrorCode::Corrupt, "row too short");
    if (!storedPresent(r, fmt, columnNumber)) return std::nullopt;
    size_t maskSize = nullMaskSize(columnCountOf(r, fmt));
    if (row.size() < maskSize + fmt.rowColumnCountSize + fmt.rowVarEntrySize)
        throw Error(ErrorCode::Corrupt, "row too short");
    // In a 30-byte row of nine columns the mask takes 2 bytes, so the number of variable fields
    // sits at 26. Field 0 then starts at the offset held at 24 and ends at the one held at 22.
    size_t countAt = row.size() - maskSize - fmt.rowVarEntrySize;
    uint16_t varCount = r.u16(countAt);
    if (varIndex >= varCount) return std::nullopt;
    if (countAt < fmt.rowVarEntrySize * (size_t(varCount) + 1)) throw Error(ErrorCode::Corrupt, "row offset table");
    size_t start = r.u16(jet4Entry(fmt, countAt, varIndex));
    size_t end = r.u16(jet4Entry(fmt, countAt, varIndex + 1u));
    if (start > end || end > countAt) throw Error(ErrorCode::Corrupt, "row variable field out of place");
    return row.subspan(start, end - start);
}

std::optional<std::span<const uint8_t>> storedFixedField(std::span<const uint8_t> row, const Format& fmt,
                                                        const ColumnDef& c) {
    requireJet4(fmt);
    ByteReader r(row, "row");
    if (row.size() < fmt.rowColumnCountSize) throw Error(ErrorCode::Corrupt, "row too short");
    if (!storedPresent(r, fmt, c.number)) return std::nullopt;
    // The sum is taken in size_t, so large 16-bit offsets and lengths cannot wrap back into the
    // row.
    if (size_t(c.fixedOffset) + c.length + fmt.rowColumnCountSize > row.size())
        throw Error(ErrorCode::Corrupt, "row fixed field out of place");
    return row.subspan(fmt.rowColumnCountSize + c.fixedOffset, c.length);
}

void decodeRow(const RowContext& ctx, const TableDef& def, std::span<const uint8_t> row, std::vector<Value>& out,
               const std::vector<bool>* wanted, std::vector<StoredText>* texts) {
    thread_local RowLayout L;  // reused row after row
    parseRowLayout(row, ctx.fmt, def.varColumnCount > 0, L);
    out.resize(def.columns.size());
    if (texts) {
        texts->resize(def.columns.size());
        // The cells may come back from the previous row, so their old marks must go; one that is
        // null or not wanted then stays absent.
        for (StoredText& t : *texts) t.present = false;
    }
    uint16_t varCount = L.varOffsets.empty() ? 0 : uint16_t(L.varOffsets.size() - 1);
    for (size_t i = 0; i < def.columns.size(); ++i) {
        // A list shorter than the columns counts the rest as not wanted.
        if (wanted && (i >= wanted->size() || !(*wanted)[i])) {
            out[i] = Null{};
            continue;
        }
        const ColumnDef& c = def.columns[i];
        const ColumnType type = c.type;
        bool present = L.columnPresent(c.number);
        // Tested before null, since the mask bit is the value: a clear bit, or a column the row
        // does not store, gives false and not null.
        if (type == ColumnType::Boolean) {
            out[i] = present;
            continue;
        }
        if (!present) {
            out[i] = Null{};
            continue;
        }
        std::span<const uint8_t> bytes;
        if (c.fixed()) {
            size_t size = fixedSizeOf(type, c.length);
            if (size_t(c.fixedOffset) + size > L.fixedData.size())
                throwCorrupt("fixed column \"" + toUtf8(c.name) + "\" lies outside its row");
            bytes = L.fixedData.subspan(c.fixedOffset, size);
        } else {
            if (c.varIndex >= varCount) {  // the row predates the column
                out[i] = Null{};
                continue;
            }
            // varOffsets has varCount + 1 entries, so varIndex + 1 exists for the last field too.
            // parseRowLayout has checked their order and upper bound, but not that they lie past
            // the column count.
            uint32_t a = L.varOffsets[c.varIndex], b = L.varOffsets[c.varIndex + 1];
            if (a < ctx.fmt.rowColumnCountSize) throwCorrupt("variable column starts inside the row header");
            bytes = L.row.subspan(a, b - a);
        }
        if (texts && (type == ColumnType::Text || type == ColumnType::Memo)) {
            out[i] = Null{};
            StoredText& t = (*texts)[i];
            t.present = true;
            if (type == ColumnType::Memo) {
                // The memo is read into the cell itself and bytes then points there, so a copied
                // StoredText would still point at the storage of the first.
                t.longValue = readLongValue(ctx.pager, ctx.fmt, bytes);
                bytes = t.longValue;
            }
            t.bytes = bytes;
            continue;
        }
        if (c.isLongValue()) {
            Bytes v = readLongValue(ctx.pager, ctx.fmt, bytes);
            if (type == ColumnType::Memo)
                out[i] = decodeText(v, ctx.fmt.version, ctx.charset);
            else
                out[i] = std::move(v);
            continue;
        }
        decodeFieldValue(c, bytes, ctx.fmt.version, ctx.charset, out[i]);
    }
}

void validateRow(const TableDef& table, const std::vector<Value>& values) {
    if (values.size() != table.columns.size())
        throw Error(ErrorCode::Range, "a row needs one value per column (" + std::to_string(table.columns.size()) +
                                          "), got " + std::to_string(values.size()));
    for (size_t i = 0; i < values.size(); ++i) checkValue(table.columns[i], values[i]);
}

void prepareRow(const TableDef& table, std::vector<Value>& values) {
    // Throws before any value is padded, so a refused row is left unchanged.
    validateRow(table, values);
    for (size_t i = 0; i < values.size(); ++i) padToFieldLength(table.columns[i], values[i]);
}

// Gives the content alone; encodeRow wraps it as an inline value or passes it to store.
std::vector<uint8_t> longValueBytes(const ColumnDef& c, const Value& v) {
    if (c.type == ColumnType::Memo) {
        const std::u16string& s = textOf(c, v);
        // Jet compresses memo text only up to 1024 characters.
        return encodeJet4Text(s, c.compressedUnicode() && s.size() <= 1024);
    }
    return bytesOf(c, v);
}

std::vector<uint8_t> encodeRow(const Format& fmt, const TableDef& table, const std::vector<Value>& values,
                               const LongValueStore& store,
                               const std::vector<std::optional<std::vector<uint8_t>>>* kept) {
    validateRow(table, values);
    // The sizes follow the highest number, offset and index in use, not how many columns there
    // are, as there can be gaps: variable indexes 0 and 3 make four fields, two of them empty.
    size_t columnCount = table.maxColumns;
    size_t fixedSize = 0;
    size_t varCount = 0;
    for (const ColumnDef& c : table.columns) {
        columnCount = std::max<size_t>(columnCount, size_t(c.number) + 1);
        if (c.fixed() && c.type != ColumnType::Boolean)
            fixedSize = std::max<size_t>(fixedSize, size_t(c.fixedOffset) + c.length);
        if (!c.fixed()) varCount = std::max<size_t>(varCount, size_t(c.varIndex) + 1);
    }
    // The row stores its column count in 16 bits: a damaged column number
    // past that has no bit in the null mask.
    if (columnCount > 0xFFFF) throw Error(ErrorCode::Corrupt, "a column number is out of range for a row");
    // A table whose variable columns were all deleted still counts them, and
    // its rows keep an (empty) offset table.
    RowBuilder row(fmt, uint16_t(columnCount), fixedSize, varCount, table.varColumnCount > 0);

    // Scratch kept from row to row (a nested call would make its own).
    thread_local std::vector<size_t> keptByVarIndex;
    thread_local std::vector<uint8_t> keptFixedField;
    std::vector<size_t> byVarIndex = std::move(keptByVarIndex);  // the column of each variable field
    std::vector<uint8_t> fixedField = std::move(keptFixedField);
    constexpr size_t none = SIZE_MAX;
    byVarIndex.assign(varCount, none);
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnDef& c = table.columns[i];
        const Value& v = values[i];
        if (c.type == ColumnType::Boolean) {
            if (booleanOf(c, v)) row.markPresent(c.number);
            continue;
        }
        if (c.fixed()) {
            // A null leaves the zero fill in its place and its mask bit clear.
            if (isNull(v)) continue;
            fixedField.clear();
            encodeFieldValue(c, v, fixedField);
            // The row was sized from the stored lengths; a damaged one must
            // not let the value (as long as its type) land past the row's end.
            std::span<uint8_t> fixedPart = row.fixedPart();
            // The offset is compared first so that the subtraction cannot wrap.
            if (c.fixedOffset > fixedPart.size() || fixedField.size() > fixedPart.size() - c.fixedOffset)
                throw Error(ErrorCode::Corrupt, "column \"" + toUtf8(c.name) + "\" is longer than its stored length");
            std::copy(fixedField.begin(), fixedField.end(), fixedPart.begin() + c.fixedOffset);
            row.markPresent(c.number);
        } else {
            // Variable fields must enter the row in index order, which need not be the order of
            // the columns, so this pass only notes where each one is.
            byVarIndex[c.varIndex] = i;
        }
    }
    for (size_t vi = 0; vi < varCount; ++vi) {
        const size_t i = byVarIndex[vi];
        if (i == none || isNull(values[i])) {
            // An empty field still records an offset, which keeps the later fields at their own
            // index.
            row.addVariable({});
            continue;
        }
        const ColumnDef& c = table.columns[i];
        const Value& v = values[i];
        row.markPresent(c.number);
        if (!c.isLongValue()) {
            encodeFieldValue(c, v, row.beginVariable());  // straight into the row
        } else if (kept && i < kept->size() && (*kept)[i]) {
            // The field goes in as it was stored, without a call to store, so a long value kept
            // elsewhere is still pointed to as before.
            row.addVariable(*(*kept)[i]);
        } else {
            std::vector<uint8_t> lv = longValueBytes(c, v);
            if (lv.size() <= kInlineLongValueMax) {
                row.addVariable(LongValueField::inlineValue(lv));
            } else {
                // store runs while the row is unfinished, so a throw from a later column leaves
                // its work done.
                std::array<uint8_t, LongValueField::kSize> field = store(c, lv);
                row.addVariable(field);
            }
        }
        // Checked after each field with a value, because the next field's start has to fit in 16
        // bits.
        if (row.size() > 0xFFFF)
            throw Error(ErrorCode::Range, "value of column " + toUtf8(c.name) + " makes the row too long");
    }
    // Given back only on success; after a throw the next row allocates afresh.
    keptByVarIndex = std::move(byVarIndex);
    keptFixedField = std::move(fixedField);
    return row.finish();
}

}  // namespace jet
