// Relationships: read from MSysRelationships and the foreign-key indexes,
// and enforced on every row write of the engine (refusals change nothing,
// cascades land whole with every index right).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/csv.h"
#include "write_support.h"

namespace jet {
namespace {

using testing::TempDir;

// Relative to the fixture directory; it goes through `testing::fixture` before use.
const char* const kNorthwind = "jet4/Northwind-Database-Example__Northwind.mdb";

// Joins the texts of the problems marked as damage, one per line, and drops the others. Tests
// compare the result with an empty string, so a failure prints what is broken instead of a bare
// false.
std::string damageOf(const Database& db) {
    std::string out;
    for (const Problem& p : db.check())
        if (p.damage) out += p.text + "\n";
    return out;
}

// Counts by reading the rows, not from the count stored in the table, which can differ from the
// rows present.
size_t rowCount(const Database& db, const std::u16string& table) { return testing::readAll(db.table(table)); }

// mdbtools reads the table whole, and sees `rows` rows.
void expectMdbtoolsReads(const std::string& path, const std::string& table, size_t rows) {
    // Without mdbtools the check passes silently, so the tests also run on a machine that doesn't
    // have it.
    if (!testing::haveMdbtools()) return;
    auto records = testing::mdbExport(path, table);
    // Needed before the subtraction below: with no records, `size() - 1` would wrap around to a
    // huge number. The ASSERT returns from this helper alone, and the calling test goes on.
    ASSERT_FALSE(records.empty()) << table;
    // The first record is the header line. A table of 91 rows gives 92 records.
    EXPECT_EQ(records.size() - 1, rows) << table;
}

// Returns the first match in scan order, or nothing. The comparison is exact, so text differing in
// case doesn't match here, although Jet's own key comparison accepts it. Callers that dereference
// the result directly must know that the row exists.
std::optional<RowId> findBy(const Table& t, const std::u16string& column, const Value& v) {
    // The column has to exist: -1 for an unknown name would turn into a huge index in the loop.
    const int c = t.columnIndex(column);
    for (Cursor cur = t.scan(); cur.next();)
        if (cur.values()[size_t(c)] == v) return cur.rowId();
    return std::nullopt;
}

// Counts by a scan and never through an index, so the result shows what the rows hold even if an
// index disagrees. The comparison is exact, as in `findBy`, and the column has to exist.
size_t countWhere(const Table& t, const std::u16string& column, const Value& v) {
    const int c = t.columnIndex(column);
    size_t n = 0;
    for (Cursor cur = t.scan(); cur.next();)
        if (cur.values()[size_t(c)] == v) ++n;
    return n;
}

// Names are compared exactly. The pointer leads into `all`, so the caller has to keep that vector
// alive while using it.
const Relationship* named(const std::vector<Relationship>& all, const std::u16string& name) {
    for (const Relationship& r : all)
        if (r.name == name) return &r;
    return nullptr;
}

// Gives the test a writable copy, so the shared fixture never changes. The name is fixed, so a
// directory holds one such copy at a time.
std::string copyOf(const TempDir& dir, const char* fixture) {
    std::string path = dir.file("copy.mdb");
    // Throws because a function that returns a value can't use ASSERT; gtest reports the exception
    // as a failure of the test.
    if (!test_support::copyWritable(testing::fixture(fixture), path)) throw std::runtime_error("copy failed");
    return path;
}

// For the tests that write. The tool checks read the same path while this Database is still open.
Database openWritable(const std::string& path) {
    OpenOptions o;
    o.mode = OpenMode::SharedReadWrite;
    return Database::open(path, o);
}

// ---------------------------------------------------------------- reading

struct Expected {
    // Plain pointers to literals, so the table below is constant data. There is one column per
    // side, which is enough for the Northwind relationships.
    const char16_t* name;
    const char16_t* table;
    const char16_t* column;
    const char16_t* referencedTable;
    const char16_t* referencedColumn;
    bool cascadeUpdates, cascadeDeletes;
};

// The user relationships of both Northwind editions (the Jet 4 one has the
// same seven), as mdb-export prints MSysRelationships.
const Expected kNorthwindRelationships[] = {
    {u"CategoriesProducts", u"Products", u"CategoryID", u"Categories", u"CategoryID", false, false},
    {u"CustomersOrders", u"Orders", u"CustomerID", u"Customers", u"CustomerID", true, false},
    {u"EmployeesOrders", u"Orders", u"EmployeeID", u"Employees", u"EmployeeID", false, false},
    {u"OrdersOrder Details", u"Order Details", u"OrderID", u"Orders", u"OrderID", false, true},
    {u"ProductsOrder Details", u"Order Details", u"ProductID", u"Products", u"ProductID", false, false},
    {u"ShippersOrders", u"Orders", u"ShipVia", u"Shippers", u"ShipperID", false, false},
    {u"SuppliersProducts", u"Products", u"SupplierID", u"Suppliers", u"SupplierID", false, false},
};

TEST(RelationshipsRead, BothNorthwindEditionsListTheirRelationships) {
    SKIP_WITHOUT_FIXTURES();
    for (const char* file : {kNorthwind, "jet3/nwind.mdb"}) {
        SCOPED_TRACE(file);
        Database db = Database::open(testing::fixture(file));
        const std::vector<Relationship> all = db.relationships();
        // Looks up the expected relationships by name and doesn't compare the total number, so a
        // file may list further ones, such as Access's own.
        for (const Expected& e : kNorthwindRelationships) {
            const Relationship* r = named(all, e.name);
            // Stops here when the name is missing, because the checks below read through the
            // pointer.
            ASSERT_NE(r, nullptr) << toUtf8(e.name);
            EXPECT_EQ(r->table, e.table);
            EXPECT_EQ(r->columns, std::vector<std::u16string>{e.column});
            EXPECT_EQ(r->referencedTable, e.referencedTable);
            EXPECT_EQ(r->referencedColumns, std::vector<std::u16string>{e.referencedColumn});
            EXPECT_TRUE(r->enforced);
            EXPECT_EQ(r->cascadeUpdates, e.cascadeUpdates);
            EXPECT_EQ(r->cascadeDeletes, e.cascadeDeletes);
            EXPECT_FALSE(r->cascadeToNull);
            // Access names the referencing side's foreign-key index after the
            // relationship; the referenced side's has a name of its own.
            EXPECT_EQ(r->index, e.name);
            // This name is not derived from the relationship's name, so the test asks just that
            // there is one.
            EXPECT_FALSE(r->referencedIndex.empty());
        }
    }
}

TEST(RelationshipsRead, CascadeFlagsOfAnotherFile) {
    SKIP_WITHOUT_FIXTURES();
    Database db = Database::open(testing::fixture("jet4/indexTestV2000.mdb"));
    const auto all = db.relationships();
    const Relationship* deletes = named(all, u"Table2Table1");
    const Relationship* updates = named(all, u"Table3Table1");
    // Both pointers are tested together before the lines below use them.
    ASSERT_TRUE(deletes && updates);
    // Each of the two relationships has one cascade on and the other off. Checking both flags
    // would reveal a reader that swaps them or sets them together.
    EXPECT_TRUE(deletes->cascadeDeletes && !deletes->cascadeUpdates);
    EXPECT_TRUE(updates->cascadeUpdates && !updates->cascadeDeletes);
    EXPECT_EQ(deletes->columns, std::vector<std::u16string>{u"otherfk1"});
    EXPECT_EQ(deletes->referencedTable, u"Table2");
}

TEST(RelationshipsRead, FileWithoutRelationshipsListsNone) {
    TempDir dir;
    // A new file has to give an empty list and no error. Nothing is needed from the fixtures, so
    // this test doesn't skip.
    Database db = Database::create(dir.file("new.mdb"));
    EXPECT_TRUE(db.relationships().empty());
}

TEST(RelationshipsRead, MdbtoolSchemaShowsThemAfterTheTables) {
    SKIP_WITHOUT_FIXTURES();
    const std::string tool = test_support::builtProgram("mdbtool");
    const std::string file = testing::fixture(kNorthwind);
    auto all = testing::run({tool, "schema", file});
    ASSERT_EQ(all.status, 0);
    // The line breaks at both ends make each text match a whole line. For ShippersOrders this also
    // proves that no cascade clause follows ENFORCED.
    for (const char* line : {
             "\nRELATIONSHIP CustomersOrders: Orders (CustomerID) REFERENCES Customers (CustomerID) ENFORCED "
             "ON UPDATE CASCADE\n",
             "\nRELATIONSHIP OrdersOrder Details: Order Details (OrderID) REFERENCES Orders (OrderID) ENFORCED "
             "ON DELETE CASCADE\n",
             "\nRELATIONSHIP ShippersOrders: Orders (ShipVia) REFERENCES Shippers (ShipperID) ENFORCED\n"})
        EXPECT_NE(all.out.find(line), std::string::npos) << line;
    // Access's own relationships among its system tables stay out of it.
    EXPECT_EQ(all.out.find("MSysNavPane"), std::string::npos);
    // The first relationship has to come after the last table. `find` would return npos, the
    // largest value, if there were none, but the loop above has already shown that there are some.
    EXPECT_GT(all.out.find("RELATIONSHIP"), all.out.rfind("TABLE "));

    // One table: the relationships it takes part in, on either side.
    auto one = testing::run({tool, "schema", file, "Shippers"});
    // Asking for Shippers must give ShippersOrders, where it is the referenced side, and leave out
    // CustomersOrders, in which it has no part.
    ASSERT_EQ(one.status, 0);
    EXPECT_NE(one.out.find("RELATIONSHIP ShippersOrders:"), std::string::npos);
    EXPECT_EQ(one.out.find("RELATIONSHIP CustomersOrders:"), std::string::npos);
}

// ------------------------------------------------- Northwind, enforced

class NorthwindRules : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each one starts from its own fresh copy,
    // and rows deleted in one test are still there in the next.
    void SetUp() override {
        SKIP_WITHOUT_FIXTURES();
        path = copyOf(dir, kNorthwind);
    }
    // Nothing lost and nothing broken: the check is clean and mdbtools reads
    // the tables the rules touch.
    void expectSound(Database& db) {
        // The expected counts come from the engine's own reading, so the tool and the engine have
        // to agree on the file as it is now, whatever the test did to it.
        EXPECT_EQ(damageOf(db), "");
        expectMdbtoolsReads(path, "Customers", rowCount(db, u"Customers"));
        expectMdbtoolsReads(path, "Orders", rowCount(db, u"Orders"));
        expectMdbtoolsReads(path, "Order Details", rowCount(db, u"Order Details"));
    }
    // The tests keep their Database as a local variable, so it is closed before this member is
    // destroyed.
    TempDir dir;
    std::string path;
};

TEST_F(NorthwindRules, DeletingReferencedCustomersIsRefusedAndChangesNothing) {
    Database db = openWritable(path);
    Table customers = db.table(u"Customers");
    // Taken before any attempt, for comparison after both refusals.
    const size_t before = rowCount(db, u"Customers");
    // A customer without orders may go; one with orders may not, and a
    // transaction that deletes every customer stops at the first such one.
    const RowId alfki = *findBy(customers, u"CustomerID", Value(std::u16string(u"ALFKI")));
    try {
        customers.remove(alfki);
        FAIL() << "delete of a referenced customer was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Constraint);
        const std::string text = e.what();
        // The message has to name the relationship and both tables, so that a user can tell which
        // rule stopped the delete.
        EXPECT_NE(text.find("CustomersOrders"), std::string::npos) << text;
        EXPECT_NE(text.find("\"Customers\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"Orders\""), std::string::npos) << text;
    }
    EXPECT_THROW(db.transaction([&] {
                     // The row ids are collected first and removed afterwards, so no scan is
                     // running while the rows change.
                     std::vector<RowId> ids;
                     for (Cursor c = customers.scan(); c.next();) ids.push_back(c.rowId());
                     // Customers without orders may already be gone when the first refusal throws.
                     // The transaction has to bring them back, which is why the count below must
                     // equal `before`.
                     for (RowId id : ids) customers.remove(id);
                 }),
                 Error);
    EXPECT_EQ(rowCount(db, u"Customers"), before);
    // Uses the Table opened before the failed transaction, so the handle has to stay usable after
    // a rollback.
    EXPECT_TRUE(findBy(customers, u"CustomerID", Value(std::u16string(u"ALFKI"))));
    expectSound(db);
}

TEST_F(NorthwindRules, OrphanKeysAreRefusedNullAndMatchingKeysPass) {
    Database db = openWritable(path);
    Table orders = db.table(u"Orders");
    const size_t before = rowCount(db, u"Orders");
    // Builds a row that is null everywhere except in the two foreign keys under test, so nothing
    // else distinguishes the cases.
    auto order = [&](Value customer, Value employee) {
        std::vector<Value> row(orders.columns().size(), Null{});
        row[size_t(orders.columnIndex(u"CustomerID"))] = std::move(customer);
        row[size_t(orders.columnIndex(u"EmployeeID"))] = std::move(employee);
        return row;
    };
    struct Case {
        const char* what;
        // Each refused case breaks one key and keeps the other valid: the unknown customer comes
        // with employee 1, the unknown employee with customer ALFKI. The refusal can then come
        // from the intended relationship alone.
        Value customer, employee;
        bool accepted;
    } cases[] = {
        {"no such customer", std::u16string(u"ZZZZZ"), int32_t(1), false},
        {"no such employee", std::u16string(u"ALFKI"), int32_t(999), false},
        {"keys that exist", std::u16string(u"ALFKI"), int32_t(1), true},
        {"text keys compare as Jet compares them", std::u16string(u"alfki"), int32_t(2), true},
        {"a null key refers to nothing", Null{}, Null{}, true},
    };
    size_t added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.accepted) {
            EXPECT_NO_THROW(orders.insert(order(c.customer, c.employee)));
            ++added;
        } else {
            try {
                orders.insert(order(c.customer, c.employee));
                // ADD_FAILURE doesn't return, so the remaining cases still run and `added` stays
                // right for the count below.
                ADD_FAILURE() << "orphan accepted";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::Constraint);
            }
        }
    }
    // Three cases are accepted, so the table must have grown by exactly three; a refused insert
    // that left a row behind would show here.
    EXPECT_EQ(rowCount(db, u"Orders"), before + added);

    // The same through an update of the referencing key.
    const RowId first = *findBy(orders, u"OrderID", Value(int32_t(10248)));
    const size_t customer = size_t(orders.columnIndex(u"CustomerID"));
    // A copy of the old value, to prove that the refused update left the row as it was.
    const Value was = orders.read(first)[customer];
    // An update takes pairs of column position and new value; columns that are not listed keep
    // theirs.
    EXPECT_THROW(orders.update(first, {{customer, std::u16string(u"ZZZZZ")}}), Error);
    EXPECT_EQ(orders.read(first)[customer], was);
    EXPECT_NO_THROW(orders.update(first, {{customer, std::u16string(u"ALFKI")}}));
    expectSound(db);
}

