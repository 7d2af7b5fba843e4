// The output folder a tool remembers between runs (one key of the tool's settings file, read and
// written anew at every use; every tool window keeps its folder through one of these), and the
// check that a folder can take the tool's files.
#pragma once

#include <QString>

#include <functional>

namespace tools {

// Catalog keys of the reasons a folder is refused for.
struct DirectoryErrorKeys
{
    const char *empty = "cpp.msg.output_directory_empty";
    const char *createFailed = "cpp.msg.create_output_directory_failed";
    const char *notWritable = "cpp.msg.output_directory_not_writable";
};

// Creates the folder when missing and proves it writable with a test file; on failure
// *errorText (when given) receives the catalog text of the reason.
bool validateWritableDirectory(const QString &directory, QString *errorText,
                               const DirectoryErrorKeys &keys = DirectoryErrorKeys());

class OutputFolderMemory
{
public:
    // settingsPath gives the tool's settings file (asked at every use); key names the folder in it.
    OutputFolderMemory(std::function<QString()> settingsPath, QString key);

    // What is stored, trimmed; empty when nothing is.
    QString stored() const;
    // The stored folder as an absolute path when it can still take files (made if missing, a
    // test file written); empty otherwise.
    QString usableFolder() const;
    // An empty folder removes the key.
    void remember(const QString &folder) const;

private:
    const std::function<QString()> m_settingsPath;
    const QString m_key;
};

} // namespace tools
