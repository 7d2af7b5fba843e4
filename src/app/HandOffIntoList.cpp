#include "app/HandOffIntoList.h"

#include "app/AbruptEndSaves.h"
#include "player/PlaylistModel.h"
#include "system/SingleInstanceService.h"

namespace app {

HandOffIntoList::HandOffIntoList(SingleInstanceService &singleInstance, AbruptEndSaves &endSaves,
                                 PlaylistModel &list, const QString &startupFileUrl)
    : m_singleInstance(singleInstance), m_endSaves(endSaves), m_list(list), m_startupFileUrl(startupFileUrl)
{
    m_endSaves.setList(&m_list);
    m_singleInstance.setAddToList([this](const QStringList &fileUrls) { add(fileUrls); });
}

HandOffIntoList::~HandOffIntoList()
{
    m_singleInstance.setAddToList({});
    m_endSaves.setList(nullptr);
}

void HandOffIntoList::add(const QStringList &fileUrls)
{
    QStringList ordered = fileUrls;
    if (!m_startupFileUrl.isEmpty()) {
        ordered.prepend(m_startupFileUrl);
        m_startupFileUrl.clear();
    }
    m_list.addHandedOverFiles(ordered);
}

} // namespace app
