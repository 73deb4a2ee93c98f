#include "main_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "frameless_edges.h"
#include "web_page.h"

namespace quorvane {
namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

QIcon iconFromContext(const WindowIcon& icon) {
    const QImage image(icon.rgba.data(), icon.width, icon.height, icon.width * 4, QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

}  // namespace

MainWindow::MainWindow(const AppContext& context, QWebEngineProfile* profile)
    : QWidget(nullptr), context_(context) {
    const auto& config = context.window;
    setWindowTitle(text(config.title));
    setWindowIcon(iconFromContext(context.icon));
    setMinimumSize(config.minWidth, config.minHeight);
    setDecorated(config.decorations);
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(this);
    view_->setPage(new HostWebPage(profile, view_));
    // The engine's own menu never shows: its Reload would drop the board. The page opens its own
    // menus, with Cut, Copy and Paste for text fields.
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(view_);
    edges_ = new FramelessEdges(this);
}

MainWindow::~MainWindow() = default;

QString MainWindow::label() const {
    return text(context_.window.label);
}

void MainWindow::setDecorated(bool decorated) {
    setWindowFlag(Qt::FramelessWindowHint, !decorated);
}

bool MainWindow::isDecorated() const {
    return !windowFlags().testFlag(Qt::FramelessWindowHint);
}

void MainWindow::showInitially() {
    switch (initialShowState_) {
    case ShowState::FullScreen:
        showFullScreen();
        break;
    case ShowState::Maximized:
        showMaximized();
        break;
    case ShowState::Normal:
        showNormal();
        break;
    }
    raise();
    activateWindow();
}

void MainWindow::closeNow() {
    closing_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        // The close handler decides; it ends the program, which closes this window for real.
        event->ignore();
        emit closeRequested();
        return;
    }
    event->accept();
}

}  // namespace quorvane
