// QSettings' INI escapes, written and read without QSettings.
#include "core/IniText.h"

#include <QDataStream>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTextCodec>
#include <QVarLengthArray>

namespace app {
namespace ini {
namespace {

const char kUpperHex[] = "0123456789ABCDEF";
const char kLowerHex[] = "0123456789abcdef";

// "\x" and the unit in lower-case hexadecimal without leading zeros, as QByteArray::number(c, 16).
void appendHexEscape(QByteArray &out, uint c)
{
    char digits[8];
    int n = 0;
    do {
        digits[n++] = kLowerHex[c & 0xf];
        c >>= 4;
    } while (c != 0);
    out += '\\';
    out += 'x';
    while (n > 0)
        out += digits[--n];
}

QTextCodec *utf8Codec()
{
    static QTextCodec *const codec = QTextCodec::codecForName("UTF-8");
    return codec;
}

// The text of a value that begins with "@": only the two forms that hold plain text are read
// here; every typed one ("@Variant(", "@ByteArray(", "@Rect(", ...) is left to QSettings.
bool finishTyped(const QString &text, QString *value)
{
    if (text.endsWith(QLatin1Char(')')) && text.startsWith(QLatin1String("@String("))) {
        *value = text.mid(8, text.size() - 9);
        return true;
    }
    if (text.startsWith(QLatin1String("@@"))) {
        *value = text.mid(1);
        return true;
    }
    if (text.endsWith(QLatin1Char(')')))
        return false;
    *value = text;
    return true;
}

} // namespace

void appendKey(QByteArray &out, const QString &key)
{
    for (const QChar qc : key) {
        const uint c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.') {
            out += char(c);
        } else if (c <= 0xff) {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 0xf];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kUpperHex[(c >> shift) & 0xf];
        }
    }
}

namespace {

// QSettings' escaping of one text, with its quotes.
void appendEscaped(QByteArray &out, const QString &text)
{
    const int start = out.size();
    bool needsQuotes = false;
    bool escapeNextHexDigit = false;
    for (const QChar qc : text) {
        const uint c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // A reader takes every hex digit after "\x": one that follows an escape is escaped too.
        if (escapeNextHexDigit && isHexDigit(c)) {
            appendHexEscape(out, c);
            continue;
        }
        escapeNextHexDigit = false;
        switch (c) {
        case '\0':
            out += "\\0";
            escapeNextHexDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1f || c >= 0x7f) {
                appendHexEscape(out, c);
                escapeNextHexDigit = true;
            } else {
                out += char(c);
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

} // namespace

void appendValue(QByteArray &out, const QString &value)
{
    // The marks QSettings puts around a text so that it never reads back as a typed value.
    if (value.contains(QChar::Null))
        appendEscaped(out, QStringLiteral("@String(") + value + QLatin1Char(')'));
    else if (value.startsWith(QLatin1Char('@')))
        appendEscaped(out, QLatin1Char('@') + value);
    else
        appendEscaped(out, value);
}

namespace {

// QSettings' text of one value, before its escapes.
QString variantText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) +
               QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double: {
        const QString text = value.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    default: {
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_4_0);
            stream << value;
        }
        return QStringLiteral("@Variant(") + QLatin1String(bytes.constData(), bytes.size()) +
               QLatin1Char(')');
    }
    }
}

} // namespace

