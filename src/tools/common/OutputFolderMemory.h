// The output folder a tool remembers between runs (one key of the tool's settings file, read at
// the start and written on a writer thread of its own; every tool window keeps its folder through
// one of these), and the check that a folder can take the tool's files.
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
    // settingsPath gives the tool's settings file (asked by stored(), which may make the data
    // folder); key names the folder in it.
    OutputFolderMemory(std::function<QString()> settingsPath, QString key);

    // What is stored, trimmed; empty when nothing is. Reads the file: for the start, before any
    // remember(), whose writer a read would otherwise wait for.
    QString stored() const;
    // Hands the write to the file's writer thread (core/SettingsFileWrites.h), so that a disk
    // that does not answer never holds the caller. An empty folder removes the key.
    // The file is the one stored() found: the caller neither looks for nor makes the data folder
    // again.
    void remember(const QString &folder) const;

private:
    QString settingsPath() const;

    const std::function<QString()> m_settingsPath;
    const QString m_key;
    // The settings file as the start found it (and made its folder for).
    mutable QString m_resolvedPath;
};

} // namespace tools
