/*
 * Keeps one JSON object per window label in a file in the application data folder. When the window
 * is created, the saved entry is applied, or the configured size and state if there is no usable
 * entry. At exit the current state is merged back into the same file. Reading and writing share
 * the path and the label key, so changing either loses the states saved so far.
 */
#include "window_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScreen>

#include <optional>

#include "host_paths.h"
#include "main_window.h"

namespace quorvane {
namespace {

constexpr auto kFileName = ".window-state.json";

QString label(const AppContext& context) {
    // The length is passed along with the data, so the label need not end in a zero byte.
    return QString::fromUtf8(context.window.label.data(), qsizetype(context.window.label.size()));
}

// Gives no record when the file cannot be opened, is not JSON, has no entry for the label or holds
// an empty rectangle; the caller then falls back to the configuration.
std::optional<WindowStateRecord> readRecord(const QString& path, const QString& windowLabel) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto document = QJsonDocument::fromJson(file.readAll());
    const auto entry = document.object().value(windowLabel).toObject();
    if (entry.isEmpty()) return std::nullopt;
    WindowStateRecord record;
    // A missing or non-numeric field reads as 0, so an entry without a width ends up invalid and
    // is rejected below.
    record.geometry = QRect(entry.value("x").toInt(), entry.value("y").toInt(), entry.value("width").toInt(),
                            entry.value("height").toInt());
    record.maximized = entry.value("maximized").toBool();
    record.visible = entry.value("visible").toBool(true);
    record.decorations = entry.value("decorations").toBool();
    record.fullscreen = entry.value("fullscreen").toBool();
    if (!record.geometry.isValid()) return std::nullopt;
    return record;
}

QRect centredOnPrimaryScreen(QSize size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QRect(QPoint(0, 0), size);
    const QRect available = screen->availableGeometry();
    // Shrinks each dimension on its own: 1400x900 on an available 1280x1000 becomes 1280x900.
    QRect rect(QPoint(0, 0), size.boundedTo(available.size()));
    rect.moveCenter(available.center());
    return rect;
}

bool intersectsAnyScreen(const QRect& rect) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Sharing a single pixel with a screen's available area is enough.
        if (screen->availableGeometry().intersects(rect)) return true;
    }
    return false;
}

}  // namespace

WindowStateService::WindowStateService(const AppContext& context) : context_(context) {}

QString WindowStateService::filePath() const {
    return QDir(appDataDir(context_)).filePath(kFileName);
}

void WindowStateService::windowCreated(MainWindow& window) {
    if (restoreInto(window)) return;
    const auto& config = context_.window;
    const QSize size(config.width, config.height);
    // Without centring, the window keeps the position it already has and only its size is set.
    window.setGeometry(config.center ? centredOnPrimaryScreen(size) : QRect(window.pos(), size));
    window.setInitialShowState(config.fullscreen ? MainWindow::ShowState::FullScreen
                               : config.maximized ? MainWindow::ShowState::Maximized
                                                  : MainWindow::ShowState::Normal);
}

bool WindowStateService::restoreInto(MainWindow& window) const {
    const auto record = readRecord(filePath(), label(context_));
    if (!record) return false;
    const QSize minimum(context_.window.minWidth, context_.window.minHeight);
    // Raises each dimension to the configured minimum separately: a saved 500x900 with a minimum
    // of 800x600 opens at 800x900.
    QRect geometry(record->geometry.topLeft(), record->geometry.size().expandedTo(minimum));
    // A window saved on a screen that is gone would open where nobody can reach it.
    if (!intersectsAnyScreen(geometry)) geometry = centredOnPrimaryScreen(geometry.size());
    // The normal geometry is set even for a maximized or full-screen start, so the window has a
    // size to return to.
    window.setGeometry(geometry);
    window.setDecorated(record->decorations);
    window.setInitialShowState(record->fullscreen  ? MainWindow::ShowState::FullScreen
                               : record->maximized ? MainWindow::ShowState::Maximized
                                                   : MainWindow::ShowState::Normal);
    return true;
}

bool WindowStateService::saveNow(const MainWindow& window) const {
    // A maximized window must save the rectangle it returns to, not the one filling the screen;
    // the current geometry serves when Qt has no normal one.
    const QRect normal = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    QJsonObject entry{
        {"x", normal.x()},
        {"y", normal.y()},
        {"width", normal.width()},
        {"height", normal.height()},
        {"maximized", window.isMaximized()},
        {"visible", window.isVisible()},
        {"decorations", window.isDecorated()},
        {"fullscreen", window.isFullScreen()},
    };
    QJsonObject root;
    QFile existing(filePath());
    // Starts from what is already stored, so entries under other labels survive; insert() replaces
    // only this window's.
    if (existing.open(QIODevice::ReadOnly)) root = QJsonDocument::fromJson(existing.readAll()).object();
    root.insert(label(context_), entry);

    // QSaveFile does not create folders, and on a first run the data folder may not exist yet.
    QDir().mkpath(QFileInfo(filePath()).absolutePath());
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // The new content replaces the old file only here; if a write failed, commit() returns false
    // and the previous file stays.
    return file.commit();
}

void WindowStateService::exit(MainWindow* window) {
    if (window) saveNow(*window);
}

}  // namespace quorvane
