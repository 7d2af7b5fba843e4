// What the engine suites share: the engine's playback state, files made for them, and the outcome of
// a subtitle file chosen by hand.
#pragma once

#include "TestSupport.h"
#include "core/AppPaths.h"
#include "core/SettingsFileWrites.h"
#include "player/MpvEngine.h"
#include "player/MpvHookTiming.h"
#include "player/PlayerSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

namespace enginetest {

// The limit of a wait for what mpv does: far above the slowest run on a machine busy with sanitizer
// builds, so that it only catches a hang.
constexpr int kHangMs = 120000;

// What every engine suite sets first: no sound card and no video output are needed, and mpv's
// hooks wait for the engine's search beside a file however busy the pool is, so that the suites
// see what mpv loads rather than how busy the machine is.
inline void initSuite()
{
    tvxtest::initTestProcess();
    qputenv("TVX_MPV_AO", "null");
    qputenv("TVX_MPV_VO", "null");
    mpvhook::setTiming({tvxtest::generousMs(60000)});
}

// Each test begins with no "player.ini": once the engines' saves handed to the settings' writer
// have ended (a later engine would read the copy still on its way, not the file), it goes.
inline bool forgetPlayerSettings()
{
    const bool ended =
        PlayerSettings::finishBackgroundSaves(kHangMs, false) != app::DeferredFileWriter::Outcome::Waiting;
    QFile::remove(app::appDataFilePath(QStringLiteral("player.ini")));
    app::settingswrites::rereadForTests(app::appDataFilePath(QStringLiteral("player.ini")));
    return ended;
}

// An empty folder of the suite's scratch folder.
inline QString freshDir(const QString &relative)
{
    const QString dir = tvxtest::scratchPath(relative);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

inline QString stateOf(const MpvEngine &e)
{
    if (e.isEnded())
        return e.isEndOfFileHandled() ? QStringLiteral("AtEnd") : QStringLiteral("Idle");
    return e.isEndOfFileHandled() ? QStringLiteral("Invalid") : QStringLiteral("Active");
}

// mpv refuses seeks until playback has started, so "loaded" here means the clock has moved.
inline bool waitLoaded(MpvEngine &e)
{
    return tvxtest::waitUntil(
        [&e] { return e.duration() > 0 && e.position() > 0 && stateOf(e) == QLatin1String("Active"); },
        kHangMs);
}

// Cues of a real file, repeated past the size asked.
inline bool writeCues(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; file.size() <= bytes; ++i) {
        const QByteArray cue = QStringLiteral("%1\n00:00:%2,000 --> 00:00:%2,900\nline %1 of a long film\n\n")
                                   .arg(i + 1)
                                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                                   .toLatin1();
        if (file.write(cue.repeated(64)) < 0)
            return false;
    }
    return true;
}

// A VobSub index naming one picture; ffmpeg opens the pictures beside it by the index's name.
inline const QByteArray kVobSubIndex =
    "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\n"
    "palette: 000000, 828282, 828282, 828282, 828282, 828282, 828282, "
    "ffffff, 828282, bababa, 828282, 828282, 828282, 828282, 828282, 828282\n"
    "id: en, index: 0\ntimestamp: 00:00:00:000, filepos: 000000000\n";

// Whether this process holds the file open.
inline bool heldOpen(const QString &path)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == target)
            return true;
    }
    return false;
}

// What became of a subtitle file chosen by hand: "refused" at once, or, once mpv has read it,
// "added" (and selected in its role) or "failed". The wait only catches a hang.
inline QString chooseSubtitle(MpvEngine &engine, const QUrl &url, bool secondary = false)
{
    QSignalSpy added(&engine, &MpvEngine::subtitleFileAdded);
    QSignalSpy failed(&engine, &MpvEngine::subtitleFileFailed);
    if (!engine.addSubtitleFile(url, secondary))
        return QStringLiteral("refused");
    tvxtest::waitUntil([&] { return added.count() + failed.count() > 0; }, kHangMs);
    if (added.count() == 1 && failed.isEmpty())
        return QStringLiteral("added");
    if (failed.count() == 1 && added.isEmpty())
        return QStringLiteral("failed");
    return QStringLiteral("added %1 times, failed %2 times").arg(added.count()).arg(failed.count());
}

} // namespace enginetest
