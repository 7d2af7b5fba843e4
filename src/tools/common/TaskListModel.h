// Rows of a tool window's task list over one task type, which the list owns (see TaskListBase).
// Every list opens with the source's roles and closes with the job's state; a tool's
// model names the roles between them, each with the value it reads from a task.
#pragma once

#include "tools/common/TaskListBase.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

namespace tools {

template <typename Task> class TaskListModel : public TaskListBase
{
public:
    // The opening roles; a tool's own roles start at FirstToolRole and the job's state follows.
    enum OpeningRole {
        TaskIdRole = Qt::UserRole + 1,
        SourcePathRole,
        FileNameRole,
        FileSizeTextRole,
        SourceFormatRole,
        SourceResolutionRole,
        FirstToolRole,
    };

    struct ToolRole
    {
        const char *name;
        QVariant (*read)(const Task &task);
    };

    QVariant data(const QModelIndex &index, int role) const override
    {
        const Task *task = index.isValid() ? rowTask(index.row()) : nullptr;
        if (!task)
            return QVariant();
        const int position = role - kFirstRole;
        if (position < 0 || position >= roleCount())
            return QVariant();
        if (position < kOpeningRoles)
            return openingValue(*task, position);
        if (position < kOpeningRoles + m_toolRoles.size())
            return m_toolRoles.at(position - kOpeningRoles).read(*task);
        return closingValue(*task, position - kOpeningRoles - m_toolRoles.size());
    }

    QHash<int, QByteArray> roleNames() const override
    {
        static const char *const opening[kOpeningRoles] = {
            "taskId", "sourcePath", "fileName", "fileSizeText", "sourceFormat", "sourceResolution"};
        static const char *const closing[kClosingRoles] = {"status", "progress", "message"};
        QHash<int, QByteArray> names;
        int role = kFirstRole;
        for (const char *name : opening)
            names.insert(role++, name);
        for (const ToolRole &own : m_toolRoles)
            names.insert(role++, own.name);
        for (const char *name : closing)
            names.insert(role++, name);
        return names;
    }

    QString sourcePathOf(const BackgroundTask &task) const override { return own(task).sourcePath(); }
    QString sourceResolutionOf(const BackgroundTask &task) const override
    {
        return own(task).sourceResolution();
    }
    void setSourceResolutionOf(BackgroundTask &task, const QString &text) override
    {
        static_cast<Task &>(task).setSourceResolution(text);
    }

    // A tool role's reader: one getter of the tool's own task type.
    template <typename Own, auto getter> static QVariant read(const Task &task)
    {
        return QVariant::fromValue((static_cast<const Own &>(task).*getter)());
    }

protected:
    // The roles between the opening and the closing ones, in the order of the tool's role enum.
    TaskListModel(QVector<ToolRole> toolRoles, QObject *parent)
        : TaskListBase(parent), m_toolRoles(std::move(toolRoles))
    {
    }

    bool isOwnType(const BackgroundTask &task) const override
    {
        return dynamic_cast<const Task *>(&task) != nullptr;
    }

    // Null for a row out of range.
    Task *rowTask(int row) const { return static_cast<Task *>(taskAtRow(row)); }

private:
    static constexpr int kFirstRole = TaskIdRole;
    static constexpr int kOpeningRoles = FirstToolRole - TaskIdRole;
    static constexpr int kClosingRoles = 3;

    int roleCount() const { return kOpeningRoles + m_toolRoles.size() + kClosingRoles; }

    static QVariant openingValue(const Task &task, int position)
    {
        switch (position) {
        case 0:
            return task.taskId();
        case 1:
            return task.sourcePath();
        case 2:
            return task.sourceFileName();
        case 3:
            return task.sourceFileSizeText();
        case 4:
            return task.sourceFormat();
        default:
            return task.sourceResolution();
        }
    }

    static QVariant closingValue(const Task &task, int position)
    {
        switch (position) {
        case 0:
            return task.status();
        case 1:
            return task.progress();
        default:
            return task.message();
        }
    }

    // addTask takes no task of another type.
    static const Task &own(const BackgroundTask &task) { return static_cast<const Task &>(task); }

    const QVector<ToolRole> m_toolRoles;
};

} // namespace tools
