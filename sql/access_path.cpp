#include "sql/access_path.h"

#include <cmath>
#include <limits>

#include "sql/eval.h"

namespace sql {

namespace {

// Column types whose index keys order as the statement language compares
// them (as numbers), so that a key range can stand for a comparison.
bool rangeable(jet::ColumnType type)
{
    switch (type) {
    case jet::ColumnType::Byte:
    case jet::ColumnType::Integer:
    case jet::ColumnType::Long:
    case jet::ColumnType::Currency:
    case jet::ColumnType::DateTime: return true;
    default: return false;
    }
}

// Types whose equal values are equal keys, so that the index's order of ties
// (by row) is the physical order a stable sort keeps.
bool wholeNumbers(jet::ColumnType type) { return rangeable(type) && type != jet::ColumnType::DateTime; }

// Of those, the types whose every value a double holds exactly (not
// currency, in which distinct large amounts may compare equal).
bool exactWhole(jet::ColumnType type) { return wholeNumbers(type) && type != jet::ColumnType::Currency; }

// How many terms a filter joins with AND at its top.
size_t andTerms(const Expr& e)
{
    return e.kind == Expr::Kind::And ? andTerms(*e.args[0]) + andTerms(*e.args[1]) : 1;
}

// A value known before any row is read: a literal, a parameter, or minus one.
bool boundOperand(const Expr& e)
{
    if (e.kind == Expr::Kind::Negate)
        return boundOperand(*e.args[0]);
    return e.kind == Expr::Kind::Literal || e.kind == Expr::Kind::Parameter;
}

// Of two indexes that serve alike, the primary key, then a unique one (the
// others on its column, such as a relationship's, hold the same keys).
int preference(const SourceIndex& index) { return index.primaryKey ? 2 : index.unique ? 1 : 0; }

CompareOp flipped(CompareOp op)
{
    switch (op) {
    case CompareOp::Less: return CompareOp::Greater;
    case CompareOp::LessEqual: return CompareOp::GreaterEqual;
    case CompareOp::Greater: return CompareOp::Less;
    case CompareOp::GreaterEqual: return CompareOp::LessEqual;
    default: return op;
    }
}

struct Term {
    int column;
    CompareOp op;
    const Expr* value;
};

// The column-op-value terms that every row must meet: those joined by AND at
// the top of each filter.
void collectTerms(const Expr& e, const Plan& plan, std::vector<Term>& out)
{
    if (e.kind == Expr::Kind::And) {
        collectTerms(*e.args[0], plan, out);
        collectTerms(*e.args[1], plan, out);
        return;
    }
    if (e.kind != Expr::Kind::Compare || e.op == CompareOp::NotEqual)
        return;
    const Expr& a = *e.args[0];
    const Expr& b = *e.args[1];
    if (a.kind == Expr::Kind::Column && boundOperand(b))
        out.push_back({plan.columnFor(&a), e.op, &b});
    else if (b.kind == Expr::Kind::Column && boundOperand(a))
        out.push_back({plan.columnFor(&b), flipped(e.op), &a});
}

// The columns that a LIKE at the top of the filters holds to a pattern known
// before any row is read.
void collectLikes(const Expr& e, const Plan& plan, std::vector<std::pair<int, const Expr*>>& out)
{
    if (e.kind == Expr::Kind::And) {
        collectLikes(*e.args[0], plan, out);
        collectLikes(*e.args[1], plan, out);
        return;
    }
    if (e.kind == Expr::Kind::Like && !e.negated && e.args[0]->kind == Expr::Kind::Column && boundOperand(*e.args[1]))
        out.emplace_back(plan.columnFor(e.args[0].get()), e.args[1].get());
}

// An index can serve a column when the column leads it, ascending.
bool leads(const SourceIndex& index, int column) { return !index.columns.empty() && index.columns[0] == column && index.ascending; }

}  // namespace

AccessPath chooseAccess(const Plan& plan)
{
    AccessPath path;
    const std::vector<SourceIndex> indexes = plan.table->indexes();
    const auto& columns = plan.table->columns();
    std::vector<Term> terms;
    std::vector<std::pair<int, const Expr*>> likes;
    for (const Expr* f : plan.filters) {
        collectTerms(*f, plan, terms);
        collectLikes(*f, plan, likes);
    }

    // The order an index gives when ORDER BY is one ascending key it alone
    // holds.
    const auto givesOrder = [&](const SourceIndex& index) {
        return plan.orderBy.size() == 1 && plan.orderBy[0].second && index.columns.size() == 1 &&
               leads(index, plan.orderBy[0].first) &&
               wholeNumbers(columns[size_t(plan.orderBy[0].first)].type);
    };
    // Without filters the whole index is read, its entries alone: no row is
    // read, and no sort follows. (Reading each entry's row as well was
    // measured slower than a scan and a sort.) Ties must be equal keys, so
    // currency is left out; an index that leaves out null keys lacks rows.
    if (plan.filters.empty()) {
        for (size_t i = 0; i < indexes.size(); ++i) {
            const SourceIndex& index = indexes[i];
            if (!givesOrder(index) || index.ignoresNulls || !exactWhole(columns[size_t(index.columns[0])].type))
                continue;
            if (path.kind == AccessPath::Kind::IndexOrder && preference(index) <= preference(indexes[path.index]))
                continue;
            path.kind = AccessPath::Kind::IndexOrder;
            path.index = i;
            path.column = index.columns[0];
            path.inOrder = true;
        }
        return path;
    }

    // An equality beats a range closed at both ends, which beats one end.
    int best = 0;
    for (size_t i = 0; i < indexes.size(); ++i) {
        const SourceIndex& index = indexes[i];
        if (index.columns.empty() || !leads(index, index.columns[0]))
            continue;
        const int column = index.columns[0];
        if (size_t(column) >= columns.size())
            continue;
        if (index.letters) {
            // A pattern's prefix narrows as a range closed at both ends does.
            for (const auto& [likeColumn, pattern] : likes) {
                const int score = likeColumn == column ? 2 * 4 + preference(index) : 0;
                if (score > best) {
                    best = score;
                    path = {};
                    path.kind = AccessPath::Kind::IndexLetters;
                    path.index = i;
                    path.column = column;
                    path.pattern = pattern;
                }
            }
            continue;
        }
        if (!rangeable(columns[size_t(column)].type))
            continue;
        bool equal = false, low = false, high = false;
        std::vector<std::pair<CompareOp, const Expr*>> bounds;
        for (const Term& t : terms) {
            if (t.column != column)
                continue;
            bounds.emplace_back(t.op, t.value);
            equal |= t.op == CompareOp::Equal;
            low |= t.op == CompareOp::Greater || t.op == CompareOp::GreaterEqual;
            high |= t.op == CompareOp::Less || t.op == CompareOp::LessEqual;
        }
        const int bound = equal ? 3 : low && high ? 2 : low || high ? 1 : 0;
        const int score = bound == 0 ? 0 : bound * 4 + preference(index);
        if (score > best) {
            best = score;
            path = {};
            path.kind = AccessPath::Kind::IndexRange;
            path.index = i;
            path.column = column;
            path.bounds = std::move(bounds);
            path.inOrder = givesOrder(index);
        }
    }
    if (path.kind == AccessPath::Kind::IndexRange) {
        size_t allTerms = 0;
        for (const Expr* f : plan.filters)
            allTerms += andTerms(*f);
        path.exact = allTerms == path.bounds.size() && exactWhole(columns[size_t(path.column)].type) &&
                     (plan.orderBy.empty() || path.inOrder);
    }
    return path;
}

namespace {

// One end of the range as a key of the column's type. The statement
// language compares numbers as doubles: a whole-number column's values meet
// a bound exactly at the whole numbers inside it; currency (compared as units
// / 10000) and dates (whose keys tell -0 from 0) are widened by a step.
struct End {
    enum { Bound, Open, Empty } kind;
    jet::Value value;
};

End keyEnd(jet::ColumnType type, double x, bool low)
{
    auto whole = [&](double w, double min, double max, auto make) -> End {
        if (w < min)
            return low ? End{End::Open, {}} : End{End::Empty, {}};
        if (w > max)
            return low ? End{End::Empty, {}} : End{End::Open, {}};
        return {End::Bound, make(w)};
    };
    const double outward = std::nextafter(x, low ? -HUGE_VAL : HUGE_VAL);
    switch (type) {
    case jet::ColumnType::Byte:
        return whole(low ? std::ceil(x) : std::floor(x), 0, 255, [](double w) { return jet::Value(uint8_t(w)); });
    case jet::ColumnType::Integer:
        return whole(low ? std::ceil(x) : std::floor(x), INT16_MIN, INT16_MAX,
                     [](double w) { return jet::Value(int16_t(w)); });
    case jet::ColumnType::Long:
        return whole(low ? std::ceil(x) : std::floor(x), INT32_MIN, INT32_MAX,
                     [](double w) { return jet::Value(int32_t(w)); });
    case jet::ColumnType::Currency: {
        // Units below -2^63 or from 2^63 up are past the type's range.
        constexpr double edge = 9223372036854775808.0;
        const double units = low ? std::floor(outward * 10000.0) : std::ceil(outward * 10000.0);
        if (units < -edge)
            return low ? End{End::Open, {}} : End{End::Empty, {}};
        if (units >= edge)
            return low ? End{End::Empty, {}} : End{End::Open, {}};
        return {End::Bound, jet::Value(jet::Currency{int64_t(units)})};
    }
    default: return {End::Bound, jet::Value(jet::DateTime{outward})};
    }
}

}  // namespace

RangeOutcome keyRange(const AccessPath& path, const Plan& plan, const std::vector<jet::Value>& parameters,
                      KeyRange& out)
{
    out = {};
    double low = -HUGE_VAL, high = HUGE_VAL;
    for (const auto& [op, expr] : path.bounds) {
        const std::optional<double> n = asNumber(evaluateValue(*expr, &plan, {}, parameters));
        if (!n || std::isnan(*n))
            return RangeOutcome::Scan;  // the scan says what such a comparison means
        if (op != CompareOp::Less && op != CompareOp::LessEqual)
            low = std::max(low, *n);
        if (op != CompareOp::Greater && op != CompareOp::GreaterEqual)
            high = std::min(high, *n);
    }
    if (low > high)
        return RangeOutcome::Empty;
    const jet::ColumnType type = plan.table->columns()[size_t(path.column)].type;
    for (const bool isLow : {true, false}) {
        const double x = isLow ? low : high;
        if (std::isinf(x))
            continue;
        const End end = keyEnd(type, x, isLow);
        if (end.kind == End::Empty)
            return RangeOutcome::Empty;
        if (end.kind == End::Bound)
            (isLow ? out.low : out.high) = jet::KeyBound{end.value, true};
    }
    return RangeOutcome::Range;
}

RangeOutcome exactRange(const AccessPath& path, const Plan& plan, const std::vector<jet::Value>& parameters,
                        KeyRange& out)
{
    out = {};
    // The least and the greatest whole number each bound keeps, as doubles.
    double low = -HUGE_VAL, high = HUGE_VAL;
    for (const auto& [op, expr] : path.bounds) {
        const jet::Value v = evaluateValue(*expr, &plan, {}, parameters);
        std::optional<double> x;
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                              std::is_same_v<T, float> || std::is_same_v<T, double>)
                    x = double(n);
            },
            v);
        if (!x || std::isnan(*x))
            return RangeOutcome::Scan;
        switch (op) {
        case CompareOp::Equal:
            low = std::max(low, std::ceil(*x));
            high = std::min(high, std::floor(*x));
            break;
        case CompareOp::Greater: low = std::max(low, std::floor(*x) + 1); break;
        case CompareOp::GreaterEqual: low = std::max(low, std::ceil(*x)); break;
        case CompareOp::Less: high = std::min(high, std::ceil(*x) - 1); break;
        case CompareOp::LessEqual: high = std::min(high, std::floor(*x)); break;
        default: return RangeOutcome::Scan;
        }
    }
    const jet::ColumnType type = plan.table->columns()[size_t(path.column)].type;
    const double min = type == jet::ColumnType::Byte ? 0 : type == jet::ColumnType::Integer ? INT16_MIN : INT32_MIN;
    const double max = type == jet::ColumnType::Byte ? 255 : type == jet::ColumnType::Integer ? INT16_MAX : INT32_MAX;
    low = std::max(low, min);
    if (low > high || low > max)
        return RangeOutcome::Empty;
    const auto value = [&](double w) {
        return type == jet::ColumnType::Byte      ? jet::Value(uint8_t(w))
               : type == jet::ColumnType::Integer ? jet::Value(int16_t(w))
                                                  : jet::Value(int32_t(w));
    };
    out.low = jet::KeyBound{value(low), true};
    if (high < max)
        out.high = jet::KeyBound{value(high), true};
    return RangeOutcome::Range;
}

QString explain(const Plan& plan, const AccessPath& path)
{
    if (path.kind == AccessPath::Kind::Scan)
        return QStringLiteral("SCAN %1").arg(plan.tableName);
    const SourceIndex index = plan.table->indexes().at(path.index);
    if (path.kind == AccessPath::Kind::IndexOrder)
        return QStringLiteral("SCAN %1 USING INDEX %2 IN ORDER").arg(plan.tableName, index.name);
    const QString column = QString::fromStdU16String(plan.table->columns()[size_t(path.column)].name);
    QString line = QStringLiteral("SEARCH %1 USING INDEX %2").arg(plan.tableName, index.name);
    QStringList terms;
    if (path.kind == AccessPath::Kind::IndexLetters)
        terms << QStringLiteral("%1 LIKE ?").arg(column);
    for (const auto& [op, expr] : path.bounds) {
        static const char* const names[] = {"=", "<>", "<", "<=", ">", ">="};
        terms << QStringLiteral("%1 %2 ?").arg(column, QLatin1String(names[int(op)]));
    }
    line += QStringLiteral(" (%1)").arg(terms.join(QStringLiteral(" AND ")));
    if (path.inOrder)
        line += QStringLiteral(" IN ORDER");
    return line;
}

}  // namespace sql
