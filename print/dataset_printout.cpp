/*
 * Prints an open dataset as one job: printDataset wraps the query as a row source, and the layout
 * pulls each cell through it as text while the job is being drawn, so the query's current row
 * moves along with the drawing.
 */
#include "print/dataset_printout.h"

#include <QDateTime>
#include <QTime>

#include "db/query.h"
#include "print/default_printer.h"

namespace print {

namespace {

const QString kLongTime = QStringLiteral("H:mm:ss");

}  // namespace

QString printedText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QTime: return value.toTime().toString(kLongTime);
    case QMetaType::QDateTime: return value.toDateTime().time().toString(kLongTime);
    default: return value.toString();
    }
}

int DatasetRows::count() { return dataset_.recordCount(); }
void DatasetRows::first() { dataset_.first(); }
void DatasetRows::next() { dataset_.next(); }

std::u16string DatasetRows::cellText(int field)
{
    return printedText(dataset_.fieldValue(field)).toStdU16String();
}

void printDataset(db::Query& dataset, const QString& group, const GridColumns& columns)
{
    // Constructed before the open check, so a missing default printer is reported first even when
    // no group is loaded either.
    const DefaultPrinter printer;
    if (!dataset.isOpen())
        throw PrintError("Группа не загружена: печатать нечего");
    DatasetRows rows(dataset);
    const std::u16string groupText = group.toStdU16String();
    printer.print(QString::fromStdU16String(printoutTitle(groupText)),
                  [&](Canvas& canvas) { layOutTimetable(canvas, rows, groupText, columns); });
}

}  // namespace print
