// The groups the QML documents keep in settings files (the play-list panel's in "player.ini",
// the settings menu's "app_settings_menu.ini", the sign-in dialog's "login_dialog.ini"), read and
// changed in the process's one copy of each file (settingswrites), which the engine shares for
// "player.ini": a document reads and changes them at once, and the file's one writer thread waits
// for the disk. Keys ("Group/key") and values are stored as the documents' Qt.labs settings
// objects stored them, so either reads what the other wrote.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace app {

class QmlSettingsStore : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The value of key in the file at filePath, converted to defaultValue's type as the settings
    // object converted it into its property; defaultValue when the file lacks the key, or when no
    // file is named. The file is read once in the process; later values come from memory.
    Q_INVOKABLE QVariant value(const QString &filePath, const QString &key, const QVariant &defaultValue);
    // Changes the key in the process's copy of the file, which its writer then writes; returns
    // at once. Nothing is stored when no file is named.
    Q_INVOKABLE void setValue(const QString &filePath, const QString &key, const QVariant &value);
};

} // namespace app
