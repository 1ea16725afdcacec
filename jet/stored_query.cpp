// Stored select queries: the text split the way Access keeps a simple
// select in MSysQueries, and the query's catalog row.
#include <map>

#include "jet/catalog_lookup.h"
#include "jet/index_writer.h"
#include "jet/schema_writer.h"
#include "jet/table_writer.h"

namespace jet {
namespace {


// A stored select split the way Jet keeps it in MSysQueries: one row per
// table, output column, condition and sort key.
struct SelectParts {
    bool star = false, distinct = false;
    std::vector<std::pair<std::u16string, std::u16string>> columns;  // expression, alias
    std::vector<std::pair<std::u16string, std::u16string>> tables;   // name, alias
    std::u16string where;
    std::vector<std::pair<std::u16string, bool>> orderBy;            // expression, descending
};

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

std::u16string trim(std::u16string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t' || s[a] == u'\r' || s[a] == u'\n')) ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t' || s[b - 1] == u'\r' || s[b - 1] == u'\n' || s[b - 1] == u';')) --b;
    return std::u16string(s.substr(a, b - a));
}

[[noreturn]] void unsupportedQuery(const std::string& why) {
    throw Error(ErrorCode::Unsupported, "stored query: " + why + " (only SELECT ... FROM ... [WHERE ...] [ORDER BY ...])");
}

// Positions of a keyword outside quotes, brackets and parentheses.
std::vector<size_t> keywordAt(const std::u16string& sql, std::u16string_view word) {
    std::vector<size_t> out;
    int depth = 0;
    char16_t quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        char16_t c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == u'"' || c == u'\'') { quote = c; continue; }
        if (c == u'[') { quote = u']'; continue; }
        if (c == u'(') ++depth;
        if (c == u')') --depth;
        if (depth || i + word.size() > sql.size()) continue;
        bool before = i == 0 || sql[i - 1] == u' ' || sql[i - 1] == u'\n' || sql[i - 1] == u'\t' || sql[i - 1] == u'\r' || sql[i - 1] == u')';
        bool after = i + word.size() == sql.size() || sql[i + word.size()] == u' ' || sql[i + word.size()] == u'\n' ||
                     sql[i + word.size()] == u'\t' || sql[i + word.size()] == u'\r' || sql[i + word.size()] == u'(';
        if (!before || !after) continue;
        bool same = true;
        for (size_t k = 0; k < word.size() && same; ++k) same = upper(sql[i + k]) == word[k];
        if (same) out.push_back(i);
    }
    return out;
}

std::vector<std::u16string> splitTopLevel(const std::u16string& s) {
    std::vector<std::u16string> parts;
    int depth = 0;
    char16_t quote = 0;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        char16_t c = i < s.size() ? s[i] : u',';
        if (quote) {
            if (c == quote) quote = 0;
            if (i < s.size()) continue;
        }
        if (c == u'"' || c == u'\'') { quote = c; continue; }
        if (c == u'[') { quote = u']'; continue; }
        if (c == u'(') ++depth;
        if (c == u')') --depth;
        if (c == u',' && depth == 0) {
            parts.push_back(trim(std::u16string_view(s).substr(start, i - start)));
            start = i + 1;
        }
    }
    return parts;
}

// "expr AS alias" -> (expr, alias)
std::pair<std::u16string, std::u16string> splitAlias(const std::u16string& item) {
    auto as = keywordAt(item, u"AS");
    if (as.empty()) return {item, u""};
    std::u16string alias = trim(std::u16string_view(item).substr(as.back() + 2));
    if (alias.size() >= 2 && alias.front() == u'[' && alias.back() == u']') alias = alias.substr(1, alias.size() - 2);
    return {trim(std::u16string_view(item).substr(0, as.back())), alias};
}

std::u16string unbracket(const std::u16string& name) {
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') return name.substr(1, name.size() - 2);
    return name;
}

