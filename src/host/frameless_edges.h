// Lets a frameless window be resized from its edges: the web view covers the whole window,
// so presses within a few pixels of an edge are taken from it and handed to the system.
#pragma once

#include <QObject>

class QWidget;

namespace quorvane {

class FramelessEdges : public QObject {
    Q_OBJECT

public:
    explicit FramelessEdges(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Qt::Edges edgesAt(QPointF globalPosition) const;
    void showCursorFor(Qt::Edges edges);

    QWidget* window_;
    bool overrideCursor_ = false;
};

}  // namespace quorvane