TEST_F(NorthwindRules, ReferencedKeyWithoutCascadeCannotChange) {
    Database db = openWritable(path);
    Table employees = db.table(u"Employees");
    const size_t id = size_t(employees.columnIndex(u"EmployeeID"));
    const size_t name = size_t(employees.columnIndex(u"LastName"));
    const RowId one = *findBy(employees, u"EmployeeID", Value(int32_t(1)));
    // Orders refer to employee 1, and EmployeesOrders has no update cascade, so there is no way to
    // keep them valid and the change is refused.
    EXPECT_THROW(employees.update(one, {{id, int32_t(99)}}), Error);
    // Read again by the same row id: neither the key nor the address of the row may have changed.
    EXPECT_EQ(employees.read(one)[id], Value(int32_t(1)));
    // Columns outside the key change freely.
    EXPECT_NO_THROW(employees.update(one, {{name, std::u16string(u"Davolio-Smith")}}));
    EXPECT_EQ(damageOf(db), "");
}

TEST_F(NorthwindRules, KeyChangeCascadesToOrders) {
    Database db = openWritable(path);
    Table customers = db.table(u"Customers");
    Table orders = db.table(u"Orders");
    const Value vinet = std::u16string(u"VINET"), renamed = std::u16string(u"ZZZZZ");
    const size_t had = countWhere(orders, u"CustomerID", vinet);
    // Without orders to move, the counts below would compare 0 with 0 and prove nothing.
    ASSERT_GT(had, 0u);
    const RowId row = *findBy(customers, u"CustomerID", vinet);
    // No customer has the new key yet, so all orders found under it afterwards must have come
    // through the cascade.
    customers.update(row, {{size_t(customers.columnIndex(u"CustomerID")), renamed}});
    EXPECT_EQ(countWhere(orders, u"CustomerID", vinet), 0u);
    // The same number under the new key as before under the old one: no order was lost, doubled or
    // left behind.
    EXPECT_EQ(countWhere(orders, u"CustomerID", renamed), had);
    // The orders' CustomerID index files them under the new key.
    size_t index = 0;
    while (orders.indexes()[index].name != u"CustomerID") ++index;
    // The counts above scan the rows and would miss a wrong index. These two lookups go through
    // the index: the new key must have an entry, and the old key must have none left.
    EXPECT_TRUE(orders.find(index, {renamed}));
    EXPECT_FALSE(orders.find(index, {vinet}));
    expectSound(db);
}

