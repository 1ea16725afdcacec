#include "data/record_editing.h"

#include <unicode/ucnv.h>

#include <memory>

#include "data/schedule_fields.h"
#include "db/query.h"

namespace timetable {

namespace {

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// One converter for the run: the key filter is called for every typed key.
UConverter* windows1251()
{
    // Made on first use. If opening fails the null pointer stays for the run, and windows1251Code
    // then returns -1 for everything beyond ASCII.
    static const std::unique_ptr<UConverter, ConverterClose> converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* c = ucnv_open("windows-1251", &status);
        if (U_SUCCESS(status) && c) {
            // A character without a code must fail, never become '?'.
            ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        }
        return std::unique_ptr<UConverter, ConverterClose>(U_SUCCESS(status) ? c : nullptr);
    }();
    return converter.get();
}

}  // namespace

int windows1251Code(QChar c)
{
    const char16_t unit = c.unicode();
    if (unit < 0x80)
        return unit;  // ASCII is itself in every Windows code page
    // Half of a surrogate pair is no character by itself.
    if (c.isSurrogate())
        return -1;
    UConverter* converter = windows1251();
    if (!converter)
        return -1;
    // Drops any state left by the previous call, which may have stopped on an error.
    ucnv_resetFromUnicode(converter);
    char out[4];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(converter, out, sizeof out, &unit, 1, &status);
    if (U_FAILURE(status) || n != 1)
        return -1;
    // Through unsigned char, "А" gives 192; as a signed char it could be -64 and miss the letter
    // range of the key filter.
    return static_cast<unsigned char>(out[0]);
}

bool isAcceptedTextKey(int code)
{
    // 192 to 255 are the 64 letters from "А" to "я". "Ё" (168) and "ё" (184) lie outside, as do
    // the digits, 48 to 57.
    return code == 8 || code == 13 || code == 32 || code == 46 || (code >= 'A' && code <= 'Z') ||
           (code >= 'a' && code <= 'z') || (code >= 192 && code <= 255);
}

QString fieldLabel(const QString& field)
{
    const ScheduleField* f = scheduleField(field);
    return f ? f->label : QString();
}

QString refusedKeyMessage(const QString& field)
{
    return QStringLiteral("Поле '") + fieldLabel(field) + QStringLiteral("' не может состоять из символов или чисел");
}

std::optional<QString> filterGridKey(bool& dataChanged, const QString& field, QChar key)
{
    dataChanged = true;
    if (const ScheduleField* f = scheduleField(field); f && f->kind == db::FieldKind::DateTime)
        return std::nullopt;
    if (isAcceptedTextKey(windows1251Code(key)))
        return std::nullopt;
    return refusedKeyMessage(field);
}

void runRecordWrite(db::Query& query, bool& dataChanged, const std::function<void()>& operation)
{
    try {
        operation();
    } catch (...) {
        // An inactive or browsing query has no record under edit, so isModified is asked only in
        // the other states.
        if (query.state() != db::Query::State::Inactive && query.state() != db::Query::State::Browse &&
            query.isModified())
            dataChanged = true;
        throw;
    }
}

void saveRecord(db::Query& query, bool& dataChanged)
{
    if (!dataChanged)
        return;
    runRecordWrite(query, dataChanged, [&] { query.post(); });
    // Reached only when the post succeeded; an error leaves the function before this line.
    dataChanged = false;
}

bool mayCloseWindow(db::Query& query, bool& dataChanged, const std::function<ExitAnswer()>& ask)
{
    if (!dataChanged)
        return true;
    switch (ask()) {
    case ExitAnswer::Yes:
        // An error from the post passes through, so the caller gets no permission to close.
        runRecordWrite(query, dataChanged, [&] { query.post(); });
        return true;
    case ExitAnswer::No:
        return true;
    case ExitAnswer::Cancel:
        break;
    }
    return false;
}

}  // namespace timetable
