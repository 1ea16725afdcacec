/*
 * Walks the pages listed in a table's usage map and decodes their live rows, or fetches one row by
 * its address. Both ways check that the page is a data page of this table, then follow an overflow
 * pointer at most one step before decoding. The scan keeps its page and slot between calls, so
 * next() resumes after the row it gave last.
 */
#include "table/table_scan.h"

#include <algorithm>
#include <string>

#include "format/usage_map.h"

namespace jet {

namespace {

std::string pageText(uint32_t page) { return "page " + std::to_string(page); }

// The row a slot stands for: itself, or (for a lookup slot) the row it points to.
// The target must be a row of the same table and not a pointer again.
std::span<const uint8_t> resolveRow(const RowContext& ctx, const TableDef& def, const DataPage& dp,
                                    const RowSlot& slot, PageRef& hold) {
    if (!slot.lookup) return slot.bytes;
    RowPointer target = dp.lookupTarget(slot);
    // The returned bytes lie in the target page, so the caller's hold has to keep that page until
    // decoding is done.
    hold = ctx.pager.page(target.page);
    DataPage tp(hold->data(), ctx.fmt, target.page);
    if (tp.tdefPage() != def.firstPage)
        throwCorrupt("overflow row points to " + pageText(target.page) + " of another table");
    RowSlot t = tp.row(target.row);
    if (t.lookup) throwCorrupt("overflow row points to another overflow pointer");
    if (t.bytes.empty()) throwCorrupt("overflow row points to an empty row on " + pageText(target.page));
    return t.bytes;
}

}  // namespace

// pages_ is read through ctx_ and def_, which are declared, and so initialised, before it; the
// parameter def is already moved from by then.
TableScan::TableScan(const RowContext& ctx, std::shared_ptr<const TableDef> def, std::vector<bool> wanted,
                     ScanShare share)
    : ctx_(ctx), def_(std::move(def)), wanted_(std::move(wanted)), pages_(UsageMap::read(ctx_.pager, ctx_.fmt, def_->usedPages).pages()),
      share_(share), pageIndex_(share.part * scanStretchPages) {}

bool TableScan::next(std::vector<Value>& values, RowId& id, std::vector<StoredText>* texts) {
    while (true) {
        if (!page_) {
            if (pageIndex_ >= pages_.size()) return false;
            stretch_ = pageIndex_ / scanStretchPages;
            // With 3 parts and stretches of S pages, part 1 reads entries S to 2S-1, then skips 2S
            // more and goes on at 4S. The last stretch may be short, so its end is cut to the size
            // of the list.
            const size_t stretchEnd = std::min(pages_.size(), (stretch_ + 1) * scanStretchPages);
            const size_t at = pageIndex_++;
            const uint32_t n = pages_[at];
            // On to this share's next stretch once this one is done.
            if (pageIndex_ == stretchEnd) pageIndex_ += (share_.parts - 1) * scanStretchPages;
            // Pages the map lists one after the other come in one read.
            uint32_t run = 1;
            while (run < kReadAhead && at + run < stretchEnd && pages_[at + run] == n + run) ++run;
            // For map entries 40, 41, 42, 50 the run at page 40 is 3. It stops at the stretch end,
            // as the entries beyond may belong to another share.
            if (run > 1) ctx_.pager.readAhead(n, run);
            PageRef p = ctx_.pager.page(n);
            if (p->type() != uint8_t(PageType::Data)) continue;  // index or long-value pages of the table
            DataPage dp(p->data(), ctx_.fmt, n);
            if (dp.tdefPage() != def_->firstPage) continue;
            page_ = std::move(p);
            dataPage_.emplace(dp);
            row_ = 0;
        }
        if (row_ >= dataPage_->rowCount()) {
            page_.reset();
            dataPage_.reset();
            continue;
        }
        uint16_t i = row_++;
        RowSlot slot = dataPage_->row(i);
        if (slot.deleted) continue;
        overflow_.reset();
        auto bytes = resolveRow(ctx_, *def_, *dataPage_, slot, overflow_);
        decodeRow(ctx_, *def_, bytes, values, wanted_.empty() ? nullptr : &wanted_, texts);
        // The id names the slot found on this page, even when the bytes came from an overflow
        // page.
        id = {page_->number, i};
        return true;
    }
}

std::vector<Value> readRow(const RowContext& ctx, const TableDef& def, RowId id) {
    std::vector<Value> out;
    readRowInto(ctx, def, id, out);
    return out;
}

void readRowInto(const RowContext& ctx, const TableDef& def, RowId id, std::vector<Value>& out) {
    PageRef p = ctx.pager.page(id.page);
    if (p->type() != uint8_t(PageType::Data))
        throw Error(ErrorCode::NotFound, "no row at " + pageText(id.page) + " (not a data page)");
    DataPage dp(p->data(), ctx.fmt, id.page);
    // The owner and the slot count are checked before the slot is read, so an id past the last
    // slot gives NotFound.
    if (dp.tdefPage() != def.firstPage || id.row >= dp.rowCount())
        throw Error(ErrorCode::NotFound, "no row " + std::to_string(id.row) + " on " + pageText(id.page));
    RowSlot slot = dp.row(id.row);
    if (slot.deleted) throw Error(ErrorCode::NotFound, "the row was deleted");
    PageRef hold;
    auto bytes = resolveRow(ctx, def, dp, slot, hold);
    decodeRow(ctx, def, bytes, out);
}

}  // namespace jet
