// Helpers shared by the data-access tests.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "../support/fixture_files.h"
#include "../support/qt_print.h"
#include "db/error.h"

namespace testing_support {

// The shared fixture file, or an empty string when the fixtures are absent.
inline QString fixture(const char* relative)
{
    const QString path = QStringLiteral(FIXTURES_DIR "/") + QString::fromUtf8(relative);
    return QFileInfo::exists(path) ? path : QString();
}

// A writable copy of a fixture in dir.
inline QString copyFixture(const QString& source, const QTemporaryDir& dir)
{
    const QString target = dir.filePath(QFileInfo(source).fileName());
    QFile::remove(target);
    return fixture_files::copyWritable(source, target) ? target : QString();
}

inline bool engineLacks(const db::Error& e) { return e.code() == jet::ErrorCode::Unsupported; }

// The text of the dataset error f raises, or "(no error)".
inline QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const db::Error& e) {
        return e.text();
    }
    return QStringLiteral("(no error)");
}

}  // namespace testing_support

#define REQUIRE_FIXTURE(var, relative)                                                      \
    const QString var = testing_support::fixture(relative);                                 \
    if (var.isEmpty())                                                                      \
        GTEST_SKIP() << "fixture " relative " not found under " FIXTURES_DIR;

// Runs a statement block; an engine that does not yet offer the feature skips the test.
#define OR_SKIP_IF_ENGINE_LACKS(block)                                                      \
    try {                                                                                   \
        block;                                                                              \
    } catch (const db::Error& e) {                                                          \
        if (testing_support::engineLacks(e))                                                \
            GTEST_SKIP() << "the engine does not offer this yet: " << e.text().toStdString(); \
        throw;                                                                              \
    }

#include <QProcess>
#include <QStandardPaths>

namespace testing_support {

// Rows of `mdb-export` for a table (header dropped), split as CSV; nullopt
// when mdb-export is not installed or fails.
inline std::optional<std::vector<QStringList>> exportTable(const QString& file, const QString& table)
{
    if (QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(QStringLiteral("mdb-export"), {file, table});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return std::nullopt;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (quoted) {
            if (c == u'"' && i + 1 < out.size() && out[i + 1] == u'"')
                field += c, ++i;
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = wasQuoted = true;
        } else if (c == u',' || c == u'\n') {
            // An empty unquoted field is null; mark it so.
            row << (field.isEmpty() && !wasQuoted ? QString() : field.isNull() ? QStringLiteral("") : field);
            field = QString();
            wasQuoted = false;
            if (c == u'\n') {
                rows.push_back(row);
                row.clear();
            }
        } else {
            field += c;
        }
    }
    if (!rows.empty())
        rows.erase(rows.begin());
    return rows;
}

}  // namespace testing_support
