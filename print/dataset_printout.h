// The printout of the schedule dataset: its rows in the order shown, on the
// default printer.
#pragma once

#include <QString>
#include <QVariant>

#include "print/page_layout.h"

namespace db {
class Query;
}

namespace print {

// A value as it prints: a time as hours, minutes and seconds without a date
// ("8:30:00"), text as stored, a null value empty (as the grid shows it).
QString printedText(const QVariant& value);

// The dataset's rows; a field is the dataset's field index.
class DatasetRows : public RowSource {
public:
    explicit DatasetRows(db::Query& dataset) : dataset_(dataset) {}
    int count() override;
    void first() override;
    void next() override;
    std::u16string cellText(int field) override;

private:
    db::Query& dataset_;
};

// Button "Распечатать": one job named "Группа <group>" on the default
// printer, the columns as the grid shows them. Moves the dataset through its
// rows (the last one is current afterwards). Throws PrintError, before
// anything else happens, when there is no default printer or no group is
// loaded; any other error drops the job.
void printDataset(db::Query& dataset, const QString& group, const GridColumns& columns);

}  // namespace print