void appendVariant(QByteArray &out, const QVariant &value)
{
    // A one-item QVariantList is written as one serialised value, as QSettings writes it.
    if (value.userType() == QMetaType::QStringList ||
        (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList items = value.toList();
        if (items.isEmpty()) {
            out += "@Invalid()";
            return;
        }
        for (int i = 0; i < items.size(); ++i) {
            if (i != 0)
                out += ", ";
            appendEscaped(out, variantText(items.at(i)));
        }
        return;
    }
    appendEscaped(out, variantText(value));
}

QString readKey(const char *begin, const char *end)
{
    QString key;
    key.reserve(int(end - begin));
    const char *p = begin;
    while (p < end) {
        const char c = *p;
        if (c == '\\') {
            key += QLatin1Char('/');
            ++p;
            continue;
        }
        if (c != '%' || p + 1 == end) {
            key += QLatin1Char(c);
            ++p;
            continue;
        }
        // %XX or %UXXXX, read as QByteArray reads a number (signs and blanks included); anything
        // else keeps the "%" as it is.
        const bool wide = p[1] == 'U';
        const char *digits = p + (wide ? 2 : 1);
        const int count = wide ? 4 : 2;
        bool ok = digits + count <= end;
        const int unit = ok ? QByteArray(digits, count).toInt(&ok, 16) : 0;
        if (!ok) {
            key += QLatin1Char('%');
            ++p;
            continue;
        }
        key += QChar(unit);
        p = digits + count;
    }
    return key;
}

QString readSectionName(const char *begin, const char *end)
{
    // The name ends at the first "]" of the line; without one it is the rest of the line.
    const char *close = begin + 1;
    while (close < end && *close != ']')
        ++close;
    const QByteArray name = QByteArray(begin + 1, int(close - begin - 1)).trimmed();
    if (qstricmp(name.constData(), "general") == 0)
        return QString();
    if (qstricmp(name.constData(), "%general") == 0)
        return QString::fromLatin1(name.constData() + 1);
    return readKey(name.constData(), name.constData() + name.size());
}

bool readStringValue(const char *begin, const char *end, bool utf8, QString *value)
{
    // Built in a buffer and copied once at its length: a value of Chinese text takes six bytes a
    // character in the file, so a string reserved at the text's size would keep six times the room.
    QVarLengthArray<QChar, 256> text;
    const char *p = begin;
    bool quoted = false;    // inside a quoted stretch
    bool wasQuoted = false; // some stretch of the value was quoted: nothing is trimmed
    const auto skipBlanks = [&] {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    };
    skipBlanks();
    int chopLimit = 0;
    while (p < end) {
        const char c = *p;
        if (c == '\\') {
            if (++p >= end) {
                // A lone "\\" at the end ends the value as it stands, untrimmed.
                *value = QString(text.constData(), text.size());
                return !value->startsWith(QLatin1Char('@')) || finishTyped(*value, value);
            }
            const char e = *p++;
            switch (e) {
            case 'x':
                if (p < end && hexDigitValue(*p) >= 0) {
                    uint unit = 0;
                    while (p < end && hexDigitValue(*p) >= 0)
                        unit = (unit << 4) + uint(hexDigitValue(*p++));
                    text.append(QChar(ushort(unit)));
                }
                break;
            case '\n':
            case '\r':
                // A continued line; the other half of a CR LF pair goes with it.
                if (p < end && (*p == '\n' || *p == '\r') && *p != e)
                    ++p;
                break;
            default:
                if (const int simple = simpleEscapeValue(e); simple >= 0) {
                    text.append(QLatin1Char(char(simple)));
                } else if (e >= '0' && e <= '7') {
                    uint unit = uint(e - '0');
                    while (p < end && *p >= '0' && *p <= '7')
                        unit = (unit << 3) + uint(*p++ - '0');
                    text.append(QChar(ushort(unit)));
                }
                break; // any other escaped character is dropped
            }
            chopLimit = text.size();
            continue;
        }
        if (c == '"') {
            ++p;
            wasQuoted = true;
            quoted = !quoted;
            if (!quoted) {
                skipBlanks();
                chopLimit = text.size();
            }
            continue;
        }
        if (c == ',' && !quoted)
            return false; // a list
        const char *run = p + 1;
        while (run < end && *run != '\\' && *run != '"' && *run != ',')
            ++run;
        if (utf8) {
            const QString decoded = utf8Codec()->toUnicode(p, int(run - p));
            text.append(decoded.constData(), decoded.size());
        } else {
            const int n = text.size();
            text.resize(n + int(run - p));
            QChar *out = text.data() + n;
            for (const char *q = p; q < run; ++q)
                *out++ = QLatin1Char(*q);
        }
        p = run;
    }
    int length = text.size();
    if (!wasQuoted) {
        while (length > chopLimit &&
               (text[length - 1] == QLatin1Char(' ') || text[length - 1] == QLatin1Char('\t')))
            --length;
    }
    *value = QString(text.constData(), length);
    return !value->startsWith(QLatin1Char('@')) || finishTyped(*value, value);
}

} // namespace ini
} // namespace app
