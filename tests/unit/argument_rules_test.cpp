// What the page may put into HTTP requests and dialog filters, and what of it an error sends back.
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

TEST(ArgumentRules, ShortenedMessages) {
    const QString shortText = QStringLiteral("forbidden path: /etc/passwd");
    EXPECT_EQ(shortenedMessage(shortText), shortText);
    const QString limit(2 * kMessageEnds + 1, QLatin1Char('p'));
    EXPECT_EQ(shortenedMessage(limit), limit);

    const QString huge = QStringLiteral("forbidden path: /") + QString(100'000, QLatin1Char('a')) + QStringLiteral("/end.txt");
    const QString shortened = shortenedMessage(huge);
    EXPECT_EQ(shortened.size(), 2 * kMessageEnds + 1);
    EXPECT_TRUE(shortened.startsWith(QStringLiteral("forbidden path: /aaa")));
    EXPECT_TRUE(shortened.endsWith(QStringLiteral("aaa/end.txt")));
    EXPECT_EQ(shortened.at(kMessageEnds), QChar(0x2026));

    // Characters outside the basic plane at either cut stay whole.
    const QString emoji = QString::fromUtf8("\U0001F600");
    for (const qsizetype shift : {0, 1}) {
        const QString edge(kMessageEnds - 1 + shift, QLatin1Char('x'));
        const QString text = edge + emoji.repeated(kMessageEnds) + edge;
        const QString cut = shortenedMessage(text);
        EXPECT_FALSE(cut.at(cut.indexOf(QChar(0x2026)) - 1).isHighSurrogate()) << shift;
        EXPECT_FALSE(cut.at(cut.indexOf(QChar(0x2026)) + 1).isLowSurrogate()) << shift;
        EXPECT_TRUE(cut.isValidUtf16()) << shift;
    }
}

}  // namespace
}  // namespace quorvane::arguments
