/*
 * Turns a log of file-system calls recorded on a GUI thread, each with its stack, into a verdict
 * on which of them the program made. readCalls parses the log into Call records; nameFrames then
 * fills each frame's function names and source files by running c++filt and addr2line, and every
 * Inspection method reads those names, so it must run first. Inspection cuts each stack at the
 * innermost event-loop dispatch and from those frames tells the test's calls, the program's own
 * functions, the library function called and the entry point. judge drops the test's and allowed
 * calls and groups the rest by entry and function chain into a text report.
 */
#include "GuiThreadCalls.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

namespace guithreadcalls {

// Lines: "armed <pid> <field> <program...>", "call <pid> <name> <path...> <phase>", "frame
// <module> <hex offset> <symbol or ->", and "end", which appends the call; a call with no "end" is
// dropped, and an unreadable log gives no calls.
QList<Call> readCalls(const QString &logPath, QMap<qint64, QString> *programs)
{
    QList<Call> calls;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    Call current;
    for (const QByteArray &raw : log.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("armed "))) {
            if (programs)
                programs->insert(line.section(QLatin1Char(' '), 1, 1).toLongLong(),
                                 line.section(QLatin1Char(' '), 3));
        } else if (line.startsWith(QLatin1String("call "))) {
            // Reset so the frames of the previous call do not carry over.
            current = Call();
            const QString rest = line.mid(5);
            current.pid = rest.section(QLatin1Char(' '), 0, 0).toLongLong();
            current.name = rest.section(QLatin1Char(' '), 1, 1);
            current.phase = rest.section(QLatin1Char(' '), -1);
            // The path is every field between the name and the last one, so it may hold spaces:
            // "call 42 open /a b/c window" gives pid 42, name open, path "/a b/c", phase window.
            current.path = rest.section(QLatin1Char(' '), 2, -2);
        } else if (line.startsWith(QLatin1String("frame "))) {
            const QStringList parts = line.mid(6).split(QLatin1Char(' '));
            if (parts.size() < 3)
                continue;
            Frame frame;
            frame.module = parts.at(0);
            // A malformed offset parses as 0, which located treats as a frame it cannot name.
            frame.offset = parts.at(1).toULongLong(nullptr, 16);
            frame.symbol = parts.at(2) == QLatin1String("-") ? QString() : parts.at(2);
            current.frames << frame;
        } else if (line == QLatin1String("end")) {
            calls << current;
        }
    }
    return calls;
}

namespace {

// Waits up to 30 s for the tool to start and 10 min for it to finish; either failure gives an
// empty list, and output ending in a newline gives a final empty line.
QStringList runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted(30000))
        return {};
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(600000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'));
}

bool inside(const QString &folder, const QString &path)
{
    // A plain prefix test; an empty folder contains nothing.
    return !folder.isEmpty() && path.startsWith(folder);
}

} // namespace

