// A dataset: one statement, its parameters, a static cursor over the result,
// the fields its owner declares, and the browse/edit/insert states. Every
// error it raises itself reads "<its object name>: <text>".
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace jet {
class Database;
}

namespace db {

class Connection;

enum class FieldKind { WideText, DateTime };

// A declared field: bound by name to the result column of that name.
struct FieldDef {
    QString name;
    FieldKind kind;  // text as typed; a time from the text of an edit mask
    int size;        // characters for text, 0 otherwise
};

// The statement's parameters, found in its text when it is set: one per '?'
// and one per distinct ':name'. Values are QVariants; an invalid or null
// QVariant is NULL.
class Parameters {
public:
    int count() const { return int(items_.size()); }
    void clear() { items_.clear(); }
    QString name(int index) const;  // empty for '?'
    QVariant value(int index) const;
    void setValue(int index, const QVariant& value);          // throws db::Error out of range
    void setValue(const QString& name, const QVariant& value); // throws db::Error for an unknown name
    void reset(const QStringList& names);

private:
    std::vector<std::pair<QString, QVariant>> items_;
};

class Query : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    Q_ENUM(State)

    explicit Query(QObject* parent = nullptr);
    ~Query() override;

    void setConnection(Connection* connection);
    Connection* connection() const;

    // Replaces the statement text as a whole and closes the dataset (a record
    // being edited or inserted is dropped, no update-data notification); the
    // parameter list is rebuilt from the new text.
    void setSql(const QString& text);
    const QString& sql() const { return sql_; }
    Parameters& parameters() { return parameters_; }

    // Parses the statement now; a syntax error raises here.
    void prepare();
    // Runs a SELECT. Errors raise and leave the dataset closed; on success the
    // current record is the first row.
    void open();
    void close();
    bool isOpen() const { return state_ != State::Inactive; }
    // Runs a statement without rows (CREATE/DROP TABLE, CREATE VIEW, INSERT,
    // UPDATE, DELETE). Returns the number of rows changed (0 for the others).
    int execSql();

    State state() const { return state_; }
    bool isModified() const { return modified_; }

    // The fields, declared before the dataset opens (declaring closes it).
    // Each is bound by name to a result column; a result without one of them
    // does not open, and the result's other columns are no fields.
    void setFieldDefs(std::vector<FieldDef> fields);
    const std::vector<FieldDef>& fieldDefs() const { return fields_; }
    int fieldCount() const;
    QString fieldName(int field) const;
    int fieldIndex(const QString& name) const;  // -1 if none (case-insensitive)

    // Rows of the open dataset; a record being inserted counts as a row.
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    int recNo() const;  // 0-based current row, -1 when there is none
    bool bof() const;   // a move tried to go before the first row (or no rows)
    bool eof() const;   // a move tried to go past the last row (or no rows)

    // A field's value: null as an invalid QVariant, text as QString, a date
    // and time as QTime (a bare time) or QDateTime. Rows are fetched on demand.
    QVariant value(int row, int field) const;
    QVariant fieldValue(int field) const;  // the current record, edits included
    QVariant fieldValue(const QString& name) const;

    // Moves. A record being edited or inserted is first written if it was
    // changed or given up if not (update-data notification in both cases).
    void first();
    void last();
    void next();
    void prior();
    void moveBy(int distance);
    void setRecNo(int row);

    void edit();    // on an empty dataset: insert
    void setFieldValue(int field, const QVariant& value);  // needs edit or insert state
    void setFieldValue(const QString& name, const QVariant& value);
    void insert();  // a new empty record at the current position
    void append();  // a new empty record after the last one
    void remove();  // deletes the current record at once; while inserting gives up the new one
    void post();    // writes the record being edited or inserted
    void cancel();  // gives up the changes of the current record

signals:
    void opened();
    void closed();
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);
    void currentChanged(int row);
    void stateChanged();
    // Before a record being edited or inserted is written or given up by a move.
    void recordAboutToBeWritten();

private:
    // Writes the pending record if changed, gives it up if not (after the
    // update-data notification); *target, a row position, follows the rows.
    void finishPending(int* target);
    void writePending();
    // The record at row was written or given up: browsing again, and the row redrawn.
    void returnToBrowse(int row);
    jet::Database& liveDatabase();  // throws when the connection is gone or closed

    struct Impl;
    std::unique_ptr<Impl> d_;
    std::vector<FieldDef> fields_;
    QPointer<Connection> connection_;
    QString sql_;
    Parameters parameters_;
    State state_ = State::Inactive;
    bool modified_ = false;
};

}  // namespace db