TEST_F(NorthwindRules, DeleteCascadesToOrderDetailsAndRollsBackWhole) {
    Database db = openWritable(path);
    Table orders = db.table(u"Orders");
    Table details = db.table(u"Order Details");
    const size_t detailsBefore = rowCount(db, u"Order Details");
    const Value order = int32_t(10248);
    const size_t lines = countWhere(details, u"OrderID", order);
    // The order needs detail lines, otherwise there would be no cascade to observe.
    ASSERT_GT(lines, 0u);

    // A transaction whose later step is refused takes the cascade back too.
    EXPECT_THROW(db.transaction([&] {
                     // This step succeeds and takes the detail lines along. The removal of ALFKI
                     // is then refused because orders refer to that customer, and its exception
                     // leaves the body, so the whole transaction is undone.
                     orders.remove(*findBy(orders, u"OrderID", order));
                     Table customers = db.table(u"Customers");
                     customers.remove(*findBy(customers, u"CustomerID", Value(std::u16string(u"ALFKI"))));
                 }),
                 Error);
    EXPECT_EQ(countWhere(details, u"OrderID", order), lines);
    EXPECT_EQ(rowCount(db, u"Order Details"), detailsBefore);

    // The same delete on its own now stands. The row is looked up again instead of keeping an id
    // from before the rollback.
    orders.remove(*findBy(orders, u"OrderID", order));
    EXPECT_FALSE(findBy(orders, u"OrderID", order));
    EXPECT_EQ(countWhere(details, u"OrderID", order), 0u);
    // Exactly the lines of this order are gone, so the cascade did not touch those of other
    // orders.
    EXPECT_EQ(rowCount(db, u"Order Details"), detailsBefore - lines);
    expectSound(db);
}

