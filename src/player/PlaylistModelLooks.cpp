// The play list's looks at the disk, all on workers: the judgement of files opened or handed over,
// the prune of entries whose files are gone, and the reasons a file is refused.
#include "player/PlaylistModel.h"

#include "core/FilePresence.h"
#include "core/FileUrl.h"
#include "core/Log.h"
#include "media/MediaFormats.h"
#include "tasks/PoolJob.h"

#include <QFile>
#include <QSet>
#include <QTimer>

#include <utility>

void PlaylistModel::judgeHandOvers(const QStringList &paths)
{
    ++m_judgementsRunning;
    // The user waits to see the file play: a worker of the interactive lane, one for each
    // hand-over, so that a share that holds one holds no other, nor any look at the whole list.
    // The quit does not wait for it: the list already holds the files by their names.
    startPoolJob(
        pooljob::Where(pooljob::Lane::Interactive).readsBeside(paths.value(0)).awaitedAtQuit(false), this,
        [paths, abandoned = m_lookAbandoned] {
            LookAnswer answer;
            app::FilePresenceJudge judge;
            for (const QString &path : paths) {
                if (abandoned->load())
                    break;
                const QUrl url = QUrl::fromLocalFile(path);
                const QString reason = fileRefusalReason(url, true);
                // Listed already, it stays while its storage is away, as every entry does; the
                // player's failure to open it tells the user meanwhile.
                if (reason == QLatin1String("missing") && judge.presenceOf(path) == app::FilePresence::Away)
                    continue;
                if (!reason.isEmpty()) {
                    answer.gone << path;
                    answer.refusedHandOvers.append(QVariantMap{{QStringLiteral("url"), url.toString()},
                                                               {QStringLiteral("reason"), reason}});
                }
            }
            return answer;
        },
        [this, paths](const LookAnswer &answer) {
            --m_judgementsRunning;
            handOversJudged(paths, answer);
        });
}

void PlaylistModel::judgeHandedOverNames(const HandOver &handOver)
{
    QStringList asked;
    for (const int index : handOver.asked)
        asked << handOver.paths.at(index);
    ++m_judgementsRunning;
    // Names only: the MIME database reads the user's data folder, not the files' disks. The quit
    // does not wait for it: the ends' last writes add the files still waiting by their names.
    startPoolJob(
        pooljob::Where(pooljob::Lane::Interactive).awaitedAtQuit(false), this,
        [asked, abandoned = m_lookAbandoned] {
            QVector<bool> taken;
            taken.reserve(asked.size());
            for (const QString &path : asked) {
                if (abandoned->load())
                    break;
                taken << nameTakenWhenHandedOver(path);
            }
            return taken;
        },
        [this, serial = handOver.serial](const QVector<bool> &taken) {
            --m_judgementsRunning;
            handedOverNamesJudged(serial, taken);
        });
}

void PlaylistModel::handedOverNamesJudged(quint64 serial, const QVector<bool> &taken)
{
    for (HandOver &handOver : m_handOvers) {
        if (handOver.serial != serial)
            continue;
        for (int at = 0; at < handOver.asked.size(); ++at)
            handOver.taken[handOver.asked.at(at)] = taken.value(at, false);
        handOver.answered = true;
        break;
    }
    listJudgedHandOvers();
    oweWaitingHandOvers();
}

void PlaylistModel::handOversJudged(const QStringList &paths, const LookAnswer &answer)
{
    for (const QString &path : paths) {
        auto it = m_unjudged.find(path);
        if (it != m_unjudged.end() && --it.value() <= 0)
            m_unjudged.erase(it);
    }
    removeGonePaths(answer.gone);
    if (!answer.refusedHandOvers.isEmpty())
        emit handedOverFilesRefused(answer.refusedHandOvers);
    if (m_currentOnceJudged.isEmpty() || m_unjudged.contains(m_currentOnceJudged) ||
        !paths.contains(m_currentOnceJudged))
        return;
    const int row = rowOfPath(std::exchange(m_currentOnceJudged, QString()));
    if (row < 0)
        return;
    const quint64 changesBefore = m_currentChanges;
    moveCurrentTo(row);
    keepLaterChoices(changesBefore);
}

