// The syncs of the files in one folder, whoever makes them (Qt, the program, a library): included
// by one source file of a test program, whose own fsync and fdatasync then come before the C
// library's. Set the folder before any thread counts, and clear it after.
#pragma once

#include "TestSupport.h"

#include <QByteArray>

#include <atomic>

#include <dlfcn.h>

namespace tvxtest {
inline std::atomic<int> countedSyncs{0};
inline QByteArray syncsCountedIn;
} // namespace tvxtest

extern "C" int fdatasync(int fd)
{
    if (tvxtest::descriptorInside(fd, tvxtest::syncsCountedIn))
        ++tvxtest::countedSyncs;
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

extern "C" int fsync(int fd)
{
    if (tvxtest::descriptorInside(fd, tvxtest::syncsCountedIn))
        ++tvxtest::countedSyncs;
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
