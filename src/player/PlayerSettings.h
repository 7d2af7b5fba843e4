// Every user-adjustable player setting, its domain, and the settings file "player.ini".
#pragma once

#include "core/DeferredFileWriter.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cmath>

// Plain values with their defaults; the engine owns one copy and hands it to mpv.
struct PlayerSettings
{
    QString hwdecMode = QStringLiteral("auto-safe");
    double volume = 100.0;
    int chromeAutoHideMs = 1800;
    double playbackSpeed = 1.0;
    double preferredPlaybackSpeed = 1.0;
    bool alwaysApplyPreferredPlaybackSpeed = false;
    QString aspectMode = QStringLiteral("default");
    int videoRotation = 0;
    bool cropBlackBars = false;
    int videoBrightness = 0;
    int videoSaturation = 0;
    int videoContrast = 0;
    int videoHue = 0;
    bool videoEnhancementEnabled = false;
    QString audioChannelMode = QStringLiteral("stereo");
    QString audioOutputDevice = QStringLiteral("auto");
    int audioDelayMs = 0;
    int audioTrackId = 0;
    int subtitleTrackId = -1;
    int subtitleDelayMs = 0;
    int secondarySubtitleTrackId = -1;
    int secondarySubtitleDelayMs = 0;

    // Replaces the values with those stored in the file, corrected into their domains; a
    // missing file or key keeps the value as it is. The file is the process's one copy of it
    // (settingswrites::values): read from the disk at the first load, or the first change of any
    // of its owners, and kept with every change since, whether written yet or not.
    void load();
    // Writes the keys whose values this copy changed since it last loaded or saved; every other
    // key of the file (another copy's change, the play-list panel's groups) stays as it is. True
    // when the file took them.
    bool save() const;
    // The same through the file's one writer thread, returning at once: the GUI thread never
    // waits for the disk. A later load in this process reads this copy; the latest copy wins.
    void saveInBackground() const;
    // Waits at most timeoutMs for what saveInBackground handed over to be in the file: OnDisk
    // when it is, or nothing was handed over. With noMore, no background save is taken after it.
    // Any thread: the quit and an end of the process that runs no teardown.
    static app::DeferredFileWriter::Outcome finishBackgroundSaves(int timeoutMs, bool noMore);
    static QString filePath();

    static const QStringList &supportedHwdecModes();
    static bool isSupportedHwdecMode(const QString &mode);
    static double clampVolume(double value);
    static double clampSpeed(double value);
    static int clampChromeAutoHideMs(int value);
    static int clampPicture(int value);
    static int clampDelay(int value);
    static int normalizeRotation(int degrees);
    static QString sanitizeAspectMode(const QString &mode);
    static QString aspectModeToMpvValue(const QString &mode);
    static QString sanitizeAudioChannelMode(const QString &mode);
    static QString sanitizeAudioOutputDevice(const QString &deviceId);

    // Whether a new value is a change: exact, except that speeds and the volume are compared
    // fuzzily.
    template <typename T> static bool differs(const T &a, const T &b) { return !(a == b); }

private:
    // The keys as this copy last loaded or saved them: a save writes only those that differ.
    mutable QVariantMap m_stored;
};

template <> inline bool PlayerSettings::differs<double>(const double &a, const double &b)
{
    return !qFuzzyCompare(1.0 + a, 1.0 + b);
}
