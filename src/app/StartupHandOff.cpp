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
    for (;;) {
        if (service.startPrimary())
            return StartupRole::Primary;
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
        } else if (++failures == kHandOffAttempts) {
            return StartupRole::Failed;
        }
        QThread::msleep(kHandOffPauseMs);
    }
}

} // namespace app