TEST_F(NorthwindRules, ChildrenFirstEmptiesEveryTable) {
    // The order a full delete must take: referencing tables before the ones
    // they refer to.
    Database db = openWritable(path);
    // Order Details refers to Orders and Products; Orders refers to Customers, Employees and
    // Shippers; Products refers to Categories and Suppliers. With this order no row is still
    // referred to when its turn comes.
    for (const char16_t* name : {u"Order Details", u"Orders", u"Products", u"Customers", u"Employees",
                                 u"Shippers", u"Categories", u"Suppliers"}) {
        SCOPED_TRACE(toUtf8(name));
        Table t = db.table(name);
        db.transaction([&] {
            // Ids first, removal second, so that the scan is finished before the table changes.
            std::vector<RowId> ids;
            for (Cursor c = t.scan(); c.next();) ids.push_back(c.rowId());
            for (RowId id : ids) t.remove(id);
        });
        EXPECT_EQ(rowCount(db, name), 0u);
    }
    // The tables are empty now, but mdbtools still has to print their header lines: one record and
    // 0 rows.
    expectSound(db);
}

TEST_F(NorthwindRules, TablesInEnforcedRelationshipsCannotBeDropped) {
    Database db = openWritable(path);
    // Shippers is the referenced side of its relationship and Order Details the referencing side
    // of its two, so the refusal is tested from both ends.
    for (const char16_t* name : {u"Shippers", u"Order Details"}) {
        try {
            db.dropTable(name);
            ADD_FAILURE() << "dropped " << toUtf8(name);
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Constraint);
        }
        // After the refusal the table must still open, so the drop may not have removed its
        // catalog entry.
        EXPECT_NO_THROW(db.table(name));
    }
    // A table in no relationship still goes.
    EXPECT_NO_THROW(db.dropTable(u"Paste Errors"));
    EXPECT_EQ(damageOf(db), "");
}

TEST_F(NorthwindRules, MdbtoolSqlRefusesTheDeleteOfCustomers) {
    const std::string tool = test_support::builtProgram("mdbtool");
    const std::string statements = dir.file("delete.sql");
    const std::string text = "DELETE FROM [Customers]\n";
    testing::writeFile(statements, Bytes(text.begin(), text.end()));
    // A shell is needed for the input redirection, and the quotes keep paths with spaces in one
    // piece. The tool is the last command, so its exit status is the one returned.
    auto result = testing::run({"sh", "-c", "'" + tool + "' sql '" + path + "' < '" + statements + "'"});
    EXPECT_NE(result.status, 0);
    // Opened after the tool has ended, so this reads what the tool left in the file.
    Database db = Database::open(path);
    EXPECT_EQ(rowCount(db, u"Customers"), 91u);
}

// ------------------------------------------------------ files of our own

