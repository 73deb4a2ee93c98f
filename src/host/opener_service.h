// Hands URLs (http, https, mailto, tel) and files below the application data folder to the
// system's handlers. The page's link-click rule lives in the bridge script and calls open_url.
// A program, launcher or installer is opened only when it is a download the HTTP client verified
// in this run and its content is still what was saved: the page can write such files, and the
// desktop would run them.
#pragma once

#include <QObject>
#include <QThreadPool>

#include "command.h"
#include "host_services.h"

namespace quorvane {

class VerifiedDownloads;

class OpenerService : public QObject, public HostService, public CommandHandler {
    Q_OBJECT

public:
    explicit OpenerService(const VerifiedDownloads& downloads) : downloads_(downloads) {}
    ~OpenerService() override { workers_.waitForDone(); }

    std::string_view name() const override { return "opener"; }
    CommandHandler* commands() override { return this; }

    bool handles(const QString& command) const override;
    void run(const CommandCall& call, CommandReply reply) override;

private:
    void openPath(const QString& path, CommandReply reply);

    const VerifiedDownloads& downloads_;
    QThreadPool workers_;  // digests of large packages are taken off the main thread
};

}  // namespace quorvane
