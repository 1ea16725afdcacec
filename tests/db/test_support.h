// Helpers shared by the data-access tests.
#pragma once

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <functional>

#include "db/error.h"
#include "support/qt_support.h"

namespace testing_support {

// The shared fixture file, or an empty string when it is absent.
inline QString fixture(const char* relative)
{
    const QString path = test_support::qt::fixture(QString::fromUtf8(relative));
    return QFileInfo::exists(path) ? path : QString();
}

// A writable copy of a fixture in dir.
inline QString copyFixture(const QString& source, const QTemporaryDir& dir)
{
    const QString target = dir.filePath(QFileInfo(source).fileName());
    return test_support::qt::copyWritable(source, target) ? target : QString();
}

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
        GTEST_SKIP() << "fixture " relative " not found under " << test_support::fixturesDir();
