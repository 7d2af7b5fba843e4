// The QML documents' settings groups, in the process's one copy of each file.
#include "app/QmlSettingsStore.h"

#include "core/SettingsFileWrites.h"

namespace app {

QVariant QmlSettingsStore::value(const QString &filePath, const QString &key, const QVariant &defaultValue)
{
    if (filePath.isEmpty())
        return defaultValue;
    const QVariant stored = settingswrites::values(filePath).value(key);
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
    settingswrites::change(filePath, QStringLiteral("[QmlSettings]"),
                           [key, value](QVariantMap &values) { values.insert(key, value); });
}

} // namespace app
