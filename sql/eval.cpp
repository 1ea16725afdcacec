#include "sql/eval.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "sql/access_path.h"
#include "sql/collation.h"
#include "sql/error.h"
#include "sql/text_ranks.h"
#include "sql/text_search.h"
#include "sql/value_convert.h"

namespace sql {

namespace {

QString q(const QString& s) { return QStringLiteral("«%1»").arg(s); }

Error typeMismatch()
{
    return Error(QStringLiteral("Несоответствие типов данных в выражении условия отбора"), jet::ErrorCode::Syntax);
}

}  // namespace

std::optional<double> asNumber(const jet::Value& v)
{
    return std::visit(
        [](const auto& x) -> std::optional<double> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>)
                return x ? -1.0 : 0.0;
            else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                               std::is_same_v<T, float> || std::is_same_v<T, double>)
                return double(x);
            else if constexpr (std::is_same_v<T, jet::Currency>)
                return double(x.units) / 10000.0;
            else if constexpr (std::is_same_v<T, jet::DateTime>)
                return x.days;
            else if constexpr (std::is_same_v<T, jet::Decimal>)
                return decimalToDouble(x);
            else
                return std::nullopt;
        },
        v);
}

namespace {

const std::u16string* asText(const jet::Value& v) { return std::get_if<std::u16string>(&v); }

// <0, 0, >0 for two non-null values; throws when they cannot be compared.
int compareNonNull(const jet::Value& a, const jet::Value& b)
{
    if (const auto *ta = asText(a), *tb = asText(b); ta && tb)
        return compareText(*ta, *tb);
    if (const auto na = asNumber(a), nb = asNumber(b); na && nb)
        return *na < *nb ? -1 : *na > *nb ? 1 : 0;
    if (const auto *ba = std::get_if<jet::Bytes>(&a), *bb = std::get_if<jet::Bytes>(&b); ba && bb)
        return *ba < *bb ? -1 : *ba > *bb ? 1 : 0;
    if (const auto *ga = std::get_if<jet::Guid>(&a), *gb = std::get_if<jet::Guid>(&b); ga && gb)
        return ga->bytes < gb->bytes ? -1 : ga->bytes > gb->bytes ? 1 : 0;
    throw typeMismatch();
}

std::u16string likeSubject(const jet::Value& v)
{
    if (const auto* t = asText(v))
        return *t;
    if (const auto n = asNumber(v))
        return QString::number(*n, 'g', 15).toStdU16String();
    throw typeMismatch();
}

// UTF-16 to code points.
void appendCodePoints(const std::u16string& s, std::u32string& out)
{
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            out.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
            ++i;
        } else {
            out.push_back(c);  // a lone surrogate stays a character of its own
        }
    }
}

// Text as code points, composed first: "_" is one character whatever its
// spelling, and a letter with its accent is one character.
void toCodePoints(const std::u16string& text, std::u32string& out)
{
    out.clear();
    if (isComposedText(text))
        appendCodePoints(text, out);
    else
        appendCodePoints(composedText(text), out);
}

// A compiled LIKE pattern: each element matches one character, or any run.
// Characters compare as "=" and ORDER BY compare text: case is ignored,
// accents are not, and a range [a-z] takes what sorts between its ends.
class LikePattern {
public:
    explicit LikePattern(const std::u16string& text)
    {
        std::u32string pattern;
        toCodePoints(text, pattern);
        for (size_t i = 0; i < pattern.size(); ++i) {
            const char32_t c = pattern[i];
            Element e;
            if (c == U'%') {
                e.kind = Element::AnyRun;
            } else if (c == U'_') {
                e.kind = Element::AnyOne;
            } else if (c == U'[') {
                const size_t close = pattern.find(U']', i + 1);
                if (close == std::u32string::npos)
                    throw Error(QStringLiteral("Недопустимая строка шаблона: не закрыта скобка «[»"), jet::ErrorCode::Syntax);
                size_t j = i + 1;
                e.kind = Element::Set;
                if (j < close && pattern[j] == U'!' && j + 1 < close) {
                    e.negated = true;
                    ++j;
                }
                for (; j < close; ++j) {
                    if (j + 2 < close && pattern[j + 1] == U'-')
                        e.ranges.push_back({characterKey(pattern[j]), characterKey(pattern[j + 2])}), j += 2;
                    else
                        e.ranges.push_back({characterKey(pattern[j]), characterKey(pattern[j])});
                }
                i = close;
            } else {
                e.kind = Element::Literal;
                e.literal = c;
                e.ranges.push_back({characterKey(c), characterKey(c)});
            }
            elements_.push_back(std::move(e));
        }
    }

