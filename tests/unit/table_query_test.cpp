// The table endpoint's reading of the query string the client library builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_query.h"

namespace quorvane::backend {
namespace {

// Feeds raw query strings to parseTableQuery and checks the TableQuery that comes out, or the
// error when the string is refused. Names such as select, order and limit set options, while a
// pair like id=eq.6f1c becomes a filter on that column, made of an operator, a negation flag and a
// list of values. The refusal cases show that a malformed part fails the whole query instead of
// being skipped.
TEST(TableQuery, FiltersAsTheClientSpellsThem) {
    struct Case {
        std::string query;
        FilterOp op;
        bool negated;
        std::vector<std::string> values;
    };
    // The operator ends at its first dot and the rest is the value. A leading "not." only sets the
    // negated flag and leaves the operator as it is. List items lose their quotes and backslash
    // escapes after URL decoding: %22say+%5C%22hi%5C%22%22 first becomes "say \"hi\"" and then the
    // value say "hi". An empty list is valid and gives no values.
    const Case cases[] = {
        {"id=eq.6f1c", FilterOp::Eq, false, {"6f1c"}},
        {"id=neq.a", FilterOp::Neq, false, {"a"}},
        {"z_index=gte.-5", FilterOp::Gte, false, {"-5"}},
        {"z_index=lt.10", FilterOp::Lt, false, {"10"}},
        {"name=ilike.*plan*", FilterOp::Ilike, false, {"*plan*"}},
        {"name=eq.a.b.c", FilterOp::Eq, false, {"a.b.c"}},                          // dots in the value stay
        {"name=eq.a%26b%3Dc", FilterOp::Eq, false, {"a&b=c"}},                     // escapes decoded after splitting
        {"name=eq.two+words", FilterOp::Eq, false, {"two words"}},
        {"deleted_at=is.null", FilterOp::Is, false, {"null"}},
        {"deleted_at=not.is.null", FilterOp::Is, true, {"null"}},
        {"id=in.(a,b,c)", FilterOp::In, false, {"a", "b", "c"}},
        {"id=in.(%22a,b%22,c)", FilterOp::In, false, {"a,b", "c"}},                // quoted item holds a comma
        {"id=in.(%22say+%5C%22hi%5C%22%22)", FilterOp::In, false, {"say \"hi\""}},
        {"id=in.()", FilterOp::In, false, {}},
        {"id=not.in.(a)", FilterOp::In, true, {"a"}},
    };
    for (const Case& c : cases) {
        const auto parsed = parseTableQuery(c.query);
        // The text streamed after the assertion is evaluated only on failure, so error() is not
        // read from a good result. The size check that follows guards the access to filters[0].
        ASSERT_TRUE(parsed.ok()) << c.query << ": " << parsed.error().message;
        ASSERT_EQ(parsed.value().filters.size(), 1u) << c.query;
        const Filter& filter = parsed.value().filters[0];
        EXPECT_EQ(filter.op, c.op) << c.query;
        EXPECT_EQ(filter.negated, c.negated) << c.query;
        EXPECT_EQ(filter.values, c.values) << c.query;
    }
}

TEST(TableQuery, SelectOrderRangeAndWriteOptions) {
    // The "+" before name decodes to a space, which is trimmed away. Quoted names are accepted in
    // columns, although select refuses them below. project_id is not an option name, so it ends up
    // as the single filter.
    const auto parsed = parseTableQuery(
        "select=id,+name&order=z_index.asc,id.desc.nullslast&offset=500&limit=500&on_conflict=storage_path"
        "&columns=%22a%22,%22b%22&project_id=eq.p1");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const TableQuery& query = parsed.value();
    EXPECT_EQ(query.columns, (std::vector<std::string>{"id", "name"}));
    ASSERT_EQ(query.order.size(), 2u);
    EXPECT_EQ(query.order[0].column, "z_index");
    EXPECT_TRUE(query.order[0].ascending);
    EXPECT_FALSE(query.order[0].nullsFirst.has_value());
    EXPECT_FALSE(query.order[1].ascending);
    // nullsFirst has three states. Without a nulls suffix it stays empty, and an empty optional
    // does not equal false, so this check proves that nullslast was really read.
    EXPECT_EQ(query.order[1].nullsFirst, false);
    EXPECT_EQ(query.offset, 500);
    EXPECT_EQ(query.limit, 500);
    EXPECT_EQ(query.onConflict, std::vector<std::string>{"storage_path"});
    EXPECT_EQ(query.writeColumns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(query.filters.size(), 1u);
    // A star comes out as an empty column list, not as a column named "*".
    EXPECT_TRUE(parseTableQuery("select=*").value().columns.empty());
}

TEST(TableQuery, RefusesWhatItCannotReadSafely) {
    // Numbers must be digits to the end: 10abc is not cut down to 10, nor 1e3 to 1. An escape
    // needs two hex digits, so both %ZZ and the shortened %4 fail.
    const std::string refused[] = {
        "select=id,%22name%22",               // quoted identifiers
        "select=id;drop+table+x",             // not a name
        "select=owner:profiles(id)",          // embedding is not served
        "order=id.sideways",
        "order=id%22.asc",
        "limit=-1",
        "limit=10abc",
        "offset=1e3",
        "id=eq",                              // no operator separator
        "id=between.1.2",                     // unknown operator
        "id=is.maybe",                        // is takes only null, true, false
        "id=is.null;select",
        "id=in.(a,b",                         // unclosed list
        "id=in.(%22a%22b)",                   // text after a closing quote
        "id=in.(%22a)",                       // unclosed quote
        "bad%20name=eq.1",                    // a filter on something that is no name
        "id=eq.%ZZ",                          // broken escape
        "id=eq.%4",
        "on_conflict=a;b",
    };
    for (const std::string& query : refused) {
        const auto parsed = parseTableQuery(query);
        EXPECT_FALSE(parsed.ok()) << query;
        // The error may be read only from a refusal. A query accepted by mistake is already
        // reported above, and the loop goes on to the next one.
        if (!parsed.ok()) {
            EXPECT_EQ(parsed.error().status, 400) << query;
        }
    }
}

}  // namespace
}  // namespace quorvane::backend
