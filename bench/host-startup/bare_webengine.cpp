// The baseline for the start-up benchmark: a plain Qt WebEngine window that loads a page from disk,
// with nothing of the host (no embedded table, no bridge, no services).
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (argc < 2) return 2;
    QWebEngineView view;
    view.resize(1400, 900);
    view.setUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    view.showMaximized();
    return QApplication::exec();
}