int PlaylistModel::judgeFiles(const QVariantList &fileUrls, bool handedOver)
{
    Judgement judgement;
    judgement.request = ++m_lastJudgement;
    judgement.fileUrls = fileUrls;
    judgement.handedOver = handedOver;
    judgement.currentChanges = m_currentChanges;
    judgement.judged = std::make_shared<JudgedSoFar>();
    QVector<QUrl> asked; // an empty URL: known without its disk
    asked.reserve(fileUrls.size());
    for (const QVariant &entry : fileUrls) {
        const QUrl url = urlOfEntry(entry);
        const QString path = normalizedSourcePath(url);
        judgement.paths << path;
        // A file handed over is listed when it is taken (addHandedOverFiles), and its disk is
        // asked then.
        const bool listedWhenTaken = handedOver && listedAndTakenByName(path);
        judgement.listedWhenTaken << listedWhenTaken;
        asked << (listedWhenTaken ? QUrl() : url);
    }
    const int request = judgement.request;
    const QString first = judgement.paths.value(0);
    m_judgements.append(judgement);
    ++m_judgementsRunning;
    // Only the page waits for the answer, and never past its bound: not the quit.
    startPoolJob(
        pooljob::Where(pooljob::Lane::Interactive).readsBeside(first).awaitedAtQuit(false), this,
        [asked, paths = judgement.paths, handedOver, judged = judgement.judged, abandoned = m_lookAbandoned] {
            QVector<bool> takenByName;
            takenByName.reserve(paths.size());
            for (const QString &path : paths)
                takenByName << (takesFile(path, handedOver) && nameTakenWhenHandedOver(path));
            {
                std::lock_guard<std::mutex> lock(judged->mutex);
                judged->takenByName = takenByName;
            }
            for (const QUrl &url : asked) {
                if (abandoned->load())
                    return;
                const QString reason = url.isEmpty() ? QString() : fileRefusalReason(url, handedOver);
                std::lock_guard<std::mutex> lock(judged->mutex);
                judged->reasons << reason;
            }
        },
        [this, request] { judgementAnswered(request); });
    QTimer::singleShot(kJudgementBoundMs, this, [this, request] { judgementBounded(request); });
    return request;
}

void PlaylistModel::judgementBounded(int request)
{
    for (Judgement &judgement : m_judgements) {
        if (judgement.request == request && !judgement.settled) {
            settleJudgement(judgement);
            deliverJudgements();
            return;
        }
    }
}

void PlaylistModel::judgementAnswered(int request)
{
    --m_judgementsRunning;
    for (Judgement &judgement : m_judgements) {
        if (judgement.request == request && !judgement.settled) {
            settleJudgement(judgement);
            deliverJudgements();
            return;
        }
    }
    // Answered past its bound: the files listed by their names meanwhile are judged as files
    // handed over are, and the others are named now.
    const Judgement late = m_lateJudgements.take(request);
    if (!late.judged)
        return;
    QStringList reasons;
    {
        std::lock_guard<std::mutex> lock(late.judged->mutex);
        reasons = late.judged->reasons;
    }
    LookAnswer answer;
    for (const int index : late.unanswered) {
        const QString reason = reasons.value(index);
        if (reason.isEmpty())
            continue;
        const QString &path = late.paths.at(index);
        if (late.listedByName.contains(path))
            answer.gone << path;
        answer.refusedHandOvers.append(
            QVariantMap{{QStringLiteral("url"), urlOfEntry(late.fileUrls.at(index)).toString()},
                        {QStringLiteral("reason"), reason}});
    }
    handOversJudged(late.listedByName, answer);
}

