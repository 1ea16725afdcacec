/*
 * Turns the bytes of one stored row into typed values. parseRowLayout works from both ends: the
 * column count opens the row, the null mask closes it, and the variable-offset table sits just
 * below the mask. It fills a RowLayout with spans and checked offsets; decodeRow then walks the
 * table's columns, cuts out the bytes of those present and converts them by type. The spans point
 * into the caller's row, so a layout is usable only while those bytes live.
 */
#include "jet/row.h"

#include <string>

#include "jet/format.h"
#include "jet/long_value.h"
#include "jet/pager.h"
#include "jet/text.h"

namespace jet {

bool RowLayout::columnPresent(uint16_t number) const {
    if (number >= columnCount) return false;  // added after this row was written
    // Column 10 is bit 2 of mask byte 1.
    return (nullMask[number / 8] >> (number % 8)) & 1;
}

namespace {

// Jet 3 keeps one-byte offsets; a jump table says where each 256-byte step happens.
void readJet3Offsets(const ByteReader& r, size_t nullLen, uint16_t varCount, std::vector<uint32_t>& offsets) {
    size_t last = r.size() - 1;  // index of the row's last byte
    size_t jumps = last / 256;
    if (last < nullLen + jumps + 1) throwCorrupt("row too short for its offset table");
    // Below the mask come the count byte, the jump entries and then the offsets, read downwards
    // from colPtr. In a 300-byte row with a one-byte mask the count is at 298, the one jump entry
    // at 297 and the first offset at 296.
    size_t colPtr = last - nullLen - jumps - 1;
    // The table is sized from the row length, so the last jump entry may be a dummy.
    if (jumps > 0 && colPtr >= varCount && (colPtr - varCount) / 256 < jumps) --jumps;
    // colPtr stays put when the dummy is dropped, since that entry still takes up its byte.
    size_t used = 0;
    offsets.resize(size_t(varCount) + 1);
    // A jump entry holds the index of the first offset past the next 256-byte step. With a single
    // entry of 1, offset 0 is its byte alone and offset 1 is its byte plus 256.
    for (size_t i = 0; i <= varCount; ++i) {
        while (used < jumps && i == r.u8(last - nullLen - used - 1)) ++used;
        if (colPtr < i) throwCorrupt("row offset table runs past the row start");
        offsets[i] = uint32_t(r.u8(colPtr - i) + used * 256);
    }
}

}  // namespace

RowLayout parseRowLayout(std::span<const uint8_t> row, const Format& fmt, const TableDef& def) {
    RowLayout L;
    parseRowLayout(row, fmt, def, L);
    return L;
}

void parseRowLayout(std::span<const uint8_t> row, const Format& fmt, const TableDef& def, RowLayout& L) {
    ByteReader r(row, "row");
    // A reused layout must not keep an earlier row's offsets: the table below is read only when
    // the definition has variable columns.
    L.varOffsets.clear();
    L.row = row;
    L.columnCount = fmt.rowColumnCountSize == 1 ? r.u8(0) : r.u16(0);
    size_t nullLen = (size_t(L.columnCount) + 7) / 8;
    if (nullLen + fmt.rowColumnCountSize > row.size()) throwCorrupt("row too short for its null mask");
    L.nullMask = row.subspan(row.size() - nullLen);
    size_t dataEnd = row.size() - nullLen;  // var offsets and eod lie below the mask
    uint16_t varCount = 0;
    if (def.varColumnCount > 0) {
        if (fmt.isJet3()) {
            varCount = r.u8(dataEnd - 1);
            readJet3Offsets(r, nullLen, varCount, L.varOffsets);
        } else {
            if (dataEnd < 2 + 2) throwCorrupt("row too short for its variable columns");
            varCount = r.u16(dataEnd - 2);
            size_t tableStart = dataEnd - 2;
            if (size_t(varCount + 1) * 2 + fmt.rowColumnCountSize > tableStart)
                throwCorrupt("row offset table larger than the row");
            L.varOffsets.resize(size_t(varCount) + 1);
            // The table runs backwards: offset 0 lies just below the count, and entry varCount,
            // the end of data, lies lowest.
            for (size_t i = 0; i <= varCount; ++i) L.varOffsets[i] = r.u16(tableStart - 2 * (i + 1));
        }
        // Ascending offsets within dataEnd let decodeRow compute b - a without wrapping. Equal
        // neighbours are accepted and mean an empty field.
        for (size_t i = 0; i < L.varOffsets.size(); ++i) {
            if (L.varOffsets[i] > dataEnd || (i > 0 && L.varOffsets[i] < L.varOffsets[i - 1]))
                throwCorrupt("row variable-column offsets out of order or outside the row");
        }
    }
    L.fixedData = row.subspan(fmt.rowColumnCountSize, dataEnd - fmt.rowColumnCountSize);
}

Value decodeFixedValue(const ColumnDef& col, std::span<const uint8_t> bytes) {
    ByteReader r(bytes, "column value");
    switch (col.type) {
        case ColumnType::Byte: return r.u8(0);
        case ColumnType::Integer: return r.i16(0);
        case ColumnType::Long:
        case ColumnType::Complex: return r.i32(0);
        case ColumnType::Currency: return Currency{r.i64(0)};
        case ColumnType::Single: return r.f32(0);
        case ColumnType::Double: return r.f64(0);
        case ColumnType::DateTime: return DateTime{r.f64(0)};
        case ColumnType::Guid: {
            Guid g;
            auto b = r.sub(0, 16);
            std::copy(b.begin(), b.end(), g.bytes.begin());
            return g;
        }
        case ColumnType::Numeric: {
            // Sign byte, then four 32-bit little-endian words, most significant first.
            Decimal d;
            d.negative = r.u8(0) & 0x80;
            d.precision = col.precision();
            d.scale = col.scale();
            // magnitude[0] is the least significant word, so the word at byte 1 goes to
            // magnitude[3] and the one at byte 13 to magnitude[0].
            for (int k = 0; k < 4; ++k) d.magnitude[3 - k] = r.u32(1 + 4 * k);
            return d;
        }
        default: return Bytes(bytes.begin(), bytes.end());  // a type we do not know: its raw bytes
    }
}

void decodeRow(const RowContext& ctx, const TableDef& def, std::span<const uint8_t> row, std::vector<Value>& out) {
    thread_local RowLayout L;  // reused row after row
    parseRowLayout(row, ctx.fmt, def, L);
    // Elements from the previous row stay in place, so a Jet 4 text column can reuse its string
    // below.
    out.resize(def.columns.size());
    uint16_t varCount = L.varOffsets.empty() ? 0 : uint16_t(L.varOffsets.size() - 1);
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        const ColumnType type = c.type;
        bool present = L.columnPresent(c.number);
        // The mask bit is the value itself, so a boolean comes out true or false, not Null, and
        // false when the row is older than the column.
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
            uint32_t a = L.varOffsets[c.varIndex], b = L.varOffsets[c.varIndex + 1];
            // parseRowLayout bounds the offsets from above; this keeps them off the column count.
            if (a < ctx.fmt.rowColumnCountSize) throwCorrupt("variable column starts inside the row header");
            bytes = L.row.subspan(a, b - a);
        }
        switch (type) {
            case ColumnType::Text:
                if (auto s = std::get_if<std::u16string>(&out[i]); s && ctx.fmt.version == 4)
                    decodeJet4TextInto(bytes, *s);  // keeps the string's storage
                else
                    out[i] = decodeText(bytes, ctx.fmt.version, ctx.charset);
                break;
            case ColumnType::Binary:
                out[i] = Bytes(bytes.begin(), bytes.end());
                break;
            case ColumnType::Memo: {
                Bytes v = readLongValue(ctx.pager, ctx.fmt, bytes);
                out[i] = decodeText(v, ctx.fmt.version, ctx.charset);
                break;
            }
            case ColumnType::OLE:
                out[i] = readLongValue(ctx.pager, ctx.fmt, bytes);
                break;
            default:
                // Matters for a fixed-size type stored in the variable part, where the length
                // comes from the offsets.
                if (bytes.size() < fixedSizeOf(type, c.length))
                    throwCorrupt("column \"" + toUtf8(c.name) + "\" value is too short");
                out[i] = decodeFixedValue(c, bytes);
        }
    }
}

}  // namespace jet
