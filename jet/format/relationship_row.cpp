/*
 * Turns rows of a system table into RelationshipRow structs and back. The constructor looks up
 * each column's position by name once; decode and encode refuse to go on if a position is
 * negative, then read or fill the row by those positions. A table that lacks a column is thus no
 * error until a row is handled.
 */
#include "format/relationship_row.h"

#include "format/catalog_row.h"
#include "format/system_row_values.h"
#include "format/table_def.h"
#include "jet/error.h"

namespace jet {

using namespace system_row;

RelationshipColumns::RelationshipColumns(const TableDef& relationships) {
    ColumnsByName c(relationships);
    width_ = c.width();
    name_ = c.at(u"szRelationship");
    flags_ = c.at(u"grbit");
    count_ = c.at(u"ccolumn");
    index_ = c.at(u"icolumn");
    table_ = c.at(u"szObject");
    column_ = c.at(u"szColumn");
    referencedTable_ = c.at(u"szReferencedObject");
    referencedColumn_ = c.at(u"szReferencedColumn");
}

void RelationshipColumns::checkComplete() const {
    for (int i : {name_, flags_, count_, index_, table_, column_, referencedTable_, referencedColumn_})
        if (i < 0) throw Error(ErrorCode::Corrupt, "MSysRelationships lacks one of its columns");
}

RelationshipRow RelationshipColumns::decode(const std::vector<Value>& row) const {
    checkComplete();
    // text and integer index the row without a bounds check, so its width must be the one the
    // positions were taken from.
    if (row.size() != width_) throw Error(ErrorCode::Corrupt, "an MSysRelationships row of the wrong width");
    RelationshipRow r;
    r.name = text(row, name_);
    r.flags = uint32_t(integer(row, flags_));
    r.columnCount = int32_t(integer(row, count_));
    r.columnIndex = int32_t(integer(row, index_));
    r.table = text(row, table_);
    r.column = text(row, column_);
    r.referencedTable = text(row, referencedTable_);
    r.referencedColumn = text(row, referencedColumn_);
    return r;
}

std::vector<Value> RelationshipColumns::encode(const RelationshipRow& r) const {
    checkComplete();
    // A column with no field in RelationshipRow stays null.
    std::vector<Value> row(width_, Null{});
    row[size_t(name_)] = r.name;
    // Stored as a signed Long; decode's cast restores the bits, so 0x80000000 travels as
    // -2147483648.
    row[size_t(flags_)] = int32_t(r.flags);
    row[size_t(count_)] = r.columnCount;
    row[size_t(index_)] = r.columnIndex;
    row[size_t(table_)] = r.table;
    row[size_t(column_)] = r.column;
    row[size_t(referencedTable_)] = r.referencedTable;
    row[size_t(referencedColumn_)] = r.referencedColumn;
    return row;
}

}  // namespace jet