    bool matches(const std::u16string& text) const
    {
        std::u32string& s = text_;  // one buffer for every row of a scan
        toCodePoints(text, s);
        // Two cursors with a fallback to the last '%': linear for one '%',
        // quadratic at worst, never exponential.
        size_t p = 0, i = 0;
        size_t starP = SIZE_MAX, starI = 0;
        while (i < s.size()) {
            if (p < elements_.size() && elements_[p].kind == Element::AnyRun) {
                starP = p++;
                starI = i;
            } else if (p < elements_.size() && elementMatches(elements_[p], s[i])) {
                ++p;
                ++i;
            } else if (starP != SIZE_MAX) {
                p = starP + 1;
                i = ++starI;
            } else {
                return false;
            }
        }
        while (p < elements_.size() && elements_[p].kind == Element::AnyRun)
            ++p;
        return p == elements_.size();
    }

private:
    struct Element {
        enum Kind { Literal, AnyOne, AnyRun, Set } kind = Literal;
        bool negated = false;
        char32_t literal = 0;
        std::vector<std::pair<QByteArray, QByteArray>> ranges;  // character keys, both ends inclusive
    };

    bool elementMatches(const Element& e, char32_t c) const
    {
        if (e.kind == Element::AnyOne || (e.kind == Element::Literal && c == e.literal))
            return true;
        const QByteArray& key = keyOf(c);
        const bool in = std::any_of(e.ranges.begin(), e.ranges.end(),
                                    [&key](const auto& r) { return r.first <= key && key <= r.second; });
        return in != e.negated;
    }

    // A scan meets the same few characters over and over: each is collated
    // once, the alphabets most text is written in straight from a table.
    const QByteArray& keyOf(char32_t c) const
    {
        if (c < kTabled) {
            if (tabled_.empty())
                tabled_.resize(kTabled);
            QByteArray& key = tabled_[c];
            if (key.isEmpty())  // a collation key is never empty
                key = characterKey(c);
            return key;
        }
        if (others_.size() > 4096)
            others_.clear();
        auto it = others_.find(c);
        if (it == others_.end())
            it = others_.emplace(c, characterKey(c)).first;
        return it->second;
    }

    static constexpr char32_t kTabled = 0x530;  // Latin, Greek, Cyrillic
    std::vector<Element> elements_;
    mutable std::u32string text_;
    mutable std::vector<QByteArray> tabled_;
    mutable std::unordered_map<char32_t, QByteArray> others_;
};

// The pattern of a search stays the same over every row of a scan.
const LikePattern& compiledPattern(const std::u16string& pattern)
{
    static std::u16string last;
    static std::optional<LikePattern> compiled;
    if (!compiled || last != pattern) {
        compiled.emplace(pattern);
        last = pattern;
    }
    return *compiled;
}

std::optional<bool> truth(const jet::Value& v)
{
    if (jet::isNull(v))
        return std::nullopt;
    if (const auto n = asNumber(v))
        return *n != 0;
    throw typeMismatch();
}

// A key of one ORDER BY column, prepared once per row. Text is held as the
// rank of its collation key among the column's distinct values: a timetable
// repeats a few names over many rows, so each distinct text is collated once.
struct SortKey {
    enum Kind : uint8_t { Null, Number, Text, Other } kind = Null;
    uint32_t other = 0;  // Other: index into the others
    double number = 0;   // Number; Text: the rank once ranked
};
static_assert(sizeof(SortKey) <= 16, "a key per row and sort column: keep it small");

// Values that are neither numbers nor text (bytes, GUIDs), rare in a sort.
using OtherValues = std::vector<jet::Value>;

