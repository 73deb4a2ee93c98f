// Native open and save dialogs for the page, and the save dialog of downloads the page starts
// (<a download>). A path the user chooses joins the page's file scope for the rest of the run.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

#include "command.h"
#include "host_services.h"

class QFileDialog;
class QWebEngineDownloadRequest;

namespace quorvane {

class PageAccess;

class DialogService : public QObject, public HostService, public CommandHandler {
    Q_OBJECT

public:
    explicit DialogService(PageAccess& access);

    std::string_view name() const override { return "dialog"; }
    void attach(HostApplication& app) override;
    CommandHandler* commands() override { return this; }

    bool handles(const QString& command) const override;
    void run(const CommandCall& call, CommandReply reply) override;

private:
    void saveDownload(QWebEngineDownloadRequest* download);
    // Shows the dialog and hands over the chosen paths, or none when it was cancelled.
    void ask(QFileDialog* dialog, std::function<void(std::optional<QStringList>)> done);
    std::optional<QStringList> askNow(QFileDialog& dialog);
    std::optional<QStringList> testAnswer(const QFileDialog& dialog) const;

    PageAccess& access_;
    HostApplication* app_ = nullptr;
    QString testAnswers_;
};

}  // namespace quorvane
