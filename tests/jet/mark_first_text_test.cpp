// A text that starts with U+FEFF: its UCS-2 would begin FF FE, the mark of the
// compressed form, and read back as other text. It is stored compressed in
// every text and memo column, and refused where that form cannot hold it.
#include <gtest/gtest.h>

#include "fixture_util.h"
#include "jet/database.h"

namespace jet {
namespace {

using testing::TempDir;

TEST(MarkFirstText, ReadsBackAsItWasWritten) {
    TempDir tmp;
    Database db = Database::create(tmp.file("m.mdb"));
    db.createTable({u"T",
                    {{u"id", ColumnType::Long, 0, true}, {u"t", ColumnType::Text, 60}, {u"m", ColumnType::Memo}},
                    {u"id"}});
    Table t = db.table(u"T");
    const std::u16string texts[] = {
        u"\uFEFF",
        u"\uFEFFx",
        u"\uFEFFметка",
        u"\uFEFFab",
        u"\uFEFF\uFEFF",
        u"\uFEFF\U0001F601 и ещё",
        std::u16string(u"\uFEFF") + std::u16string(1500, u'ж'),  // a memo longer than Jet compresses
    };
    for (const std::u16string& s : texts)
        t.insert({Null{}, s.size() <= 60 ? Value(s) : Value(Null{}), s});
    size_t row = 0;
    for (Cursor c = t.scan(); c.next(); ++row) {
        ASSERT_LT(row, std::size(texts));
        const std::u16string& s = texts[row];
        if (s.size() <= 60) {
            EXPECT_EQ(c.values()[1], Value(s)) << "text, row " << row;
        }
        EXPECT_EQ(c.values()[2], Value(s)) << "memo, row " << row;
    }
    EXPECT_EQ(row, std::size(texts));
}

TEST(MarkFirstText, IsRefusedWhereTheCompressedFormCannotHoldIt) {
    TempDir tmp;
    Database db = Database::create(tmp.file("r.mdb"));
    ColumnSpec fixedText{u"f", ColumnType::Text, 10};
    fixedText.fixed = true;
    db.createTable({u"T", {{u"id", ColumnType::Long, 0, true}, {u"t", ColumnType::Text, 60}, fixedText}, {u"id"}});
    Table t = db.table(u"T");
    const struct {
        const char* what;
        std::vector<Value> row;
    } refused[] = {
        // A character whose low byte is zero reads as a switch of runs.
        {"a character ending in a zero byte", {Null{}, std::u16string(u"\uFEFFЀ"), Null{}}},
        {"a fixed text, always UCS-2", {Null{}, Null{}, std::u16string(u"\uFEFFx")}},
    };
    for (const auto& r : refused) {
        try {
            t.insert(r.row);
            ADD_FAILURE() << r.what << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Range) << r.what << ": " << e.what();
        }
    }
    EXPECT_FALSE(t.scan().next()) << "nothing half-written";
    t.insert({Null{}, std::u16string(u"x\uFEFFЀ"), std::u16string(u"x\uFEFF")});  // further in, the mark is a character
    Cursor c = t.scan();
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.values()[1], Value(std::u16string(u"x\uFEFFЀ")));
}

}  // namespace
}  // namespace jet