// Two tables in a relationship of two columns, written into a new file: a
// row of MSysRelationships per column pair, with the flags of the case.
// The tables have no index, so every lookup is a scan.
class OwnFile : public ::testing::Test {
protected:
    // Builds the starting state of most tests here: parents (A, 2020) and (B, 2021), children 1
    // and 2 under A, child 3 under B. `flags` goes unchanged into the relationship's `grbit`.
    void make(uint32_t flags) {
        path = dir.file("own.mdb");
        db = Database::create(path);
        TableSpec parent{u"Parent", {{u"Code", ColumnType::Text, 10}, {u"Year", ColumnType::Integer}}, {}};
        // PYear is Long while the parent's Year is Integer, so matching a key has to compare 2020
        // across two types, and a cascade has to convert the value it writes.
        TableSpec child{u"Child", {{u"Id", ColumnType::Long}, {u"PCode", ColumnType::Text, 10}, {u"PYear", ColumnType::Long}}, {}};
        db->createTable(parent);
        db->createTable(child);
        // Related before there are any rows, so the inserts below already go through the check.
        // The parents therefore have to be inserted before the children.
        relate(u"ParentChild", u"Child", {u"PCode", u"PYear"}, u"Parent", {u"Code", u"Year"}, flags);
        Table p = db->table(u"Parent");
        p.insert({std::u16string(u"A"), int16_t(2020)});
        p.insert({std::u16string(u"B"), int16_t(2021)});
        Table c = db->table(u"Child");
        c.insert({int32_t(1), std::u16string(u"A"), int32_t(2020)});
        c.insert({int32_t(2), std::u16string(u"A"), int32_t(2020)});
        c.insert({int32_t(3), std::u16string(u"B"), int32_t(2021)});
    }
    // Writes the rows directly into MSysRelationships, with no check that the tables or columns
    // exist. That allows relationships createTable would not make, even damaged ones. Both column
    // lists must have the same length.
    void relate(const std::u16string& name, const std::u16string& table, std::vector<std::u16string> columns,
                const std::u16string& referenced, std::vector<std::u16string> referencedColumns, uint32_t flags) {
        Table rel = db->table(u"MSysRelationships");
        // For ParentChild this gives two rows with `ccolumn` 2: `icolumn` 0 pairs PCode with Code,
        // and `icolumn` 1 pairs PYear with Year.
        for (size_t i = 0; i < columns.size(); ++i) {
            // Columns that are not set below stay null.
            std::vector<Value> row(rel.columns().size(), Null{});
            auto put = [&](const char16_t* column, Value v) { row[size_t(rel.columnIndex(column))] = std::move(v); };
            put(u"szRelationship", name);
            put(u"grbit", int32_t(flags));
            put(u"ccolumn", int32_t(columns.size()));
            put(u"icolumn", int32_t(i));
            put(u"szObject", table);
            put(u"szColumn", columns[i]);
            put(u"szReferencedObject", referenced);
            put(u"szReferencedColumn", referencedColumns[i]);
            rel.insert(row);
        }
    }
    void expectSound() {
        EXPECT_EQ(damageOf(*db), "");
        expectMdbtoolsReads(path, "Parent", rowCount(*db, u"Parent"));
        expectMdbtoolsReads(path, "Child", rowCount(*db, u"Child"));
    }
    // Searches by the code alone, so a code may occur once among the parents, and the row has to
    // exist. Tests call it at each use, so they get the id valid at that moment.
    RowId parentRow(const char16_t* code) { return *findBy(db->table(u"Parent"), u"Code", Value(std::u16string(code))); }
    // Finds the child by its Id and reads it again by row id, so the result is the stored row and
    // not a value kept from before a cascade.
    std::vector<Value> childRow(int32_t id) {
        Table c = db->table(u"Child");
        return c.read(*findBy(c, u"Id", Value(id)));
    }
    TempDir dir;
    std::string path;
    // Empty until the test creates the file. It is declared after `dir`, and members are destroyed
    // in reverse order, so the database closes before the directory object goes.
    std::optional<Database> db;
};

TEST_F(OwnFile, MultiColumnRelationshipReadsInColumnOrder) {
    make(0);
    const auto all = db->relationships();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].columns, (std::vector<std::u16string>{u"PCode", u"PYear"}));
    // The lists belong together by position: PCode refers to Code and PYear to Year.
    EXPECT_EQ(all[0].referencedColumns, (std::vector<std::u16string>{u"Code", u"Year"}));
    EXPECT_TRUE(all[0].index.empty());  // no foreign-key index in this file
}

TEST_F(OwnFile, EnforcedWithoutCascade) {
    make(0);
    Table p = db->table(u"Parent");
    Table c = db->table(u"Child");
    // Children 1 and 2 refer to A, so it can't go.
    EXPECT_THROW(p.remove(parentRow(u"A")), Error);
    // Position 1 is Year. Changing one part of the key is enough to leave child 3 without its
    // parent.
    EXPECT_THROW(p.update(parentRow(u"B"), {{1, int16_t(1999)}}), Error);
    // Both columns must match one row: A with B's year names nothing.
    EXPECT_THROW(c.insert({int32_t(4), std::u16string(u"A"), int32_t(2021)}), Error);
    // The same year with the code it belongs to is a complete match, so this one passes.
    EXPECT_NO_THROW(c.insert({int32_t(5), std::u16string(u"B"), int32_t(2021)}));
    // A key with a null in it refers to nothing.
    EXPECT_NO_THROW(c.insert({int32_t(6), std::u16string(u"Q"), Null{}}));
    // A parent row no child refers to may go.
    p.insert({std::u16string(u"C"), int16_t(2022)});
    EXPECT_NO_THROW(p.remove(parentRow(u"C")));
    EXPECT_EQ(rowCount(*db, u"Parent"), 2u);
    // Three children from `make`, plus 5 and 6. Child 4 was refused.
    EXPECT_EQ(rowCount(*db, u"Child"), 5u);
    expectSound();
}

TEST_F(OwnFile, NotEnforcedIsLeftAlone) {
    // With this flag the relationship is listed but not enforced, as the next line confirms.
    make(0x2);
    EXPECT_FALSE(db->relationships()[0].enforced);
    Table c = db->table(u"Child");
    EXPECT_NO_THROW(c.insert({int32_t(4), std::u16string(u"Z"), int32_t(1)}));
    // Children 1 and 2 still name A and stay as they are: no refusal and no cascade.
    EXPECT_NO_THROW(db->table(u"Parent").remove(parentRow(u"A")));
    EXPECT_EQ(rowCount(*db, u"Child"), 4u);
    expectSound();
    // Unlike a table in an enforced relationship, this one can be dropped although the
    // relationship still names it.
    EXPECT_NO_THROW(db->dropTable(u"Parent"));
    EXPECT_EQ(damageOf(*db), "");
}

TEST_F(OwnFile, CascadeUpdateAndDelete) {
    // 0x100 turns on the update cascade and 0x1000 the delete cascade. Together they are 0x1100,
    // or 4352 in decimal.
    make(0x100 | 0x1000);
    Table p = db->table(u"Parent");
    // Both key columns change in one update, and the children have to receive both together. The
    // `int16_t` 2030 arrives as an `int32_t` because PYear is Long.
    p.update(parentRow(u"A"), {{0, std::u16string(u"AA")}, {1, int16_t(2030)}});
    EXPECT_EQ(childRow(1), (std::vector<Value>{int32_t(1), std::u16string(u"AA"), int32_t(2030)}));
    EXPECT_EQ(childRow(2), (std::vector<Value>{int32_t(2), std::u16string(u"AA"), int32_t(2030)}));
    // Child 3 belongs to B and must not be touched.
    EXPECT_EQ(childRow(3), (std::vector<Value>{int32_t(3), std::u16string(u"B"), int32_t(2021)}));
    p.remove(parentRow(u"AA"));
    // The children now stored under AA go with it, which leaves one of three. The delete has to
    // find them by the key the update gave them.
    EXPECT_EQ(rowCount(*db, u"Child"), 1u);
    EXPECT_EQ(childRow(3)[0], Value(int32_t(3)));
    expectSound();
}

