// The groups the QML documents keep in settings files (the play-list panel's in "player.ini",
// the settings menu's "app_settings_menu.ini", the sign-in dialog's "login_dialog.ini"), held in
// memory: a document reads and changes them here at once, and each change is handed to the file's
// writer thread, so that the GUI thread never waits for the disk. Keys ("Group/key") and values
// are stored as the documents' Qt.labs settings objects stored them, so either reads what the
// other wrote.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace app {

class QmlSettingsStore : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The value of key in the file at filePath, converted to defaultValue's type as the settings
    // object converted it into its property; defaultValue when the file lacks the key, or when no
    // file is named. The file is read once, at the first value asked of it; later values come
    // from memory, changes made here included.
    Q_INVOKABLE QVariant value(const QString &filePath, const QString &key, const QVariant &defaultValue);
    // Keeps value in memory and hands every key changed here in that file over to the file's
    // writer; returns at once. Nothing is stored when no file is named.
    Q_INVOKABLE void setValue(const QString &filePath, const QString &key, const QVariant &value);

private:
    struct File
    {
        QVariantMap values;  // what the file held at the first read, with the changes made here
        QVariantMap changed; // the keys changed here: each write carries them all
    };
    File &file(const QString &filePath);

    QHash<QString, File> m_files;
};

} // namespace app
