/*
 * Runs one SQL statement and, for a SELECT, keeps the result as a list of row ids whose values are
 * read when asked for. Opening parses the text, plans it against the connection's database, binds
 * the declared fields to columns by name and then runs it. From there the state decides where a
 * value comes from: the edit buffer for the pending record, the row cache otherwise. Moves, insert
 * and append first settle a pending record; updates and deletes recheck the stored row inside a
 * transaction before touching it. Closing drops the result but keeps the parsed statement.
 */
#include "db/query.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <deque>
#include <map>
#include <optional>

#include "db/connection.h"
#include "db/error.h"
#include "sql/error.h"
#include "sql/eval.h"
#include "sql/exec.h"
#include "sql/jet_source.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "sql/value_convert.h"

namespace db {

namespace {

constexpr size_t kCacheRows = 512;  // rows kept decoded; the rest are read again by id

const QString kClosed = QStringLiteral("Cannot perform this operation on a closed dataset");
const QString kEmpty = QStringLiteral("Cannot perform this operation on an empty dataset");
const QString kNotEditing = QStringLiteral("Dataset not in edit or insert mode");
const QString kRowChanged =
    QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read");

using FieldValues = std::vector<jet::Value>;  // one per declared field

// Runs body, raising the statement language's and the engine's errors as
// this layer's own.
template <typename F>
auto translated(F&& body) -> decltype(body())
{
    // An Error of this layer matches neither handler and passes through unchanged, so objectError
    // may be thrown inside body and keeps its object name.
    try {
        return body();
    } catch (const sql::Error& e) {
        throw Error(e.text(), e.code());
    } catch (const jet::Error& e) {
        throw fromJet(e);
    }
}

// Text of a time typed through the edit mask ("9:30", "09:30", " 9:30:15");
// a mask left blank is no value.
std::optional<QTime> parseTime(const QString& text, bool& blank)
{
    const QString t = text.trimmed();
    // An untouched mask such as "__:__" has nothing left once underscores and colons are gone. The
    // flag lets the caller tell an empty time, stored as NULL, from a malformed one, since both
    // return nullopt.
    blank = t.isEmpty() || QString(t).remove(u'_').remove(u':').trimmed().isEmpty();
    if (blank)
        return std::nullopt;
    static const QRegularExpression re(QStringLiteral(R"(^(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?$)"));
    // Unfilled mask places count as zero and blanks are dropped: "1_:30" is read as 10:30 and "
    // 9:30" as 9:30.
    const auto m = re.match(QString(t).remove(u' ').replace(u'_', u'0'));
    if (!m.hasMatch())
        return std::nullopt;
    // Without a seconds group captured(3) is empty and toInt() gives 0. The pattern checks digits
    // only, so 25:00 gets this far and is refused by isValid().
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

}  // namespace

// ---- Parameters ----

QString Parameters::name(int index) const
{
    if (index < 0 || index >= count())
        throw Error(QStringLiteral("Параметр с номером %1 не найден").arg(index));
    return items_[size_t(index)].first;
}

QVariant Parameters::value(int index) const
{
    if (index < 0 || index >= count())
        throw Error(QStringLiteral("Параметр с номером %1 не найден").arg(index));
    return items_[size_t(index)].second;
}

void Parameters::setValue(int index, const QVariant& value)
{
    if (index < 0 || index >= count())
        throw Error(QStringLiteral("Параметр с номером %1 не найден").arg(index));
    items_[size_t(index)].second = value;
}

void Parameters::setValue(const QString& name, const QVariant& value)
{
    for (auto& item : items_) {
        // A '?' parameter has an empty name and can be set by index only; the test keeps an empty
        // search name from matching one.
        if (!item.first.isEmpty() && item.first.compare(name, Qt::CaseInsensitive) == 0) {
            item.second = value;
            return;
        }
    }
    throw Error(QStringLiteral("Параметр «%1» не найден").arg(name));
}

// Values set earlier are lost, even for names that occur again; each parameter starts as an
// invalid QVariant, which is NULL.
void Parameters::reset(const QStringList& names)
{
    items_.clear();
    for (const auto& n : names)
        items_.emplace_back(n, QVariant());
}

// ---- Query ----

struct Query::Impl {
    std::optional<sql::Statement> statement;  // parsed text; reset with the text

