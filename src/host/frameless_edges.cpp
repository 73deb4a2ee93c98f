/*
 * Watches the mouse through an application-wide event filter and acts on one window. A move
 * without buttons shows the resize cursor for the edge under it; a left press on an edge starts
 * the system's own resize. edgesAt decides for both what counts as an edge, and overrideCursor_
 * remembers whether a cursor of ours is set.
 */
#include "frameless_edges.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace quorvane {
namespace {

constexpr int kBorderPixels = 5;

// Expects at least one edge: whatever is neither a corner nor left or right falls through to the
// vertical cursor.
Qt::CursorShape cursorFor(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    if ((left && top) || (right && bottom)) return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom)) return Qt::SizeBDiagCursor;
    if (left || right) return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

}  // namespace

FramelessEdges::FramelessEdges(QWidget* window) : QObject(window), window_(window) {
    // Mouse events go to the child widget under the pointer, not to the window, so a filter on the
    // window alone would miss them.
    qApp->installEventFilter(this);
}

Qt::Edges FramelessEdges::edgesAt(QPointF globalPosition) const {
    // Checked on each event, so the edges stop reacting if the window gets a system frame later.
    if (!window_->windowFlags().testFlag(Qt::FramelessWindowHint)) return {};
    if (window_->isMaximized() || window_->isFullScreen()) return {};
    const QRect frame = window_->frameGeometry();
    const QPoint at = globalPosition.toPoint();
    if (!frame.contains(at)) return {};
    Qt::Edges edges;
    // For a frame 800 wide at x = 100, right() is 899. The left band is 100 to 104 and the right
    // one 895 to 899, five pixels each. Near a corner two edges are set, which resizes both ways.
    if (at.x() < frame.left() + kBorderPixels) edges |= Qt::LeftEdge;
    if (at.x() > frame.right() - kBorderPixels) edges |= Qt::RightEdge;
    if (at.y() < frame.top() + kBorderPixels) edges |= Qt::TopEdge;
    if (at.y() > frame.bottom() - kBorderPixels) edges |= Qt::BottomEdge;
    return edges;
}

// Qt keeps override cursors on a stack. The flag holds our share at one entry: set once, changed
// while moving along the edges, restored once. A second set would need a second restore.
void FramelessEdges::showCursorFor(Qt::Edges edges) {
    if (edges && !overrideCursor_) {
        QApplication::setOverrideCursor(cursorFor(edges));
        overrideCursor_ = true;
    } else if (edges && overrideCursor_) {
        QApplication::changeOverrideCursor(cursorFor(edges));
    } else if (!edges && overrideCursor_) {
        QApplication::restoreOverrideCursor();
        overrideCursor_ = false;
    }
}

bool FramelessEdges::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The same event also passes through the QWindow, which is not a widget, and through other
    // windows' widgets; these are left alone.
    if (!widget || widget->window() != window_) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges = mouse->buttons() == Qt::NoButton || type == QEvent::MouseButtonPress
                                ? edgesAt(mouse->globalPosition())
                                : Qt::Edges{};
    if (type == QEvent::MouseMove) {
        // During a drag, such as a text selection that crosses the border, the cursor stays as it
        // is.
        if (mouse->buttons() == Qt::NoButton) showCursorFor(edges);
        return false;
    }
    if (!edges || mouse->button() != Qt::LeftButton || !window_->windowHandle()) return false;
    // Dropped before the handover, because no mouse move may arrive here while the system is
    // resizing.
    showCursorFor({});
    window_->windowHandle()->startSystemResize(edges);
    // Consumes the press, so the page does not see a click at its edge.
    return true;
}

}  // namespace quorvane
