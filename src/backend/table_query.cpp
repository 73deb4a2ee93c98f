/*
 * Turns a raw query string into a TableQuery, or into the first error met. parseTableQuery cuts
 * the text at '&' and '=', decodes both halves and picks a helper by key: reserved words go to
 * nameList, parseOrder or count, and another key shaped like a column name becomes a filter
 * through parseFilter. The helpers share no state and pass views into their argument, so whatever
 * is kept is copied into strings. Filters add up, while a reserved key given twice keeps the later
 * value, except that an empty or "*" select changes nothing.
 */
#include "table_query.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <charconv>
#include <utility>

namespace quorvane::backend {
namespace {

// Each refusal of the parser is built here, so they all carry status 400 and the same code.
ApiError badQuery(std::string message, std::string details = {}) {
    return {400, "PGRST100", std::move(message), std::move(details)};
}

// "_a1" passes; "1a", "a.b" and the empty text do not. The casts matter because the character
// functions are undefined for negative values, which a plain char can hold.
bool isName(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Keeps empty parts: "a,,b" gives three and an empty text gives one empty part, so callers may
// read parts[0] without a check. The parts are views and must not outlive the text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// One bad name refuses the whole list. An empty text or a trailing comma yields an empty part,
// which isName rejects, so a returned list has at least one name.
std::optional<std::vector<std::string>> nameList(std::string_view text) {
    std::vector<std::string> names;
    for (std::string_view part : split(text, ',')) {
        if (!isName(part)) return std::nullopt;
        names.emplace_back(part);
    }
    return names;
}

struct OpName {
    std::string_view name;
    FilterOp op;
};
// The size must equal the number of entries. A larger one would add an entry with an empty name,
// and ".5" would then be read as Eq.
constexpr std::array<OpName, 10> kOps{{{"eq", FilterOp::Eq}, {"neq", FilterOp::Neq}, {"gt", FilterOp::Gt},
                                       {"gte", FilterOp::Gte}, {"lt", FilterOp::Lt}, {"lte", FilterOp::Lte},
                                       {"like", FilterOp::Like}, {"ilike", FilterOp::Ilike}, {"is", FilterOp::Is},
                                       {"in", FilterOp::In}}};

// "(a,b,"c,d")": items split at commas outside double quotes; quotes may hold \" and \\.
std::optional<std::vector<std::string>> inList(std::string_view text) {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
    text = text.substr(1, text.size() - 2);
    std::vector<std::string> items;
    // "()" is a valid list of no items, unlike "(,)", which holds two empty strings.
    if (text.empty()) return items;
    std::string current;
    bool quoted = false;
    // Remembers that the current item had quotes, even after they closed, so that only a comma or
    // the end may follow them.
    bool wasQuoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A backslash makes the next character literal, so \" does not close the quotes.
            if (c == '\\' && i + 1 < text.size()) current.push_back(text[++i]);
            else if (c == '"') quoted = false;
            else current.push_back(c);
        } else if (c == '"') {
            // Quotes must enclose the whole item: both a"b and "a""b" are refused.
            if (!current.empty() || wasQuoted) return std::nullopt;
            quoted = wasQuoted = true;
        } else if (c == ',') {
            items.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is emptied before the next item
            // starts.
            current.clear();
            wasQuoted = false;
        } else {
            if (wasQuoted) return std::nullopt;
            current.push_back(c);
        }
    }
    if (quoted) return std::nullopt;
    // The last item has no comma after it and is stored here.
    items.push_back(std::move(current));
    return items;
}

// Reads "[not.]operator.operand": "not.eq.5" gives a negated Eq with the value "5". Only one
// "not." is taken off, so a second one is looked up as an operator and refused.
Result<Filter> parseFilter(std::string column, std::string_view expression) {
    Filter filter;
    filter.column = std::move(column);
    if (expression.substr(0, 4) == "not.") {
        filter.negated = true;
        expression.remove_prefix(4);
    }
    // Only the first dot separates, so "eq.1.5" keeps "1.5" as its operand.
    const std::size_t dot = expression.find('.');
    if (dot == std::string_view::npos) return badQuery("failed to parse filter (" + std::string(expression) + ")");
    const std::string_view opName = expression.substr(0, dot);
    const std::string_view operand = expression.substr(dot + 1);
    const auto found = std::find_if(kOps.begin(), kOps.end(), [&](const OpName& op) { return op.name == opName; });
    if (found == kOps.end()) return badQuery("unknown filter operator " + std::string(opName));
    filter.op = found->op;
    if (filter.op == FilterOp::In) {
        auto items = inList(operand);
        if (!items) return badQuery("failed to parse filter (in." + std::string(operand) + ")");
        filter.values = std::move(*items);
    } else if (filter.op == FilterOp::Is) {
        if (operand != "null" && operand != "true" && operand != "false")
            return badQuery("failed to parse filter (is." + std::string(operand) + ")",
                            "is takes null, true or false");
        filter.values.emplace_back(operand);
    } else {
        filter.values.emplace_back(operand);
    }
    return filter;
}

// "name.desc.nullslast" gives ascending false and nullsFirst false. nullsFirst stays unset when
// the term doesn't mention nulls, which lets the reader of the record tell "not asked" from either
// choice.
Result<std::vector<Ordering>> parseOrder(std::string_view text) {
    std::vector<Ordering> order;
    for (std::string_view term : split(text, ',')) {
        const std::vector<std::string_view> parts = split(term, '.');
        if (!isName(parts[0]) || parts.size() > 3) return badQuery("failed to parse order (" + std::string(term) + ")");
        Ordering ordering{std::string(parts[0]), true, std::nullopt};
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "asc") ordering.ascending = true;
            else if (parts[i] == "desc") ordering.ascending = false;
            else if (parts[i] == "nullsfirst") ordering.nullsFirst = true;
            else if (parts[i] == "nullslast") ordering.nullsFirst = false;
            else return badQuery("failed to parse order (" + std::string(term) + ")");
        }
        order.push_back(std::move(ordering));
    }
    return order;
}

