#include "app/StartupHandOff.h"

#include "core/Log.h"
#include "system/SingleInstanceService.h"

#include <QDeadlineTimer>
#include <QThread>

namespace app {

StartupRole settleSingleInstance(SingleInstanceService &service, const QString &startupFileUrl)
{
    using HandOff = SingleInstanceService::HandOff;
    if (service.handOff(startupFileUrl, kHandOffTimeoutMs) == HandOff::Delivered)
        return StartupRole::HandedOver;
    int failures = 0;
    QDeadlineTimer quitting(QDeadlineTimer::Forever);
    // Against a clock set back, which makes any lock look just taken.
    QDeadlineTimer starting(QDeadlineTimer::Forever);
    for (;;) {
        switch (service.startPrimaryWithin(SingleInstanceService::kDefaultStartBoundMs)) {
        case SingleInstanceService::Start::Listening:
            return StartupRole::Primary;
        case SingleInstanceService::Start::NoAnswer:
            // Nobody took the file, and no program answered: this start is the program. The lock
            // may well be its own already (the disk holds its sync, not its making), and later
            // starts reach it once the disk lets it listen.
            TVX_LOG_WARN << "[Startup][SingleInstance] the disk did not answer within"
                         << SingleInstanceService::kDefaultStartBoundMs << "ms, waiting for"
                         << service.startWaitingFor()
                         << ": running as the program, without taking later starts' files until it answers";
            return StartupRole::Primary;
        case SingleInstanceService::Start::NotListening:
            break;
        }
        const HandOff outcome = service.handOff(startupFileUrl, kHandOffTimeoutMs);
        if (outcome == HandOff::Delivered)
            return StartupRole::HandedOverAfterListenFailure;
        if (outcome == HandOff::Refused) {
            if (quitting.isForever()) {
                quitting.setRemainingTime(kQuittingProgramWaitMs);
                TVX_LOG_INFO << "[Startup][SingleInstance] the running program is quitting: waiting for it "
                                "to let go, at most"
                             << kQuittingProgramWaitMs << "ms";
            } else if (quitting.hasExpired()) {
                return StartupRole::Failed;
            }
        } else if (const qint64 lockAge = service.lockAgeMs();
                   lockAge >= 0 && lockAge < kStartingProgramWaitMs &&
                   (starting.isForever() || !starting.hasExpired())) {
            if (starting.isForever()) {
                starting.setRemainingTime(kStartingProgramWaitMs);
                TVX_LOG_INFO << "[Startup][SingleInstance] another start took the lock" << lockAge
                             << "ms ago and does not listen yet: waiting for it, at most"
                             << kStartingProgramWaitMs - lockAge << "ms";
            }
        } else if (++failures == kHandOffAttempts) {
            return StartupRole::Failed;
        }
        QThread::msleep(kHandOffPauseMs);
    }
}

} // namespace app
