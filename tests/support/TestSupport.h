// Shared helpers of every test: scratch folder, media fixtures made with ffmpeg, waiting,
// and running child processes with a time limit.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtTest/qtestcase.h>

#include <functional>

// Qt Test's QTRY_ macros give up after five seconds, a quiet machine's time: ours stretch like
// every wait that only catches a hang (tvxtest::scaledMs below).
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), tvxtest::scaledMs(5000))
#define QTRY_VERIFY2(expr, messageExpression)                                                                \
    QTRY_VERIFY2_WITH_TIMEOUT((expr), (messageExpression), tvxtest::scaledMs(5000))
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), expected, tvxtest::scaledMs(5000))

namespace tvxtest {

// The test's private scratch folder (created by tests/support/tvx-test-run.sh).
QString scratchDir();
// A path inside the scratch folder; parent folders are created.
QString scratchPath(const QString &relative);
// The calls of process pid that the preload shim noted as held in its log (TVX_SHIM_HELD_LOG, a
// line "<pid> <call> <path> <thread>" each); with onMainThread, those of its main (GUI) thread.
int heldCallCount(const QString &logPath, qint64 pid, bool onMainThread = false);
// The folder name inside the scratch folder, emptied (made when missing); its path.
QString freshScratchDir(const QString &name);

// Process-wide set-up every test calls first: C locale for numbers (libmpv needs it) and the
// program's organisation and application names.
void initTestProcess();

// Limits that only catch a hang. None depends on the machine's load at one moment: each is far
// above what a run takes on a busy machine under the sanitizers, and a hang costs at most the
// test function's limit, after which the function is ended and named.
//
// The manual stretch TVX_TEST_TIME_SCALE (at least 1, default 1), for a machine far slower than
// any this project runs on; nothing sets it from the load.
double timeScale();
// How much longer than on a quiet machine, without a sanitizer, a wait may take before it counts
// as a hang: ThreadSanitizer runs our code 5 to 15 times slower and a machine at a load of four
// times its cores runs it another four times slower, so 20, times timeScale().
double hangFactor();
// The limit of a wait that only catches a hang, for a step the test expects within ms on a quiet
// machine: ms * hangFactor(). What a test measures never goes through it.
int scaledMs(int ms);
// A product's own time limit, for a test that checks what the program makes of a real program's
// answer, not how fast it comes: stretched like a wait, so that it never ends a slow success.
int generousMs(int productMs);
// The limit of one test function in this process (QTEST_FUNCTION_TIMEOUT, which the runner sets;
// Qt Test's default of five minutes otherwise), in milliseconds.
int testFunctionLimitMs();

// Spins the event loop until pred() is true or scaledMs(timeoutMs) passes.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000);

// Records the ticks of a 10 ms timer of the GUI thread and the longest gap between two, the one
// still open included: how long the thread was kept from its events.
class Heartbeat
{
public:
    Heartbeat();
    Heartbeat(const Heartbeat &) = delete;
    Heartbeat &operator=(const Heartbeat &) = delete;
    qint64 longest() const;
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

// Records the log lines written while it lives, from any thread, and passes them on: a test
// waits for the line that says something happened (an answer dropped, a request refused) rather
// than for a time in which it would have happened. It reads them in the message handler that
// tests/support/GuardWarnings.cpp keeps in front of every other.
class LogRecorder
{
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;
    int count(const QString &containing) const;
};

// Waits (timeoutMs scaled, for jobs still winding down) until no child process and no temporary
// output is recorded (core/ChildProcesses.h): every job, however it ended, lets go of its records.
bool childRecordsReleased(int timeoutMs = 30000);

// Whether the file open at fd lies inside folder: for a test's own fsync and the like, which
// count the calls on one folder's files whoever makes them.
bool descriptorInside(int fd, const QByteArray &folder);

// Writes a file with the given bytes (parents created); returns its path.
QString writeFile(const QString &path, const QByteArray &bytes);
// Writes bytes at offset, then (when cutBack) truncates the file to the size it had, and sets its
// access and modification times back to what they were, as a sync program that keeps times
// does: size, times and identity stay, only the status change time moves.
bool writeKeepingTimes(const QString &path, qint64 offset, const QByteArray &bytes, bool cutBack);
// Runs body with the process's file size limit at maxBytes (SIGXFSZ ignored), so a write past it
// fails as on a full disk; the limit and the signal's handler are restored afterwards.
// False when the limit could not be set (body then did not run).
bool withFileSizeLimit(qint64 maxBytes, const std::function<void()> &body);
// Writes an executable shell script (for fake "ffmpeg"/"ffprobe" programs).
QString writeScript(const QString &path, const QString &body);

struct ProcessResult
{
    int exitCode = -1;
    bool started = false;
    bool timedOut = false;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};
// The time limit goes through scaledMs(): it only ends a child that hangs.
ProcessResult runProcess(const QString &program, const QStringList &args, int timeoutMs = 60000,
                         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// Copies the running test program into folder (emptied first), where it sees that folder as its
// application folder: a child run of the copy meets whatever libraries the test put there.
// Returns the copy's path, or an empty string when it could not be made.
QString copyTestProgramInto(const QString &folder);

// The built player executable (set by CTest).
QString appExecutable();
// The source tree: TVX_SOURCE_DIR when set (CTest sets it), else the tree this was built from.
QString sourceDir();

// Media fixtures, generated with ffmpeg on first use and shared by all tests of a build.
// Each returns an absolute path, or an empty string when ffmpeg could not make it.
namespace fixtures {
QString smallMp4();        // 3 s, 320x240, H.264 + AAC
QString clip1080p();       // 2 s, 1920x1080, H.264
QString fiveMinuteMkv();   // 300 s, 160x120 at 5 fps, H.264 + AAC: reading it takes a while
QString audioMp3();        // 3 s sine, MP3, no video
QString mkvTwoAudio();     // 3 s, H.264 + two AAC tracks (languages "eng", "chi")
QString mkvWithTracks();   // mkvTwoAudio's tracks + SubRip subtitles ("eng") from srtFile
QString srtFile();         // three cues
QString garbageMp4();      // random bytes named ".mp4"
QString zeroByteFile();    // an empty ".mp4"
QString unicodeNamedMp4(); // copy of smallMp4 named with blanks and Chinese characters

// 20 s, 320x240, H.264 + AAC, container "mp4" (index first) or "mkv".
QString twentySecondClip(const QString &container);
// Stored otherwise than shown: 2 s, 640x360 with a display matrix of -90 degrees (shown 360x640),
// and 720x576 with a 64:45 sample aspect (16:9, shown 1024x576).
QString sidewaysPhoneMp4();
QString anamorphicPalMp4();
// 4 s, 320x240 10-bit HEVC near 145 kbit/s + AAC at 48 kbit/s: below any rate the compressor
// would otherwise pick.
QString lowRateHevcMp4();
QString longNamedMp4(); // copy of smallMp4 whose name is longCjkFileName(250, "mp4")
// Songs with cover art: 4 s of sine and a 320x320 JPEG picture marked as attached picture, as
// MP3 (ID3v2) and as AAC in MP4 named .m4a and .mp4 (the latter a video tool's input name).
QString coverArtMp3();
QString coverArtM4a();
QString coverArtAacMp4();
// A 4.02 s MPEG-TS clip at 25 fps with B-frames, a key frame every second and time stamps from
// 10 h on: ffmpeg's seek in it lands past the key frame that later times need.
QString tenHourTransportStream();
} // namespace fixtures

// Hard links named names (paths) to one private copy of the file source, made beside them: a
// link to a shared fixture itself would move that fixture's status change time, which the tools
// read as its being changed under a job of another suite. Empty when one could not be made.
QStringList hardLinksToCopyOf(const QString &source, const QStringList &names);

// A file name of Chinese characters (three bytes each in UTF-8) and "." + extension that takes
// exactly bytes bytes, padded with ASCII digits: names of the length users reach.
QString longCjkFileName(int bytes, const QString &extension);
// What is wrong with the file name of path made from a source whose base name is sourceBase:
// longer than NAME_MAX (255 bytes), a character cut in two, not ending in tail, or not
// starting with a non-empty start of sourceBase. Empty when nothing is.
QString shortenedNameProblem(const QString &path, const QString &sourceBase, const QString &tail);

// The value of key ("Group/key") as an INI file's text holds it, empty when it is not there. Read
// as text: a QSettings of this process would wait on the file's mutex, which a writer's QSettings
// holds while the disk does not answer.
QString iniTextValue(const QString &path, const QString &key);

} // namespace tvxtest
