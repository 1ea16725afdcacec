#include "db/connection.h"

#include <QFileInfo>
#include <algorithm>

#include "db/connection_string.h"
#include "db/error.h"
#include "sql/collation.h"

namespace db {

namespace {

// The provider named by every connection string of this program; the
// engine stands in for it and reads Jet 3 and Jet 4 files alike.
const QLatin1String kProvider("Microsoft.Jet.OLEDB.4.0");

QString openFailure(const jet::Error& e, const QString& path)
{
    switch (e.code()) {
    case jet::ErrorCode::WrongPassword: return QStringLiteral("Недопустимый пароль базы данных");
    case jet::ErrorCode::NotDatabase: return QStringLiteral("Файл «%1» не является базой данных").arg(path);
    case jet::ErrorCode::Locked:
        return QStringLiteral("Файл «%1» уже используется другой программой монопольно").arg(path);
    case jet::ErrorCode::NotFound: return QStringLiteral("Файл «%1» не найден").arg(path);
    case jet::ErrorCode::NeedsRecovery:
        return QStringLiteral("В файле «%1» осталось незавершённое изменение: программа, вносившая его, прервалась. "
                              "Файл не изменён. Отменить изменение может пользователь с правом записи в файл и в его "
                              "журнал «%1-journal» командой «mdbtool recover %1».")
            .arg(path);
    default: return QStringLiteral("Не удаётся открыть базу данных «%1»: %2").arg(path, QString::fromUtf8(e.what()));
    }
}

}  // namespace

Connection::Connection(QObject* parent) : QObject(parent) {}

// No signal while being destroyed: the owners of the datasets may be half
// gone. A dataset still open keeps the engine's state alive through its table
// and refuses writes once its connection is gone.
Connection::~Connection() = default;

void Connection::setConnectionString(const QString& text)
{
    close();
    connectionString_ = text;
}

void Connection::open()
{
    close();
    const ConnectionString cs = parseConnectionString(connectionString_);
    if (cs.provider.compare(kProvider, Qt::CaseInsensitive) != 0)
        throw Error(QStringLiteral("Поставщик «%1» не найден").arg(cs.provider), jet::ErrorCode::Unsupported);
    const QString path = cs.dataSource;
    if (path.isEmpty())
        throw Error(QStringLiteral("В строке подключения не указан файл базы данных"), jet::ErrorCode::NotFound);
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw Error(QStringLiteral("Файл «%1» не найден").arg(path), jet::ErrorCode::NotFound);

    jet::OpenOptions options;
    if (!cs.password.isEmpty())
        options.password = cs.password.toStdU16String();
    const std::string nativePath = QFile::encodeName(path).toStdString();
    const bool writable = info.isWritable();
    options.mode = writable ? jet::OpenMode::SharedReadWrite : jet::OpenMode::ReadOnly;
    try {
        try {
            database_ = std::make_unique<jet::Database>(jet::Database::open(nativePath, options));
            readOnly_ = !writable;
        } catch (const jet::Error& e) {
            // A read-only medium or a file we may read but not lock for writing.
            if (!writable || (e.code() != jet::ErrorCode::ReadOnly && e.code() != jet::ErrorCode::Io))
                throw;
            options.mode = jet::OpenMode::ReadOnly;
            database_ = std::make_unique<jet::Database>(jet::Database::open(nativePath, options));
            readOnly_ = true;
        }
    } catch (const jet::Error& e) {
        database_.reset();
        throw Error(openFailure(e, path), e.code());
    }
}

void Connection::close()
{
    if (!database_)
        return;
    emit aboutToClose();
    database_.reset();
    readOnly_ = false;
}

jet::Database& Connection::database()
{
    if (!database_)
        throw Error(QStringLiteral("%1: нет подключения к базе данных").arg(objectName()));
    return *database_;
}

QStringList Connection::tableNames() const
{
    if (!database_)
        throw Error(QStringLiteral("%1: нет подключения к базе данных").arg(objectName()));
    std::vector<jet::CatalogEntry> entries;
    try {
        entries = database_->catalog();
    } catch (const jet::Error& e) {
        throw fromJet(e);
    }
    std::vector<std::u16string> tables, views;
    for (const auto& e : entries) {
        // The engine's system mark and the MSys prefix set the database's own
        // objects apart, whatever kind the catalog gave them.
        const bool system = e.system ||
                            QString::fromStdU16String(e.name).startsWith(QLatin1String("MSys"), Qt::CaseInsensitive);
        if (system)
            continue;
        if (e.kind == jet::ObjectKind::Table)
            tables.push_back(e.name);
        else if (e.kind == jet::ObjectKind::Query && e.queryType == 0 && !e.queryHasParameters)
            views.push_back(e.name);
    }
    const auto byName = [](const std::u16string& a, const std::u16string& b) {
        const int c = sql::compareText(a, b);
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(tables.begin(), tables.end(), byName);
    std::sort(views.begin(), views.end(), byName);
    QStringList names;
    names.reserve(qsizetype(tables.size() + views.size()));
    for (const auto& n : tables)
        names.append(QString::fromStdU16String(n));
    for (const auto& n : views)
        names.append(QString::fromStdU16String(n));
    return names;
}

}  // namespace db