TEST_F(OwnFile, DeleteSetsReferencingKeysToNull) {
    make(0x2000);
    db->table(u"Parent").remove(parentRow(u"A"));
    // The child row stays, and both columns of its key become null, not just one of them.
    EXPECT_EQ(childRow(1), (std::vector<Value>{int32_t(1), Null{}, Null{}}));
    EXPECT_EQ(childRow(3), (std::vector<Value>{int32_t(3), std::u16string(u"B"), int32_t(2021)}));
    expectSound();
}

TEST_F(OwnFile, ADeleteThatWouldSetARequiredKeyToNullIsRefused) {
    // Built by hand instead of with `make`, because the key column has to be required.
    path = dir.file("own.mdb");
    db = Database::create(path);
    db->createTable(TableSpec{u"Parent", {{u"Code", ColumnType::Text, 10}}, {}});
    ColumnSpec code{u"PCode", ColumnType::Text, 10};
    // Has to be set before the column is copied into the table spec below.
    code.nullable = false;
    db->createTable(TableSpec{u"Child", {{u"Id", ColumnType::Long}, code}, {}});
    relate(u"ParentChild", u"Child", {u"PCode"}, u"Parent", {u"Code"}, 0x2000);
    db->table(u"Parent").insert({std::u16string(u"A")});
    db->table(u"Child").insert({int32_t(1), std::u16string(u"A")});
    // The cascade would write a null into a required column, so the error is the one for a missing
    // value, although the caller only asked for a delete.
    EXPECT_THROW(db->table(u"Parent").remove(parentRow(u"A")), MissingValueError);
    // The parent is still there as well: the delete and its cascade are refused as one.
    EXPECT_EQ(rowCount(*db, u"Parent"), 1u);
    EXPECT_EQ(childRow(1), (std::vector<Value>{int32_t(1), std::u16string(u"A")}));
    EXPECT_EQ(damageOf(*db), "");
}

TEST_F(OwnFile, CascadesRunDownEveryLevel) {
    make(0x1000);
    TableSpec grand{u"Grandchild", {{u"ChildId", ColumnType::Long}, {u"Note", ColumnType::Text, 20}}, {}};
    db->createTable(grand);
    // Adds a second level below Child, also with the delete cascade, so removing a parent has to
    // go on to the grandchildren.
    relate(u"ChildGrandchild", u"Grandchild", {u"ChildId"}, u"Child", {u"Id"}, 0x1000);
    Table g = db->table(u"Grandchild");
    for (int32_t id : {1, 2, 3}) g.insert({id, std::u16string(u"x")});
    // A takes children 1 and 2, and these take grandchildren 1 and 2. Child 3 and grandchild 3
    // belong to B and stay.
    db->table(u"Parent").remove(parentRow(u"A"));
    EXPECT_EQ(rowCount(*db, u"Child"), 1u);
    EXPECT_EQ(rowCount(*db, u"Grandchild"), 1u);
    EXPECT_EQ(countWhere(g, u"ChildId", Value(int32_t(3))), 1u);

    // A level that refuses stops the whole cascade.
    relate(u"GrandchildNotes", u"Notes", {u"Note"}, u"Grandchild", {u"Note"}, 0);
    // The relationship was written before this table existed. From now on the row inserted below
    // refers to the note "x" of the last grandchild.
    db->createTable(TableSpec{u"Notes", {{u"Note", ColumnType::Text, 20}}, {}});
    db->table(u"Notes").insert({std::u16string(u"x")});
    // Removing B reaches child 3 and then grandchild 3, whose note is referred to without a
    // cascade. The refusal comes at the third level, and the levels above must stay complete too.
    EXPECT_THROW(db->table(u"Parent").remove(parentRow(u"B")), Error);
    EXPECT_EQ(rowCount(*db, u"Parent"), 1u);
    EXPECT_EQ(rowCount(*db, u"Child"), 1u);
    EXPECT_EQ(rowCount(*db, u"Grandchild"), 1u);
    expectSound();
}

TEST_F(OwnFile, SelfReferenceCascadeEnds) {
    // Used for the new file it creates; Parent and Child play no part in this test.
    make(0);
    db->createTable(TableSpec{u"Staff", {{u"Id", ColumnType::Long}, {u"Boss", ColumnType::Long}}, {}});
    relate(u"StaffStaff", u"Staff", {u"Boss"}, u"Staff", {u"Id"}, 0x1000);
    Table s = db->table(u"Staff");
    // Each boss has to be in the table before a row can name it, so the chain 3 to 2 to 1 is
    // inserted from its head.
    s.insert({int32_t(1), Null{}});
    s.insert({int32_t(2), int32_t(1)});
    s.insert({int32_t(3), int32_t(2)});
    s.insert({int32_t(4), Null{}});
    // 1 heads a chain that reaches back to itself once 1 names 3 as boss.
    s.update(*findBy(s, u"Id", Value(int32_t(1))), {{1, int32_t(3)}});
    // Removing 2 takes 3, which names 2, and then 1, which names 3. Row 2 names 1 in turn, but it
    // is already being deleted, and the cascade has to stop there instead of going round again.
    s.remove(*findBy(s, u"Id", Value(int32_t(2))));
    // Row 4 is outside the ring and is the one left.
    EXPECT_EQ(rowCount(*db, u"Staff"), 1u);
    EXPECT_TRUE(findBy(s, u"Id", Value(int32_t(4))));
    EXPECT_EQ(damageOf(*db), "");
}

