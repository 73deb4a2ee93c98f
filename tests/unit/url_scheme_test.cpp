// The launch-argument rule for product links and the per-user files that register the scheme.
#include <gtest/gtest.h>

#include <string_view>

#include "url_scheme.h"

namespace quorvane::url_scheme {
namespace {

// Covers the steps that let a product link open the program: finding the link among the launch
// arguments, quoting the program path for a desktop entry, writing that entry, and making it the
// default handler for the scheme. The quoted path from execArgument has the same form as the one
// in the entry's Exec line, and the MIME type named in the entry is the key that
// withDefaultHandlers sets. The tests pass text in and compare the text that comes out.
constexpr std::string_view kSchemes[] = {"quorvane"};

TEST(UrlScheme, OnlyASingleProductUrlArgumentIsALink) {
    struct Case {
        QStringList arguments;
        std::optional<QString> link;
    };
    const QString program = QStringLiteral("/opt/quorvane/quorvane");
    const QString callback = QStringLiteral("quorvane://auth/callback?code=abc#state=1");
    // The program itself is the first argument, so a link needs exactly two. The scheme is matched
    // without regard to case, but the link is returned as it was typed, capitals included. A
    // scheme that merely begins with the product's, such as quorvane-evil, does not count.
    const Case cases[] = {
        {{program, callback}, callback},
        {{program, QStringLiteral("QUORVANE://auth/callback")}, QStringLiteral("QUORVANE://auth/callback")},
        {{program}, std::nullopt},
        {{program, callback, callback}, std::nullopt},                       // two arguments
        {{program, QStringLiteral("https://quorvane.app/")}, std::nullopt},  // another scheme
        {{program, QStringLiteral("quorvane-evil://x")}, std::nullopt},
        {{program, QStringLiteral("auth/callback")}, std::nullopt},          // not a URL
        {{program, QStringLiteral("quorvane://bad host/")}, std::nullopt},
        {{program, QString()}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deepLinkFromArguments(c.arguments, kSchemes), c.link) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(UrlScheme, ExecArgumentSurvivesTheDesktopsUnquoting) {
    EXPECT_EQ(execArgument(QStringLiteral("/opt/quorvane/quorvane")), QStringLiteral("/opt/quorvane/quorvane"));
    EXPECT_EQ(execArgument(QStringLiteral("/home/a b/quorvane")), QStringLiteral("\"/home/a b/quorvane\""));
    // Quoted when it holds a reserved character. `"`, `$`, and "`" are escaped by one backslash, which the string escape doubles; a
    // backslash becomes four; "%" is doubled for the field codes.
    EXPECT_EQ(execArgument(QStringLiteral("/x\"$`y")), QStringLiteral("\"/x\\\\\"\\\\$\\\\`y\""));
    // Seen without the C++ escapes, the input is /x\y with one backslash. Escaping it for the
    // quotes makes two, and the string escape doubles these to four.
    EXPECT_EQ(execArgument(QStringLiteral("/x\\y")), QStringLiteral("\"/x\\\\\\\\y\""));
    // A percent sign alone does not call for quotes, but left single it would be read as the start
    // of a field code such as %u.
    EXPECT_EQ(execArgument(QStringLiteral("/100%/q")), QStringLiteral("/100%%/q"));
    // The space and the parentheses call for quotes but need no backslash inside them.
    EXPECT_EQ(execArgument(QStringLiteral("/a (1)/q")), QStringLiteral("\"/a (1)/q\""));
}

TEST(UrlScheme, DesktopEntryNamesTheRunningProgramAndTheScheme) {
    const QString text = desktopEntryText({QStringLiteral("Quorvane"), QStringLiteral("/opt/q uorvane/quorvane"),
                                           QStringLiteral("com.quorvane.canvas"), {QStringLiteral("quorvane")}});
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The space in the path brings in the quotes, and %u stays outside them because field codes
    // are not allowed within a quoted argument. The newlines at both ends make the check cover the
    // whole line.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/q uorvane/quorvane\" %u\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/quorvane;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=com.quorvane.canvas\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
}

TEST(UrlScheme, DefaultHandlerIsSetAndEverythingElseKept) {
    const QStringList mime{QStringLiteral("x-scheme-handler/quorvane")};
    const QString id = QStringLiteral("com.quorvane.canvas.desktop");
    struct Case {
        const char* existing;
        const char* expected;
    };
    // An old default is removed and the new line goes after the section's last entry, before the
    // blank line that ends it. If the section is missing, it is added at the end, set off by a
    // blank line when there is text before it. The same key under [Added Associations] is left
    // alone, comments are kept, and spaces around "=" do not hide an old entry.
    const Case cases[] = {
        {"", "[Default Applications]\nx-scheme-handler/quorvane=com.quorvane.canvas.desktop\n"},
        {"[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\ntext/plain=gedit.desktop;\n",
         "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/quorvane=com.quorvane.canvas.desktop\n\n"
         "[Added Associations]\ntext/plain=gedit.desktop;\n"},
        {"[Default Applications]\nx-scheme-handler/quorvane=old.desktop\ntext/html=firefox.desktop\n",
         "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/quorvane=com.quorvane.canvas.desktop\n"},
        {"[Added Associations]\nx-scheme-handler/quorvane=old.desktop;\n",
         "[Added Associations]\nx-scheme-handler/quorvane=old.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/quorvane=com.quorvane.canvas.desktop\n"},
        {"# comment\n[Default Applications]\n# keep me\nx-scheme-handler/quorvane = a.desktop\n",
         "# comment\n[Default Applications]\n# keep me\nx-scheme-handler/quorvane=com.quorvane.canvas.desktop\n"},
    };
    for (const auto& c : cases) {
        const QString once = withDefaultHandlers(QString::fromUtf8(c.existing), mime, id);
        EXPECT_EQ(once.toStdString(), c.expected) << c.existing;
        // A second pass over the result must change nothing, or repeated runs could pile up
        // duplicate entries or blank lines in the user's file.
        EXPECT_EQ(withDefaultHandlers(once, mime, id), once) << "written again at the next start";
    }
}

}  // namespace
}  // namespace quorvane::url_scheme