SortKey sortKey(const jet::Value& v, TextRanks& texts, OtherValues& others)
{
    SortKey k;
    if (jet::isNull(v))
        return k;
    if (const auto* t = asText(v)) {
        k.kind = SortKey::Text;
        texts.add(*t);
    } else if (const auto n = asNumber(v)) {
        k.kind = SortKey::Number;
        k.number = *n;
    } else {
        k.kind = SortKey::Other;
        k.other = uint32_t(others.size());
        others.push_back(v);
    }
    return k;
}

int compareKeys(const SortKey& a, const SortKey& b, const OtherValues& others)
{
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;  // nulls first; a column holds one kind
    switch (a.kind) {
    case SortKey::Null: return 0;
    case SortKey::Number:
    case SortKey::Text: return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    case SortKey::Other: return compareNonNull(others[a.other], others[b.other]);
    }
    return 0;
}

}  // namespace


jet::Value evaluateValue(const Expr& e, const Plan* plan, const std::vector<jet::Value>& row,
                         const std::vector<jet::Value>& parameters)
{
    switch (e.kind) {
    case Expr::Kind::Literal: return e.value;
    case Expr::Kind::Column: {
        if (!plan)
            throw Error(QStringLiteral("Имя столбца %1 здесь недопустимо").arg(q(e.name)), jet::ErrorCode::Syntax);
        const int c = plan->columnFor(&e);
        if (c < 0 || size_t(c) >= row.size())
            throw Error(QStringLiteral("Столбец %1 не найден").arg(q(e.name)), jet::ErrorCode::NotFound);
        return row[size_t(c)];
    }
    case Expr::Kind::Parameter:
        if (e.parameter < 0 || size_t(e.parameter) >= parameters.size())
            throw Error(QStringLiteral("Не задано значение одного или нескольких параметров"), jet::ErrorCode::Syntax);
        return parameters[size_t(e.parameter)];
    case Expr::Kind::Negate: {
        const jet::Value v = evaluateValue(*e.args[0], plan, row, parameters);
        if (jet::isNull(v))
            return v;
        if (const auto* i = std::get_if<int32_t>(&v); i && *i != INT32_MIN)
            return int32_t(-*i);
        if (const auto* d = std::get_if<jet::Decimal>(&v)) {
            jet::Decimal negative = *d;
            negative.negative = !d->negative && d->magnitude != std::array<uint32_t, 4>{};
            return negative;
        }
        if (const auto n = asNumber(v))
            return -*n;
        throw typeMismatch();
    }
    default: {
        static const Plan noColumns;
        const auto t = evaluate(e, plan ? *plan : noColumns, row, parameters);
        return t ? jet::Value(*t) : jet::Value(jet::Null{});
    }
    }
}

std::optional<bool> evaluate(const Expr& e, const Plan& plan, const std::vector<jet::Value>& row,
                             const std::vector<jet::Value>& parameters)
{
    const auto value = [&](size_t i) { return evaluateValue(*e.args[i], &plan, row, parameters); };
    switch (e.kind) {
    case Expr::Kind::And: {
        const auto a = evaluate(*e.args[0], plan, row, parameters);
        if (a == false)
            return false;
        const auto b = evaluate(*e.args[1], plan, row, parameters);
        if (b == false)
            return false;
        if (a && b)
            return true;
        return std::nullopt;
    }
    case Expr::Kind::Or: {
        const auto a = evaluate(*e.args[0], plan, row, parameters);
        if (a == true)
            return true;
        const auto b = evaluate(*e.args[1], plan, row, parameters);
        if (b == true)
            return true;
        if (a && b)
            return false;
        return std::nullopt;
    }
    case Expr::Kind::Not: {
        const auto a = evaluate(*e.args[0], plan, row, parameters);
        if (!a)
            return std::nullopt;
        return !*a;
    }
    case Expr::Kind::IsNull: return jet::isNull(value(0)) != e.negated;
    case Expr::Kind::Compare: {
        const jet::Value a = value(0), b = value(1);
        if (jet::isNull(a) || jet::isNull(b))
            return std::nullopt;
        const int c = compareNonNull(a, b);
        switch (e.op) {
        case CompareOp::Equal: return c == 0;
        case CompareOp::NotEqual: return c != 0;
        case CompareOp::Less: return c < 0;
        case CompareOp::LessEqual: return c <= 0;
        case CompareOp::Greater: return c > 0;
        case CompareOp::GreaterEqual: return c >= 0;
        }
        return std::nullopt;
    }
    case Expr::Kind::Like: {
        const jet::Value subject = value(0), pattern = value(1);
        if (jet::isNull(subject) || jet::isNull(pattern))
            return std::nullopt;
        const bool m = compiledPattern(likeSubject(pattern)).matches(likeSubject(subject));
        return m != e.negated;
    }
    default: return truth(evaluateValue(e, &plan, row, parameters));
    }
}