TEST_F(OwnFile, DamagedRelationshipRowsAreRefusedClearly) {
    make(0);
    // A second row for column 0 of the same relationship.
    relate(u"ParentChild", u"Child", {u"PCode"}, u"Parent", {u"Code"}, 0);
    try {
        db->relationships();
        FAIL() << "damaged rows accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Corrupt);
        // The message names the relationship, so the bad rows can be found.
        EXPECT_NE(std::string(e.what()).find("ParentChild"), std::string::npos);
    }
    // Writes to the tables it names are refused too, and change nothing.
    EXPECT_THROW(db->table(u"Child").insert({int32_t(9), std::u16string(u"Z"), int32_t(1)}), Error);
    // The three children from `make` and no more.
    EXPECT_EQ(rowCount(*db, u"Child"), 3u);
}

// ------------------------------------------- relationships the engine makes

namespace created {

// The last list is the primary key. It has two columns, so a foreign key that leaves out its
// referenced columns has to supply an Id and a Year.
TableSpec parentSpec() {
    return {u"Parent",
            {{u"Id", ColumnType::Long}, {u"Year", ColumnType::Integer}, {u"Name", ColumnType::Text, 20}},
            {u"Id", u"Year"}};
}

// Child refers to Parent by both key columns, cascading both ways; Note
// refers to Child by its key, enforced without a cascade.
void makeFile(Database& db) {
    // Tables are made in the order of their references, because a foreign key to a table that
    // doesn't exist yet is refused.
    db.createTable(parentSpec());
    TableSpec child{u"Child", {{u"Id", ColumnType::Long}, {u"PId", ColumnType::Long}, {u"PYear", ColumnType::Integer}}, {u"Id"}};
    // The empty name and the empty list of referenced columns are left for the engine to fill in:
    // the name becomes ParentChild, and the columns become the primary key of Parent, Id and Year.
    child.foreignKeys.push_back({u"", {u"PId", u"PYear"}, u"Parent", {}, true, true});
    db.createTable(child);
    TableSpec note{u"Note", {{u"ChildId", ColumnType::Long}, {u"Text", ColumnType::Text, 50}}, {}};
    // Here the name and the referenced column are given, so this file covers both ways of writing
    // a foreign key.
    note.foreignKeys.push_back({u"NoteOfChild", {u"ChildId"}, u"Child", {u"Id"}, false, false});
    db.createTable(note);
}

TEST(CreatedRelationships, WrittenAsAccessKeepsThemAndReadAlike) {
    TempDir dir;
    const std::string path = dir.file("made.mdb");
    Database db = Database::create(path);
    makeFile(db);
    const auto all = db.relationships();
    // Two relationships, though ParentChild takes two rows in the system table: its rows have to
    // be put together into one.
    ASSERT_EQ(all.size(), 2u);
    const Relationship* pc = named(all, u"ParentChild");  // Access's name: referenced table, then referencing
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->columns, (std::vector<std::u16string>{u"PId", u"PYear"}));
    EXPECT_EQ(pc->referencedColumns, (std::vector<std::u16string>{u"Id", u"Year"}));
    EXPECT_TRUE(pc->enforced && pc->cascadeUpdates && pc->cascadeDeletes);
    EXPECT_EQ(pc->index, u"ParentChild");
    // Parent already has its primary key, so this is its second index and gets the letter B.
    EXPECT_EQ(pc->referencedIndex, u".rB");  // the letter follows the index's number
    const Relationship* note = named(all, u"NoteOfChild");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->enforced && !note->cascadeUpdates && !note->cascadeDeletes);
    EXPECT_EQ(note->referencedIndex, u".rC");  // Child's third index: after its key and its foreign key

    // The referenced side's index shares its primary key's entries; each
    // definition lists its indexes in the order of their names, as Access's do.
    Table parent = db.table(u"Parent");
    ASSERT_EQ(parent.indexes().size(), 2u);
    EXPECT_EQ(parent.indexes()[0].name, u".rB");
    EXPECT_TRUE(parent.indexes()[0].foreignKey);
    EXPECT_TRUE(parent.indexes()[1].primaryKey);
    // Two index definitions, one set of stored entries: the relationship adds a name to Parent but
    // no second structure to keep up to date.
    EXPECT_EQ(parent.indexes()[0].physicalNumber, parent.indexes()[1].physicalNumber);
    Table child = db.table(u"Child");
    ASSERT_EQ(child.indexes().size(), 3u);
    // By name, the dot sorts before the letters and "Pa" before "Pr". The positions therefore
    // don't show the order in which the indexes were made.
    EXPECT_EQ(child.indexes()[0].name, u".rC");
    EXPECT_EQ(child.indexes()[1].name, u"ParentChild");
    EXPECT_EQ(child.indexes()[2].name, u"PrimaryKey");
    EXPECT_EQ(damageOf(db), "");

    if (testing::haveMdbtools()) {
        auto rows = testing::mdbExport(path, "MSysRelationships");
        // The header and three rows: one for the single column of NoteOfChild and two for the
        // column pair of ParentChild.
        ASSERT_EQ(rows.size(), 4u);
        // Maps the header's column names to positions, so the comparison doesn't depend on the
        // order in which the export lists the columns.
        std::map<std::string, size_t> at;
        for (size_t i = 0; i < rows[0].size(); ++i) at[*rows[0][i]] = i;
        std::vector<std::vector<std::string>> got;
        for (size_t r = 1; r < rows.size(); ++r) {
            std::vector<std::string> line;
            for (const char* c : {"szRelationship", "grbit", "ccolumn", "icolumn", "szObject", "szColumn",
                                  "szReferencedObject", "szReferencedColumn"})
                line.push_back(rows[r][at.at(c)].value_or("NULL"));
            got.push_back(line);
        }
        // The order of the rows in the system table is not part of what is tested, so they are
        // sorted before the comparison.
        std::sort(got.begin(), got.end());
        // 4352 is 0x1100, the update cascade 0x100 plus the delete cascade 0x1000. NoteOfChild has
        // 0, which means enforced without a cascade.
        const std::vector<std::vector<std::string>> want = {
            {"NoteOfChild", "0", "1", "0", "Note", "ChildId", "Child", "Id"},
            {"ParentChild", "4352", "2", "0", "Child", "PId", "Parent", "Id"},
            {"ParentChild", "4352", "2", "1", "Child", "PYear", "Parent", "Year"},
        };
        EXPECT_EQ(got, want);
    }
}

