// Test helper: a small window that starts a desktop drag of the files named on its command line
// when pressed, so host tests can drop real files onto the host's window.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> files) : files_(std::move(files)) {
        setWindowTitle(QStringLiteral("drag-source"));
        setFixedSize(200, 200);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* mime = new QMimeData();
        mime->setUrls(files_);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag finished: %d\n", int(action));
        std::fflush(stdout);
    }

private:
    QList<QUrl> files_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> files;
    for (const QString& path : app.arguments().mid(1)) files << QUrl::fromLocalFile(path);
    DragSource window(files);
    window.move(0, 0);
    window.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
