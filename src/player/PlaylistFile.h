// "playlist.ini" as text: the play list writes it and reads it back without QSettings, in the very
// form QSettings writes and reads, because QSettings spends seconds on a list of 100,000 entries.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

struct PlaylistEntry
{
    QString title;
    QString meta;
    QString tag;
    QString sourcePath;
};
// Its texts move as plain memory, so a removal in a long list shifts the rest without touching
// each text's count.
Q_DECLARE_TYPEINFO(PlaylistEntry, Q_MOVABLE_TYPE);

// What the file holds, before the play list's own rules (playable paths, no duplicates, the
// mode's bounds) are applied to it.
struct PlaylistFileContents
{
    struct Stored
    {
        qlonglong number = 0;
        QString group;       // the entry's number as written ("7"; QSettings also reads "07" or " 7")
        PlaylistEntry entry; // each text empty where the file has none
    };
    // The numbered entries, in the order QSettings hands them over: by number, then by name.
    QVector<Stored> entries;
    QVariant size;         // "playlist/items/size" as read; invalid when absent
    QVariant mode;         // "playlist/playback_mode"; invalid when absent
    QVariant modeExplicit; // "playlist/playback_mode_explicit"; invalid when absent
    // Whatever else the file holds (other groups), line by line under the header of its section,
    // to be written back as it is.
    QByteArray foreign;
};

namespace playlistfile {

// Reads the text as QSettings would. False when it holds anything only QSettings reads right (a
// list or a typed value in the play list's group) or that the state-file check must judge (a
// typed value elsewhere); then the caller goes the slow way, through the check and QSettings.
// contents->foreign is filled either way.
bool read(const QByteArray &text, PlaylistFileContents *contents);

// The play list's group read through QSettings itself, for text that read() declines.
void readWithSettings(const QString &path, PlaylistFileContents *contents);

// The file's text for the list and the mode, byte for byte what QSettings writes for them,
// followed by the foreign lines.
QByteArray text(const QVector<PlaylistEntry> &items, int mode, bool modeExplicit, const QByteArray &foreign);

} // namespace playlistfile