void PlaylistModel::settleJudgement(Judgement &judgement)
{
    QStringList said;
    QVector<bool> takenByName;
    {
        std::lock_guard<std::mutex> lock(judgement.judged->mutex);
        said = judgement.judged->reasons;
        takenByName = judgement.judged->takenByName;
    }
    judgement.settled = true;
    for (int index = 0; index < judgement.paths.size(); ++index) {
        const QString &path = judgement.paths.at(index);
        if (index < said.size()) {
            judgement.reasons << said.at(index);
            continue;
        }
        const QUrl url = urlOfEntry(judgement.fileUrls.at(index));
        // Without the worker's word on the name (the user's data folder holds it too), only the
        // names of the program's own formats, and those listed when handed over, are taken.
        const bool nameTaken = index < takenByName.size() ? takenByName.at(index)
                                                          : judgement.listedWhenTaken.at(index) ||
                                                                (isSupportedMediaFile(path) &&
                                                                 !media::isSupportedSubtitlePath(path));
        judgement.unanswered << index;
        if (!nameTaken || app::nameIsUnreadableInSystemEncoding(app::localPathBytesFromUrl(url))) {
            judgement.reasons << QVariant(); // named when its disk answers
            continue;
        }
        judgement.reasons << QString();
        if (!m_listedPaths.contains(path) && !judgement.listedByName.contains(path)) {
            judgement.listedByName << path;
            ++m_unjudged[path];
        }
    }
    if (!judgement.unanswered.isEmpty()) {
        TVX_LOG_WARN << "[Playlist] no answer within" << kJudgementBoundMs << "ms from the disk of"
                     << judgement.paths.at(judgement.unanswered.first()) << "and"
                     << judgement.unanswered.size() - 1
                     << "more; taken by their names where the list takes them";
        m_lateJudgements.insert(judgement.request, judgement);
    }
}

void PlaylistModel::deliverJudgements()
{
    while (!m_judgements.isEmpty() && m_judgements.first().settled) {
        Judgement judgement = m_judgements.takeFirst();
        for (int index = 0; index < judgement.paths.size(); ++index) {
            const QVariant reason = judgement.reasons.at(index);
            const QString &path = judgement.paths.at(index);
            if (judgement.listedWhenTaken.at(index) && !m_listedPaths.contains(path)) {
                // Its own judgement refused it meanwhile, and named it (handedOverFilesRefused).
                judgement.reasons[index] = QVariant();
            } else if (reason.isValid() && reason.toString().isEmpty() && !m_listedPaths.contains(path) &&
                       !hasRoomFor(newItem(path, QString()))) {
                judgement.reasons[index] = QStringLiteral("full");
            }
        }
        // The page adds what was taken as it hears the answer: the worker has told the names
        // taken already, and the GUI thread does not ask the MIME database again.
        for (int index = 0; index < judgement.paths.size(); ++index) {
            const QVariant reason = judgement.reasons.at(index);
            if (reason.isValid() && reason.toString().isEmpty())
                m_takenByJudgement.insert(judgement.paths.at(index));
        }
        const quint64 changesBefore = m_currentChanges;
        emit filesJudged(judgement.request, judgement.fileUrls, judgement.reasons,
                         judgement.currentChanges != changesBefore);
        m_takenByJudgement.clear();
        keepLaterChoices(changesBefore);
    }
}

void PlaylistModel::keepLaterChoices(quint64 changesBefore)
{
    for (Judgement &judgement : m_judgements) {
        if (judgement.currentChanges == changesBefore)
            judgement.currentChanges = m_currentChanges;
    }
}

int PlaylistModel::pruneMissingFiles()
{
    askForWholeLook();
    return 0;
}

void PlaylistModel::askForWholeLook()
{
    m_wholeLookWanted = true;
    startLook();
}

