// Where the files that later starts hand over go while the play list exists. The single-instance
// service takes each on its listening thread (SingleInstanceService::take), answers the start, and
// delivers it on the GUI thread to the function this gives it (setAddToList): the list adds it,
// and its writer puts it on the disk, before the page exists to play it. The first start's own
// file goes first, where the page would have put it. While the list exists, an end without
// teardown writes through the same list (AbruptEndSaves::setList).
#pragma once

#include <QString>
#include <QStringList>

class PlaylistModel;
class SingleInstanceService;

namespace app {

class AbruptEndSaves;

class HandOffIntoList
{
public:
    // On the GUI thread, once the list exists: the files taken so far go into it now.
    HandOffIntoList(SingleInstanceService &singleInstance, AbruptEndSaves &endSaves, PlaylistModel &list,
                    const QString &startupFileUrl);
    // The list goes: what is taken from now on waits in the service's inbox (the quit has refused
    // by then; an end writes it into the list on the disk).
    ~HandOffIntoList();
    HandOffIntoList(const HandOffIntoList &) = delete;
    HandOffIntoList &operator=(const HandOffIntoList &) = delete;

    void add(const QStringList &fileUrls);

private:
    SingleInstanceService &m_singleInstance;
    AbruptEndSaves &m_endSaves;
    PlaylistModel &m_list;
    QString m_startupFileUrl; // empty once listed
};

} // namespace app