bool likeMatches(const std::u16string& value, const std::u16string& pattern)
{
    return LikePattern(pattern).matches(value);
}

namespace {

// Calls visit for the rows the path finds: a superset of the matches, which
// the caller filters. True when they come in the physical order of a scan.
bool visitRows(const Plan& plan, const AccessPath& path, const std::vector<jet::Value>& parameters,
               const RowVisitor& visit)
{
    if (path.kind == AccessPath::Kind::IndexLetters) {
        // A null pattern matches nothing; one of another type than text or
        // number, the scan says what it means.
        const jet::Value pattern = evaluateValue(*path.pattern, &plan, {}, parameters);
        if (jet::isNull(pattern))
            return true;
        if (asText(pattern) || asNumber(pattern)) {
            if (const auto stretches = likeStretches(likeSubject(pattern))) {
                plan.table->scanIndexLetters(path.index, *stretches, visit);
                return false;
            }
        }
    } else if (path.kind != AccessPath::Kind::Scan) {
        KeyRange range;
        switch (keyRange(path, plan, parameters, range)) {
        case RangeOutcome::Empty: return true;
        case RangeOutcome::Range: plan.table->scanIndex(path.index, range.low, range.high, visit); return false;
        case RangeOutcome::Scan: break;
        }
    }
    // Only the columns the filters and the sort read are decoded.
    std::vector<size_t> columns;
    for (const auto& [expr, column] : plan.columnOf)
        columns.push_back(size_t(column));
    for (const auto& [column, ascending] : plan.orderBy)
        columns.push_back(size_t(column));
    plan.table->scanColumns(columns, visit);
    return true;
}

}  // namespace

std::vector<jet::RowId> run(const Plan& plan, const std::vector<jet::Value>& parameters)
{
    return run(plan, chooseAccess(plan), parameters);
}

