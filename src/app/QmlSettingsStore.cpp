// The QML documents' settings groups, in memory and written off the GUI thread.
#include "app/QmlSettingsStore.h"

#include "core/SettingsFileWrites.h"

#include <QSettings>

namespace app {

QmlSettingsStore::File &QmlSettingsStore::file(const QString &filePath)
{
    auto found = m_files.find(filePath);
    if (found != m_files.end())
        return *found;
    File loaded;
    const QSettings settings(filePath, QSettings::IniFormat);
    for (const QString &key : settings.allKeys())
        loaded.values.insert(key, settings.value(key));
    return *m_files.insert(filePath, loaded);
}

QVariant QmlSettingsStore::value(const QString &filePath, const QString &key, const QVariant &defaultValue)
{
    if (filePath.isEmpty())
        return defaultValue;
    const QVariant stored = file(filePath).values.value(key);
    if (!stored.isValid() || stored.isNull())
        return defaultValue;
    if (!defaultValue.isValid() || stored.userType() == defaultValue.userType())
        return stored;
    // The INI file holds text: "true" is a bool again once it meets the property's type.
    QVariant converted = stored;
    return converted.convert(defaultValue.userType()) ? converted : defaultValue;
}

void QmlSettingsStore::setValue(const QString &filePath, const QString &key, const QVariant &value)
{
    if (filePath.isEmpty())
        return;
    File &entry = file(filePath);
    entry.values.insert(key, value);
    entry.changed.insert(key, value);
    settingswrites::submit(filePath, QStringLiteral("[QmlSettings]"), [filePath, keys = entry.changed] {
        QSettings settings(filePath, QSettings::IniFormat);
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        return settings.status() == QSettings::NoError;
    });
}

} // namespace app
