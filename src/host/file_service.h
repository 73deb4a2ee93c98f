// The page's file commands: read a whole file, write one atomically (a file that is replaced is
// never left half written), make a folder. They run on the already checked, resolved path, off
// the main thread.
#pragma once

#include <QObject>
#include <QThreadPool>

#include "command.h"
#include "host_services.h"

namespace quorvane {

class FileService : public QObject, public HostService, public CommandHandler {
    Q_OBJECT

public:
    // One worker: the page's file commands complete in the order it sent them.
    FileService() { workers_.setMaxThreadCount(1); }
    // A write the page started is finished before the program ends.
    ~FileService() override { workers_.waitForDone(); }

    std::string_view name() const override { return "fs"; }
    CommandHandler* commands() override { return this; }

    bool handles(const QString& command) const override;
    void run(const CommandCall& call, CommandReply reply) override;

private:
    QThreadPool workers_;
};

}  // namespace quorvane
