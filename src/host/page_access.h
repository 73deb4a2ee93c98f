// The access check every page command passes before it runs: the grant for the calling window
// and page, then the command's target against the grant's scope. The file scope also holds the
// exact paths the user chose in a dialog during this run.
#pragma once

#include <QJsonValue>
#include <QString>

#include "access_check.h"
#include "app_context.h"
#include "command.h"

namespace quorvane {

class PageAccess {
public:
    explicit PageAccess(const AppContext& context);

    // Fills the call's grant and checked target, or answers why it may not run. Nothing has been
    // touched or contacted when this refuses.
    std::optional<QString> check(CommandCall& call, const QString& windowLabel, bool localPage) const;

    // The file scope's answer for a path a command writes besides its target (where a download
    // is saved): the resolved path, or the refusal.
    access::Checked<std::filesystem::path> checkFile(const QString& path) const;

    // A path the user picked in an open or save dialog; the file commands may use it for the rest
    // of the run.
    void allowChosenPath(const QString& path);

private:
    const AppContext& context_;
    access::PathScope fileScope_;
};

}  // namespace quorvane