SelectParts parseSelect(const std::u16string& text) {
    std::u16string sql = trim(text);
    auto select = keywordAt(sql, u"SELECT");
    if (select.size() != 1 || select[0] != 0) unsupportedQuery("the text must be one SELECT");
    for (const char16_t* word : {u"JOIN", u"UNION", u"GROUP", u"HAVING", u"INTO", u"TRANSFORM", u"PARAMETERS", u"TOP"})
        if (!keywordAt(sql, word).empty()) unsupportedQuery("it uses " + toUtf8(word));
    auto from = keywordAt(sql, u"FROM");
    if (from.size() != 1) unsupportedQuery("it needs exactly one FROM");
    auto where = keywordAt(sql, u"WHERE");
    auto order = keywordAt(sql, u"ORDER");
    if (where.size() > 1 || order.size() > 1) unsupportedQuery("more than one WHERE or ORDER BY");
    size_t end = sql.size();
    size_t orderAt = order.empty() ? end : order[0];
    size_t whereAt = where.empty() ? orderAt : where[0];
    if (whereAt < from[0] || orderAt < whereAt) unsupportedQuery("its clauses are out of order");
    SelectParts q;
    std::u16string list = trim(std::u16string_view(sql).substr(6, from[0] - 6));
    auto distinct = keywordAt(list, u"DISTINCT");
    if (!distinct.empty() && distinct[0] == 0) {
        q.distinct = true;
        list = trim(std::u16string_view(list).substr(8));
    }
    for (const std::u16string& item : splitTopLevel(list)) {
        if (item.empty()) unsupportedQuery("an empty output column");
        if (item == u"*")
            q.star = true;
        else
            q.columns.push_back(splitAlias(item));
    }
    std::u16string tables = trim(std::u16string_view(sql).substr(from[0] + 4, whereAt - from[0] - 4));
    for (const std::u16string& item : splitTopLevel(tables)) {
        auto [name, alias] = splitAlias(item);
        std::u16string t = unbracket(name);
        if (t.empty()) unsupportedQuery("an empty table name");
        q.tables.push_back({t, alias});
    }
    if (!where.empty()) {
        q.where = trim(std::u16string_view(sql).substr(whereAt + 5, orderAt - whereAt - 5));
        if (q.where.empty()) unsupportedQuery("an empty WHERE");
    }
    if (!order.empty()) {
        std::u16string rest = trim(std::u16string_view(sql).substr(orderAt + 5));
        auto by = keywordAt(rest, u"BY");
        if (by.empty() || by[0] != 0) unsupportedQuery("ORDER without BY");
        for (std::u16string item : splitTopLevel(trim(std::u16string_view(rest).substr(2)))) {
            bool desc = false;
            auto d = keywordAt(item, u"DESC");
            auto a = keywordAt(item, u"ASC");
            if (!d.empty()) {
                desc = true;
                item = trim(std::u16string_view(item).substr(0, d.back()));
            } else if (!a.empty()) {
                item = trim(std::u16string_view(item).substr(0, a.back()));
            }
            if (item.empty()) unsupportedQuery("an empty sort key");
            q.orderBy.push_back({item, desc});
        }
    }
    return q;
}

// The next id of an object that has no definition page: Jet numbers them
// from 0x80000000 up.
int32_t nextObjectId(PageSpace& pages, const TableDef& catalog) {
    const RealIndexDef* byId = nullptr;
    for (const LogicalIndexDef& l : catalog.logicalIndexes)
        if (l.name == u"Id") byId = &catalog.realIndexes.at(l.realIndex);
    uint32_t next = 0x80000000u;
    if (!byId) return int32_t(next);
    IndexWriter w(pages, byId->rootPage, kCatalogPage);
    for (const IndexEntry& e : w.entries()) {
        if (e.key.size() != 5 || e.key[0] != 0x7F) continue;
        uint32_t v = (uint32_t(e.key[1]) << 24 | uint32_t(e.key[2]) << 16 | uint32_t(e.key[3]) << 8 | e.key[4]) ^ 0x80000000u;
        if ((v & 0x80000000u) && v >= next) next = v + 1;
    }
    if (next == 0) throw Error(ErrorCode::Full, "no object ids are left");
    return int32_t(next);
}


}  // namespace

void createView(PageSpace& pages, const std::u16string& name, const std::u16string& selectSql, double now) {
    checkWritableFormat(pages);
    checkObjectName(name, "query");
    SelectParts q = parseSelect(selectSql);
    if (objectExists(pages, name)) throw Error(ErrorCode::Exists, "an object named " + toUtf8(name) + " exists already");
    TableWriter catalog(pages, kCatalogPage);
    const int32_t id = nextObjectId(pages, catalog.layout());
    auto queriesRow = findCatalogRow(pages, catalog.layout(), u"MSysQueries");
    if (!queriesRow) throw Error(ErrorCode::Corrupt, "the catalog has no MSysQueries");
    TableWriter queries(pages, readCatalogRow(catalog, *queriesRow).definitionPage());
    const QueryColumns columns(queries.layout());

    // Order numbers the rows of one attribute (big-endian).
    std::map<QueryAttribute, uint32_t> sequence;
    auto add = [&](QueryRow row) {
        uint32_t n = ++sequence[row.attribute];
        row.objectId = id;
        row.order = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        queries.insert(columns.encode(row));
    };
    using A = QueryAttribute;
    add({.attribute = A::Start, .flag = 0});
    int16_t flags = int16_t((q.star ? 0x01 : 0) | (q.distinct ? 0x02 : 0));
    if (flags) add({.attribute = A::Flag, .flag = flags});
    for (const auto& [table, alias] : q.tables) add({.attribute = A::Table, .name1 = table, .name2 = alias});
    for (const auto& [expr, alias] : q.columns) add({.attribute = A::Column, .expression = expr, .name1 = alias, .flag = 0});
    if (!q.where.empty()) add({.attribute = A::Where, .expression = q.where});
    for (const auto& [expr, desc] : q.orderBy) add({.attribute = A::OrderBy, .expression = expr, .name1 = desc ? u"D" : u""});
    add({.attribute = A::End});

    catalog.insert(CatalogColumns(catalog.layout())
                       .encode({.id = id,
                                .parentId = kTablesContainerId,
                                .name = name,
                                .type = kObjectTypeQuery,
                                .dateCreate = now,
                                .dateUpdate = now,
                                .owner = kAdminSid}));
}

}  // namespace jet
