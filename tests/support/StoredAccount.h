// A signed-in account kept from an earlier run, whose server is a loopback test server: the
// program settles it at start-up and fetches its picture from that server.
#pragma once

#include "WebApiTestServer.h"
#include "user_pay/AccountLocalStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tvxtest {

// Stores the account, points the program's hosts at the server and scripts the picture's answer
// with avatarRule; the returned text is the picture's address. Undo with forgetStoredAccount.
inline QString storeAccountServedBy(WebApiTestServer &server, const QJsonObject &avatarRule)
{
    const QString avatar = QStringLiteral("http://%1/avatar.png").arg(server.host());
    server.clearRules(
        QJsonObject{{"account", QJsonObject{{"valid_tokens", QJsonArray{"tok-1"}}, {"avatar", avatar}}}});
    server.setPathRule("/avatar.png", avatarRule);
    writeConfigOverride({{"webapi/app_host", server.host()},
                         {"webapi/app_host_backup", server.host()},
                         {"webapi/ca_file", server.caFile()}});
    user_pay::AccountInfo stored;
    stored.accountId = QStringLiteral("13800138000");
    stored.token = QStringLiteral("tok-1");
    stored.accountType = 1;
    stored.avatarUrl = avatar;
    return user_pay::AccountLocalStore().save(stored) ? avatar : QString();
}

inline void forgetStoredAccount()
{
    user_pay::AccountLocalStore().clear();
    qunsetenv("TVX_CONFIG");
}

// How often the server was asked for the picture.
inline int avatarRequests(const WebApiTestServer &server)
{
    int n = 0;
    for (const QJsonObject &request : server.requests())
        n += request.value("path").toString() == QLatin1String("/avatar.png") ? 1 : 0;
    return n;
}

} // namespace tvxtest