    // The open result.
    sql::Plan plan;
    std::optional<jet::Table> table;   // the base table, for writes
    // Shares its index with fields_, buffer, original and the cached rows: position f in any of
    // them is declared field f, and fieldColumn[f] is where it sits in a full table row.
    std::vector<int> fieldColumn;  // base column of each declared field
    std::vector<jet::RowId> rows;
    int current = -1;
    bool bof = true, eof = true;

    // Rows fetched by id; first in, first out.
    std::map<jet::RowId, FieldValues> cache;
    std::deque<jet::RowId> cacheOrder;

    // The record being edited or inserted.
    std::vector<QVariant> buffer;
    FieldValues original;  // Edit: the values the record held when it was read
    int insertRow = -1;
    int bytesPerCharacter = 2;  // of text in this file's rows

    // Forgets the open result. The parsed statement stays, so reopening with the same text does
    // not parse again.
    void reset()
    {
        plan = {};
        table.reset();
        rows.clear();
        current = -1;
        bof = eof = true;
        cache.clear();
        cacheOrder.clear();
        insertRow = -1;
        fieldColumn.clear();
        buffer.clear();
        original.clear();
    }

    // Returns the declared fields of one row, from the cache or read from the table. The reference
    // is good only until the entry is evicted or forgotten, so copy the values to keep them across
    // further reads. A row that has been deleted throws Error.
    const FieldValues& fetch(jet::RowId id)
    {
        if (auto it = cache.find(id); it != cache.end())
            return it->second;
        const std::vector<jet::Value> row = translated([&] { return plan.table->read(id); });
        FieldValues values;
        values.reserve(fieldColumn.size());
        for (const int column : fieldColumn) {
            const size_t c = size_t(column);
            if (c >= row.size())
                throw Error(QStringLiteral("Строка таблицы короче её описания"), jet::ErrorCode::Corrupt);
            values.push_back(row[c]);
        }
        // Evicting before adding holds the cache at 512 rows. A hit does not move a row back in
        // the queue, so the row dropped is the one loaded earliest, not the one least recently
        // used.
        if (cache.size() >= kCacheRows) {
            cache.erase(cacheOrder.front());
            cacheOrder.pop_front();
        }
        cacheOrder.push_back(id);
        return cache.emplace(id, std::move(values)).first->second;
    }

    // Whether a row as it is now still holds the field values read before.
    bool holds(const std::vector<jet::Value>& row, const FieldValues& values) const
    {
        // Only declared columns are compared, so a change by another program to some other column
        // of the row does not block the write.
        for (size_t f = 0; f < fieldColumn.size(); ++f) {
            const size_t c = size_t(fieldColumn[f]);
            if (c >= row.size() || !(row[c] == values[f]))
                return false;
        }
        return true;
    }

    // Inside a write's transaction: the row must still be there and hold what
    // was read, or another program changed it and we must not overwrite it.
    void requireUnchanged(const QString& dataset, jet::RowId id, const FieldValues& expected) const
    {
        std::vector<jet::Value> now;
        try {
            now = table->read(id);
        } catch (const jet::Error& e) {
            // A vanished row is reported the same way as a changed one. Other engine errors travel
            // on to the translated() call around the transaction.
            if (e.code() == jet::ErrorCode::NotFound)
                throw objectError(dataset, kRowChanged);
            throw;
        }
        if (!holds(now, expected))
            throw objectError(dataset, kRowChanged);
    }

