/*
 * Shows file dialogs for two callers: commands from the page, which are answered later through
 * ask, and downloads, which askNow answers while the engine waits. Both set up a QFileDialog,
 * share preselect for the starting folder and name, and treat an empty choice like a cancelled
 * one. When the test variable is set, testAnswer replaces the user in both. Only paths chosen
 * through a page command are added to the page's file scope.
 */
#include "dialog_service.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "argument_rules.h"
#include "host_application.h"
#include "main_window.h"
#include "page_access.h"

namespace quorvane {
namespace {

const QString kOpen = QStringLiteral("plugin:dialog|open");
const QString kSave = QStringLiteral("plugin:dialog|save");

// Tests only: names a JSON file {"answer": [paths] or null} that answers every dialog in place of
// the user, and beside which the host notes the dialog it would have shown ("<file>.asked").
// The shipped program never sets it.
constexpr char kTestAnswersVariable[] = "QUORVANE_TEST_DIALOG_ANSWERS";

QString documentsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QStringList nameFilters(const QJsonValue& filters) {
    QStringList result;
    for (const auto& filter : filters.toArray()) {
        const QJsonObject object = filter.toObject();
        QStringList extensions;
        for (const auto& extension : object.value(QLatin1String("extensions")).toArray()) {
            extensions << extension.toString();
        }
        // A filter for which dialogFilter returns nothing is dropped, and the rest still apply.
        if (auto text = arguments::dialogFilter(object.value(QLatin1String("name")).toString(), extensions)) {
            result << *text;
        }
    }
    return result;
}

// A default path without a folder is offered in the user's documents.
void preselect(QFileDialog& dialog, const QString& defaultPath, const QString& fallbackFolder) {
    if (defaultPath.isEmpty()) {
        dialog.setDirectory(fallbackFolder);
        return;
    }
    // With documents in /home/u/Documents, "out/a.pdf" opens the folder /home/u/Documents/out and
    // offers the name a.pdf.
    const QFileInfo info(QDir::isAbsolutePath(defaultPath) ? defaultPath : QDir(fallbackFolder).filePath(defaultPath));
    // An existing folder is opened itself; otherwise its last part would be offered as a file
    // name.
    if (QFileInfo(info.absoluteFilePath()).isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
        return;
    }
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
}

// Takes the first pattern's extension out of a name filter. In "Images (*.png *.jpg)" the "(*." is
// at 7, the text after it starts at 10 and the next space is at 13, so mid(10, 3) gives "png". A
// filter such as "All (*)" has no "(*." and gives an empty string.
QString extensionOf(const QString& filter) {
    const auto star = filter.indexOf(QStringLiteral("(*."));
    if (star < 0) return {};
    const auto end = filter.indexOf(QRegularExpression(QStringLiteral("[ )]")), star + 3);
    return filter.mid(star + 3, end - star - 3);
}

}  // namespace

DialogService::DialogService(PageAccess& access)
    : access_(access), testAnswers_(qEnvironmentVariable(kTestAnswersVariable)) {}

void DialogService::attach(HostApplication& app) {
    app_ = &app;
    connect(app.profile(), &QWebEngineProfile::downloadRequested, this, &DialogService::saveDownload);
}

bool DialogService::handles(const QString& command) const {
    return command == kOpen || command == kSave;
}

void DialogService::run(const CommandCall& call, CommandReply reply) {
    const QJsonObject options = call.args.toObject();
    const bool save = call.name == kSave;
    // A save dialog yields one path, so "multiple" is ignored there.
    const bool multiple = !save && options.value(QLatin1String("multiple")).toBool();

    auto* dialog = new QFileDialog(&call.window, options.value(QLatin1String("title")).toString());
    // ask returns while the dialog is still open, so the dialog outlives this function and frees
    // itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QStringList filters = nameFilters(options.value(QLatin1String("filters")));
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    // A name typed without an extension gets the first filter's, as on other systems.
    if (save && !filters.isEmpty()) dialog->setDefaultSuffix(extensionOf(filters.first()));
    preselect(*dialog, options.value(QLatin1String("defaultPath")).toString(), documentsDir());

    // The callback runs after run has returned, so it holds copies of what it needs and does not
    // touch call.
    ask(dialog, [this, save, multiple, reply](std::optional<QStringList> chosen) {
        if (!chosen || chosen->isEmpty()) {
            // Cancelling is not an error: the page gets success with null.
            reply(CommandResult::success());
            return;
        }
        // The paths join the scope before the reply, so the page can use them in its very next
        // command.
        for (const auto& path : *chosen) access_.allowChosenPath(path);
        // The shape follows the request, not the count: with "multiple" a single chosen file still
        // comes back as an array of one, otherwise as a plain string.
        if (multiple) reply(CommandResult::success(QJsonArray::fromStringList(*chosen)));
        else reply(CommandResult::success(chosen->first()));
    });
}

void DialogService::saveDownload(QWebEngineDownloadRequest* download) {
    MainWindow* window = app_ ? app_->mainWindow() : nullptr;
    // Saving a whole page is not offered, and without a main window there is nothing to attach the
    // dialog to.
    if (!window || download->isSavePageDownload()) {
        download->cancel();
        return;
    }
    QFileDialog dialog(window);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    preselect(dialog, download->downloadFileName(),
              QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    // The download must be answered before this signal returns.
    const auto chosen = askNow(dialog);
    if (!chosen || chosen->isEmpty()) {
        download->cancel();
        return;
    }
    // The engine takes folder and name separately, and both must be set before accept, after which
    // they can no longer be changed.
    const QFileInfo target(chosen->first());
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
}

void DialogService::ask(QFileDialog* dialog, std::function<void(std::optional<QStringList>)> done) {
    if (!testAnswers_.isEmpty()) {
        const auto answer = testAnswer(*dialog);
        // This dialog is never shown, so it never closes, and WA_DeleteOnClose would not free it.
        dialog->deleteLater();
        // The zero timer delivers the answer after ask has returned, in the same order as with a
        // real dialog.
        QTimer::singleShot(0, this, [done, answer] { done(answer); });
        return;
    }
    // With this as the context object, the connection ends with the service, and done cannot run
    // on a destroyed one.
    connect(dialog, &QFileDialog::finished, this, [dialog, done](int result) {
        if (result == QDialog::Accepted) done(dialog->selectedFiles());
        else done(std::nullopt);
    });
    dialog->open();
}

// Blocking counterpart of ask. exec runs a nested event loop, so other events are still handled
// while the dialog is open.
std::optional<QStringList> DialogService::askNow(QFileDialog& dialog) {
    if (!testAnswers_.isEmpty()) return testAnswer(dialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles();
}

// Notes the dialog's settings first, so the note exists even when no answer can be read. A missing
// file or an "answer" that is not an array, null included, counts as cancelled; an empty array
// gives an empty list, which the callers treat the same way.
std::optional<QStringList> DialogService::testAnswer(const QFileDialog& dialog) const {
    const QJsonObject asked{
        {QStringLiteral("kind"), dialog.acceptMode() == QFileDialog::AcceptSave ? "save" : "open"},
        {QStringLiteral("multiple"), dialog.fileMode() == QFileDialog::ExistingFiles},
        {QStringLiteral("filters"), QJsonArray::fromStringList(dialog.nameFilters())},
        {QStringLiteral("defaultSuffix"), dialog.defaultSuffix()},
        {QStringLiteral("directory"), dialog.directory().absolutePath()},
        {QStringLiteral("selected"), QJsonArray::fromStringList(dialog.selectedFiles())},
    };
    // Written through a rename, so a test waiting for the note never reads half of it.
    QSaveFile note(testAnswers_ + QStringLiteral(".asked"));
    if (note.open(QIODevice::WriteOnly)) {
        note.write(QJsonDocument(asked).toJson());
        note.commit();
    }
    QFile file(testAnswers_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonValue answer = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("answer"));
    if (!answer.isArray()) return std::nullopt;
    QStringList paths;
    for (const auto& path : answer.toArray()) paths << path.toString();
    return paths;
}

}  // namespace quorvane
