// Set-up object of the Qt Quick Test runners; each runner links one implementation of its three
// slots. The shared main (QmlTestMain.cpp) has prepared the process (tvxtest::initTestProcess)
// before any of them is called.
#pragma once

#include <QObject>

class QQmlEngine;

class QmlTestSetup : public QObject
{
    Q_OBJECT
public:
    QmlTestSetup() = default;
    ~QmlTestSetup() override = default;

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();
};
