// "playlist.ini" read and written as QSettings reads and writes it, at the cost of one pass.
#include "player/PlaylistFile.h"

#include "core/IniText.h"
#include "core/StateFile.h"

#include <QHash>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace playlistfile {
namespace {

const QString kGroup = QStringLiteral("playlist");
const QString kSectionPrefix = QStringLiteral("playlist/");
const QString kItemsPrefix = QStringLiteral("playlist/items/");
const QString kSizeKey = QStringLiteral("playlist/items/size");
const QString kModeKey = QStringLiteral("playlist/playback_mode");
const QString kModeExplicitKey = QStringLiteral("playlist/playback_mode_explicit");

// The group QSettings::remove("playlist") clears before every save: the key itself and all below.
bool ownedByList(const QString &key)
{
    return key.startsWith(kGroup) &&
           (key.size() == kGroup.size() || key.at(kGroup.size()) == QLatin1Char('/'));
}

QString *field(PlaylistEntry &entry, const QStringRef &name)
{
    if (name == QLatin1String("title"))
        return &entry.title;
    if (name == QLatin1String("meta"))
        return &entry.meta;
    if (name == QLatin1String("tag"))
        return &entry.tag;
    if (name == QLatin1String("source_path"))
        return &entry.sourcePath;
    return nullptr;
}

// The numbered groups in the order QSettings' childGroups() lists them (by name) made stable
// by number, as the list's loader sorts them. The entries are left where they are and only
// their order is sorted: an entry is five strings.
void orderEntries(QVector<PlaylistFileContents::Stored> &entries)
{
    std::vector<int> order(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i)
        order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&entries](int a, int b) {
        const PlaylistFileContents::Stored &x = entries.at(a);
        const PlaylistFileContents::Stored &y = entries.at(b);
        return x.number != y.number ? x.number < y.number : x.group < y.group;
    });
    QVector<PlaylistFileContents::Stored> sorted;
    sorted.reserve(entries.size());
    for (int i : order)
        sorted.append(std::move(entries[i]));
    entries.swap(sorted);
}

// A group name as QSettings writes an entry's number: "1", "27", no sign, no leading zero.
bool isCanonicalNumber(const char *digits, int length)
{
    if (length < 1 || length > 9 || digits[0] == '0')
        return false;
    for (int i = 0; i < length; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return false;
    }
    return true;
}

// Collects the entries by group as the lines come, mostly four lines of one group in a row.
// Groups named as QSettings names them are found by their number, without a string or a hash;
// any other name ("07", " 7") by its text.
class EntryCollector
{
public:
    explicit EntryCollector(QVector<PlaylistFileContents::Stored> &entries) : m_entries(entries)
    {
        m_rowOfNumber.reserve(size_t(entries.capacity()));
    }

    // The entry of a group named by a canonical number, from the key's bytes.
    PlaylistEntry *entryForNumber(const char *digits, int length)
    {
        int number = 0;
        for (int i = 0; i < length; ++i)
            number = number * 10 + (digits[i] - '0');
        if (m_last >= 0 && m_lastNumber == number)
            return &m_entries[m_last].entry;
        int &row = m_rowOfNumber[number];
        if (row == 0) {
            PlaylistFileContents::Stored stored;
            stored.number = number;
            stored.group = QString::fromLatin1(digits, length);
            m_entries.append(std::move(stored));
            row = m_entries.size(); // one past, so that 0 means none
        }
        m_last = row - 1;
        m_lastNumber = number;
        return &m_entries[m_last].entry;
    }

    // The entry of a group by its name (what follows "playlist/items/" up to the next "/");
    // null for a name that is no number, which the loader passes over.
    PlaylistEntry *entryFor(const QString &group)
    {
        const QByteArray latin = group.toLatin1();
        if (latin.size() == group.size() && isCanonicalNumber(latin.constData(), latin.size()))
            return entryForNumber(latin.constData(), latin.size());
        m_lastNumber = -1;
        auto it = m_rows.constFind(group);
        if (it == m_rows.constEnd()) {
            bool numbered = false;
            PlaylistFileContents::Stored stored;
            stored.number = group.toLongLong(&numbered);
            if (!numbered) {
                m_last = -1;
                return nullptr;
            }
            stored.group = group;
            m_entries.append(std::move(stored));
            it = m_rows.insert(group, m_entries.size() - 1);
        }
        m_last = it.value();
        return &m_entries[m_last].entry;
    }

private:
    QVector<PlaylistFileContents::Stored> &m_entries;
    QHash<QString, int> m_rows;                 // groups named otherwise
    std::unordered_map<int, int> m_rowOfNumber; // number -> row + 1
    int m_last = -1;
    int m_lastNumber = -1; // the number of the group at m_last, -1 when it was named otherwise
};

