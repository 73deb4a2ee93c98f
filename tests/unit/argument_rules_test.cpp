// What the page may put into HTTP requests and dialog filters.
#include <gtest/gtest.h>

#include "argument_rules.h"

namespace quorvane::arguments {
namespace {

TEST(ArgumentRules, Methods) {
    for (const char* method : {"GET", "POST", "put", "PATCH", "DELETE", "HEAD", "OPTIONS"}) {
        EXPECT_TRUE(isAllowedMethod(QString::fromLatin1(method))) << method;
    }
    for (const char* method : {"CONNECT", "trace", "TRACK", "", "GET /evil", "GE\nT"}) {
        EXPECT_FALSE(isAllowedMethod(QString::fromLatin1(method))) << method;
    }
}

TEST(ArgumentRules, HeadersTheClientOwns) {
    for (const char* name : {"Host", "cookie", "Content-Length", "Transfer-Encoding", "Origin", "Proxy-Authorization",
                             "Sec-Fetch-Mode", " Connection "}) {
        EXPECT_TRUE(isForbiddenRequestHeader(QString::fromLatin1(name))) << name;
    }
    for (const char* name : {"Authorization", "Content-Type", "Accept", "X-Client-Info", "apikey"}) {
        EXPECT_FALSE(isForbiddenRequestHeader(QString::fromLatin1(name))) << name;
    }
}

TEST(ArgumentRules, DialogFilters) {
    EXPECT_EQ(dialogFilter(QStringLiteral("Quorvane Project"), {QStringLiteral("quorvane")}),
              QStringLiteral("Quorvane Project (*.quorvane)"));
    EXPECT_EQ(dialogFilter(QStringLiteral("Images"), {QStringLiteral("png"), QStringLiteral("jpg")}),
              QStringLiteral("Images (*.png *.jpg)"));
    EXPECT_EQ(dialogFilter(QStringLiteral("All"), {QStringLiteral("*")}), QStringLiteral("All (*)"));
    // Text that would end the filter or start another is dropped.
    EXPECT_EQ(dialogFilter(QStringLiteral("Evil (*);;All"), {QStringLiteral("txt"), QStringLiteral("a b"),
                                                             QStringLiteral("x);;(*")}),
              QStringLiteral("Evil *All (*.txt)"));
    EXPECT_EQ(dialogFilter(QStringLiteral("None"), {QStringLiteral("a/b")}), std::nullopt);
    EXPECT_EQ(dialogFilter(QString(), {QStringLiteral("pdf")}), QStringLiteral("*.pdf (*.pdf)"));
}

}  // namespace
}  // namespace quorvane::arguments
