#include "access/admin_password.h"

#include "data/settings.h"

#include <sodium.h>

#include <QByteArrayList>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace timetable {

namespace {

// Upper bounds for the cost figures of a hash we agree to verify. Ours use
// libsodium's interactive figures (64 MiB, 2 passes); these leave room for
// stronger ones and stop a damaged or hostile value from exhausting memory.
constexpr qulonglong kMaxMemoryKiB = 1024 * 1024;  // 1 GiB
constexpr qulonglong kMaxPasses = 16;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The bytes the hash is made of and checked against.
QByteArray passwordBytes(const QString& text)
{
    return text.left(kAdminPasswordMaxLength).toUtf8();
}

// The value of "name=<decimal>" in a comma-separated list, or nothing.
std::optional<qulonglong> figure(const QByteArrayList& items, const char* name)
{
    const QByteArray prefix = QByteArray(name) + '=';
    for (const QByteArray& item : items) {
        if (!item.startsWith(prefix))
            continue;
        const QByteArray digits = item.mid(prefix.size());
        // Digits only: toULongLong alone would take a sign or spaces too.
        if (digits.isEmpty() || digits.size() > 12
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return digits.toULongLong();
    }
    return std::nullopt;
}

class Scrubbed {
public:
    explicit Scrubbed(QByteArray& bytes) : bytes_(bytes) {}
    ~Scrubbed() { sodium_memzero(bytes_.data(), size_t(bytes_.size())); }

private:
    QByteArray& bytes_;
};

}  // namespace

QByteArray makeAdminPasswordHash(const QString& password)
{
    if (!sodiumReady())
        throw std::runtime_error("libsodium cannot be initialised");
    QByteArray bytes = passwordBytes(password);
    Scrubbed scrub(bytes);
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str_alg(out.data(), bytes.constData(), qulonglong(bytes.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("not enough memory to hash the password");
    return QByteArray(out.data());
}

bool isUsableAdminPasswordHash(const QByteArray& hash)
{
    // $argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>
    if (hash.size() >= qsizetype(crypto_pwhash_STRBYTES) || hash.contains('\0'))
        return false;
    const QByteArrayList parts = hash.split('$');
    if (parts.size() != 6 || !parts[0].isEmpty() || parts[1] != "argon2id" || parts[2] != "v=19"
        || parts[4].isEmpty() || parts[5].isEmpty())
        return false;
    const QByteArrayList costs = parts[3].split(',');
    const auto memory = figure(costs, "m");
    const auto passes = figure(costs, "t");
    const auto lanes = figure(costs, "p");
    return costs.size() == 3 && memory && passes && lanes && *memory >= 8 && *memory <= kMaxMemoryKiB
        && *passes >= 1 && *passes <= kMaxPasses && *lanes == 1;
}

bool verifyAdminPassword(const QString& typed, const QByteArray& hash)
{
    if (!sodiumReady() || !isUsableAdminPasswordHash(hash))
        return false;
    // libsodium reads the string up to its terminating zero inside a buffer of
    // exactly crypto_pwhash_STRBYTES.
    std::array<char, crypto_pwhash_STRBYTES> stored{};
    std::copy(hash.begin(), hash.end(), stored.begin());
    QByteArray bytes = passwordBytes(typed);
    Scrubbed scrub(bytes);
    return crypto_pwhash_str_verify(stored.data(), bytes.constData(), qulonglong(bytes.size())) == 0;
}

bool CheckAdminPassword(const QString& typed)
{
    std::optional<QByteArray> hash;
    try {
        hash = Settings::adminPasswordHash();
    } catch (const SettingsError&) {
        return false;  // unreadable settings: no administrator this run
    }
    return hash && verifyAdminPassword(typed, *hash);
}

}  // namespace timetable
