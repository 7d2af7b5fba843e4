// File and folder pickers for QML, returning file URLs and remembering the last folder used.
#pragma once

#include "tasks/PoolJob.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <memory>

class QQmlEngine;

class FileDialogService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        bool useNativeDialog READ useNativeDialog WRITE setUseNativeDialog NOTIFY useNativeDialogChanged)
    // A picker is open (the page's own Escape waits for it).
    Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged)

public:
    explicit FileDialogService(QObject *parent = nullptr);
    ~FileDialogService() override;

    bool useNativeDialog() const { return m_useNativeDialog; }
    bool picking() const { return m_picking; }

    Q_INVOKABLE QStringList pickPlayableMediaFiles();
    Q_INVOKABLE QStringList pickMediaFiles();
    Q_INVOKABLE QStringList pickTranscodeMediaFiles();
    Q_INVOKABLE QStringList pickVideoToolMediaFiles();
    Q_INVOKABLE QString pickPlayableMediaFile();
    Q_INVOKABLE QString pickMediaFile();
    Q_INVOKABLE QString pickVideoToolMediaFile();
    Q_INVOKABLE QString pickSubtitleFile(const QString &title = QString());
    Q_INVOKABLE QString pickFolder();
    // Whether the video tools take the file at path: a name pickVideoToolMediaFiles offers.
    Q_INVOKABLE bool isVideoToolMediaFile(const QString &path) const;

    // The folder the next dialog opens in when it answers (exposed for tests and diagnostics).
    QString initialDirectory() const;
    static constexpr int kStartFolderLookMs = 300;
    // The engine the pickers are made in (the page's); without one a picker answers nothing.
    void setEngine(QQmlEngine *engine);
    // The picker's side bar: the home, its Desktop and the root, then what is mounted where sticks
    // and shares go, read from the system's table of mounts (names only: none is looked at).
    QVariantList fixedPlaces() const;
    static QVariantList mountedPlaces(const QByteArray &mountTable);
    // Path of "file_dialog.ini".
    static QString settingsFilePath();
    // "label (patterns)" then the all-files filter, as the dialogs get them.
    static QStringList nameFilters(const QString &filterKey, const QString &pattern);

public slots:
    void setUseNativeDialog(bool value);

signals:
    void useNativeDialogChanged();
    void pickingChanged();

private:
    // A look at whether a folder is one, on the interactive lane; the answer is in folder once
    // the job has ended.
    struct FolderLook
    {
        PoolJob job;
        std::shared_ptr<std::atomic_bool> folder;
    };
    FolderLook lookAt(const QString &folder);
    // The folder a picker opens in, judged off this thread for kStartFolderLookMs at most: the
    // remembered one, else the fallback, whichever is a folder; the root of the system's disk
    // when neither answers in time.
    QString startFolder();

    enum class Mode { Files, File, Folder };
    // Every picker of the program is made, shown and read here: the files or folder chosen, or
    // none when it was cancelled.
    QStringList runDialog(const QString &title, Mode mode, const QStringList &filters);
    void setPicking(bool picking);
    QStringList openFiles(const QString &title, const QStringList &filters);
    QString openFile(const QString &title, const QStringList &filters);
    QString openFolder(const QString &title);
    // folderChosen: the selection is a folder itself (not files in one).
    void rememberDirectoryFromSelection(const QStringList &selection, bool folderChosen);
    void loadLastDirectory();
    void saveLastDirectory();
    static QString toFileUrl(const QString &path);
    static QStringList toFileUrls(const QStringList &paths);

    bool m_useNativeDialog = true;
    QPointer<QQmlEngine> m_engine;
    // A picker is open: the synchronous callers are answered one at a time.
    bool m_picking = false;
    QString m_lastDirectory;
    // Where a dialog opens without a remembered folder: found as the service is made, before
    // the window, so that opening a dialog looks at no folder itself (the dialog does).
    QString m_fallbackDirectory;
    // Found as the service is made: finding it makes sure of the application-data folder.
    const QString m_settingsFile = settingsFilePath();
    // The looks still waiting on their disk, by folder: a folder that does not answer gets one.
    QHash<QString, FolderLook> m_looks;
};
