// Format-convert task list model.
#include "tools/format_convert/FormatConvertTaskModel.h"

#include "core/Log.h"
#include "tools/format_convert/FormatConvertTask.h"

FormatConvertTaskModel::FormatConvertTaskModel(QObject *parent)
    : FFmpegTaskListModel(
          {{"targetFormat", &read<FormatConvertTask, &FormatConvertTask::targetFormat>},
           {"targetResolution", &read<FormatConvertTask, &FormatConvertTask::targetResolution>}},
          parent)
{
    // The table above lists every role of the enum between the opening ones and the job's.
    static_assert(StatusRole == FirstToolRole + 2, "one reader a role of the tool");
}

FormatConvertTaskModel::~FormatConvertTaskModel() = default;

int FormatConvertTaskModel::addTask(std::unique_ptr<BackgroundTask> task)
{
    const int row = FFmpegTaskListModel::addTask(std::move(task));
    if (row >= 0)
        TVX_LOG_INFO << "[FormatConvert][TaskModel] addTask row=" << row
                     << " sourcePath=" << taskObjectAt(row)->sourcePath() << " count=" << rowCount();
    return row;
}

FormatConvertTask *FormatConvertTaskModel::taskObjectAt(int row) const
{
    return static_cast<FormatConvertTask *>(outputTaskAt(row));
}

QList<FormatConvertTask *> FormatConvertTaskModel::tasks() const
{
    return tasksAs<FormatConvertTask>();
}

bool FormatConvertTaskModel::isOwnType(const BackgroundTask &task) const
{
    return dynamic_cast<const FormatConvertTask *>(&task) != nullptr;
}
