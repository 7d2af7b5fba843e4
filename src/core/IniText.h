// INI text in the form QSettings (Qt 5, no text codec) writes and reads it, for a file too large
// to go through QSettings at every save: what is written here is byte for byte what QSettings
// writes, and what is read is what QSettings would read, or a refusal where only QSettings
// itself reads the text right.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace app {
namespace ini {

// The value of a hexadecimal digit, -1 for any other character.
constexpr int hexDigitValue(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Whether a UTF-16 unit is a hexadecimal digit.
constexpr bool isHexDigit(uint c)
{
    return c < 0x80 && hexDigitValue(static_cast<char>(c)) >= 0;
}

// The character a one-letter escape of QSettings' reader stands for ("\n" for "n", and "\"",
// "\?", "\'" and "\\" for themselves), -1 for any other letter.
constexpr int simpleEscapeValue(char e)
{
    switch (e) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return e;
    default:
        return -1;
    }
}

// Appends a key as QSettings escapes it: "/" becomes "\", letters, digits, "_", "-" and "."
// stay, every other character is written as %XX or %UXXXX.
void appendKey(QByteArray &out, const QString &key);

// Appends a string value as QSettings writes a QString: C escapes, "\x" escapes for every
// UTF-16 unit outside printable ASCII (and for a hex digit right after one), a doubled leading
// "@", "@String(...)" around text holding a NUL, and quotes where a reader would otherwise split
// or trim the value.
void appendValue(QByteArray &out, const QString &value);

// Appends any value as QSettings writes it: a list as its items joined by ", " ("@Invalid()" when
// empty), numbers and booleans as their text, a rectangle, size or point in its "@Rect(...)" form,
// and every other type as "@Variant(...)" around its serialised bytes.
void appendVariant(QByteArray &out, const QVariant &value);

// Reads the value text [begin, end) of one logical line as QSettings reads a plain string: its
// escapes, quotes and trimming, and its "@@" and "@String(" forms. False when the text is a
// list (a comma outside quotes) or a typed value ("@Variant(", "@ByteArray(", ...): only
// QSettings reads those right. utf8 is true when the file begins with a UTF-8 byte order mark,
// as QSettings then decodes bytes beyond ASCII as UTF-8 instead of Latin-1.
bool readStringValue(const char *begin, const char *end, bool utf8, QString *value);

// The key of a line [begin, end) (blanks before the "=" already cut) as QSettings unescapes it.
QString readKey(const char *begin, const char *end);

// Walks INI text the way QSettings' reader splits it into logical lines (a line feed ends a
// line unless quoted or escaped; a ";" starts a comment at the head of a line and ends the line
// elsewhere outside quotes) and hands over each line as [start, end) with the position of the
// "=" that ends its key (-1 when there is none; a section header's is -1 too). Stops early, and
// returns false, when visit does.
template <typename Visit> bool forEachLine(const QByteArray &text, int from, Visit visit)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char *data = text.constData();
    const int n = text.size();
    int pos = from;
    while (pos < n) {
        int lineStart = pos;
        while (lineStart < n && isBlank(data[lineStart]))
            ++lineStart;
        int equals = -1;
        bool quoted = false;
        int i = lineStart;
        while (i < n) {
            const char c = data[i++];
            if (c == '=') {
                if (!quoted && equals < 0)
                    equals = i - 1;
            } else if (c == '\n' || c == '\r') {
                if (i == lineStart + 1) {
                    ++lineStart;
                } else if (!quoted) {
                    --i;
                    break;
                }
            } else if (c == '\\') {
                if (i < n) {
                    const char e = data[i++];
                    if (i < n && ((e == '\n' && data[i] == '\r') || (e == '\r' && data[i] == '\n')))
                        ++i;
                }
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ';') {
                if (i == lineStart + 1) {
                    // The comment, then the blanks before the next line, indentation included.
                    while (i < n && data[i] != '\n' && data[i] != '\r')
                        ++i;
                    while (i < n && isBlank(data[i]))
                        ++i;
                    lineStart = i;
                } else if (!quoted) {
                    --i;
                    break;
                }
            }
        }
        pos = i;
        if (pos <= lineStart)
            break;
        if (!visit(lineStart, pos, data[lineStart] == '[' ? -1 : equals))
            return false;
    }
    return true;
}

// The name of the section a header line [begin, end) opens, as QSettings reads it: empty for
// "[General]" (the keys outside any section), the unescaped name otherwise.
QString readSectionName(const char *begin, const char *end);

} // namespace ini
} // namespace app
