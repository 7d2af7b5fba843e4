// The single-instance message lines a later start (or anything else of this user) sends.
#include "FuzzSupport.h"
#include "system/SingleInstanceWire.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    tvxfuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const QByteArray &line : tvxfuzz::bytes(data, size).split('\n')) {
        QString url;
        if (singleinstancewire::parseMessage(line, &url) && url != url.trimmed())
            __builtin_trap();
    }
    return 0;
}