void PlaylistModel::startLook()
{
    if (m_lookRunning || !m_wholeLookWanted)
        return;
    QStringList paths;
    paths.reserve(m_items.size());
    for (const PlaylistItem &item : qAsConst(m_items))
        paths << item.sourcePath;
    m_wholeLookWanted = false;
    m_lookRunning = true;
    // Bulk work: nobody waits for the answer, and a share that does not answer holds one of the
    // pool's threads, not one of those the user waits for.
    startPoolJob(
        pooljob::Lane::Bulk, this,
        [paths = std::move(paths), abandoned = m_lookAbandoned] {
            LookAnswer answer;
            app::FilePresenceJudge judge;
            for (const QString &path : paths) {
                if (abandoned->load())
                    break;
                // Only a file gone from storage that answers leaves: an entry whose stick or share
                // is away stays listed, and plays again once the storage is back.
                if (judge.presenceOf(path) == app::FilePresence::Gone)
                    answer.gone << path;
            }
            return answer;
        },
        [this](const LookAnswer &answer) { lookAnswered(answer); });
}

int PlaylistModel::removeGonePaths(const QStringList &paths, GoneCurrent current)
{
    if (paths.isEmpty())
        return 0;
    const QSet<QString> gone(paths.cbegin(), paths.cend());
    QVector<int> rows;
    for (int row = 0; row < m_items.size(); ++row) {
        if (current == GoneCurrent::Stays && row == m_currentIndex)
            continue;
        if (gone.contains(m_items.at(row).sourcePath))
            rows.append(row);
    }
    SaveBatch batch(*this);
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        removeRowInternal(*it);
    return rows.size();
}

void PlaylistModel::lookAnswered(const LookAnswer &answer)
{
    m_lookRunning = false;
    emit missingFilesPruned(removeGonePaths(answer.gone, GoneCurrent::Stays));
    startLook();
}

bool PlaylistModel::isLookingAtFiles() const
{
    return m_lookRunning || m_searchRunning || !m_searchSettled || m_wholeLookWanted ||
           m_judgementsRunning > 0;
}

QString PlaylistModel::fileRefusalReason(const QUrl &fileUrl, bool handedOver)
{
    const QString path = normalizedSourcePath(fileUrl);
    const app::PathKind kind = app::pathKindOf(QFile::encodeName(path));
    if (kind == app::PathKind::Missing)
        return app::urlNamesUnreadableExistingFile(fileUrl) ? QStringLiteral("encoding")
                                                            : QStringLiteral("missing");
    if (kind == app::PathKind::Folder)
        return QStringLiteral("folder");
    // A FIFO would hold the player's load forever, a device has no end: neither is a medium.
    if (kind != app::PathKind::RegularFile)
        return QStringLiteral("special");
    if (media::isSupportedSubtitlePath(path))
        return QStringLiteral("subtitle");
    if (!takesFile(path, handedOver))
        return QStringLiteral("unsupported");
    return QString();
}

QString PlaylistModel::refusalReason(const QUrl &fileUrl, bool handedOver) const
{
    // A file handed over is listed when it is taken (addHandedOverFiles), and its disk is asked
    // on a worker then: the page that opens it asks nothing the disk could hold.
    const QString path = normalizedSourcePath(fileUrl);
    if (handedOver && listedAndTakenByName(path))
        return QString();
    const QString reason = fileRefusalReason(fileUrl, handedOver);
    if (!reason.isEmpty())
        return reason;
    if (!m_listedPaths.contains(path) && !hasRoomFor(newItem(path, QString())))
        return QStringLiteral("full");
    return QString();
}

QStringList PlaylistModel::refusalReasons(const QVariantList &fileUrls, bool handedOver) const
{
    QStringList reasons;
    reasons.reserve(fileUrls.size());
    for (const QVariant &entry : fileUrls)
        reasons << refusalReason(urlOfEntry(entry), handedOver);
    return reasons;
}
