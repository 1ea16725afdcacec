/*
 * Checks the administrator password from hashing to the final yes or no. Tests that go through
 * Settings store a hash, or leave it out, and then call CheckAdminPassword, which gets only the
 * typed text and has to find the hash itself. Others call makeAdminPasswordHash and
 * verifyAdminPassword directly. A missing hash, a damaged one and unreadable settings must all end
 * in a plain refusal.
 */
#include "access/admin_password.h"
#include "data/settings.h"
#include "settings_env.h"

using namespace timetable;

namespace {

// Both encodings the program handles text in: a password stored in the clear
// (or merely re-encoded) would show up as one of them.
bool containsPassword(const QByteArray& bytes, const QString& password)
{
    // utf16() counts in two-byte units, hence the doubled size. The bytes are in the machine's own
    // order.
    const QByteArray utf16(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    return bytes.contains(password.toUtf8()) || bytes.contains(utf16);
}

}  // namespace

using AdminPassword = SettingsEnv;

TEST_F(AdminPassword, TypedTextAgainstTheStoredPassword)
{
    const QString password = QStringLiteral("Пароль-42");
    Settings::setAdminPasswordHash(makeAdminPasswordHash(password));
    struct Case {
        QString typed;
        bool accepted;
    } cases[] = {
        {password, true},
        {QStringLiteral("пароль-42"), false},   // case counts
        {QStringLiteral("Пароль-4"), false},    // a prefix
        {QStringLiteral("Пароль-42 "), false},  // one character more
        {QStringLiteral("Пapoль-42"), false},   // Latin look-alikes
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckAdminPassword(c.typed), c.accepted) << c.typed.toStdString();
}

TEST_F(AdminPassword, StoredAsASaltedArgon2idHashOnly)
{
    const QString password = QStringLiteral("Пароль-42");
    const QByteArray first = makeAdminPasswordHash(password);
    const QByteArray second = makeAdminPasswordHash(password);
    EXPECT_TRUE(first.startsWith("$argon2id$")) << first.constData();
    EXPECT_NE(first, second);  // a salt of its own every time
    // The salt is part of the hash text, so verifying needs nothing but the password and that
    // text.
    EXPECT_TRUE(verifyAdminPassword(password, second));

    Settings::setAdminPasswordHash(first);
    EXPECT_FALSE(containsPassword(fileBytes(), password));
    // The ASCII end of the password is searched for alone, in case the Cyrillic part was written
    // in some other encoding. The base64 in the hash has no hyphen, so it cannot match by chance.
    EXPECT_FALSE(containsPassword(fileBytes(), QStringLiteral("-42")));
}

TEST_F(AdminPassword, OnlyTheFirst255CharactersCount)
{
    const QString head = QString(254, u'ж') + u'z';  // 255 characters
    ASSERT_EQ(head.size(), kAdminPasswordMaxLength);
    // The stored password has a tail too, so the cut must happen when hashing as well as when
    // checking.
    Settings::setAdminPasswordHash(makeAdminPasswordHash(head + QStringLiteral("tail one")));
    // The refused cases show that the limit is not lower than 255: changing or leaving out just
    // the 255th character must fail. The accepted ones differ only after it.
    struct Case {
        QString typed;
        bool accepted;
    } cases[] = {
        {head, true},
        {head + QStringLiteral("another tail"), true},
        {head + QString(5000, u'q'), true},
        {QString(254, u'ж') + u'y' + QStringLiteral("tail one"), false},  // the 255th differs
        {head.left(254), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckAdminPassword(c.typed), c.accepted) << "length " << c.typed.size();
}

TEST_F(AdminPassword, NoPasswordSetMeansNoAdministrator)
{
    for (const QString& typed : {QString(), QStringLiteral("admin"), QStringLiteral("12345")})
        EXPECT_FALSE(CheckAdminPassword(typed));
    // Neither an empty entry nor the database password may pass for the missing administrator
    // password.
    Settings::setDatabasePassword(QStringLiteral("db"));  // a file, but no hash in it
    EXPECT_FALSE(CheckAdminPassword(QString()));
    EXPECT_FALSE(CheckAdminPassword(QStringLiteral("db")));
}

TEST_F(AdminPassword, DamagedOrForeignHashesAreRefusedWithoutHarm)
{
    const QByteArray good = makeAdminPasswordHash(QStringLiteral("pw"));
    // A header such as "$argon2id$v=19$m=65536,t=2,p=1" is 30 characters long, so the search from
    // index 30 finds the dollar sign before the salt.
    const QByteArray tail = good.mid(good.indexOf("$", 30));  // "$salt$hash"
    // The cases built with tail keep a real salt and hash, so only their header is wrong. The
    // later ones damage a good hash by cutting it, lengthening it or putting a zero byte inside
    // it.
    const QByteArray cases[] = {
        "",
        "pw",
        "garbage $ with $ dollars",
        "$argon2id$",
        "$argon2i$v=19$m=65536,t=2,p=1" + tail,      // another algorithm
        "$argon2id$v=16$m=65536,t=2,p=1" + tail,     // another version
        "$argon2id$v=19$m=4294967295,t=2,p=1" + tail,  // 4 TiB of memory
        "$argon2id$v=19$m=65536,t=4000000000,p=1" + tail,
        "$argon2id$v=19$m=65536,t=2,p=64" + tail,
        "$argon2id$v=19$m=-1,t=2,p=1" + tail,
        "$argon2id$v=19$m=65536,t=2" + tail,
        "$argon2id$v=19$m=65536,t=2,p=1,x=1" + tail,
        good.left(good.size() - 5),
        good + "AAAA",
        good.left(20) + '\0' + good.mid(21),
        good + QByteArray(200, 'A'),
        QByteArray(100000, '$'),
    };
    for (const QByteArray& hash : cases) {
        EXPECT_FALSE(verifyAdminPassword(QStringLiteral("pw"), hash)) << hash.left(80).toStdString();
        // Each hash is also tried through the settings, so that storing and reading it back are
        // covered too.
        Settings::setAdminPasswordHash(hash);
        EXPECT_FALSE(CheckAdminPassword(QStringLiteral("pw"))) << hash.left(80).toStdString();
    }
    EXPECT_TRUE(verifyAdminPassword(QStringLiteral("pw"), good));  // the checks above are not blind
}

TEST_F(AdminPassword, UnreadableSettingsMeanNoAdministrator)
{
    // mkpath creates a folder under the file's own name, so the path exists but cannot be read as
    // a file.
    QDir().mkpath(file());  // a folder where the file should be
    EXPECT_FALSE(CheckAdminPassword(QStringLiteral("pw")));
}
