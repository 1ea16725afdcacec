// A table's rows as its data pages hold them: all of them in physical order,
// a data page at a time, or one by its address. An overflow row is read
// where its pointer leads. The caller holds the pager's read scope.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "format/data_page.h"
#include "format/row.h"
#include "format/table_def.h"
#include "jet/database.h"
#include "jet/value.h"
#include "pager/pager.h"

namespace jet {

class TableScan {
public:
    // wanted: one flag per column; the others come out Null (empty: all).
    // share: the stretches of the map this scan walks (see ScanShare).
    TableScan(const RowContext& ctx, std::shared_ptr<const TableDef> def, std::vector<bool> wanted = {},
              ScanShare share = {});
    // The next live row; false at the end. With texts, its text and memo
    // cells go there (see decodeRow), their bytes valid until the next call.
    bool next(std::vector<Value>& values, RowId& id, std::vector<StoredText>* texts = nullptr);
    size_t stretch() const { return stretch_; }  // of the last row next() gave

private:
    static constexpr uint32_t kReadAhead = 16;  // pages read at once where the map runs on
    RowContext ctx_;
    std::shared_ptr<const TableDef> def_;
    std::vector<bool> wanted_;
    std::vector<uint32_t> pages_;  // the table's map, as it was when the scan began
    ScanShare share_;
    size_t pageIndex_ = 0;  // the next entry of pages_ to read
    size_t stretch_ = 0;    // of the current page
    PageRef page_;
    std::optional<DataPage> dataPage_;
    uint16_t row_ = 0;
    PageRef overflow_;  // the page of the last row when it was moved off page_
};

// The values of the row at id; NotFound when the table has no live row there.
std::vector<Value> readRow(const RowContext& ctx, const TableDef& def, RowId id);
// The same into out, whose values' storage a walk of many rows reuses.
void readRowInto(const RowContext& ctx, const TableDef& def, RowId id, std::vector<Value>& out);

}  // namespace jet
