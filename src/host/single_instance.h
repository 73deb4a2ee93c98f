// One running program per user: the first launch listens on a local socket named after the
// identifier and the user, in the user's private runtime folder; a later launch hands its
// arguments and working folder to it and ends with status 0 before any window exists.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "app_context.h"
#include "host_services.h"

class QLocalServer;
class QLocalSocket;

namespace quorvane {

class SingleInstanceService : public QObject, public HostService {
    Q_OBJECT

public:
    explicit SingleInstanceService(const AppContext& context);
    ~SingleInstanceService() override;

    std::string_view name() const override { return "single-instance"; }
    bool setup() override;
    void attach(HostApplication& app) override { app_ = &app; }

private:
    bool handOverToRunningInstance();
    void accept();
    void receive(QLocalSocket* socket);

    QString serverName_;
    QString lockPath_;
    std::unique_ptr<QLocalServer> server_;
    HostApplication* app_ = nullptr;
};

}  // namespace quorvane
