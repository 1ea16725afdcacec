/*
 * Carries values between Qt's QVariant and the engine's jet::Value. On the way out toVariant picks
 * a Qt type for the stored kind; on the way in parameterValue goes by the variant's own type,
 * while columnValue goes by the target column and throws an Error when the value does not fit. For
 * exact columns, decimalOfText and decimalText turn digits into a jet::Decimal and back, and
 * currencyOfDecimal takes one on to ten-thousandths. Dates are counted in days from one epoch, by
 * toDays and fromDays. Nothing is kept between calls.
 */
#include "sql/value_convert.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "sql/error.h"

namespace sql {

namespace {

// Day 0 of every day count here. toVariant also reads a date equal to it as "no date, only a
// time".
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

Error conversion(const QVariant& v, const jet::Column& column)
{
    return Error(QStringLiteral("Значение «%1» не подходит для столбца «%2»")
                     .arg(v.toString(), QString::fromStdU16String(column.name)),
                 jet::ErrorCode::Range);
}

}  // namespace

// Plain decimal text ("-12.50") as a decimal of its own scale; the engine
// rescales it to the column's, refusing a value that would lose digits.
bool decimalOfText(const QString& text, jet::Decimal& d)
{
    // Reset first, but a false return can still leave the sign set, so a caller must not use d
    // after a failure. "-12.50" ends as magnitude 1250, scale 2, negative: trailing zeros count
    // towards the scale.
    d = jet::Decimal{};
    unsigned __int128 m = 0;
    int digits = 0, scale = 0;
    bool point = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (i == 0 && (ch == u'-' || ch == u'+')) {
            d.negative = ch == u'-';
        } else if (ch == u'.' && !point) {
            // A second point falls through to the refusal below. ".5" and "5." pass; a lone "." is
            // stopped by the digit count.
            point = true;
        } else if (ch >= u'0' && ch <= u'9') {
            // 38 digits are the most that fit 128 bits whatever they are, so m cannot overflow.
            // Leading zeros count too.
            if (++digits > 38)
                return false;
            m = m * 10 + unsigned(ch.unicode() - u'0');
            if (point)
                ++scale;
        } else {
            return false;
        }
    }
    if (digits == 0 || scale > 28)
        return false;
    d.scale = uint8_t(scale);
    d.precision = 28;
    // Lowest 32 bits first; decimalText and currencyOfDecimal read the words back from index 3
    // down.
    for (size_t k = 0; k < 4; ++k)
        d.magnitude[k] = uint32_t(m >> (32 * k));
    // "-0.00" becomes plain zero, so no text with a minus sign comes back for it.
    if (m == 0)
        d.negative = false;
    return true;
}

QString decimalText(const jet::Decimal& d)
{
    unsigned __int128 m = 0;
    for (int i = 3; i >= 0; --i)
        m = m << 32 | d.magnitude[size_t(i)];
    std::string digits;
    // A do-while, so that zero still yields one digit.
    do {
        digits.insert(digits.begin(), char('0' + int(m % 10)));
        m /= 10;
    } while (m != 0);
    // Leaves at least one digit before the point: magnitude 5 with scale 2 is padded to "005" and
    // then becomes "0.05". The sign goes on last, so that these counts see digits only.
    if (digits.size() <= d.scale)
        digits.insert(0, d.scale + 1 - digits.size(), '0');
    if (d.scale > 0)
        digits.insert(digits.size() - d.scale, 1, '.');
    if (d.negative)
        digits.insert(digits.begin(), '-');
    return QString::fromLatin1(digits);
}

// Units are ten-thousandths: 12.5 has magnitude 125 and scale 1, is shifted up three places and
// gives 125000. On false, c is left as it was.
bool currencyOfDecimal(const jet::Decimal& d, jet::Currency& c)
{
    unsigned __int128 m = 0;
    for (int i = 3; i >= 0; --i)
        m = m << 32 | d.magnitude[size_t(i)];
    // Four places: shift up, or round half away from zero as Jet does.
    int shift = 4 - int(d.scale);
    for (; shift > 0; --shift) {
        // Only keeps the product far from 128-bit overflow; the exact range is checked after the
        // loops.
        if (m > (unsigned __int128)(INT64_MAX) / 10 + 1)
            return false;
        m *= 10;
    }
    // Only the last dropped digit rounds, the earlier ones are cut, so nothing rounds twice:
    // 1.234549 goes 1234549, 123454, 12345. Rounding at each step would give 12346.
    for (; shift < 0; ++shift)
        m = shift == -1 ? (m + 5) / 10 : m / 10;
    // The negative side reaches one unit further, and the negation below is done in 128 bits so
    // that this last value survives it.
    const unsigned __int128 limit = d.negative ? (unsigned __int128)(INT64_MAX) + 1 : (unsigned __int128)(INT64_MAX);
    if (m > limit)
        return false;
    c.units = d.negative ? int64_t(-(__int128)m) : int64_t(m);
    return true;
}

