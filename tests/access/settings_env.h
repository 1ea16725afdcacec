// A private, empty configuration folder for one test: XDG_CONFIG_HOME points
// into a temporary folder for the test's lifetime.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

// Redirects the settings folder for one test: SetUp remembers XDG_CONFIG_HOME and points it at a
// "config" subfolder of a fresh temporary folder, and TearDown puts the old state back. The
// subfolder is not created here, so a test starts with no settings file or folder.
class SettingsEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp_.isValid());
        // qgetenv gives an empty array for both unset and empty, so the optional keeps the two
        // apart for TearDown.
        saved_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
            ? std::optional(qgetenv("XDG_CONFIG_HOME"))
            : std::nullopt;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    }
    void TearDown() override
    {
        if (saved_)
            qputenv("XDG_CONFIG_HOME", *saved_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    QString configHome() const { return temp_.path() + QStringLiteral("/config"); }
    QString folder() const { return configHome() + QStringLiteral("/timetable"); }
    QString file() const { return folder() + QStringLiteral("/timetable.conf"); }

    QByteArray fileBytes() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& bytes) const
    {
        QDir().mkpath(folder());
        QFile f(file());
        // ASSERT needs a void function and leaves only this helper, not the calling test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QStringList folderEntries() const
    {
        // Hidden and system entries are included so that a leftover dot-file shows up.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir temp_;
    std::optional<QByteArray> saved_;
};