TEST(CreatedRelationships, EnforcedInTheFileThatHoldsThem) {
    TempDir dir;
    const std::string path = dir.file("made.mdb");
    Database db = Database::create(path);
    makeFile(db);
    Table parent = db.table(u"Parent"), child = db.table(u"Child"), note = db.table(u"Note");
    parent.insert({int32_t(1), int16_t(2020), std::u16string(u"one")});
    parent.insert({int32_t(2), int16_t(2020), std::u16string(u"two")});
    child.insert({int32_t(10), int32_t(1), int16_t(2020)});
    child.insert({int32_t(11), int32_t(2), int16_t(2020)});
    // Parent 1 exists, but with the year 2020. Both columns have to match the same row.
    EXPECT_THROW(child.insert({int32_t(12), int32_t(1), int16_t(1999)}), Error);
    // This note refers to child 11, which belongs to parent 2. It is what blocks the delete of
    // parent 2 further down.
    note.insert({int32_t(11), std::u16string(u"kept")});
    EXPECT_THROW(note.insert({int32_t(99), std::u16string(u"orphan")}), Error);

    // Cascade update through the two-column key, found by the foreign-key index.
    parent.update(*findBy(parent, u"Id", Value(int32_t(1))), {{1, int16_t(2021)}});
    // Child 10 followed its parent from 2020 to 2021.
    EXPECT_EQ(child.read(*findBy(child, u"Id", Value(int32_t(10))))[2], Value(int16_t(2021)));
    // A cascade delete that reaches a row Note refers to is refused whole.
    EXPECT_THROW(parent.remove(*findBy(parent, u"Id", Value(int32_t(2)))), Error);
    // Parent 2 and child 11 are both still there, so the refusal at Note undid or prevented
    // everything above it.
    EXPECT_EQ(rowCount(db, u"Parent"), 2u);
    EXPECT_EQ(rowCount(db, u"Child"), 2u);
    // Parent 1 has child 10, and no note refers to that child, so this cascade can finish and
    // child 11 is the one left.
    parent.remove(*findBy(parent, u"Id", Value(int32_t(1))));
    EXPECT_EQ(rowCount(db, u"Child"), 1u);
    EXPECT_EQ(damageOf(db), "");
    expectMdbtoolsReads(path, "Child", 1);
    expectMdbtoolsReads(path, "Parent", 1);
}

TEST(CreatedRelationships, BadForeignKeysAreRefusedAndNothingIsMade) {
    TempDir dir;
    Database db = Database::create(dir.file("bad.mdb"));
    db.createTable(parentSpec());
    // A table without a primary key, for the case in which the foreign key names no referenced
    // columns and there is nothing to take instead.
    db.createTable(TableSpec{u"Loose", {{u"Id", ColumnType::Long}}, {}});
    struct Case {
        const char* what;
        // Goes into the same child table in each case, so the foreign key is all that differs. In
        // "another type" the two columns are swapped, which sets the Integer PYear against the
        // Long Id.
        ForeignKeySpec fk;
        ErrorCode code;
    } cases[] = {
        {"no such table", {u"", {u"PId", u"PYear"}, u"Nowhere", {}, false, false}, ErrorCode::NotFound},
        {"no such column", {u"", {u"Missing"}, u"Parent", {u"Id"}, false, false}, ErrorCode::NotFound},
        {"columns that do not make a unique index", {u"", {u"PId"}, u"Parent", {u"Id"}, false, false},
         ErrorCode::Constraint},
        {"another type", {u"", {u"PYear", u"PId"}, u"Parent", {}, false, false}, ErrorCode::Constraint},
        {"a table without a primary key", {u"", {u"PId"}, u"Loose", {}, false, false}, ErrorCode::Constraint},
        {"a name with a bracket", {u"a[b", {u"PId", u"PYear"}, u"Parent", {}, false, false}, ErrorCode::InvalidName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableSpec child{u"Child", {{u"PId", ColumnType::Long}, {u"PYear", ColumnType::Integer}}, {}};
        child.foreignKeys.push_back(c.fk);
        try {
            db.createTable(child);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
        }
        // A refused createTable may not leave the table behind, nor an additional index on Parent,
        // nor a relationship row. This is checked after each case, so the case that left something
        // is named in the trace.
        EXPECT_THROW(db.table(u"Child"), Error);
        // The one index is Parent's own primary key.
        EXPECT_EQ(db.table(u"Parent").indexes().size(), 1u);
        EXPECT_TRUE(db.relationships().empty());
    }
    // A second relationship of the same name is refused too.
    TableSpec first{u"First", {{u"PId", ColumnType::Long}, {u"PYear", ColumnType::Integer}}, {}};
    first.foreignKeys.push_back({u"Link", {u"PId", u"PYear"}, u"Parent", {}, false, false});
    db.createTable(first);
    // A copy that differs in the table name alone, so the relationship name used twice is the
    // reason for the refusal.
    TableSpec second = first;
    second.name = u"Second";
    EXPECT_THROW(db.createTable(second), Error);
    // The first relationship is untouched, and the refused one left no rows of its own under that
    // name.
    EXPECT_EQ(db.relationships().size(), 1u);
    EXPECT_EQ(damageOf(db), "");
}

}  // namespace created

}  // namespace
}  // namespace jet
