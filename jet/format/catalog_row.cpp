/*
 * Maps rows of three system tables between plain value lists and typed structs. Each columns class
 * looks up its positions by name once, in its constructor, and keeps them with the table's width;
 * decode and encode then work by position. A position of -1 marks a column the table lacks, and it
 * is handed as it is to the system_row helpers. A columns object therefore fits only rows of the
 * definition it was built from.
 */
#include "format/catalog_row.h"

#include "format/system_row_values.h"
#include "format/table_def.h"
#include "format/text.h"

namespace jet {

// Scans the columns in definition order and returns the first one sameName accepts, so the
// constructors below look names up once and keep the positions.
int ColumnsByName::at(std::u16string_view name) const {
    const std::u16string wanted(name);
    for (size_t i = 0; i < def_.columns.size(); ++i)
        if (sameName(def_.columns[i].name, wanted)) return int(i);
    return -1;
}

size_t ColumnsByName::width() const { return def_.columns.size(); }

namespace {

using namespace system_row;

// Turns the -1 of a missing column into a Corrupt error, so a position obtained here needs no
// further test for being negative.
int required(const ColumnsByName& columns, const char16_t* name, const char* table) {
    int at = columns.at(name);
    if (at < 0) throw Error(ErrorCode::Corrupt, std::string(table) + " lacks its " + toUtf8(name) + " column");
    return at;
}

}  // namespace

// Members not listed keep their defaults: flags stay 0, so systemObject() is false for the new
// row, and properties stay empty.
CatalogRow userObjectRow(int32_t id, const std::u16string& name, int16_t type, double now) {
    return {.id = id,
            .parentId = kTablesContainerId,
            .name = name,
            .type = type,
            .dateCreate = now,
            .dateUpdate = now,
            .owner = kAdminSid};
}

CatalogColumns::CatalogColumns(const TableDef& catalog) {
    ColumnsByName c(catalog);
    width_ = c.width();
    id_ = required(c, u"Id", "the system catalog");
    name_ = required(c, u"Name", "the system catalog");
    type_ = required(c, u"Type", "the system catalog");
    // From here on a missing column is tolerated and leaves -1; only the three above are demanded.
    parentId_ = c.at(u"ParentId");
    dateCreate_ = c.at(u"DateCreate");
    dateUpdate_ = c.at(u"DateUpdate");
    owner_ = c.at(u"Owner");
    flags_ = c.at(u"Flags");
    database_ = c.at(u"Database");
    foreignName_ = c.at(u"ForeignName");
    properties_ = c.at(u"LvProp");
}

CatalogRow CatalogColumns::decode(const std::vector<Value>& row) const {
    // The positions come from the definition, so in a row of another length they could point past
    // the end or at the wrong column.
    if (row.size() != width_) throw Error(ErrorCode::Corrupt, "a catalog row of the wrong width");
    CatalogRow r;
    r.id = int32_t(integer(row, id_));
    r.parentId = int32_t(integer(row, parentId_));
    r.name = text(row, name_);
    r.type = int16_t(integer(row, type_));
    r.dateCreate = days(row, dateCreate_);
    r.dateUpdate = days(row, dateUpdate_);
    r.owner = bytes(row, owner_);
    r.flags = uint32_t(integer(row, flags_));
    r.database = text(row, database_);
    r.foreignName = text(row, foreignName_);
    r.properties = bytes(row, properties_);
    return r;
}

std::vector<Value> CatalogColumns::encode(const CatalogRow& r) const {
    std::vector<Value> row(width_, Null{});
    put(row, id_, r.id);
    put(row, parentId_, r.parentId);
    put(row, name_, r.name);
    put(row, type_, r.type);
    put(row, dateCreate_, DateTime{r.dateCreate});
    put(row, dateUpdate_, DateTime{r.dateUpdate});
    put(row, owner_, bytesOrNull(r.owner));
    // With the high flag bit set this is a negative number: 0x80000002 is written as -2147483646,
    // and the cast to uint32_t in decode restores it.
    put(row, flags_, int32_t(r.flags));
    put(row, database_, textOrNull(r.database));
    put(row, foreignName_, textOrNull(r.foreignName));
    put(row, properties_, bytesOrNull(r.properties));
    return row;
}

QueryColumns::QueryColumns(const TableDef& queries) {
    ColumnsByName c(queries);
    width_ = c.width();
    // Demands no column, so constructing over an unknown layout succeeds; the refusal waits until
    // decode or encode asks complete().
    objectId_ = c.at(u"ObjectId");
    attribute_ = c.at(u"Attribute");
    expression_ = c.at(u"Expression");
    name1_ = c.at(u"Name1");
    name2_ = c.at(u"Name2");
    flag_ = c.at(u"Flag");
    order_ = c.at(u"Order");
}

QueryRow QueryColumns::decode(const std::vector<Value>& row) const {
    if (!complete()) throw Error(ErrorCode::Corrupt, "MSysQueries lacks its ObjectId or Attribute column");
    if (row.size() != width_) throw Error(ErrorCode::Corrupt, "an MSysQueries row of the wrong width");
    QueryRow q;
    q.objectId = int32_t(integer(row, objectId_));
    q.attribute = QueryAttribute(uint8_t(integer(row, attribute_)));
    q.expression = text(row, expression_);
    q.name1 = text(row, name1_);
    q.name2 = text(row, name2_);
    // A null flag stays unset, which keeps it apart from a stored 0; encode likewise leaves the
    // column null when no flag is set.
    if (auto f = optionalInteger(row, flag_)) q.flag = int16_t(*f);
    q.order = bytes(row, order_);
    return q;
}

std::vector<Value> QueryColumns::encode(const QueryRow& q) const {
    if (!complete()) throw Error(ErrorCode::Corrupt, "MSysQueries lacks its ObjectId or Attribute column");
    std::vector<Value> row(width_, Null{});
    put(row, objectId_, q.objectId);
    put(row, attribute_, uint8_t(q.attribute));
    put(row, expression_, textOrNull(q.expression));
    put(row, name1_, textOrNull(q.name1));
    put(row, name2_, textOrNull(q.name2));
    if (q.flag) put(row, flag_, *q.flag);
    put(row, order_, bytesOrNull(q.order));
    return row;
}

AceColumns::AceColumns(const TableDef& aces) {
    ColumnsByName c(aces);
    width_ = c.width();
    objectId_ = required(c, u"ObjectId", "MSysACEs");
    sid_ = required(c, u"SID", "MSysACEs");
    rights_ = c.at(u"ACM");
    inheritable_ = c.at(u"FInheritable");
}

AceRow AceColumns::decode(const std::vector<Value>& row) const {
    if (row.size() != width_) throw Error(ErrorCode::Corrupt, "an MSysACEs row of the wrong width");
    AceRow a;
    a.objectId = int32_t(integer(row, objectId_));
    a.sid = bytes(row, sid_);
    a.rights = int32_t(integer(row, rights_));
    // A nonzero number of either sign counts as true, so 1 and -1 both read as inheritable.
    a.inheritable = integer(row, inheritable_) != 0;
    return a;
}

std::vector<Value> AceColumns::encode(const AceRow& a) const {
    std::vector<Value> row(width_, Null{});
    put(row, objectId_, a.objectId);
    put(row, sid_, bytesOrNull(a.sid));
    put(row, rights_, a.rights);
    put(row, inheritable_, a.inheritable);
    return row;
}

}  // namespace jet
