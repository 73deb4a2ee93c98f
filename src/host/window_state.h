// Saves the main window's size, position and state at exit and restores them at the next start.
#pragma once

#include <QRect>
#include <QString>

#include "app_context.h"
#include "host_services.h"

namespace quorvane {

struct WindowStateRecord {
    QRect geometry;  // the restored (normal) geometry
    bool maximized = false;
    bool visible = true;
    bool decorations = false;
    bool fullscreen = false;
};

class WindowStateService : public HostService {
public:
    explicit WindowStateService(const AppContext& context);

    std::string_view name() const override { return "window-state"; }
    void windowCreated(MainWindow& window) override;
    void exit(MainWindow* window) override;

    QString filePath() const;
    bool saveNow(const MainWindow& window) const;
    bool restoreInto(MainWindow& window) const;

private:
    const AppContext& context_;
};

}  // namespace quorvane
