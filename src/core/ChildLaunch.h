// What a child process gets of the program when it is started: the standard three descriptors
// and nothing else. Libraries open sockets and pipes without close-on-exec (libcurl's socketpairs
// and connections), and a child that inherited them would keep a connection open after the
// program closed it, or hold a pipe end that another child waits to see closed.
#pragma once

#include <QString>
#include <QStringList>

#include <csignal>

namespace app {

// The highest descriptor number, plus one, that markInheritedCloseOnExec goes through when the
// kernel cannot mark a range at once. Asked before the fork: getrlimit is not on the list of
// calls a forked child of a threaded program may make.
int inheritedDescriptorLimit();

// For a child between its fork and its exec (only calls safe in a signal handler): marks every
// descriptor above standard error close-on-exec, so that the exec leaves the new program only
// 0, 1 and 2. A descriptor meant for the new program is dup2'ed onto those three before; one
// meant only for the moments before the exec (a pipe telling the parent why the exec failed)
// keeps working until the exec.
void markInheritedCloseOnExec(int limit);

// For a child between its fork and its exec: the program's signal handlers are set back to the
// default (an ignored SIGPIPE too; other ignored signals stay ignored, as a shell would leave
// them), then the signal mask the starting thread had before the fork is restored.
void resetSignalsForExec(const sigset_t &mask);

// Starts program with arguments as a process of its own session that nobody waits for, with the
// program's standard descriptors and no other. A program without a '/' is looked for on PATH.
// True when the program was started (its exec succeeded).
bool startDetachedProcess(const QString &program, const QStringList &arguments);

} // namespace app
