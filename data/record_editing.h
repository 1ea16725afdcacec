// Record editing rules, free of widgets: the flag DataChanged, the grid's key
// filter for the text columns, saving and the question on exit.
#pragma once

#include <QChar>
#include <QString>
#include <functional>
#include <optional>

namespace db {
class Query;
}

namespace timetable {

inline const QString kDeleteRecordQuestion = QStringLiteral("Вы действительно хотите удалить запись?");
inline const QString kSaveBeforeExitQuestion = QStringLiteral("Сохранить изменения в БД перед выходом?");

// The Windows-1251 code of a character, or -1 when that code page has none
// (the key filter's rules are written in those codes).
int windows1251Code(QChar c);

// Backspace, Enter, space, full stop, Latin and Cyrillic letters (А..я, not Ё/ё).
bool isAcceptedTextKey(int windows1251);

// The label a text field goes by in the key filter's message; empty for others.
QString fieldLabel(const QString& field);

// "Поле '<label>' не может состоять из символов или чисел".
QString refusedKeyMessage(const QString& field);

// One character typed in the grid while field's column is selected. Sets
// dataChanged; returns the message to show when the key is swallowed, nothing
// when it goes on (every key passes in the time field, whose edit mask governs it).
std::optional<QString> filterGridKey(bool& dataChanged, const QString& field, QChar key);

// The save command: posts the current record when something was typed since
// the last write, then clears the flag. Errors raise (the flag stays set).
void saveRecord(db::Query& query, bool& dataChanged);

// Runs a dataset operation that may write the pending record (a post, a move,
// an insert). The update-data notification clears dataChanged before the
// write is tried; when the database then refuses the record it is still
// pending with its changes, so the flag is set again and the question on exit
// still comes. The error goes on to the caller.
void runRecordWrite(db::Query& query, bool& dataChanged, const std::function<void()>& operation);

enum class ExitAnswer { Yes, No, Cancel };

// The close request: whether the window may close. ask is called only when
// something was typed since the last write; Yes posts (a failed post raises,
// and the window must stay), No closes, Cancel stays.
bool mayCloseWindow(db::Query& query, bool& dataChanged, const std::function<ExitAnswer()>& ask);

}  // namespace timetable
