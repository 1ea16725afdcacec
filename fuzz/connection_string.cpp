// Connection strings from arbitrary text. Only db::Error may come out of the
// parser, and what it gives must survive being written again: every pair
// quoted as the builder quotes, parsed again, gives the same result. The
// input split in two, as a path and a password, must come back from the
// string the program builds of them.
#include <QString>
#include <cstdio>

#include "db/connection_string.h"
#include "db/error.h"

namespace {

[[noreturn]] void finding(const char* what, const QString& text) {
    std::fprintf(stderr, "%s: [%s]\n", what, text.toUtf8().constData());
    std::abort();
}

QString written(const db::ConnectionString& c) {
    QString out;
    const auto pair = [&](const QString& key, const QString& value) {
        out += key + u'=' + db::quoteConnectionValue(value) + u';';
    };
    pair(QStringLiteral("Provider"), c.provider);
    pair(QStringLiteral("User ID"), c.userId);
    pair(QStringLiteral("Data Source"), c.dataSource);
    pair(QStringLiteral("Jet OLEDB:Database Password"), c.password);
    for (const auto& [key, value] : c.other) pair(key, value);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const db::ConnectionString parsed = db::parseConnectionString(text);
        const QString again = written(parsed);
        try {
            if (db::parseConnectionString(again) != parsed) finding("a parsed string written again reads differently", text);
        } catch (const db::Error&) {
            finding("a parsed string written again does not parse", again);
        }
    } catch (const db::Error&) {
    }

    const qsizetype half = text.size() / 2;
    const QString path = text.left(half), password = text.mid(half);
    const QString built = db::buildConnectionString(path, password);
    try {
        const db::ConnectionString back = db::parseConnectionString(built);
        if (back.dataSource != path || back.password != password) finding("a built string gives other values", built);
    } catch (const db::Error&) {
        finding("a built string does not parse", built);
    }
    return 0;
}
