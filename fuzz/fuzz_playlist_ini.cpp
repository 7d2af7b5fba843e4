// "playlist.ini" as the play list loads it at start, and the text it writes for what it loaded.
// The list reads the file without QSettings: whatever text that reader takes, it must read as
// QSettings reads it, and what the list then writes must read back as the list it holds.
#include "FuzzSupport.h"
#include "core/AppPaths.h"
#include "core/StateFile.h"
#include "player/PlaylistFile.h"
#include "player/PlaylistModel.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &text)
{
    std::fprintf(stderr, "fuzz_playlist_ini: %s\n----\n%s\n----\n", what, text.constData());
    std::abort();
}

bool sameEntries(const PlaylistFileContents &a, const PlaylistFileContents &b)
{
    if (a.entries.size() != b.entries.size())
        return false;
    for (int i = 0; i < a.entries.size(); ++i) {
        const PlaylistFileContents::Stored &x = a.entries.at(i);
        const PlaylistFileContents::Stored &y = b.entries.at(i);
        if (x.group != y.group || x.number != y.number || x.entry.title != y.entry.title ||
            x.entry.meta != y.entry.meta || x.entry.tag != y.entry.tag ||
            x.entry.sourcePath != y.entry.sourcePath)
            return false;
    }
    return a.size.toString() == b.size.toString() && a.size.isValid() == b.size.isValid() &&
           a.mode.toString() == b.mode.toString() && a.mode.isValid() == b.mode.isValid() &&
           a.modeExplicit.toString() == b.modeExplicit.toString() &&
           a.modeExplicit.isValid() == b.modeExplicit.isValid();
}

int serial = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    tvxfuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dir = app::ensureAppDataRootPath();
    QDir(dir).removeRecursively(); // copies kept aside by the last run
    QDir().mkpath(dir);
    const QByteArray text = tvxfuzz::bytes(data, size);

    // The list's own reader against QSettings, on a file QSettings has never met (and only on
    // text QSettings may read: the state-file check keeps typed values from it, while the
    // list's reader never decodes them).
    PlaylistFileContents ours;
    if (playlistfile::read(text, &ours) && app::stateTextIsSafe(text)) {
        const QString other = dir + QStringLiteral("/other-%1.ini").arg(++serial);
        QFile file(other);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return 0;
        file.close();
        PlaylistFileContents theirs;
        playlistfile::readWithSettings(other, &theirs);
        if (!sameEntries(ours, theirs))
            fail("the list's reader and QSettings read the text apart", text);
    }

    QFile file(app::appDataFilePath(QStringLiteral("playlist.ini")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return 0;
    file.close();
    PlaylistModel model;
    const QStringList loaded = model.sourcePaths();
    // What the list writes reads back whole, as the list it holds.
    PlaylistFileContents written;
    QVector<PlaylistEntry> items;
    for (int row = 0; row < model.count(); ++row) {
        const QModelIndex index = model.index(row);
        items << PlaylistEntry{index.data(PlaylistModel::TitleRole).toString(),
                               index.data(PlaylistModel::MetaRole).toString(),
                               index.data(PlaylistModel::TagRole).toString(),
                               index.data(PlaylistModel::SourcePathRole).toString()};
    }
    if (!playlistfile::read(playlistfile::text(items, model.playbackMode(), true, QByteArray()), &written) ||
        written.entries.size() != items.size())
        fail("the list's own text does not read back whole", text);
    for (int row = 0; row < items.size(); ++row) {
        if (written.entries.at(row).entry.sourcePath != loaded.at(row) ||
            written.entries.at(row).entry.title != items.at(row).title)
            fail("the list's own text reads back otherwise", text);
    }
    return 0;
}
