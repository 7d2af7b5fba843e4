// Edits the play list without a pause until it is killed: a test kills it once a save of its
// edits has reached the disk, often in the middle of a later save. Entry number n of the list is
// "burst n.mp4" in the folder given, so the list a later start finds tells how far the edits got.
#include "TestSupport.h"
#include "player/PlaylistModel.h"

#include <QCoreApplication>
#include <QUrl>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tvxtest::initTestProcess();
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    PlaylistModel model;
    for (int n = model.count();; ++n) {
        if (model.addFile(QUrl::fromLocalFile(folder + QStringLiteral("/burst %1.mp4").arg(n)), QString(),
                          false) < 0)
            return 1;
    }
}
