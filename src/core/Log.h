// The one log-line form of the program: "[hh:mm:ss.zzz] FUNC: <function> <marker> <message>".
#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QMessageLogger>
#include <QString>

// Each library logs under a category of its own ("tvx.player", "tvx.webapi", ...), set by the
// build, so QT_LOGGING_RULES can switch one subsystem off or on as in any Qt program.
#ifndef TVX_LOG_CATEGORY
#define TVX_LOG_CATEGORY "tvx"
#endif

// Current local time of day as "hh:mm:ss.zzz", the head of every log line.
QString getCurrectTime();

namespace app {
// The head of a log line. Inside a lambda the compiler names the function "operator()": the
// head then names the function the lambda is written in, read from the pretty name.
QString logHead(const char *functionName, const char *prettyFunction = nullptr);

// The unqualified name of the function a compiler's pretty function name (GCC's or clang's)
// belongs to; for a lambda, of the named function it is written in, or "operator()" when it
// is written outside any function.
QString enclosingFunctionName(const char *prettyFunction);

// Writes the program's own lines (categories "tvx" and "tvx.*") as the bare line, as they were
// written before they had categories; every other category keeps Qt's own form. The program
// installs it first thing, before any line is written.
void installLogLineOutput();

// C0 controls, DEL and C1 controls: never meant to be seen. The log's escapes and the display
// text of a server's text share this reading and the one below.
constexpr bool isControlCharacter(ushort c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// The marks, embeddings, overrides and isolates that reorder bidirectional text around them.
constexpr bool isBidiFormatting(ushort c)
{
    return c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Control characters (line breaks above all) and the marks, embeddings, overrides and isolates
// that reorder bidirectional text written as visible escapes, so a file name or a peer's text
// can never start a forged line of its own nor show the rest of its line reversed.
QString escapeLogText(const QString &text);

// Secrets as a log line shows them, applied where the line is written: a token as "***", a
// phone number (and an account id, which often is one) with only its first three and last four
// characters; anything shorter than eight characters is hidden whole.
QString maskToken(const QString &token);
QString maskPhone(const QString &phone);
// Request and answer bodies and addresses: every JSON member ("name": value) and query or form
// item (name=value at the start, after white space or after "?" or "&") whose name holds "token", "password"
// or "pwd", or is "loginkey", is masked as a token; "account", "accountid", "username", "bindaccount",
// "phone", "phonenumber" and "mobile" as phone numbers. Everything else stays as it was.
// The user-info part of an address ("https://user:password@host/") is masked as a token.
QString maskSecrets(const QString &text);

// The most of one body, message or address that a log line carries, in UTF-8 bytes.
constexpr int kLogExcerptBytes = 4096;
// A body, message or address as a log line carries it: at most maxBytes bytes of it, the cut
// noted with the whole length ("… (3145728 bytes)"), and secrets masked in what is kept. The
// cut comes first, so the masking costs no more than the line; a secret that the cut ends is
// masked whole.
QString logExcerpt(const QString &text, int maxBytes = kLogExcerptBytes);
QString logExcerpt(const QByteArray &utf8, int maxBytes = kLogExcerptBytes);
// An address as a log line carries it: its user-info and the secrets of its query masked, cut
// to the excerpt's bound.
QString maskAddress(const QString &address);

// One log line: every inserted item is rendered as QDebug would render it unquoted, then
// escaped. Spacing stays QDebug's (one blank between items).
class LogLine
{
public:
    explicit LogLine(QDebug debug) : m_debug(debug) { m_debug.noquote(); }

    template <typename T> LogLine &operator<<(const T &value)
    {
        QString text;
        {
            QDebug render(&text);
            render.noquote().nospace() << value;
        }
        m_debug << escapeLogText(text);
        return *this;
    }

private:
    QDebug m_debug;
};
} // namespace app

namespace {
// Internal to every translation unit, as each library's files name their own category.
inline const QLoggingCategory &tvxLogCategory()
{
    static const QLoggingCategory category(TVX_LOG_CATEGORY);
    return category;
}
} // namespace

// The message context deliberately carries no file, line or function: the function name is
// part of the text instead. A line its category switches off is not even rendered.
#define TVX_LOG_LINE(level, enabled, marker)                                                                 \
    for (bool tvxLogOn = tvxLogCategory().enabled(); tvxLogOn; tvxLogOn = false)                             \
    app::LogLine(QMessageLogger(nullptr, 0, nullptr).level(tvxLogCategory()))                                \
        << app::logHead(__func__, Q_FUNC_INFO) << marker

#define TVX_LOG_INFO TVX_LOG_LINE(info, isInfoEnabled, ":")
#define TVX_LOG_WARN TVX_LOG_LINE(warning, isWarningEnabled, ": [WARN]")
#define TVX_LOG_ERROR TVX_LOG_LINE(critical, isCriticalEnabled, ": [ERROR]")
