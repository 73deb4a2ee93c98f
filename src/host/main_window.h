// Window "main": a frameless top-level window holding the web view that shows the page.
#pragma once

#include <QWidget>

#include "app_context.h"

class QWebEngineProfile;
class QWebEngineView;

namespace quorvane {

class FramelessEdges;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    enum class ShowState { Normal, Maximized, FullScreen };

    MainWindow(const AppContext& context, QWebEngineProfile* profile);
    ~MainWindow() override;

    QWebEngineView* view() const { return view_; }
    QString label() const;

    void setInitialShowState(ShowState state) { initialShowState_ = state; }
    void showInitially();

    void setDecorated(bool decorated);
    bool isDecorated() const;

    // Closes for real, after the close handler has had its say.
    void closeNow();

signals:
    // The user, the page or the system asked to close the window.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const AppContext& context_;
    QWebEngineView* view_ = nullptr;
    FramelessEdges* edges_ = nullptr;
    ShowState initialShowState_ = ShowState::Maximized;
    bool closing_ = false;
};

}  // namespace quorvane
