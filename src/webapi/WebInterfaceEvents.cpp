// Usage events for the statistics host: the device description and one call per event.
#include "webapi/WebInterface.h"

#include "webapi/CallTypes.h"
#include "webapi/DebugOutput.h"
#include "webapi/Md5.h"
#include "webapi/QxUrlList.h"
#include "webapi/RequestText.h"

#include <array>

namespace calltype = webapi::calltype;

namespace {
// Each header line is checked after it is built, so a line of exactly 255 characters is sent and
// one of 256 refuses the event.
constexpr size_t kHeaderLineLimit = 255;
} // namespace

// Stores the device description only; every later event reads these fields into its header lines,
// so it should run before the first event that needs them.
void WebInterface::V1APPHttpHead(std::string deviceos, std::string osversion, std::string screenheight,
                                 std::string screenwidth, std::string installfilename)
{
    deviceOs = std::move(deviceos);
    osVersion = std::move(osversion);
    screenHeight = std::move(screenheight);
    screenWidth = std::move(screenwidth);
    installFilename = std::move(installfilename);
}

std::string WebInterface::V1APPGetServerTime(int)
{
    return std::string();
}

// The channel is claimed first, so any refusal after that point has to release it. The event is
// then signed, checked against both length limits, and sent as one GET. No callback check is made,
// and the function returns nothing.
void WebInterface::statisticsEvent(int callType, const char *path, const Fields &segments, int objectID)
{
    const std::string timeText = V1APPGetServerTime(0);
    curlhttp *channel = channelFor(callType, objectID, Binding::Statistics);
    // A dropped event is not logged and not queued.
    if (!channel->tryClaim())
        return; // the previous event of this type is still on its way
    // Releases the claim before logging. Without the release, the channel would stay claimed and
    // every later event of this call type would be dropped at tryClaim.
    auto refuse = [&](const std::string &why) {
        channel->release();
        webapi::debugOutput("[WEBINTERFACE][DEBUG] event refused: call type " + std::to_string(callType) +
                            ": " + why + "\n");
    };

    // 32 hex digits plus the terminator.
    char digest[33] = {};
    const std::string signInput = std::string(curlhttp::kStatsSignPrefix) + timeText;
    webapi::md5Hex(signInput.data(), signInput.size(), digest);
    // The header value is the digest with the same time text appended, so a receiver can recompute
    // the digest from it.
    const std::string sign = webapi::headerLine("sign", digest + timeText);
    // Device text ends up in header lines: a line break in it must not start a header of its own,
    // and a new client's empty values (no screen size or installer name yet) are still sent.
    using webapi::headerLine;
    const std::array<std::string, 10> headers = {
        headerLine("distinct_id", deviceId),       headerLine("os", deviceOs),
        headerLine("os_version", osVersion),       headerLine("device_id", deviceId),
        headerLine("screen_height", screenHeight), headerLine("screen_width", screenWidth),
        headerLine("mac_address", deviceId),       headerLine("install_filename", installFilename),
        headerLine("software_name", softName),     headerLine("software_version", softVersion)};
    for (const std::string &h : headers) {
        if (h.size() > kHeaderLineLimit)
            return refuse("a header line is longer than 255 characters");
    }

    // getEditionURL sees only host and path. The segments are appended afterwards: each key as
    // written and each value percent-encoded. For example, V1APPOpenFile with isLogin "1" ends in
    // "/ver1/AppOpenFile/isLogin/1".
    std::string url = getEditionURL("https://" + statshostTable().primary() + path);
    for (const auto &segment : segments)
        url += segment.first + webapi::percentEncoded(segment.second);
    // Refusing at 1024 or more leaves room for the terminator in a 1024-byte buffer, so a
    // 1023-character URL is still sent.
    if (url.size() >= size_t(kBufferSize))
        return refuse("the URL is longer than 1023 characters");

    // Set before the request starts, so the answer is reported under this objectID.
    channel->setObjectID(objectID);
    // Where the channel fetches the server time in the first stage of the signed GET.
    channel->setServerTimeUrl(getEditionURL("https://" + statshostTable().primary() + "/ver1/getUnixTime"));
    channel->get(url.c_str(), sign.c_str(), headers[0].c_str(), headers[1].c_str(), headers[2].c_str(),
                 headers[3].c_str(), headers[4].c_str(), headers[5].c_str(), headers[6].c_str(),
                 headers[7].c_str(), headers[8].c_str(), headers[9].c_str(), true);
}

void WebInterface::V1APPInstall(int objectID)
{
    // No segments, so the URL is the path alone.
    statisticsEvent(calltype::V1APPInstall, "/ver1/AppInstall", {}, objectID);
}

void WebInterface::V1APPStart(int objectID)
{
    // The login flag is fixed inside the path itself, not passed as a segment.
    statisticsEvent(calltype::V1APPStart, "/ver1/AppStart/isLogin/0", {}, objectID);
}

void WebInterface::V1APPLogin(std::string loginMethod, std::string isSuccess, std::string failReason,
                              int objectID)
{
    // Segments appear in the URL in list order, so the order here is the order the server reads.
    statisticsEvent(
        calltype::V1APPLogin, "/ver1/AppLogin",
        {{"/loginMethod/", loginMethod}, {"/isSuccess/", isSuccess}, {"/failReason/", failReason}}, objectID);
}

void WebInterface::V1APPOpenFile(std::string isLogin, int objectID)
{
    statisticsEvent(calltype::V1APPOpenFile, "/ver1/AppOpenFile", {{"/isLogin/", isLogin}}, objectID);
}

void WebInterface::V1APPFileConvert(std::string ConverterType, std::string FileCount, std::string isLogin,
                                    int objectID)
{
    statisticsEvent(calltype::V1APPFileConvert, "/ver1/AppConverterFile",
                    {{"/ConverterType/", ConverterType}, {"/FileCount/", FileCount}, {"/isLogin/", isLogin}},
                    objectID);
}

void WebInterface::V1APPScanFile(std::string ScanType, std::string FileCount, std::string isLogin,
                                 int objectID)
{
    statisticsEvent(calltype::V1APPScanFile, "/ver1/AppScanFile",
                    {{"/ScanType/", ScanType}, {"/FileCount/", FileCount}, {"/isLogin/", isLogin}}, objectID);
}

void WebInterface::V1APPRecoverFile(std::string RecoveryType, std::string FileCount, std::string isLogin,
                                    int objectID)
{
    statisticsEvent(calltype::V1APPRecoverFile, "/ver1/AppRecoveryFile",
                    {{"/RecoveryType/", RecoveryType}, {"/FileCount/", FileCount}, {"/isLogin/", isLogin}},
                    objectID);
}