bool nameFrames(QList<Call> &calls, const QString &ownFolder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("addr2line")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("c++filt")).isEmpty())
        return false;
    // The trailing slash keeps "/build" from matching modules under "/build2".
    const QString own = ownFolder.endsWith(QLatin1Char('/')) ? ownFolder : ownFolder + QLatin1Char('/');
    // Frames that addr2line names: a known module, a nonzero offset, and either no dynamic symbol
    // or a module of the program's own folder, whose debug information also gives inlined
    // functions and files.
    const auto located = [&own](const Frame &frame) {
        return frame.module != QLatin1String("?") && frame.offset > 0 &&
               (frame.symbol.isEmpty() || frame.module.startsWith(own));
    };
    QMap<QString, QSet<quint64>> unnamed;
    QSet<QString> mangled;
    for (const Call &call : calls) {
        for (const Frame &frame : call.frames) {
            // The key uses offset - 1 again when the answers are read back, so both sides must
            // subtract the same one.
            if (located(frame))
                unnamed[frame.module] << frame.offset - 1; // the call, not the return address
            else if (!frame.symbol.isEmpty())
                mangled << frame.symbol;
        }
    }
    QMap<QString, QString> demangled;
    // Fixes one order of the set, so the n-th line c++filt prints pairs with the n-th symbol sent;
    // pairing stops at the shorter list if the tool failed.
    const QStringList symbols(mangled.cbegin(), mangled.cend());
    const QStringList plain =
        runTool(QStringLiteral("c++filt"), {}, symbols.join(QLatin1Char('\n')).toUtf8());
    for (int i = 0; i < symbols.size() && i < plain.size(); ++i)
        demangled[symbols.at(i)] = plain.at(i);

    // addr2line -a -f -i: the address, then a function line and a "file:line" line for each
    // function there, the inlined ones first.
    QMap<QPair<QString, quint64>, QPair<QStringList, QStringList>> found;
    for (auto it = unnamed.cbegin(); it != unnamed.cend(); ++it) {
        QStringList arguments{QStringLiteral("-a"), QStringLiteral("-f"), QStringLiteral("-C"),
                              QStringLiteral("-i"), QStringLiteral("-e"), it.key()};
        // One addr2line run per module, with all of its offsets at once.
        for (const quint64 offset : it.value())
            arguments << QStringLiteral("0x") + QString::number(offset, 16);
        QPair<QStringList, QStringList> *place = nullptr;
        bool nameLine = true;
        QString function;
        for (const QString &line : runTool(QStringLiteral("addr2line"), arguments)) {
            if (line.startsWith(QLatin1String("0x"))) {
                // With -a each answer starts with the address echoed in hex, which equals an
                // offset sent and keys the entry.
                place = &found[qMakePair(it.key(), line.toULongLong(nullptr, 16))];
                nameLine = true;
            } else if (place) {
                // After an address, lines alternate function name, then "file:line", one pair per
                // function, inlined first.
                if (nameLine) {
                    function = line;
                } else if (function != QLatin1String("??")) {
                    place->first << function;
                    // Drops the line number: "/src/a.cpp:12" becomes "/src/a.cpp".
                    place->second << line.section(QLatin1Char(':'), 0, -2);
                }
                nameLine = !nameLine;
            }
        }
    }
    for (Call &call : calls) {
        for (Frame &frame : call.frames) {
            // A frame addr2line did not answer gets an empty pair, so the next test falls through
            // to its dynamic symbol.
            const auto here = found.value(qMakePair(frame.module, frame.offset - 1));
            if (located(frame) && !here.first.isEmpty()) {
                frame.functions = here.first;
                frame.files = here.second;
            } else if (!frame.symbol.isEmpty()) {
                // Falls back to the mangled name when c++filt gave none for it.
                frame.functions = QStringList{demangled.value(frame.symbol, frame.symbol)};
            }
        }
    }
    // True even when a tool run failed or timed out; those frames just stay unnamed.
    return true;
}

// Scans from the end, counting parentheses, to the "(" that closes the outermost group:
// "f(g(int))" gives "f", "(anonymous namespace)::f(int)" gives "(anonymous namespace)::f". A group
// preceded by a space is passed over; a name with no parameters comes back unchanged.
QString bareName(const QString &function)
{
    int depth = 0;
    for (int i = function.size() - 1; i >= 0; --i) {
        const QChar c = function.at(i);
        if (c == QLatin1Char(')'))
            ++depth;
        else if (c == QLatin1Char('(') && --depth == 0 && i > 0 && function.at(i - 1) != QLatin1Char(' '))
            return function.left(i);
    }
    return function;
}

// error must not be null; it is written only on failure, and one line without a " | " reason makes
// the whole list empty. Blank lines and lines starting with "#" after trimming are skipped.
QList<AllowedPlace> readAllowList(const QString &path, QString *error)
{
    QList<AllowedPlace> places;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return places;
    }
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int bar = line.indexOf(QLatin1String(" | "));
        // bar <= 0 covers both a missing separator and a line that starts with it, which has no
        // function.
        if (bar <= 0 || line.mid(bar + 3).trimmed().isEmpty()) {
            *error = QStringLiteral("an allowed place without its reason: ") + line;
            return {};
        }
        places << AllowedPlace{line.left(bar).trimmed(), line.mid(bar + 3).trimmed()};
    }
    return places;
}

// Adds the trailing slash so prefix tests stop at a folder boundary; empty test sources stay
// empty, meaning no call is the test's.
Inspection::Inspection(const QString &programFolder, const QString &testSources)
    : m_programFolder(programFolder.endsWith(QLatin1Char('/')) ? programFolder
                                                               : programFolder + QLatin1Char('/')),
      m_testSources(testSources.isEmpty() || testSources.endsWith(QLatin1Char('/'))
                        ? testSources
                        : testSources + QLatin1Char('/'))
{
}

