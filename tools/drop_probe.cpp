// A stand-in for a file manager when trying drags by hand under Xvfb: it
// prints the local path of every file dropped on it, one a line, and with
// a path as argument it drags that file out when pressed.
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include <cstdio>

class TProbe : public QLabel {
public:
    explicit TProbe(QString offered) : FOffered(std::move(offered))
    {
        setAcceptDrops(true);
        setText(FOffered.isEmpty() ? QStringLiteral("drop files here") : QStringLiteral("drag from here: ") + FOffered);
        resize(360, 240);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        for (const QUrl& url : event->mimeData()->urls())
            std::printf("%s\n", qPrintable(url.toLocalFile()));
        std::fflush(stdout);
        event->acceptProposedAction();
    }
    void mousePressEvent(QMouseEvent*) override
    {
        if (FOffered.isEmpty())
            return;
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(FOffered)});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    QString FOffered;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TProbe probe(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    probe.setWindowTitle(QStringLiteral("drop_probe"));
    probe.show();
    return QApplication::exec();
}
