// The settings file from arbitrary bytes. In memory: a value set must read
// back, before and after the text is written out and parsed again, and every
// other key must keep its value; a removed key is gone. On disk, through
// Settings as the program uses it: the file read, a password set, read back
// and cleared. Only SettingsError may come out.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "data/ini_text.h"
#include "data/settings.h"
#include "fuzz/fuzz_support.h"

namespace {

using timetable::IniText;

[[noreturn]] void finding(const char* what, const QByteArray& input) {
    std::fprintf(stderr, "%s: [%s]\n", what, input.constData());
    std::abort();
}

const QString kSection = QStringLiteral("Database"), kKey = QStringLiteral("Password");
// The keys the program reads, and some it never writes, to see they are kept.
const std::pair<QString, QString> kOthers[] = {
    {QStringLiteral("Admin"), QStringLiteral("PasswordHash")},
    {QStringLiteral("Database"), QStringLiteral("Path")},
    {QStringLiteral(""), QStringLiteral("Password")},
    {QStringLiteral("database"), QStringLiteral("Password")},
};

void inMemory(const QByteArray& input, const QString& value) {
    IniText ini(input);
    std::vector<std::optional<QString>> others;
    for (const auto& [section, key] : kOthers) others.push_back(ini.value(section, key));

    if (IniText::unquote(IniText::quote(value)) != value) finding("a quoted value unquotes to another", input);
    ini.setValue(kSection, kKey, value);
    const IniText reread(ini.toUtf8());
    for (const IniText* i : {static_cast<const IniText*>(&ini), &reread}) {
        if (i->value(kSection, kKey) != value) finding("a value set does not read back", input);
        for (size_t n = 0; n < others.size(); ++n)
            if (i->value(kOthers[n].first, kOthers[n].second) != others[n]) finding("setting a value changed another key", input);
    }
    ini.remove(kSection, kKey);
    if (ini.value(kSection, kKey) || IniText(ini.toUtf8()).value(kSection, kKey)) finding("a removed key is still there", input);
}

void onDisk(const QByteArray& input, const QString& value) {
    static const bool home = [] {
        setenv("XDG_CONFIG_HOME", fuzz::scratchDir().c_str(), 1);
        return true;
    }();
    (void)home;
    const QString path = timetable::Settings::filePath();
    const std::filesystem::path folder = std::filesystem::path(path.toStdString()).parent_path();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, input.constData(), size_t(input.size())) != input.size()) std::abort();
    ::close(fd);
    try {
        (void)timetable::Settings::databasePassword();
        (void)timetable::Settings::adminPasswordHash();
        timetable::Settings::setDatabasePassword(value);
        if (timetable::Settings::databasePassword() != value) finding("a password saved does not read back", input);
        timetable::Settings::clearDatabasePassword();
        if (timetable::Settings::databasePassword()) finding("a password cleared is still there", input);
    } catch (const timetable::SettingsError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file, then after a zero byte (if any) the value to set.
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype zero = all.indexOf('\0');
    const QByteArray input = zero < 0 ? all : all.left(zero);
    const QString value = zero < 0 ? QStringLiteral("pa;ss \"word\"") : QString::fromUtf8(all.mid(zero + 1));
    inMemory(input, value);
    onDisk(input, value);
    return 0;
}