// Frames are innermost first; the list ends before the first frame any of whose functions, inlined
// ones included, is a dispatch, or is the whole stack when there is none.
QList<Frame> Inspection::innerFrames(const Call &call)
{
    // Where the event loop hands out work: its run (a dialog's loop runs the page's timers and
    // events too, which are not the dialog's), a wait that processes events, the posted events
    // sent, and a window-system event (a click) handed to the windows.
    static const QSet<QString> dispatch{QStringLiteral("QEventLoop::exec"),
                                        QStringLiteral("QEventLoop::processEvents"),
                                        QStringLiteral("QCoreApplication::processEvents"),
                                        QStringLiteral("QCoreApplication::sendPostedEvents"),
                                        QStringLiteral("QCoreApplicationPrivate::sendPostedEvents"),
                                        QStringLiteral("QGuiApplicationPrivate::processWindowSystemEvent")};
    QList<Frame> frames;
    for (const Frame &frame : call.frames) {
        for (const QString &function : frame.functions)
            if (dispatch.contains(bareName(function)))
                return frames;
        frames << frame;
    }
    return frames;
}

bool Inspection::testsOwn(const Call &call) const
{
    // With no test folder given every call is judged, as tvx_gui_fs_judge does with --with-tests.
    if (m_testSources.isEmpty())
        return false;
    if (inside(m_testSources, call.path))
        return true;
    // The debug information names a source by the path it was compiled with, which a shared
    // compiler cache may have made relative, or rooted in another checkout: a test's source is one
    // in a "tests" folder of the tree (the program's own sources have none).
    // The recorder's own frames are not the test's.
    static const QRegularExpression testSource(QStringLiteral("(^|/)tests/"));
    for (const Frame &frame : innerFrames(call))
        for (const QString &file : frame.files)
            if (testSource.match(file).hasMatch() && !file.endsWith(QLatin1String("/preload_shim.c")))
                return true;
    return false;
}

bool Inspection::ownModule(const QString &module) const
{
    // Modules of the program folder count as the program's, except the shim that records the
    // calls.
    return module.startsWith(m_programFolder) && !module.contains(QLatin1String("preload_shim"));
}

QStringList Inspection::ownFunctions(const Call &call) const
{
    // Trampolines and startup code that say nothing about who made the call: QtPrivate and std
    // helpers, main, _start, call/impl wrappers and moc's metacall functions.
    static const QRegularExpression glue(
        QStringLiteral("^(QtPrivate::|std::|main$|_start$|call$|call<|impl$)|::qt_(static_)?metacall$"));
    QStringList functions;
    for (const Frame &frame : innerFrames(call)) {
        if (!ownModule(frame.module))
            continue;
        for (const QString &function : frame.functions)
            if (!function.isEmpty() && !glue.match(bareName(function)).hasMatch() &&
                (functions.isEmpty() || functions.last() != function))
                functions << function;
    }
    return functions;
}

// Walks outward remembering the last frame outside the program, so at the first program frame it
// holds the library frame the program called directly, e.g. "libQt5Core.so.5: QFile::open"; empty
// when no program frame comes, or that frame has no name.
QString Inspection::madeBy(const Call &call) const
{
    // The one frame below the program's own, whose name is an exported one, so it is right (a
    // library's inner frames get the name of the nearest exported function, often another).
    QString library;
    for (const Frame &frame : innerFrames(call)) {
        if (frame.module.contains(QLatin1String("preload_shim")))
            continue;
        if (frame.module.startsWith(m_programFolder))
            return library;
        library = frame.functions.isEmpty() ? QString()
                                            : QFileInfo(frame.module).fileName() + QStringLiteral(": ") +
                                                  bareName(frame.functions.first());
    }
    return {};
}

QString Inspection::entry(const Call &call) const
{
    const QStringList own = ownFunctions(call);
    if (!own.isEmpty())
        return bareName(own.last());
    // The first two frames past the file engine's own (whose inner names are not to be trusted)
    // and the C library: what the toolkit was doing.
    QStringList doing;
    for (const QString &frame : stack(call))
        if (doing.size() < 2 && !frame.startsWith(QLatin1String("libQt5Core")) &&
            !frame.startsWith(QLatin1String("libc.")))
            doing << frame;
    return QStringLiteral("(no function of the program) ") + doing.join(QStringLiteral(" <- "));
}

