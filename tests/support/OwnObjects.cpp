#include "OwnObjects.h"

#include "TestSupport.h"
#include "core/LiveCount.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QStringList>
#include <QThread>

class MiniBlinkWrapper;
class MpvCore;
class MpvEngine;
class MpvGlRenderer;
class MpvVideoItem;
class MpvVideoRenderer;
class MpvWindowVideoNode;

namespace tvxtest {

namespace {

struct Counted
{
    const char *name;
    int (*alive)();
};

const Counted kCounted[] = {
    {"MpvEngine", &app::LiveCount<MpvEngine>::alive},
    {"MpvCore", &app::LiveCount<MpvCore>::alive},
    {"MpvVideoItem", &app::LiveCount<MpvVideoItem>::alive},
    {"MpvGlRenderer", &app::LiveCount<MpvGlRenderer>::alive},
    {"MpvVideoRenderer", &app::LiveCount<MpvVideoRenderer>::alive},
    {"MpvWindowVideoNode", &app::LiveCount<MpvWindowVideoNode>::alive},
    {"MiniBlinkWrapper", &app::LiveCount<MiniBlinkWrapper>::alive},
};

QString describeAlive()
{
    QStringList alive;
    for (const Counted &counted : kCounted) {
        if (const int n = counted.alive())
            alive << QStringLiteral("%1 %2").arg(QLatin1String(counted.name)).arg(n);
    }
    return alive.join(QStringLiteral(", "));
}

} // namespace

QString ownObjectsAlive()
{
    if (QCoreApplication::instance()) {
        // Objects let go with deleteLater() outside an event loop wait for an explicit send.
        waitUntil([] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return describeAlive().isEmpty();
        });
    } else {
        // mpv's cores are destroyed on a pool of their own, which a busy machine may not have
        // finished yet when the application is gone: no events to run, only time to give.
        const QDeadlineTimer deadline(scaledMs(20000));
        while (!describeAlive().isEmpty() && !deadline.hasExpired())
            QThread::msleep(20);
    }
    return describeAlive();
}

} // namespace tvxtest
