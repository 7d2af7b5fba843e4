// The objects a Qt Quick Test suite publishes to its documents, made once for the whole run, on
// the first engine: the program's catalog is loaded first, into the process and into the scene's
// catalog service, as main loads it; then every engine is given the scene's table under main's
// names.
#pragma once

#include "app/QmlContextObjects.h"
#include "i18n/I18n.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace tvxtest {

// Scene has an I18nService named i18nService and app::QmlContextObjects contextObjects().
template <typename Scene> class PublishedScene
{
public:
    // Makes the scene on the first call (prepare runs on it once, before it is first published),
    // publishes its table on engine and returns it, for the suite's own context properties.
    Scene &publish(QQmlEngine *engine, const std::function<void(Scene &)> &prepare = {})
    {
        if (!m_scene) {
            i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties"));
            m_scene = std::make_unique<Scene>();
            m_scene->i18nService.initialize(QStringLiteral(":/i18n/zh-CN.properties"),
                                            QStringLiteral("zh-CN"));
            if (prepare)
                prepare(*m_scene);
        }
        app::publishToQml(engine->rootContext(), m_scene->contextObjects());
        return *m_scene;
    }

    // Null until the first engine.
    Scene *scene() const { return m_scene.get(); }

private:
    std::unique_ptr<Scene> m_scene;
};

} // namespace tvxtest