    // Map and queue must lose the id together. An id left in the queue would be queued twice after
    // the next fetch, and its older entry would evict the row too early.
    void forget(jet::RowId id)
    {
        cache.erase(id);
        std::erase(cacheOrder, id);
    }
};

Query::Query(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {}

Query::~Query() = default;

void Query::setConnection(Connection* connection)
{
    // Closes while the old connection is still attached, then drops its signals, so that a later
    // close of the old connection cannot close a dataset that now belongs to another.
    close();
    if (connection_)
        disconnect(connection_, nullptr, this, nullptr);
    connection_ = connection;
    if (connection)
        connect(connection, &Connection::aboutToClose, this, &Query::close);
}

Connection* Query::connection() const { return connection_; }

void Query::setSql(const QString& text)
{
    // Row ids, plan and bound columns belong to the old text, so the result goes before the text
    // does. Syntax is not checked here but at the next prepare(), open() or execSql().
    close();
    sql_ = text;
    d_->statement.reset();
    parameters_.reset(sql::parameterNames(text));
}

void Query::prepare()
{
    // When parsing throws, the statement stays empty and the next call tries again.
    if (!d_->statement)
        d_->statement = translated([&] { return sql::parse(sql_); });
}

namespace {

std::vector<jet::Value> parameterValues(const sql::Statement& st, const Parameters& parameters)
{
    // Values are matched to the statement's parameters by position. Too few is an error; a
    // parameter that exists but was never set passes as NULL.
    if (parameters.count() < st.parameters.size())
        throw Error(QStringLiteral("Не задано значение одного или нескольких обязательных параметров"),
                    jet::ErrorCode::Syntax);
    std::vector<jet::Value> values;
    for (int i = 0; i < st.parameters.size(); ++i)
        values.push_back(sql::parameterValue(parameters.value(i)));
    return values;
}

}  // namespace

void Query::open()
{
    // Reopening drops a pending record without a notification, as close() does.
    if (isOpen())
        close();
    if (!connection_ || !connection_->isConnected())
        throw objectError(objectName(), QStringLiteral("Missing Connection or ConnectionString"));
    prepare();
    const auto* select = std::get_if<sql::Select>(&d_->statement->body);
    if (!select)
        throw objectError(objectName(), QStringLiteral("CommandText does not return a result set"));
    const std::vector<jet::Value> params = parameterValues(*d_->statement, parameters_);

    Impl& d = *d_;
    try {
        jet::Database& database = connection_->database();
        d.plan = translated([&] { return sql::plan(*select, sql::JetCatalog(database)); });
        // Binds each declared field to the first result column whose name matches regardless of
        // case, and appends in declaration order so that fieldColumn stays parallel to fields_. A
        // column left below 0 fails the open.
        for (const FieldDef& field : fields_) {
            const QString& name = field.name;
            int column = -1;
            for (const auto& c : d.plan.columns)
                if (c.name.compare(name, Qt::CaseInsensitive) == 0) {
                    column = c.baseColumn;
                    break;
                }
            if (column < 0)
                throw objectError(objectName(), QStringLiteral("Field '%1' not found").arg(name));
            d.fieldColumn.push_back(column);
        }
        // The run yields row ids only; field values are read later by fetch(). The table handle is
        // kept for inserts, updates and deletes.
        translated([&] {
            d.rows = sql::run(d.plan, params);
            d.table = database.table(d.plan.tableName.toStdU16String());
        });
        d.bytesPerCharacter = sql::bytesPerCharacter(database);
    } catch (...) {
        // The state is still Inactive here, so close() would return at once; the half-built result
        // has to be cleared directly.
        d.reset();
        throw;
    }
    d.current = d.rows.empty() ? -1 : 0;
    d.bof = true;
    d.eof = d.rows.empty();
    // State and position are complete before the first signal, so a listener may read rows from
    // inside opened().
    state_ = State::Browse;
    modified_ = false;
    emit opened();
    emit stateChanged();
    emit currentChanged(d.current);
}

void Query::close()
{
    // Makes a second close silent: closed() is emitted only when something was open.
    if (state_ == State::Inactive)
        return;
    d_->reset();
    state_ = State::Inactive;
    modified_ = false;
    emit closed();
    emit stateChanged();
}

int Query::execSql()
{
    if (!connection_ || !connection_->isConnected())
        throw objectError(objectName(), QStringLiteral("Missing Connection or ConnectionString"));
    // Comes after the connection check, so a missing connection leaves an open dataset alone,
    // whereas a syntax error is raised with the dataset already closed.
    close();
    prepare();
    const sql::Statement& st = *d_->statement;
    const std::vector<jet::Value> params = parameterValues(st, parameters_);
    jet::Database& database = connection_->database();
    return translated([&] { return sql::execute(st, database, params); });
}

jet::Database& Query::liveDatabase()
{
    if (!connection_ || !connection_->isConnected())
        throw objectError(objectName(), QStringLiteral("Missing Connection or ConnectionString"));
    return connection_->database();
}

void Query::setFieldDefs(std::vector<FieldDef> fields)
{
    // The bound columns and the edit buffer are sized by the old list, so the result must be gone
    // before the list is replaced.
    close();
    fields_ = std::move(fields);
}

int Query::fieldCount() const { return int(fields_.size()); }

QString Query::fieldName(int field) const
{
    if (field < 0 || field >= fieldCount())
        throw objectError(objectName(), QStringLiteral("Field index out of range"));
    return fields_[size_t(field)].name;
}

int Query::fieldIndex(const QString& name) const
{
    for (int f = 0; f < fieldCount(); ++f)
        if (fields_[size_t(f)].name.compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return -1;
}

namespace {
void requireOpen(const Query& q, Query::State s)
{
    if (s == Query::State::Inactive)
        throw objectError(q.objectName(), kClosed);
}
}  // namespace

int Query::recordCount() const
{
    requireOpen(*this, state_);
    // A record being inserted is not in rows until it is written, so it is added to the count
    // here.
    return int(d_->rows.size()) + (state_ == State::Insert ? 1 : 0);
}

int Query::recNo() const
{
    requireOpen(*this, state_);
    return d_->current;
}

bool Query::bof() const
{
    requireOpen(*this, state_);
    return d_->bof;
}

bool Query::eof() const
{
    requireOpen(*this, state_);
    return d_->eof;
}

QVariant Query::value(int row, int field) const
{
    // Answers out-of-range requests with an invalid QVariant instead of throwing, unlike
    // fieldValue().
    if (state_ == State::Inactive || field < 0 || field >= fieldCount() || row < 0 || row >= recordCount())
        return {};
    const Impl& d = *d_;
    if ((state_ == State::Insert && row == d.insertRow) || (state_ == State::Edit && row == d.current))
        return d.buffer[size_t(field)];
    // Rows below the pending insert are shown one place further down than they are stored. With
    // insertRow 1, row 0 is rows[0], row 1 is the buffer and row 2 is rows[1].
    const int index = state_ == State::Insert && row > d.insertRow ? row - 1 : row;
    try {
        return sql::toVariant(d_->fetch(d.rows[size_t(index)])[size_t(field)]);
    } catch (const Error&) {
        return {};  // a row another program deleted since the open shows empty
    }
}

QVariant Query::fieldValue(int field) const
{
    requireOpen(*this, state_);
    if (field < 0 || field >= fieldCount())
        throw objectError(objectName(), QStringLiteral("Field index out of range"));
    if (d_->current < 0)
        return {};
    return value(d_->current, field);
}

QVariant Query::fieldValue(const QString& name) const
{
    const int f = fieldIndex(name);
    if (f < 0)
        throw objectError(objectName(), QStringLiteral("Field '%1' not found").arg(name));
    return fieldValue(f);
}

// ---- moving ----

void Query::finishPending(int* target)
{
    if (state_ == State::Browse)
        return;
    const bool wasInsert = state_ == State::Insert;
    // Saved now because cancel() sets insertRow to -1.
    const int pendingRow = d_->insertRow;
    // Must precede the test of modified_: a listener may store its text through setFieldValue()
    // during the signal, and that decides between writing and giving up.
    emit recordAboutToBeWritten();
    if (modified_) {
        writePending();  // an error leaves the record in its edit state and the cursor where it was
    } else {
        cancel();
        // With insertRow 2, a move to 3 becomes a move to 2, where that row now stands; a target
        // of 1 is unaffected.
        if (target && wasInsert && *target > pendingRow)
            --*target;  // the rows after the given-up record moved up
    }
}

void Query::first()
{
    setRecNo(0);
    // Set by hand because setRecNo(0) is a valid position and clears the flag.
    d_->bof = true;
}

void Query::last()
{
    requireOpen(*this, state_);
    // Settled before the size is read, since writing an inserted record adds a row. The second
    // call, inside setRecNo(), then finds Browse and does nothing.
    finishPending(nullptr);
    setRecNo(int(d_->rows.size()) - 1);
    d_->eof = true;
}

void Query::next() { moveBy(1); }
void Query::prior() { moveBy(-1); }

void Query::moveBy(int distance)
{
    requireOpen(*this, state_);
    setRecNo(d_->current + distance);
}

void Query::setRecNo(int row)
{
    requireOpen(*this, state_);
    // May lower row when an unchanged insert is given up. If the write throws, the move is
    // abandoned and the record stays pending.
    finishPending(&row);
    Impl& d = *d_;
    const int count = int(d.rows.size());
    const int from = d.current;
    // The flags record an attempt to go outside; the position itself is clamped. With 3 rows, row
    // 3 sets eof and stays on 2, and row -1 sets bof and stays on 0.
    d.bof = row < 0 || count == 0;
    d.eof = row >= count || count == 0;
    d.current = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    if (d.current != from)
        emit currentChanged(d.current);
}

// ---- editing ----

void Query::edit()
{
    requireOpen(*this, state_);
    if (state_ != State::Browse)
        return;
    Impl& d = *d_;
    if (d.rows.empty()) {
        insert();
        return;
    }
    // Copied, since the cache entry may be evicted while the user edits. It is also the picture of
    // the row that writePending() compares with the table. A failed read throws before the state
    // changes.
    d.original = d.fetch(d.rows[size_t(d.current)]);
    d.buffer.clear();
    for (const jet::Value& v : d.original)
        d.buffer.push_back(sql::toVariant(v));
    state_ = State::Edit;
    modified_ = false;
    emit stateChanged();
}

void Query::setFieldValue(int field, const QVariant& value)
{
    requireOpen(*this, state_);
    if (field < 0 || field >= fieldCount())
        throw objectError(objectName(), QStringLiteral("Field index out of range"));
    if (state_ == State::Browse)
        throw objectError(objectName(), kNotEditing);
    QVariant stored;
    if (fields_[size_t(field)].kind == FieldKind::WideText) {
        const QString text = value.isNull() ? QString() : value.toString();
        if (!text.isEmpty())
            stored = text;  // an emptied cell is no value
    } else if (value.isValid() && !value.isNull()) {
        switch (value.typeId()) {
        case QMetaType::QTime:
        case QMetaType::QDateTime: stored = value; break;
        default: {
            bool blank = false;
            const auto time = parseTime(value.toString(), blank);
            // Thrown before the buffer is touched, so the field keeps its former value.
            if (!blank && !time)
                throw Error(QStringLiteral("«%1» — недопустимое время").arg(value.toString()), jet::ErrorCode::Range);
            if (time)
                stored = *time;
        }
        }
    }
    d_->buffer[size_t(field)] = stored;
    // Set even when the value equals the old one; writePending() finds out what really differs.
    modified_ = true;
    emit rowChanged(d_->current);
}

void Query::setFieldValue(const QString& name, const QVariant& value)
{
    const int f = fieldIndex(name);
    if (f < 0)
        throw objectError(objectName(), QStringLiteral("Field '%1' not found").arg(name));
    setFieldValue(f, value);
}

void Query::insert()
{
    requireOpen(*this, state_);
    finishPending(nullptr);  // as a move would
    Impl& d = *d_;
    if (d.current >= int(d.rows.size()))
        d.current = int(d.rows.size()) - 1;
    // The new record takes the current row's place and pushes that row down; on an empty dataset
    // current is -1 and the record goes to 0. The rows list itself is not changed until the write.
    d.insertRow = std::max(d.current, 0);
    d.buffer.assign(fields_.size(), QVariant());
    d.current = d.insertRow;
    state_ = State::Insert;
    modified_ = false;
    emit rowInserted(d.insertRow);
    emit stateChanged();
    emit currentChanged(d.current);
}

void Query::append()
{
    requireOpen(*this, state_);
    finishPending(nullptr);
    Impl& d = *d_;
    // One past the last stored row: with 3 rows the new record is row 3.
    d.insertRow = int(d.rows.size());
    d.buffer.assign(fields_.size(), QVariant());
    d.current = d.insertRow;
    state_ = State::Insert;
    modified_ = false;
    d.eof = true;
    emit rowInserted(d.insertRow);
    emit stateChanged();
    emit currentChanged(d.current);
}

void Query::cancel()
{
    requireOpen(*this, state_);
    Impl& d = *d_;
    if (state_ == State::Insert) {
        const int row = d.insertRow;
        d.insertRow = -1;
        state_ = State::Browse;
        modified_ = false;
        const int count = int(d.rows.size());
        // Lands on the row the record had pushed down, or on the last one: with 3 rows, giving up
        // an insert at 1 leaves 1, and giving up an appended record at 3 leaves 2.
        d.current = count == 0 ? -1 : std::min(row, count - 1);
        emit rowRemoved(row);
        emit stateChanged();
        emit currentChanged(d.current);
    } else if (state_ == State::Edit) {
        // The buffer need not be restored, because value() ignores it outside the Edit and Insert
        // states.
        returnToBrowse(d.current);
    }
}

void Query::post()
{
    requireOpen(*this, state_);
    if (state_ == State::Browse)
        throw objectError(objectName(), kNotEditing);
    // Unlike a move, post() does not give up an unchanged record: an untouched insert is written
    // as a row of nulls and database defaults.
    emit recordAboutToBeWritten();
    writePending();
}

// Conversion and the table write come before any change to state or position, so an error leaves
// the record pending with its buffer intact and the user can correct it.
void Query::writePending()
{
    Impl& d = *d_;
    const auto& columns = d.plan.table->columns();
    if (state_ == State::Insert) {
        // Every other column gets the database's own value: the counter its
        // next number, the rest null.
        std::vector<jet::Value> row(columns.size(), jet::Null{});
        for (size_t f = 0; f < d.fieldColumn.size(); ++f) {
            const size_t c = size_t(d.fieldColumn[f]);
            row[c] = translated([&] { return sql::columnValue(d.buffer[f], columns[c], d.bytesPerCharacter); });
        }
        liveDatabase();  // a dataset whose connection is gone writes nothing
        const jet::RowId id = translated([&] { return d.table->insert(row); });
        const int at = d.insertRow;
        // Keeps the row where it was shown, with no re-sorting. The record already counted as a
        // row while pending, so the row count stays the same and rowChanged is enough.
        d.rows.insert(d.rows.begin() + at, id);
        d.insertRow = -1;
        d.current = at;
        returnToBrowse(at);
        return;
    }
    // Edit: write only what changed, and only if the row still holds what we read.
    if (modified_) {
        const jet::RowId id = d.rows[size_t(d.current)];
        std::vector<std::pair<size_t, jet::Value>> changes;
        for (size_t f = 0; f < d.fieldColumn.size(); ++f) {
            const size_t c = size_t(d.fieldColumn[f]);
            jet::Value v = translated([&] { return sql::columnValue(d.buffer[f], columns[c], d.bytesPerCharacter); });
            // Compared after conversion to the column's stored form, so a value changed and then
            // typed back is not written.
            if (!(v == d.original[f]))
                changes.emplace_back(c, std::move(v));
        }
        jet::Database& database = liveDatabase();
        translated([&] {
            // Check and update share one transaction so that they concern the same row content.
            // The check runs even when there is nothing to write, so a conflict is still reported.
            database.transaction([&] {
                d.requireUnchanged(objectName(), id, d.original);
                if (!changes.empty())
                    d.table->update(id, changes);
            });
        });
        // The cached values are from before the update; the next read fetches what was stored.
        d.forget(id);
    }
    returnToBrowse(d.current);
}

void Query::returnToBrowse(int row)
{
    // Changed before the signals, so that a listener redrawing the row gets the table's values and
    // not the buffer's.
    state_ = State::Browse;
    modified_ = false;
    emit rowChanged(row);
    emit stateChanged();
}

void Query::remove()
{
    requireOpen(*this, state_);
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    Impl& d = *d_;
    if (d.rows.empty())
        throw objectError(objectName(), kEmpty);
    // Pending edits are discarded, and the row is then deleted as it was last read.
    if (state_ == State::Edit)
        cancel();
    const int row = d.current;
    const jet::RowId id = d.rows[size_t(row)];
    // Takes the cached values when there are any, so what is compared is the row as it was shown;
    // an uncached row is read now.
    const FieldValues expected = d.fetch(id);
    jet::Database& database = liveDatabase();
    translated([&] {
        database.transaction([&] {
            d.requireUnchanged(objectName(), id, expected);
            d.table->remove(id);
        });
    });
    // Reached only when the transaction succeeded; on an error the row stays in the list and
    // remains current.
    d.forget(id);
    d.rows.erase(d.rows.begin() + row);
    const int count = int(d.rows.size());
    // The following row moves up into the place: removing row 0 of 3 leaves 0 current, removing
    // row 2 of 3 leaves 1, and removing the sole row leaves -1.
    d.current = count == 0 ? -1 : std::min(row, count - 1);
    d.eof = count == 0 || d.eof;
    emit rowRemoved(row);
    emit currentChanged(d.current);
}

}  // namespace db
