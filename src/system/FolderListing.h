// The entries of one folder for the file picker, listed on the pool: a folder on storage that
// went away shows as not answering while the window and the rest of the picker go on.
#pragma once

#include "tasks/PoolJob.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

class QCollator;

class FolderListing : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QString parentFolder READ parentFolder NOTIFY folderChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(bool foldersOnly READ foldersOnly WRITE setFoldersOnly NOTIFY foldersOnlyChanged)
    // "loading", "ready", "notAnswering" (still loading past kNotAnsweringMs), "unreadable"
    // (gone, not a folder, or refused).
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole, IsFolderRole, SizeRole, ModifiedRole };

    struct Entry
    {
        QString name;
        bool folder = false;
        qint64 size = 0;
        QDateTime modified;
    };

    static constexpr int kNotAnsweringMs = 2000;

    explicit FolderListing(QObject *parent = nullptr);
    ~FolderListing() override;

    QString folder() const { return m_folder; }
    // Goes to path (absolute; "~" is the home), listing it anew even when it is the folder shown.
    void setFolder(const QString &path);
    QString parentFolder() const;
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &patterns);
    bool foldersOnly() const { return m_foldersOnly; }
    void setFoldersOnly(bool only);
    QString status() const { return m_status; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void reload();
    // The row of the entry named name (as listed, exactly), or -1.
    Q_INVOKABLE int indexOfName(const QString &name) const;
    Q_INVOKABLE QString nameAt(int row) const;
    Q_INVOKABLE QString pathAt(int row) const;
    Q_INVOKABLE bool isFolderAt(int row) const;

    // The listing itself, as the pool job runs it: folders first, then files whose names match
    // one of the patterns (all when none), each group in the user's natural order.
    static bool list(const QString &folder, const QStringList &patterns, bool foldersOnly,
                     QVector<Entry> *entries);
    // Below zero when a comes before b in the listing's order of names.
    static int naturalCompare(const QCollator &collator, const QString &a, const QString &b);

signals:
    void folderChanged();
    void nameFiltersChanged();
    void foldersOnlyChanged();
    void statusChanged();
    void countChanged();

private:
    void setStatus(const QString &status);

    QString m_folder;
    QStringList m_nameFilters;
    bool m_foldersOnly = false;
    QString m_status = QStringLiteral("ready");
    QVector<Entry> m_entries;
    // The listing on its way; the folder left drops it, so a late answer never replaces what the
    // user went to next.
    PoolJob m_job;
    QTimer m_slowTimer;
};
