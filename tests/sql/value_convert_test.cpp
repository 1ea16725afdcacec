/*
 * Checks columnValue on a GUID column in both directions: spellings and values that must become
 * the same sixteen bytes or null, then texts that must raise sql::Error.
 */
#include <gtest/gtest.h>

#include <QUuid>

#include "sql/error.h"
#include "sql/value_convert.h"

namespace {

jet::Column guidColumn()
{
    jet::Column c;
    c.name = u"Replica";
    c.type = jet::ColumnType::Guid;
    c.size = 16;
    return c;
}

// A GUID as the file keeps it: the first three groups little-endian.
const jet::Guid kStored{{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}};

TEST(SqlValueConvert, AGuidColumnTakesItsTextAndItsOwnValue)
{
    const jet::Column c = guidColumn();
    // Bytes 00 01 02 03 of kStored read as 03020100, 04 05 as 0504 and 06 07 as 0706; the last
    // eight stay in order. Braces, letter case and outer spaces must not matter.
    const std::vector<QVariant> same = {QStringLiteral("{03020100-0504-0706-0809-0a0b0c0d0e0f}"),
                                        QStringLiteral("03020100-0504-0706-0809-0A0B0C0D0E0F"),
                                        QStringLiteral(" {03020100-0504-0706-0809-0A0B0C0D0E0F} "),
                                        sql::toVariant(kStored)};
    for (const QVariant& v : same)
        EXPECT_EQ(sql::columnValue(v, c), jet::Value(kStored)) << v.toString().toStdString();
    // SET g = g: the value read from the column goes back unchanged.
    EXPECT_EQ(sql::columnValue(jet::Value(kStored), c), jet::Value(kStored));
    // All zeros is still a value; only the invalid QVariant below becomes null.
    EXPECT_EQ(sql::columnValue(QStringLiteral("{00000000-0000-0000-0000-000000000000}"), c), jet::Value(jet::Guid{}));
    EXPECT_TRUE(jet::isNull(sql::columnValue(QVariant(), c)));
}

TEST(SqlValueConvert, AGuidColumnRefusesWhatIsNoGuid)
{
    const jet::Column c = guidColumn();
    for (const char* text : {"", "not a guid", "{03020100-0504-0706-0809}", "12"}) {
        // Reaching ADD_FAILURE means nothing was thrown; it doesn't end the loop, so the remaining
        // texts are still tried.
        try {
            sql::columnValue(QVariant(QString::fromUtf8(text)), c);
            ADD_FAILURE() << "took " << text;
        } catch (const sql::Error&) {
        }
    }
}

}  // namespace