std::vector<jet::RowId> run(const Plan& plan, const AccessPath& path, const std::vector<jet::Value>& parameters)
{
    if (path.kind == AccessPath::Kind::IndexOrder && plan.filters.empty())
        return plan.table->rowIdsInIndexOrder(path.index, {}, {});
    if (path.exact) {
        // The key range is the filter: the index alone has the answer.
        KeyRange range;
        switch (exactRange(path, plan, parameters, range)) {
        case RangeOutcome::Empty: return {};
        case RangeOutcome::Range: {
            std::vector<jet::RowId> ids = plan.table->rowIdsInIndexOrder(path.index, range.low, range.high);
            if (!path.inOrder)
                std::sort(ids.begin(), ids.end());  // no ORDER BY: a scan's order
            return ids;
        }
        case RangeOutcome::Scan: break;  // values the key range does not stand for: the rows decide
        }
    }
    std::vector<jet::RowId> ids;
    std::vector<SortKey> keys;  // orderBy.size() per row
    OtherValues others;
    const size_t width = plan.orderBy.size();
    std::vector<TextRanks> texts(width);
    const bool physical = visitRows(plan, path, parameters, [&](jet::RowId id, const std::vector<jet::Value>& row) {
        for (const Expr* f : plan.filters)
            if (evaluate(*f, plan, row, parameters) != true)
                return;
        ids.push_back(id);
        for (size_t k = 0; k < width; ++k) {
            const size_t column = size_t(plan.orderBy[k].first);
            if (column >= row.size())
                throw Error(QStringLiteral("Строка таблицы короче её описания"), jet::ErrorCode::Corrupt);
            keys.push_back(sortKey(row[column], texts[k], others));
        }
    });
    if (!physical && path.inOrder)
        return ids;
    // The ranks come in the order the texts were found: they are given to
    // the rows before anything moves.
    std::vector<size_t> rankCount(width, 0);  // distinct ranks of each text column
    for (size_t k = 0; k < width; ++k) {
        if (texts[k].added() == 0)
            continue;
        const std::vector<uint32_t> rank = texts[k].takeRanks();  // of the texts in the order found
        rankCount[k] = size_t(*std::max_element(rank.begin(), rank.end())) + 1;
        size_t next = 0;
        for (size_t r = 0; r < ids.size(); ++r) {
            SortKey& key = keys[r * width + k];
            if (key.kind == SortKey::Text)
                key.number = rank[next++];
        }
    }
    if (!physical) {
        // Rows found through an index come in its order; ties and a result
        // without ORDER BY keep the order a scan would give.
        std::vector<size_t> byRow(ids.size());
        std::iota(byRow.begin(), byRow.end(), size_t(0));
        std::sort(byRow.begin(), byRow.end(), [&](size_t x, size_t y) { return ids[x] < ids[y]; });
        std::vector<jet::RowId> sortedIds;
        std::vector<SortKey> sortedKeys;
        sortedIds.reserve(ids.size());
        sortedKeys.reserve(keys.size());
        for (const size_t r : byRow) {
            sortedIds.push_back(ids[r]);
            sortedKeys.insert(sortedKeys.end(), keys.begin() + std::ptrdiff_t(r * width),
                              keys.begin() + std::ptrdiff_t((r + 1) * width));
        }
        ids = std::move(sortedIds);
        keys = std::move(sortedKeys);
    }
    if (width == 0)
        return ids;
    std::vector<size_t> order(ids.size());
    const bool ranksOnly = width == 1 && std::all_of(keys.begin(), keys.end(), [](const SortKey& k) {
                               return k.kind == SortKey::Null || k.kind == SortKey::Text;
                           });
    if (ranksOnly) {
        // One text column: its ranks are small whole numbers, so a counting
        // sort places every row at once (null first ascending, last
        // descending, ties in the order found, as the stable sort would).
        const size_t buckets = rankCount[0] + 1;
        const bool ascending = plan.orderBy[0].second;
        auto bucketOf = [&](const SortKey& k) {
            const size_t b = k.kind == SortKey::Null ? 0 : size_t(k.number) + 1;
            return ascending ? b : buckets - 1 - b;
        };
        std::vector<size_t> start(buckets + 1, 0);
        for (const SortKey& k : keys)
            ++start[bucketOf(k) + 1];
        for (size_t b = 1; b <= buckets; ++b)
            start[b] += start[b - 1];
        for (size_t r = 0; r < keys.size(); ++r)
            order[start[bucketOf(keys[r])]++] = r;
        std::vector<jet::RowId> sorted;
        sorted.reserve(ids.size());
        for (size_t i : order)
            sorted.push_back(ids[i]);
        return sorted;
    }
    std::iota(order.begin(), order.end(), size_t(0));
    const bool plain = std::none_of(keys.begin(), keys.end(), [](const SortKey& k) { return k.kind == SortKey::Other; });
    if (plain) {
        // Numbers and text ranks as doubles, null below everything: one
        // compact array keeps the sort in the cache.
        std::vector<double> flat(keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            flat[i] = keys[i].kind == SortKey::Null ? -HUGE_VAL : keys[i].number;
        keys.clear();
        keys.shrink_to_fit();
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            for (size_t k = 0; k < width; ++k) {
                const double a = flat[x * width + k], b = flat[y * width + k];
                if (a != b)
                    return plan.orderBy[k].second ? a < b : a > b;
            }
            return false;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            for (size_t k = 0; k < width; ++k) {
                const int c = compareKeys(keys[x * width + k], keys[y * width + k], others);
                if (c != 0)
                    return plan.orderBy[k].second ? c < 0 : c > 0;
            }
            return false;
        });
    }
    std::vector<jet::RowId> sorted;
    sorted.reserve(ids.size());
    for (size_t i : order)
        sorted.push_back(ids[i]);
    return sorted;
}

}  // namespace sql
