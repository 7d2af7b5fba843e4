// Our own objects that hold libmpv's, the OpenGL driver's or the web engine's resources, counted
// (core/LiveCount.h) for the suites that run those libraries with LeakSanitizer's exit-time scan
// off (NoExitLeakScan.cpp): a leak of ours there fails the suite at its end instead.
#pragma once

#include <QString>
#include <QtTest>

namespace tvxtest {

// Those still alive, as "MpvEngine 1, MpvCore 1"; empty when none is. With an application, the
// pending deferred deletes run first and the render thread is given time to free what it holds.
QString ownObjectsAlive();

} // namespace tvxtest

// At the end of a suite (its cleanupTestCase): fails it when one of those objects is still alive.
#define TVX_VERIFY_OWN_OBJECTS_FREED()                                                                       \
    do {                                                                                                     \
        const QString alive_ = tvxtest::ownObjectsAlive();                                                   \
        QVERIFY2(alive_.isEmpty(), qPrintable(QStringLiteral("still alive at the end: ") + alive_));         \
    } while (false)