bool bytesAre(const char *bytes, int length, const char *literal)
{
    return qstrlen(literal) == uint(length) && std::memcmp(bytes, literal, size_t(length)) == 0;
}

QString *fieldOf(PlaylistEntry &entry, const char *name, int length)
{
    if (bytesAre(name, length, "title"))
        return &entry.title;
    if (bytesAre(name, length, "meta"))
        return &entry.meta;
    if (bytesAre(name, length, "tag"))
        return &entry.tag;
    if (bytesAre(name, length, "source_path"))
        return &entry.sourcePath;
    return nullptr;
}

} // namespace

bool read(const QByteArray &text, PlaylistFileContents *contents)
{
    *contents = PlaylistFileContents();
    const char *data = text.constData();
    // QSettings decodes a file that begins with a UTF-8 byte order mark as UTF-8, others as Latin-1.
    const bool utf8 = text.startsWith("\xef\xbb\xbf");
    QString sectionPrefix;
    QByteArray sectionHeader = QByteArrayLiteral("[General]");
    bool headerWritten = false;
    bool readable = true;
    // QSettings writes four lines an entry and about 70 bytes a line.
    contents->entries.reserve(text.size() / 280 + 1);
    EntryCollector collector(contents->entries);
    const auto store = [&](QString *target, QVariant *setting, int equals, int end) {
        if (!target && !setting)
            return true; // cleared at the next save, and read by nobody until then
        // The tag is one of two words in nearly every entry: those share one string.
        const int length = end - equals - 1;
        if (length == 5 && (std::memcmp(data + equals + 1, "VIDEO", 5) == 0 ||
                            std::memcmp(data + equals + 1, "AUDIO", 5) == 0)) {
            static const QString video = QStringLiteral("VIDEO");
            static const QString audio = QStringLiteral("AUDIO");
            const QString &word = data[equals + 1] == 'V' ? video : audio;
            if (target)
                *target = word;
            else
                *setting = word;
            return true;
        }
        QString value;
        if (!app::ini::readStringValue(data + equals + 1, data + end, utf8, &value)) {
            readable = false;
            return true;
        }
        if (target)
            *target = value;
        else
            *setting = value;
        return true;
    };
    app::ini::forEachLine(text, utf8 ? 3 : 0, [&](int start, int end, int equals) {
        if (data[start] == '[') {
            const QString section = app::ini::readSectionName(data + start, data + end);
            sectionPrefix = section.isEmpty() ? QString() : section + QLatin1Char('/');
            // QSettings reads a section only when a key under it is asked for, and then only the
            // last one sorted before that key: a "[playlist/...]" sorts between the list's own
            // section and its keys and hides them, even with no key of its own.
            if (sectionPrefix.startsWith(kSectionPrefix) && sectionPrefix != kSectionPrefix)
                readable = false;
            sectionHeader = QByteArray(data + start, end - start);
            headerWritten = false;
            return true;
        }
        if (equals < 0)
            return true; // QSettings ignores a line without a key
        int keyEnd = equals;
        while (keyEnd > start && (data[keyEnd - 1] == ' ' || data[keyEnd - 1] == '\t'))
            --keyEnd;
        // The keys QSettings writes in the list's own section are told apart by their bytes,
        // without making a string of each: 400,000 lines for 100,000 entries.
        const char *keyBytes = data + start;
        const int keyLength = keyEnd - start;
        // QSettings splits groups at a slash as at a backslash (a line "items\\5/x=a" makes an
        // entry 5), and "%" escapes either: such keys take the general way below.
        const bool plainKey =
            !std::memchr(keyBytes, '%', size_t(keyLength)) && !std::memchr(keyBytes, '/', size_t(keyLength));
        if (readable && sectionPrefix == kSectionPrefix && plainKey) {
            QString *target = nullptr;
            QVariant *setting = nullptr;
            if (keyLength > 6 && std::memcmp(keyBytes, "items\\", 6) == 0) {
                const char *group = keyBytes + 6;
                const char *slash =
                    static_cast<const char *>(std::memchr(group, '\\', size_t(keyLength - 6)));
                if (!slash) {
                    if (bytesAre(keyBytes, keyLength, "items\\size"))
                        setting = &contents->size;
                } else {
                    const int groupLength = int(slash - group);
                    PlaylistEntry *entry = isCanonicalNumber(group, groupLength)
                                               ? collector.entryForNumber(group, groupLength)
                                               : collector.entryFor(QString::fromLatin1(group, groupLength));
                    if (entry)
                        target = fieldOf(*entry, slash + 1, int(keyBytes + keyLength - slash - 1));
                }
            } else if (bytesAre(keyBytes, keyLength, "playback_mode")) {
                setting = &contents->mode;
            } else if (bytesAre(keyBytes, keyLength, "playback_mode_explicit")) {
                setting = &contents->modeExplicit;
            }
            return store(target, setting, equals, end);
        }
        const QString key = sectionPrefix + app::ini::readKey(keyBytes, data + keyEnd);
        if (!ownedByList(key)) {
            if (!headerWritten) {
                contents->foreign += sectionHeader + '\n';
                headerWritten = true;
            }
            contents->foreign.append(data + start, end - start);
            contents->foreign += '\n';
            // The state-file check judges what the list does not read itself.
            if (!app::stateValueIsSafe(data + equals + 1, end - equals - 1))
                readable = false;
            return true;
        }
        // QSettings reads the list's keys spelt from another section ("[General]" with
        // "playlist\items\...") lazily, one section at a time, and finds some of them only:
        // that is left to it.
        if (sectionPrefix != kSectionPrefix)
            readable = false;
        if (!readable)
            return true; // only the foreign lines are still wanted
        QString *target = nullptr;
        QVariant *setting = nullptr;
        if (key.startsWith(kItemsPrefix)) {
            const QStringRef rest = key.midRef(kItemsPrefix.size());
            const int slash = rest.indexOf(QLatin1Char('/'));
            if (slash < 0) {
                if (key == kSizeKey)
                    setting = &contents->size;
            } else if (PlaylistEntry *entry = collector.entryFor(rest.left(slash).toString())) {
                target = field(*entry, rest.mid(slash + 1));
            }
        } else if (key == kModeKey) {
            setting = &contents->mode;
        } else if (key == kModeExplicitKey) {
            setting = &contents->modeExplicit;
        }
        return store(target, setting, equals, end);
    });
    orderEntries(contents->entries);
    return readable;
}