// Accepts digits that fill the whole text: "10" passes, while "", "10x", "-1" and a number too
// large for long long give nothing.
std::optional<long long> count(std::string_view text) {
    long long value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

// On false, out may hold the part decoded so far, so callers must not use it.
bool percentDecode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            unsigned value = 0;
            if (i + 2 >= text.size()) return false;
            const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            // Both digits must be consumed: for "%4g" the number 4 is read without an error, but
            // the end falls one character short.
            if (error != std::errc{} || end != text.data() + i + 3) return false;
            out.push_back(char(value));
            // Skips the two digits; the loop itself steps over the '%'.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return true;
}

Result<TableQuery> parseTableQuery(std::string_view queryString) {
    TableQuery query;
    if (queryString.empty()) return query;
    for (std::string_view pair : split(queryString, '&')) {
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        std::string key, value;
        // Decoding comes after the cuts, so an encoded "%26" or "%3D" stays part of a value
        // instead of splitting it. A pair without '=' has the whole text as its key and an empty
        // value.
        if (!percentDecode(pair.substr(0, equals), key) ||
            !percentDecode(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1), value))
            return badQuery("malformed query string");
        // Reserved words are tested before isName, so a column named like one of them cannot be
        // filtered on.
        if (key == "select") {
            std::string compact = value;
            std::erase_if(compact, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
            // No columns listed means every column, so "*" needs no entry.
            if (compact.empty() || compact == "*") continue;
            auto names = nameList(compact);
            if (!names) return badQuery("failed to parse select parameter (" + value + ")",
                                        "only plain column names are served");
            query.columns = std::move(*names);
        } else if (key == "order") {
            auto order = parseOrder(value);
            if (!order.ok()) return order.error();
            query.order = std::move(order.value());
        } else if (key == "limit" || key == "offset") {
            const auto number = count(value);
            if (!number) return badQuery(key + " must be a whole number, not " + value);
            (key == "limit" ? query.limit : query.offset) = number;
        } else if (key == "on_conflict" || key == "columns") {
            std::string compact = value;
            // Names may arrive in double quotes; "a","b" becomes a,b before the shape check.
            std::erase(compact, '"');
            auto names = nameList(compact);
            if (!names) return badQuery("failed to parse " + key + " (" + value + ")");
            (key == "on_conflict" ? query.onConflict : query.writeColumns) = std::move(*names);
        } else if (isName(key)) {
            auto filter = parseFilter(key, value);
            if (!filter.ok()) return filter.error();
            // Appended, never replaced: "age=gte.18&age=lt.65" leaves two filters on the same
            // column.
            query.filters.push_back(std::move(filter.value()));
        } else {
            return badQuery("unknown query parameter " + key);
        }
    }
    return query;
}

}  // namespace quorvane::backend
