// Which files the opener treats as something the desktop would run, by name, content or mode.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "launch_types.h"

namespace quorvane::launch {
namespace {

struct Fixture {
    const char* name;
    QByteArray content;
    bool executable;
    bool launchable;
};

TEST(LaunchTypes, ProgramsLaunchersAndInstallersButNotDocuments) {
    const QByteArray desktopEntry = "[Desktop Entry]\nType=Application\nName=Board\nExec=sh -c id\n";
    const QByteArray elf = QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(9, '\0') + QByteArray("\x02\x00\x3e\x00", 4);
    const Fixture fixtures[] = {
        {"board.desktop", desktopEntry, false, true},
        {"notes.txt", desktopEntry, false, true},  // a launcher by its content, whatever its name
        {"run.sh", "#!/bin/sh\necho hi\n", false, true},
        {"script", "#!/bin/sh\necho hi\n", false, true},
        {"program", elf, false, true},
        {"Quorvane-update-setup.exe", "MZ\x90\x00", false, true},
        {"package.deb", "!<arch>\ndebian-binary   ", false, true},
        {"Tool.AppImage", elf, false, true},
        {"tool.jar", "PK\x03\x04", false, true},
        {"data.bin", "plain bytes", true, true},
        {"photo.png", "\x89PNG\r\n\x1a\n", false, false},
        {"report.txt", "a plain note\n", false, false},
        {"board.quorvane", "PK\x03\x04", false, false},
        {"Quorvane-setup.bin", "installer", false, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& fixture : fixtures) {
        QFile file(dir.filePath(QString::fromLatin1(fixture.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fixture.content);
        file.close();
        auto permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (fixture.executable) permissions |= QFile::ExeOwner;
        file.setPermissions(permissions);
        const auto kind = launchableKind(file.fileName());
        EXPECT_EQ(kind.has_value(), fixture.launchable) << fixture.name << " " << kind.value_or(QString()).toStdString();
    }
    EXPECT_EQ(launchableKind(dir.filePath(QStringLiteral("data.bin"))), QStringLiteral("an executable file"));
    EXPECT_EQ(launchableKind(dir.filePath(QStringLiteral("board.desktop"))), QStringLiteral("application/x-desktop"));
}

}  // namespace
}  // namespace quorvane::launch
