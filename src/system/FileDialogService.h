// File and folder pickers for QML, returning file URLs and remembering the last folder used.
#pragma once

#include "tasks/PoolJob.h"

#include <QFileDialog>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QFileIconProvider;

class FileDialogService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        bool useNativeDialog READ useNativeDialog WRITE setUseNativeDialog NOTIFY useNativeDialogChanged)

public:
    explicit FileDialogService(QObject *parent = nullptr);
    ~FileDialogService() override;

    bool useNativeDialog() const { return m_useNativeDialog; }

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
    // Where Qt's dialogs keep their own state while the program runs ("QtProject.conf" there),
    // and the user's file that the state is carried to and from.
    static QString toolkitStateCopyPath();
    static QString toolkitStateFilePath();
    // Path of "file_dialog.ini".
    static QString settingsFilePath();
    // "label (patterns)" then the all-files filter, as the dialogs get them.
    static QStringList nameFilters(const QString &filterKey, const QString &pattern);

public slots:
    void setUseNativeDialog(bool value);

signals:
    void useNativeDialogChanged();

private:
    // A look at whether a folder is one, on the interactive lane; the answer is in folder once
    // the job has ended.
    struct FolderLook
    {
        PoolJob job;
        std::shared_ptr<std::atomic_bool> folder;
    };
    FolderLook lookAt(const QString &folder);
    // What a dialog is made with, judged off this thread for kStartFolderLookMs at most: the
    // folder it opens in (the remembered one, else the fallback, whichever is a folder; the root
    // of the system's disk when neither answers in time), and whether Qt's saved state of its
    // dialogs is kept from it because a folder the state names did not answer.
    struct DialogStart
    {
        QString folder;
        bool stateKept = false;
        QVariantMap keptState;
    };
    DialogStart prepareDialog();
    // After the dialog is gone: its state goes to the user's file, or the state kept from it
    // comes back, in place of what the dialog saved without it.
    void endDialog(const DialogStart &start);
    // Starts a job that carries the toolkit's dialog state from its copy to the user's file.
    void keepToolkitState();

    QFileDialog::Options buildDialogOptions() const;
    // Every dialog of the program is made, shown and read here: the files or folder chosen, or
    // none when it was cancelled.
    QStringList runDialog(const QString &title, const QString &folder, QFileDialog::FileMode mode,
                          const QStringList &filters);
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
    // The dialogs' icons of files and folders, which ask nothing of the user's icon theme.
    std::unique_ptr<QFileIconProvider> m_iconProvider;
    QString m_lastDirectory;
    // Where a dialog opens without a remembered folder: found as the service is made, before
    // the window, so that opening a dialog looks at no folder itself (the dialog does).
    QString m_fallbackDirectory;
    // Found as the service is made: finding it makes sure of the application-data folder.
    const QString m_settingsFile = settingsFilePath();
    // Found as the service is made, before the window: finding the runtime folder looks at it.
    const QString m_toolkitStateCopy = toolkitStateCopyPath();
    const QString m_toolkitStateFile = toolkitStateFilePath();
    // The looks still waiting on their disk, by folder: a folder that does not answer gets one.
    QHash<QString, FolderLook> m_looks;
};
