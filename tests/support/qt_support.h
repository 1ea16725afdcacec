// The support helpers in Qt's types, for the tests of the Qt layers.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

#include "files.h"
#include "fixtures.h"
#include "programs.h"
#include "qt_print.h"

namespace test_support::qt {

inline std::string path(const QString& p) { return QFile::encodeName(p).toStdString(); }

// A fixture's path from its name relative to the fixtures folder; the file may be absent.
inline QString fixture(const QString& relative) { return QFile::decodeName(test_support::fixture(path(relative)).c_str()); }

inline bool copyWritable(const QString& from, const QString& to) { return test_support::copyWritable(path(from), path(to)); }

// A writable copy of a fixture (named relative to the fixtures folder) at target.
inline bool copyFixture(const QString& relative, const QString& target) { return copyWritable(fixture(relative), target); }

// A table as mdb-export reads it, header dropped: NULL is a null QString, empty text an empty one.
inline std::vector<QStringList> mdbExportRows(const QString& file, const QString& table) {
    std::vector<QStringList> rows;
    for (const CsvRecord& record : mdbExport(path(file), table.toStdString())) {
        QStringList row;
        for (const CsvField& field : record)
            row << (!field ? QString() : field->empty() ? QStringLiteral("") : QString::fromStdString(*field));
        rows.push_back(row);
    }
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

}  // namespace test_support::qt
