// Collects the web client's answers, which arrive on the channels' worker threads, and tells
// when a client's channels have all gone idle.
#pragma once

#include "TestSupport.h"
#include "webapi/CallTypes.h"
#include "webapi/WebInterface.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RecordedAnswer
{
    int callType;
    int objectID;
    std::string response;
    std::thread::id thread;
};

class CallbackRecorder
{
public:
    static CallbackRecorder &instance()
    {
        static CallbackRecorder r;
        return r;
    }
    static void callback(void *, int callType, int objectID, std::string response)
    {
        std::lock_guard<std::mutex> lock(instance().m_mutex);
        instance().m_answers.push_back({callType, objectID, std::move(response), std::this_thread::get_id()});
    }
    std::vector<RecordedAnswer> answers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.clear();
    }
    bool waitFor(size_t count, int timeoutMs = 8000)
    {
        return tvxtest::waitUntil([&] { return answers().size() >= count; }, timeoutMs);
    }

private:
    std::mutex m_mutex;
    std::vector<RecordedAnswer> m_answers;
};

// Every channel of the client is idle: whatever it was handed has been sent and answered, so
// nothing it was handed can still reach the server or the callback.
inline bool channelsIdle(const WebInterface &client)
{
    for (int callType = 0; callType < webapi::calltype::kCount; ++callType) {
        if (client.channelBusyForTesting(callType))
            return false;
    }
    return true;
}