// A frame without names gives "module+0xoffset" in hex; a frame with inlined functions gives one
// line for each.
QStringList Inspection::stack(const Call &call) const
{
    QStringList lines;
    for (const Frame &frame : call.frames) {
        if (frame.module.contains(QLatin1String("preload_shim")))
            continue;
        const QString module = QFileInfo(frame.module).fileName();
        if (frame.functions.isEmpty())
            lines << QStringLiteral("%1+0x%2").arg(module).arg(frame.offset, 0, 16);
        for (const QString &function : frame.functions)
            lines << QStringLiteral("%1: %2").arg(module, function);
    }
    return lines;
}

const AllowedPlace *Inspection::allowedBy(const Call &call, const QList<AllowedPlace> &allowed) const
{
    // Path entries come first and match a call's exact path whatever made it; the pointer returned
    // points into allowed and lives only as long as it does.
    for (const AllowedPlace &place : allowed)
        if (place.function.startsWith(QLatin1Char('/')) && call.path == place.function)
            return &place;
    // Function entries are then tried from the innermost frame out, so the first match wins; a
    // trailing "*" compares as a prefix of the bare name.
    for (const Frame &frame : innerFrames(call))
        for (const QString &function : frame.functions)
            for (const AllowedPlace &place : allowed)
                if (!place.function.startsWith(QLatin1Char('/')) &&
                    (place.function.endsWith(QLatin1Char('*'))
                         ? bareName(function).startsWith(place.function.chopped(1))
                         : bareName(function) == place.function))
                    return &place;
    return nullptr;
}

Judgement judge(const QList<Call> &calls, const QList<AllowedPlace> &allowed, const Inspection &inspection,
                const QMap<qint64, QString> &programs)
{
    // A place is where the program's code is entered (its outermost own function); under it each
    // chain of its own functions down to the call, with the calls made there.
    QMap<QString, QMap<QString, QStringList>> places;
    for (const Call &call : calls) {
        // Calls the test made or an allowed place admits leave no trace in the report.
        if (inspection.testsOwn(call) || inspection.allowedBy(call, allowed))
            continue;
        const QStringList own = inspection.ownFunctions(call);
        const QString madeBy = inspection.madeBy(call);
        // The program's chain, then the rest of the stack out to the dispatch, so that whoever
        // reads it sees what ran it.
        QStringList head;
        if (!own.isEmpty()) {
            // What the toolkit was doing, past its file engine and the C library.
            for (const QString &frame : inspection.stack(call)) {
                // At most two toolkit lines, stopping at the first of a module whose file name
                // begins with "tst_" or "tavrixo", and leaving out Qt Core, libc and unnamed
                // frames.
                if (head.size() == 2 || frame.startsWith(QLatin1String("tst_")) ||
                    frame.startsWith(QLatin1String("tavrixo")))
                    break;
                if (!frame.startsWith(QLatin1String("libQt5Core")) &&
                    !frame.startsWith(QLatin1String("libc.")) && !frame.contains(QLatin1String("+0x")))
                    head << frame;
            }
            if (!madeBy.isEmpty() && !head.contains(madeBy))
                head << madeBy;
        }
        // Without any function of the program the whole stack stands as the chain.
        const QString chain = own.isEmpty() ? inspection.stack(call).join(QStringLiteral("\n            <- "))
                                            : (head + own).join(QStringLiteral("\n            <- "));
        // Calls of one entry and one chain share a list; the same call line twice is kept once.
        QStringList &made = places[inspection.entry(call)][chain];
        // A pid that never armed gives an empty name and no ", in" part.
        const QString program = QFileInfo(programs.value(call.pid)).fileName();
        const QString line = QStringLiteral("%1 %2 (%3%4)")
                                 .arg(call.name, call.path, call.phase,
                                      program.isEmpty() ? QString() : QStringLiteral(", in ") + program);
        if (!made.contains(line))
            made << line;
    }
    Judgement judgement;
    // Counts distinct entries, not calls; with none the loop below writes nothing, so the report
    // stays empty.
    judgement.places = places.size();
    QTextStream out(&judgement.report);
    int index = 0;
    // QMap iterates in key order, so places come alphabetically, numbered from 1.
    for (auto place = places.cbegin(); place != places.cend(); ++place) {
        out << "\n[" << ++index << "] " << place.key();
        for (auto chain = place.value().cbegin(); chain != place.value().cend(); ++chain) {
            out << "\n    " << chain.value().join(QStringLiteral("\n    "));
            out << "\n        at " << chain.key();
        }
        out << "\n";
    }
    return judgement;
}

} // namespace guithreadcalls