void readWithSettings(const QString &path, PlaylistFileContents *contents)
{
    contents->entries.clear();
    QSettings settings(path, QSettings::IniFormat);
    contents->size = settings.value(kSizeKey);
    contents->mode = settings.value(kModeKey);
    contents->modeExplicit = settings.value(kModeExplicitKey);
    settings.beginGroup(kItemsPrefix);
    for (const QString &group : settings.childGroups()) {
        bool numbered = false;
        PlaylistFileContents::Stored stored;
        stored.number = group.toLongLong(&numbered);
        if (!numbered)
            continue;
        stored.group = group;
        const QString prefix = group + QLatin1Char('/');
        PlaylistEntry &entry = stored.entry;
        entry.sourcePath = settings.value(prefix + QStringLiteral("source_path")).toString();
        entry.meta = settings.value(prefix + QStringLiteral("meta")).toString();
        entry.title = settings.value(prefix + QStringLiteral("title")).toString();
        entry.tag = settings.value(prefix + QStringLiteral("tag")).toString();
        contents->entries.append(stored);
    }
    orderEntries(contents->entries);
}

QByteArray text(const QVector<PlaylistEntry> &items, int mode, bool modeExplicit, const QByteArray &foreign)
{
    const int n = items.size();
    qint64 estimate = 128 + foreign.size();
    for (const PlaylistEntry &item : items)
        estimate +=
            100 + 6 * qint64(item.title.size() + item.meta.size() + item.tag.size() + item.sourcePath.size());
    QByteArray out;
    out.reserve(int(qMin<qint64>(estimate, std::numeric_limits<int>::max() / 2)));
    out += "[playlist]\n";
    // QSettings writes the keys of a section sorted as text: "items\1\...", "items\10\...",
    // ..., "items\2\...", so the entries go in the order of their numbers' digits; within an
    // entry "meta", "source_path", "tag", "title".
    QByteArray number;
    int current = 1;
    for (int written = 0; written < n; ++written) {
        const PlaylistEntry &item = items.at(current - 1);
        number.setNum(current);
        const auto line = [&](const char *name, const QString &value) {
            out += "items\\";
            out += number;
            out += '\\';
            out += name;
            out += '=';
            app::ini::appendValue(out, value);
            out += '\n';
        };
        line("meta", item.meta);
        line("source_path", item.sourcePath);
        line("tag", item.tag);
        line("title", item.title);
        // The next number in the order of digits: one digit deeper, else the next sibling up.
        if (qint64(current) * 10 <= n) {
            current *= 10;
        } else {
            while (current % 10 == 9 || current + 1 > n)
                current /= 10;
            ++current;
        }
    }
    out += "items\\size=" + QByteArray::number(n) + '\n';
    out += "playback_mode=" + QByteArray::number(mode) + '\n';
    out += modeExplicit ? "playback_mode_explicit=true\n" : "playback_mode_explicit=false\n";
    if (!foreign.isEmpty()) {
        out += '\n';
        out += foreign;
    }
    return out;
}

} // namespace playlistfile