double decimalToDouble(const jet::Decimal& d)
{
    // Through the digits: the nearest double, as for the same literal text.
    return decimalText(d).toDouble();
}

// Takes the date and time as dt shows them, with no conversion between time zones.
double toDays(const QDateTime& dt)
{
    const QDate date = dt.date();
    const double days = double(kEpoch.daysTo(date));
    const double fraction = double(dt.time().msecsSinceStartOfDay()) / double(kMsPerDay);
    // Before the epoch the time of day counts away from zero (-1.25 is 1899-12-29 06:00).
    return days < 0 ? days - fraction : days + fraction;
}

double toDays(const QTime& t) { return double(t.msecsSinceStartOfDay()) / double(kMsPerDay); }

QDateTime fromDays(double days)
{
    // NaN needs the isfinite test, since it passes any comparison with a bound. The bound itself,
    // some 8200 years either way, keeps the day and millisecond conversions in range. An invalid
    // QDateTime is the answer for both.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return {};
    // Undoes toDays: the whole part is cut towards zero and the rest counts forward within that
    // day. For -1.25 that is day -1 and 21600000 ms, 06:00.
    const double whole = std::trunc(days);
    qint64 ms = qint64(std::llround(std::fabs(days - whole) * double(kMsPerDay)));
    qint64 dayCount = qint64(whole);
    if (ms >= kMsPerDay) {  // rounding reached the next day
        ms -= kMsPerDay;
        dayCount += days < 0 ? -1 : 1;
    }
    // UTC has no clock changes, so each time of day exists and toDays reads the same one back.
    return QDateTime(kEpoch.addDays(dayCount), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

QVariant toVariant(const jet::Value& v)
{
    // There is a branch for each kind and no fallback, so a kind added to jet::Value needs its own
    // here.
    return std::visit(
        [](const auto& x) -> QVariant {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, jet::Null>)
                return QVariant();
            else if constexpr (std::is_same_v<T, bool>)
                return x;
            else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>)
                return int(x);
            else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                return double(x);
            else if constexpr (std::is_same_v<T, jet::Currency>)
                return double(x.units) / 10000.0;
            else if constexpr (std::is_same_v<T, jet::DateTime>) {
                const QDateTime dt = fromDays(x.days);
                // A day count of 0.25 comes back as the time 06:00, not as a date in 1899.
                // Midnight of the epoch day itself also becomes a bare time.
                if (dt.isValid() && dt.date() == kEpoch)
                    return dt.time();
                return dt;
            } else if constexpr (std::is_same_v<T, std::u16string>)
                return QString::fromStdU16String(x);
            else if constexpr (std::is_same_v<T, jet::Bytes>)
                return QByteArray(reinterpret_cast<const char*>(x.data()), qsizetype(x.size()));
            else if constexpr (std::is_same_v<T, jet::Guid>) {
                // File order: the first three groups little-endian.
                const auto& b = x.bytes;
                // Bytes 78 56 34 12 make 0x12345678. The fourth byte is widened to unsigned before
                // its shift, which would otherwise reach the sign bit of an int.
                return QUuid(uint(b[0] | b[1] << 8 | b[2] << 16 | uint(b[3]) << 24), ushort(b[4] | b[5] << 8),
                             ushort(b[6] | b[7] << 8), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
            } else if constexpr (std::is_same_v<T, jet::Decimal>)
                return decimalToDouble(x);
        },
        v);
}

jet::Value parameterValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return jet::Null{};
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Char: return int32_t(v.toInt());
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // Integers beyond 32 bits go on as a double: 3000000000 becomes 3000000000.0.
        const qlonglong n = v.toLongLong();
        if (n >= INT32_MIN && n <= INT32_MAX)
            return int32_t(n);
        return double(n);
    }
    case QMetaType::Float:
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QDateTime: return jet::DateTime{toDays(v.toDateTime())};
    case QMetaType::QDate: return jet::DateTime{double(kEpoch.daysTo(v.toDate()))};
    case QMetaType::QTime: return jet::DateTime{toDays(v.toTime())};
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return jet::Bytes(b.begin(), b.end());
    }
    default: return v.toString().toStdU16String();
    }
}

