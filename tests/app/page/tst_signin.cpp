// The sign-in road in the real main window: the real account manager against the loopback
// account server and the real web view item, driven by mouse and keyboard. The second build of
// this suite has the web engine library beside it and shows the WeChat view with a loopback
// page and with the built-in preview card. Also the page without any account service, whose
// user button must then do nothing.
// With TVX_SCREENSHOT_DIR set, the views are saved there as the README shows them.
#include "RealPlayerTypes.h"
#include "TestSupport.h"
#include "WebApiTestServer.h"
#include "app/QmlContextObjects.h"
#include "app/QmlSettingsStore.h"
#include "core/SettingsFileWrites.h"
#include "i18n/I18n.h"
#include "i18n/I18nService.h"
#include "player/PlaylistModel.h"
#include "system/SystemActions.h"
#include "user_pay/AccountLocalStore.h"
#include "user_pay/AccountManager.h"
#include "user_pay/WebUIAPIService.h"
#include "webview/MiniBlinkWrapper.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtQml>
#include <QtTest>

#include <cstdio>
#include <memory>

using tvxtest::WebApiTestServer;
using user_pay::AccountManager;

namespace {

const QString kDevice = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kPhone = QStringLiteral("13800138000");
const QString kNickname = QStringLiteral("小林");

quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

QByteArray captchaPng()
{
    QImage image(90, 32, QImage::Format_ARGB32);
    image.fill(QColor(235, 240, 250));
    QPainter painter(&image);
    painter.setPen(QColor(40, 60, 120));
    painter.drawLine(4, 20, 86, 8);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("ab12"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QQuickItem *item(QObject *root, const char *name)
{
    return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

// A click in the middle of the item, as the user makes it.
bool click(QQuickWindow *window, QQuickItem *target)
{
    if (!window || !target || !target->isVisible())
        return false;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

// Keys typed into the window's focused item, one after the other.
void typeText(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

QQuickItem *itemProperty(QObject *object, const char *name)
{
    return object ? object->property(name).value<QQuickItem *>() : nullptr;
}

// The window's picture around an item, with the margins beyond it, kept inside the window;
// saved under name when TVX_SCREENSHOT_DIR names a folder.
void saveShot(QQuickWindow *window, QQuickItem *target, const QMargins &margins, const QString &name)
{
    const QString dir = qEnvironmentVariable("TVX_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window || !target)
        return;
    const QRect around =
        target->mapRectToScene(QRectF(0, 0, target->width(), target->height())).toAlignedRect() + margins;
    QDir().mkpath(dir);
    QVERIFY(window->grabWindow().copy(around & QRect(QPoint(0, 0), window->size())).save(dir + "/" + name));
}

// A stand-in QR page: a 21-module code with its three finder squares, drawn in black on white.
QByteArray qrPage()
{
    QByteArray cells;
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            // Each corner's 8-module zone holds a finder square and its light border; the rest
            // is a fixed scatter of modules.
            const int fx = x < 8 ? x : x - 14;
            const int fy = y < 8 ? y : y - 14;
            const bool inFinderZone = (x < 8 || x >= 13) && (y < 8 || y >= 13) && !(x >= 13 && y >= 13);
            const int ring = qMax(qAbs(fx - 3), qAbs(fy - 3));
            const bool dark = inFinderZone ? (fx >= 0 && fy >= 0 && ring != 2 && ring <= 3)
                                           : ((x * 7 + y * 13 + x * y * 3) % 5) < 2;
            if (dark)
                cells += "<rect x='" + QByteArray::number(x) + "' y='" + QByteArray::number(y) +
                         "' width='1' height='1'/>";
        }
    }
    return "<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
           "<body style='margin:0;background:#fff'><svg viewBox='-2 -2 25 25' width='100%' height='100%' "
           "style='position:fixed;inset:0' shape-rendering='crispEdges'>" +
           cells + "</svg></body></html>";
}

// A signed-out manager whose bridge knows the server's clock, which SMS requests wait for (they
// fail at once before): its first image code has come.
std::unique_ptr<AccountManager> smsReadyManager()
{
    auto manager = std::make_unique<AccountManager>(
        std::make_shared<user_pay::WebUIAPIService>([] { return kDevice; }), nullptr);
    manager->warmupLoginResources();
    QSignalSpy image(manager.get(), &AccountManager::phoneImageCodeUrlChanged);
    QSignalSpy failed(manager.get(), &AccountManager::phoneCodeFailed);
    for (int attempt = 0; attempt < 50 && image.isEmpty(); ++attempt) {
        const int failures = failed.count();
        manager->requestPhoneImageCode();
        // Refused at once until then; once it is sent, its picture comes (asking again meanwhile
        // would put the request behind it).
        image.wait(failed.count() > failures ? 200 : tvxtest::scaledMs(8000));
    }
    return image.isEmpty() ? nullptr : std::move(manager);
}

// The main window over the given account service (none: nothing published under its name).
struct Scene
{
    PlaylistModel playlist;
    SystemActions actions;
    I18nService i18nService;
    app::QmlSettingsStore settingsStore;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QObject *page = nullptr;

    explicit Scene(AccountManager *account)
    {
        i18nService.initialize(QStringLiteral(":/i18n/zh-CN.properties"), QStringLiteral("zh-CN"));
        app::QmlContextObjects objects;
        objects.playlistStore = &playlist;
        objects.systemActions = &actions;
        objects.i18n = &i18nService;
        objects.appSettingsMenuSettingsFilePath = tvxtest::scratchPath("signin/app_settings_menu.ini");
        objects.settingsStore = &settingsStore;
        objects.loginDialogSettingsFilePath = tvxtest::scratchPath("signin/login_dialog.ini");
        objects.startupShouldTrackActivityFromCpp = false;
        objects.accountManager = account;
        // As the program's start does before its window.
        app::settingswrites::readBeforeWindow({objects.appSettingsMenuSettingsFilePath.toString(),
                                               objects.loginDialogSettingsFilePath.toString()});
        app::publishToQml(engine.rootContext(), objects);
        engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        if (engine.rootObjects().size() != 1)
            return;
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        if (!window || !QTest::qWaitForWindowExposed(window, tvxtest::scaledMs(5000)))
            return;
        page = window->property("pageItem").value<QObject *>();
    }
};

} // namespace

// The values an int property of a QML item takes, in order, as its notify signal tells them: a
// countdown's first value is read from here, since a busy machine may let it tick before a look.
class IntTrail : public QObject
{
    Q_OBJECT
public:
    IntTrail(QObject *item, const char *name) : m_item(item), m_name(name)
    {
        const QMetaProperty property =
            item->metaObject()->property(item->metaObject()->indexOfProperty(name));
        connect(item, property.notifySignal(), this,
                metaObject()->method(metaObject()->indexOfSlot("record()")));
    }
    QList<int> values;

public slots:
    void record() { values << m_item->property(m_name).toInt(); }

private:
    QObject *m_item;
    const char *m_name;
};

class SignInTest : public QObject
{
    Q_OBJECT
    WebApiTestServer m_server{QStringLiteral("signin-server")};

    int count(const QString &name) const
    {
        int n = 0;
        for (const QJsonObject &request : m_server.requests())
            n += request.value("path").toString() == "/api/v4/" + name ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
        tvxtest::registerRealPlayerTypes();
        QVERIFY(i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties")));
        QVERIFY(m_server.start());
        tvxtest::writeConfigOverride(
            {{"webapi/app_host", m_server.host()},
             {"webapi/app_host_backup", "127.0.0.1:" + QString::number(closedPort())},
             {"webapi/ca_file", m_server.caFile()},
             // The server always answers: the limits only end a hang, and a loaded machine must
             // not turn an answer into a time-out.
             {"webapi/request_timeout_ms", QString::number(tvxtest::generousMs(3000))},
             {"webapi/server_time_timeout_ms", QString::number(tvxtest::generousMs(3000))},
             {"user_pay/blocking_call_timeout_ms", QString::number(tvxtest::generousMs(3000))}});
        // The SMS login answers with a named account whatever the code (the server's own
        // answer carries no nickname).
        const QJsonObject user{{"username", kPhone},  {"uid", 1011},      {"nickname", kNickname},
                               {"head_portrait", ""}, {"accounttype", 1}, {"usertoken", "pt-1"}};
        const QString body = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"code", 10000}, {"userinfo", user}}).toJson(QJsonDocument::Compact));
        m_server.setDefaultRule(QJsonObject{
            {"account", QJsonObject{{"valid_tokens", QJsonArray{"pt-1"}}, {"nickname", kNickname}}}});
        // An image code the picture can draw.
        const QString png = QString::fromLatin1(captchaPng().toBase64());
        m_server.setPathRule(
            "/api/v4/imgverify",
            QJsonObject{{"body", "{\"code\":10000,\"message\":\"data:image/png;base64," + png + "\"}"}});
        m_server.setPathRule("/api/v4/loginquick", QJsonObject{{"body", body}});
        m_server.setPathRule("/api/v4/safloginquick", QJsonObject{{"body", body}});
        // A manager's last change still on its way to the file would land after this clear.
        QCOMPARE(user_pay::AccountLocalStore::finishWrites(tvxtest::scaledMs(20000), false),
                 app::DeferredFileWriter::Outcome::OnDisk);
        user_pay::AccountLocalStore().clear();
    }

    // No account service: the user button raises nothing, and the next click still counts.
    void userButtonInertWithoutAccountService()
    {
        Scene scene(nullptr);
        QVERIFY(scene.page);
        QQuickItem *overlay = item(scene.page, "loginOverlay");
        QVERIFY(overlay);
        QVERIFY(click(scene.window, item(scene.page, "userButton")));
        QTest::qWait(50);
        QVERIFY(!scene.page->property("loginDialogVisible").toBool());
        QVERIFY(!overlay->isVisible());
        QVERIFY(!scene.page->property("userInfoPopupVisible").toBool());
        QVERIFY(click(scene.window, item(scene.page, "settingsButton")));
        QTRY_VERIFY(scene.page->property("settingsMenuVisible").toBool());
    }

    // Signed out, the user signs in by SMS code: the dialog closes and the title bar names him.
    void smsSignInClosesTheDialogAndShowsTheName()
    {
        const std::unique_ptr<AccountManager> ready = smsReadyManager();
        QVERIFY(ready);
        AccountManager &manager = *ready;
        QVERIFY(!manager.isLoggedIn());

        Scene scene(&manager);
        QVERIFY(scene.page);
        QQuickItem *overlay = item(scene.page, "loginOverlay");
        QVERIFY(click(scene.window, item(scene.page, "userButton")));
        QTRY_VERIFY(overlay->isVisible());
        QQuickItem *dialog = item(scene.page, "loginDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->property("currentLoginIndex").toInt(), 0);

        QVERIFY(click(scene.window, item(dialog, "phoneMethodButton")));
        QTRY_COMPARE(dialog->property("currentLoginIndex").toInt(), 2);
        QQuickItem *phone = nullptr;
        QTRY_VERIFY((phone = item(dialog, "phonePage")) != nullptr);
        QTRY_VERIFY(phone->property("captchaImageUrl").toString().startsWith("data:image/png"));
        QTRY_COMPARE(item(phone, "captchaImage")->property("status").toInt(), 1); // drawn

        QVERIFY(click(scene.window, itemProperty(phone, "phoneInput")));
        typeText(scene.window, kPhone + "9x");
        QCOMPARE(phone->property("phoneText").toString(), kPhone);
        const int codesBefore = count("smsverify") + count("safsmsverify");
        IntTrail countdown(phone, "codeCountDown");
        QVERIFY(click(scene.window, item(phone, "sendCodeAction")));
        QVERIFY(tvxtest::waitUntil([&] { return !countdown.values.isEmpty(); }, 8000));
        QCOMPARE(countdown.values.first(), 60);
        QCOMPARE(count("smsverify") + count("safsmsverify"), codesBefore + 1);

        QVERIFY(click(scene.window, itemProperty(phone, "smsCodeInput")));
        typeText(scene.window, QStringLiteral("1234"));
        saveShot(scene.window, dialog, QMargins(164, 33, 164, 33), QStringLiteral("signin_sms_view.png"));
        QVERIFY(click(scene.window, item(phone, "loginButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!scene.page->property("loginDialogVisible").toBool(),
                                 tvxtest::scaledMs(8000));
        QVERIFY(!overlay->isVisible());
        QVERIFY(manager.isLoggedIn());
        QCOMPARE(manager.accountId(), kPhone);
        QTRY_COMPARE(item(scene.page, "userNameText")->property("text").toString(), kNickname);
        QCOMPARE(count("loginquick") + count("safloginquick"), 1);
        QTRY_COMPARE(QSettings(tvxtest::scratchPath("signin/login_dialog.ini"), QSettings::IniFormat)
                         .value("LoginDialog/lastLoginMethod")
                         .toInt(),
                     2);

        // The popup now names the account, and signs it out.
        QVERIFY(click(scene.window, item(scene.page, "userButton")));
        QQuickItem *popup = nullptr;
        QTRY_VERIFY((popup = itemProperty(item(scene.page, "userInfoPopupLoader"), "item")) != nullptr);
        QCOMPARE(popup->property("userName").toString(), kNickname);
        QCOMPARE(popup->property("accountId").toString(), QStringLiteral("1011"));
        // With the title bar's user button above it.
        saveShot(scene.window, popup, QMargins(114, 50, 114, 24), QStringLiteral("signin_account_popup.png"));
        QVERIFY(click(scene.window, item(popup, "popupLogoutLink")));
        QTRY_VERIFY(!manager.isLoggedIn());
        QTRY_COMPARE(item(scene.page, "userNameText")->property("text").toString(),
                     i18n::t(QStringLiteral("ui.text.account.login")));
        // A manager's last change still on its way to the file would land after this clear.
        QCOMPARE(user_pay::AccountLocalStore::finishWrites(tvxtest::scaledMs(20000), false),
                 app::DeferredFileWriter::Outcome::OnDisk);
        user_pay::AccountLocalStore().clear();
    }

    // The user corrects the number while the first code request is on its way and asks again:
    // the code goes to the corrected number, and the countdown starts with that request's answer,
    // never with the first one's.
    void correctedNumberGetsTheCodeAndTheCountdown()
    {
        const QString first = QStringLiteral("13800000001");
        const QString corrected = QStringLiteral("13800000002");
        // The first answer comes once the user has corrected the number and asked again.
        const int firstAnswerMs = tvxtest::scaledMs(4000);
        m_server.setPathRule(
            "/api/v4/smsverify",
            QJsonObject{{"sequence",
                         QJsonArray{QJsonObject{{"delay_ms", firstAnswerMs}, {"body", "{\"code\":10000}"}},
                                    QJsonObject{{"body", "{\"code\":10000,\"message\":\"2\"}"}}}}});
        auto restore = qScopeGuard([this] { m_server.setPathRule("/api/v4/smsverify", QJsonObject()); });
        const std::unique_ptr<AccountManager> manager = smsReadyManager();
        QVERIFY(manager);

        Scene scene(manager.get());
        QVERIFY(scene.page);
        QVERIFY(click(scene.window, item(scene.page, "userButton")));
        QQuickItem *dialog = nullptr;
        QTRY_VERIFY((dialog = item(scene.page, "loginDialog")) != nullptr && dialog->isVisible());
        QVERIFY(click(scene.window, item(dialog, "phoneMethodButton")));
        QQuickItem *phone = nullptr;
        QTRY_VERIFY((phone = item(dialog, "phonePage")) != nullptr && phone->isVisible());
        const auto numbers = [this] {
            QStringList out;
            for (const QJsonObject &r : m_server.requests()) {
                if (r.value("path").toString() == "/api/v4/smsverify")
                    out << QJsonDocument::fromJson(r["body"].toString().toUtf8())
                               .object()["account"]
                               .toString();
            }
            return out;
        };
        const int notify = phone->metaObject()->indexOfSignal("codeCountDownChanged()");
        QVERIFY(notify >= 0);
        QSignalSpy countdown(phone, phone->metaObject()->method(notify));
        const int before = numbers().size();

        QVERIFY(click(scene.window, itemProperty(phone, "phoneInput")));
        typeText(scene.window, first);
        QVERIFY(click(scene.window, item(phone, "sendCodeAction")));
        QVERIFY(tvxtest::waitUntil([&] { return numbers().size() == before + 1; }));
        for (int i = 0; i < first.size(); ++i)
            QTest::keyClick(scene.window, Qt::Key_Backspace);
        typeText(scene.window, corrected);
        QCOMPARE(phone->property("phoneText").toString(), corrected);
        QCOMPARE(phone->property("codeCountDown").toInt(), 0); // no answer yet: the link is live
        QVERIFY(click(scene.window, item(phone, "sendCodeAction")));
        QVERIFY(countdown.wait(firstAnswerMs + tvxtest::scaledMs(8000)) || !countdown.isEmpty());
        // What the server had received when the countdown began.
        const QStringList numbersAtCountdown = numbers().mid(before);
        QCOMPARE(phone->property("codeCountDown").toInt(), 60);
        QCOMPARE(numbersAtCountdown, (QStringList{first, corrected}));
        QCOMPARE(phone->property("smsCodeError").toString(), QString());
    }

    // With the engine library beside the program and the preview turned on, the WeChat view
    // draws the page the preview names (here a loopback stand-in for the QR page) or, when it
    // names none, the built-in card, and reports no failure.
    void weChatViewDrawsItsPage_data()
    {
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("page the preview names") << false;
        QTest::newRow("built-in preview card") << true;
    }
    void weChatViewDrawsItsPage()
    {
        QFETCH(bool, builtIn);
        if (!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/libminiblink.so"))
            QSKIP("this build has no web engine library beside it");
        QTcpServer pages;
        QVERIFY(pages.listen(QHostAddress::LocalHost));
        connect(&pages, &QTcpServer::newConnection, &pages, [&pages] {
            while (QTcpSocket *socket = pages.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body = qrPage();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
        qputenv("TVX_WEB_DEBUG_PREVIEW", "1");
        qputenv("TVX_WEB_DEBUG_URL",
                builtIn ? QByteArray()
                        : QStringLiteral("http://127.0.0.1:%1/qr").arg(pages.serverPort()).toUtf8());
        const auto unset = qScopeGuard([] {
            qunsetenv("TVX_WEB_DEBUG_PREVIEW");
            qunsetenv("TVX_WEB_DEBUG_URL");
        });
        AccountManager manager(std::make_shared<user_pay::WebUIAPIService>([] { return kDevice; }), nullptr);
        Scene scene(&manager);
        QVERIFY(scene.page);
        QVERIFY(click(scene.window, item(scene.page, "userButton")));
        QQuickItem *dialog = nullptr;
        QTRY_VERIFY((dialog = item(scene.page, "loginDialog")) != nullptr);
        QQuickItem *weChat = nullptr;
        QTRY_VERIFY((weChat = item(dialog, "weChatPage")) != nullptr);
        QQuickItem *panel = item(weChat, "qrWebPanel");
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(!weChat->property("qrLoading").toBool(), tvxtest::scaledMs(30000));
        QVERIFY(!weChat->property("qrLoadFailed").toBool());
        // The panel as the window shows it.
        const auto panelShot = [&] {
            const qreal ratio = scene.window->effectiveDevicePixelRatio();
            const QRectF area = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
            return scene.window->grabWindow().copy(
                QRectF(area.topLeft() * ratio, area.size() * ratio).toRect());
        };
        const auto shade = [&](qreal fx, qreal fy) {
            const QImage shot = panelShot();
            return qGray(shot.pixel(int(shot.width() * fx), int(shot.height() * fy)));
        };
        if (builtIn) {
            QVERIFY(manager.weChatLoginUrlValue().startsWith(QStringLiteral("data:text/html")));
            // A white card on the pale page, reading MiniBlink in dark and WebView OK in blue.
            const auto count = [](const QImage &shot, const QColor &colour, int tolerance) {
                int n = 0;
                for (int y = 0; y < shot.height(); ++y) {
                    for (int x = 0; x < shot.width(); ++x) {
                        const QColor c = shot.pixelColor(x, y);
                        n += qAbs(c.red() - colour.red()) <= tolerance &&
                                     qAbs(c.green() - colour.green()) <= tolerance &&
                                     qAbs(c.blue() - colour.blue()) <= tolerance
                                 ? 1
                                 : 0;
                    }
                }
                return n;
            };
            QTRY_VERIFY_WITH_TIMEOUT(count(panelShot(), QColor(0x1e, 0x72, 0xd8), 24) > 20,
                                     tvxtest::scaledMs(30000));
            const QImage shot = panelShot();
            const QColor corner = shot.pixelColor(2, 2);
            QVERIFY2(qAbs(corner.red() - 0xf5) <= 3 && qAbs(corner.green() - 0xf7) <= 3 &&
                         qAbs(corner.blue() - 0xfb) <= 3,
                     qPrintable(corner.name()));
            QVERIFY(count(shot, Qt::white, 2) > 2000);
            QVERIFY(count(shot, QColor(0x1f, 0x2d, 0x3d), 24) > 20);
            return;
        }
        // The top-left finder square's centre is dark, the quiet zone around the code light.
        QTRY_VERIFY_WITH_TIMEOUT(shade(5.5 / 25, 5.5 / 25) < 60, tvxtest::scaledMs(30000));
        QVERIFY(shade(1.0 / 25, 1.0 / 25) > 200);
        saveShot(scene.window, dialog, QMargins(164, 33, 164, 33), QStringLiteral("signin_wechat_view.png"));
    }
};

int main(int argc, char **argv)
{
    // The program's own application set-up: Qt WebEngine needs the shared OpenGL context.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    int result = 0;
    {
        SignInTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    // The web client's channels and Qt WebEngine talk as they shut down; the test log is closed
    // by now.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    return result;
}

#include "tst_signin.moc"
