// Linked into the suites that run libmpv, the OpenGL driver or the web engine, and only into
// them. Under the AddressSanitizer build these suites still fail on a memory error, but leak
// checking stays off: LeakSanitizer's scan at exit of a process that has run libmpv or the
// OpenGL driver's threads crashes now and then ("LeakSanitizer has encountered a fatal error",
// after every test case had passed), and what it finds there belongs to those libraries (the
// driver, D-Bus, fontconfig, the libraries libmpv and the web engine load), not to ours.
// Our own objects that hold those libraries' resources are counted instead (OwnObjects.h), and
// each of these suites fails at its end when one is still alive. Without the sanitizer nothing
// calls this function.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}