jet::Value columnValue(const QVariant& v, const jet::Column& column, int bytesPerCharacter)
{
    if (!v.isValid() || v.isNull())
        return jet::Null{};
    using T = jet::ColumnType;
    bool ok = true;
    switch (column.type) {
    case T::Text: {
        const QString text = v.toString();
        // The column size is divided by the bytes per character, so 510 at two bytes allows 255. A
        // limit of 0 means no check, and max keeps the divisor from being zero.
        const int limit = column.size / std::max(1, bytesPerCharacter);
        if (limit > 0 && text.size() > limit)
            throw Error(QStringLiteral("Значение длиннее %1 символов не помещается в столбец «%2»")
                            .arg(limit)
                            .arg(QString::fromStdU16String(column.name)),
                        jet::ErrorCode::Range);
        return text.toStdU16String();
    }
    case T::Memo: return v.toString().toStdU16String();
    case T::Boolean: return v.toBool();
    case T::Byte:
    case T::Integer:
    case T::Long:
    case T::Complex: {
        // Held in 64 bits until the ranges are checked: 300 for a Byte column is refused, where a
        // bare cast would store 44.
        const qlonglong n = v.toLongLong(&ok);
        if (!ok)
            throw conversion(v, column);
        if (column.type == T::Byte && (n < 0 || n > 255))
            throw conversion(v, column);
        if (column.type == T::Integer && (n < INT16_MIN || n > INT16_MAX))
            throw conversion(v, column);
        if (n < INT32_MIN || n > INT32_MAX)
            throw conversion(v, column);
        if (column.type == T::Byte)
            return uint8_t(n);
        if (column.type == T::Integer)
            return int16_t(n);
        return int32_t(n);
    }
    case T::Single: {
        const double d = v.toDouble(&ok);
        if (!ok)
            throw conversion(v, column);
        return float(d);
    }
    case T::Double: {
        const double d = v.toDouble(&ok);
        if (!ok)
            throw conversion(v, column);
        return d;
    }
    case T::Currency: {
        // Text takes the exact path first: 922337203685477.5807 fits to the last unit, though the
        // double path below would refuse it. Text that is not plain decimal, such as "1e3", falls
        // through to that path.
        if (v.typeId() == QMetaType::QString) {
            jet::Decimal exact;
            jet::Currency c;
            if (decimalOfText(v.toString().trimmed(), exact) && currencyOfDecimal(exact, c))
                return c;
        }
        const double d = v.toDouble(&ok);
        // 9.2e14 times 10000 still fits 64 bits, so llround cannot overflow at this bound.
        if (!ok || std::fabs(d) > 9.2e14)
            throw conversion(v, column);
        return jet::Currency{std::llround(d * 10000.0)};
    }
    case T::DateTime:
        switch (v.typeId()) {
        case QMetaType::QTime: return jet::DateTime{toDays(v.toTime())};
        case QMetaType::QDate: return jet::DateTime{double(kEpoch.daysTo(v.toDate()))};
        case QMetaType::QDateTime: return jet::DateTime{toDays(v.toDateTime())};
        default: {
            // A number, or text that reads as one, is taken as the day count itself; text written
            // as a date is refused.
            const double d = v.toDouble(&ok);
            if (!ok)
                throw conversion(v, column);
            return jet::DateTime{d};
        }
        }
    case T::Binary:
    case T::OLE: {
        const QByteArray b = v.toByteArray();
        return jet::Bytes(b.begin(), b.end());
    }
    case T::Numeric: {
        jet::Decimal d;
        // No fallback to a double here, so text with an exponent is refused.
        if (!decimalOfText(v.toString().trimmed(), d))
            throw conversion(v, column);
        return d;
    }
    case T::Guid: {
        QUuid u;
        if (v.typeId() == QMetaType::QUuid) {
            u = v.toUuid();
        } else {
            // With or without braces; a null result is refused unless it was written as zeros.
            const QString text = v.toString().trimmed();
            u = QUuid::fromString(text);
            if (u.isNull() && text != QUuid().toString() && text != QUuid().toString(QUuid::WithoutBraces))
                throw conversion(v, column);
        }
        // File order: the first three groups little-endian.
        jet::Guid g;
        // The mirror of the Guid branch in toVariant: 0x12345678 is written as 78 56 34 12, and
        // the last eight bytes keep their order.
        for (int k = 0; k < 4; ++k)
            g.bytes[size_t(k)] = uint8_t(u.data1 >> (8 * k));
        for (int k = 0; k < 2; ++k) {
            g.bytes[size_t(4 + k)] = uint8_t(u.data2 >> (8 * k));
            g.bytes[size_t(6 + k)] = uint8_t(u.data3 >> (8 * k));
        }
        std::copy(std::begin(u.data4), std::end(u.data4), g.bytes.begin() + 8);
        return g;
    }
    }
    // Each case above returns or throws, so only a column type without a case gets here.
    throw Error(QStringLiteral("Запись в столбец «%1» этого типа не поддерживается").arg(QString::fromStdU16String(column.name)),
                jet::ErrorCode::Unsupported);
}

jet::Value columnValue(const jet::Value& v, const jet::Column& column, int bytesPerCharacter)
{
    // An exact decimal (a long literal) goes to the exact columns as its
    // digits, never through a double.
    if (const auto* d = std::get_if<jet::Decimal>(&v)) {
        switch (column.type) {
        case jet::ColumnType::Numeric: return *d;
        case jet::ColumnType::Currency:
        case jet::ColumnType::Single:
        case jet::ColumnType::Double:
        case jet::ColumnType::Text:
        case jet::ColumnType::Memo: return columnValue(QVariant(decimalText(*d)), column, bytesPerCharacter);
        default: break;
        }
    }
    // Everything else goes through its Qt type, so a DateTime is rounded to whole milliseconds on
    // the way.
    return columnValue(toVariant(v), column, bytesPerCharacter);
}

}  // namespace sql
