/*
 * Holds a settings file in memory as ordered sections of lines, with an index from names to
 * positions, and writes it back as text. The typed reads and writes work on the text values in
 * memory; only updateFile sends them to disk. With write-behind on, updateFile queues the finished
 * text for one worker thread shared by the whole program, and load looks in that queue before the
 * disk, so a reader gets the latest save. A queued write that fails is reported by the next flush.
 */
#include "util/IniFile.h"
#include "util/IniWriteBehind.h"

#include "util/Json.h"
#include "util/TextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lv {

namespace {

// Settings files are small; anything this big is not one and is refused
// rather than read whole into memory.
constexpr qint64 MaxIniFileSize = 64 * 1024 * 1024;

// A line break inside a name or value would split it into new lines (even a
// new section) when the file is read again.
QString singleLine(const QString& s)
{
    // Each break character is replaced by itself, so a CR LF pair turns into two spaces.
    if (!s.contains(u'\r') && !s.contains(u'\n'))
        return s;
    QString r = s;
    r.replace(u'\r', u' ');
    r.replace(u'\n', u' ');
    return r;
}

// The text of a settings file's bytes; bom tells whether it began with UTF-8's mark.
QString decodeFileText(const QByteArray& data, bool& bom)
{
    QString text;
    // The mark is cut off here and only recorded in bom, which is left untouched otherwise, so the
    // caller sets it to false first.
    if (data.startsWith("\xEF\xBB\xBF")) {
        bom = true;
        text = QString::fromUtf8(data.constData() + 3, data.size() - 3);
    } else if (auto enc = QStringConverter::encodingForData(data); enc && *enc != QStringConverter::Utf8) {
        // UTF-16 or UTF-32 with a byte-order mark.
        QStringDecoder dec(*enc, QStringConverter::Flag::ConvertInitialBom);
        // bom stays false here, so a UTF-16 file is written back as UTF-8 without a mark.
        text = dec.decode(data);
    } else {
        QStringDecoder dec(QStringConverter::Utf8);
        // One malformed sequence is enough to have the whole text read again as Latin-1, which
        // accepts any byte.
        text = dec.decode(data);
        // Older settings files may be in a single-byte code page.
        if (dec.hasError())
            text = QString::fromLatin1(data);
    }
    return text;
}

// Through a temporary file that takes the old one's place once complete;
// QSaveFile syncs it before the rename.
bool writeWhole(const QString& fileName, const QByteArray& data)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Returning without commit discards the temporary file, so after a short write the old file is
    // still whole.
    if (f.write(data) != data.size())
        return false;
    return f.commit();
}

// The key a file is queued under: one file named two ways is one file.
QString fileKey(const QString& fileName)
{
    // "Maps/../a.ini" and "a.ini" give the same key; a relative name is taken from the current
    // folder.
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

std::atomic<bool> g_writeBehind {false};

// The one thread that writes queued settings texts, oldest file first. A
// file's text is replaced while it waits; the one being written stays
// readable through waitingText() until it is on disk.
class IniWriter {
public:
    static IniWriter& instance()
    {
        // Built on the first call and destroyed at program exit, where the destructor empties the
        // queue.
        static IniWriter writer;
        return writer;
    }

    ~IniWriter()
    {
        // Whatever is still queued at the program's end goes to disk first.
        g_writeBehind = false;
        {
            // Set under the mutex, or the worker could test its condition just before the change
            // and then sleep through the wake-up.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        // The lock is released by now, since the worker needs it to finish the queue before the
        // join can return.
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // A file that already waits keeps its place and only gets the newer text, so several quick
    // saves cost one write. A file being written has left m_pending, so a new save of it gets its
    // own entry and is written afterwards.
    void queue(const QString& fileName, QByteArray data)
    {
        const QString key = fileKey(fileName);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](const Entry& e) { return e.key == key; });
            if (it != m_pending.end())
                it->data = std::move(data);
            else
                m_pending.push_back(Entry {key, fileName, std::move(data)});
            // The thread starts with the first queued file, so a program that queues nothing has
            // none.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    std::optional<QByteArray> waitingText(const QString& fileName)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // With nothing queued the path work of fileKey is spared.
        if (m_pending.empty() && !m_writing)
            return std::nullopt;
        const QString key = fileKey(fileName);
        // The queue is searched before the text being written: when a file is in both, the queued
        // text is the newer one.
        for (const Entry& e : m_pending)
            if (e.key == key)
                return e.data;
        if (m_writing && m_current.key == key)
            return m_current.data;
        return std::nullopt;
    }

    // Waits for the whole queue, not just the caller's file. False means that some write failed
    // since the last flush; the flag is then cleared, so the next call answers for later writes
    // only.
    bool flush()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending.empty() && !m_writing; });
        const bool ok = !m_failed;
        m_failed = false;
        return ok;
    }

private:
    // key identifies the file, while fileName is the name as first queued and the one used for
    // writing.
    struct Entry {
        QString key;
        QString fileName;
        QByteArray data;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // A stop ends the wait too, but the loop returns only on an empty queue, so entries
            // left at the end are still written.
            m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            if (m_pending.empty()) // stopping with nothing left
                return;
            m_current = std::move(m_pending.front());
            m_pending.erase(m_pending.begin());
            m_writing = true;
            // The disk work runs unlocked so that queue and waitingText need not wait for it.
            // m_current stays unchanged until the lock is taken again, so it can be read
            // meanwhile.
            lock.unlock();
            const bool ok = writeWhole(m_current.fileName, m_current.data);
            if (!ok)
                qWarning().noquote() << "Settings file not written:" << m_current.fileName;
            lock.lock();
            m_writing = false;
            m_current = Entry();
            if (!ok)
                m_failed = true;
            // m_failed is already set under the same lock, so a flush woken here also sees the
            // outcome of the last write.
            if (m_pending.empty())
                m_idle.notify_all();
        }
    }

    // Guards the queue, m_current and the three flags.
    std::mutex m_mutex;
    // Signalled when a file is queued or the writer must stop.
    std::condition_variable m_wake;
    // Signalled when the last queued file has been dealt with, written or failed.
    std::condition_variable m_idle;
    std::vector<Entry> m_pending; // oldest first
    Entry m_current;              // being written while m_writing
    bool m_writing = false;
    bool m_failed = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

void setIniWriteBehind(bool on)
{
    if (on)
        IniWriter::instance(); // made now, so that it outlives every later caller
    // The flag goes off before the flush, so saves from then on write directly; the exchange lets
    // only the call that really switched it off do the flushing.
    const bool was = g_writeBehind.exchange(on);
    if (was && !on)
        IniWriter::instance().flush();
}

bool iniWriteBehind()
{
    return g_writeBehind;
}

bool flushIniWrites()
{
    // Without write-behind updateFile has returned each outcome itself.
    if (!g_writeBehind)
        return true;
    return IniWriter::instance().flush();
}

// Names that differ only in case, such as "Map" and "MAP", must hash alike to be found as one.
size_t CaseInsensitiveHash::operator()(const QString& s) const noexcept
{
    // Folds whole code points, as QString::compare(CaseInsensitive) does.
    size_t h = 1469598103934665603ull;
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        // A surrogate pair is folded as one character; an unpaired half is hashed by itself.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), p[i + 1]);
            ++i;
        }
        c = QChar::toCaseFolded(c);
        h = (h ^ size_t(c)) * 1099511628211ull;
    }
    return h;
}

IniFile::IniFile(const QString& fileName)
{
    // The result is dropped here; a caller who must know about an unreadable file calls load
    // itself.
    load(fileName);
}

// Must run after a line is removed, because the later positions shift. The first of several equal
// keys wins, as in loadFromString.
void IniFile::Section::reindex()
{
    index.clear();
    for (int i = 0; i < int(lines.size()); ++i)
        if (lines[size_t(i)].hasValue)
            index.try_emplace(lines[size_t(i)].key, i);
}

void IniFile::reindexSections()
{
    m_sectionIndex.clear();
    for (int i = 0; i < int(m_sections.size()); ++i)
        m_sectionIndex.try_emplace(m_sections[size_t(i)].name, i);
}

// A file that does not exist counts as success and leaves an empty object that updateFile can
// later create. False means the file could not be opened or is too big; the object is then empty,
// with the name already set.
bool IniFile::load(const QString& fileName)
{
    clear();
    m_fileName = fileName;
    m_crlf = false;
    m_bom = false;
    if (g_writeBehind) {
        // A queued text is newer than the file on disk, so it is taken instead.
        if (std::optional<QByteArray> waiting = IniWriter::instance().waitingText(fileName)) {
            loadFromString(decodeFileText(*waiting, m_bom));
            return true;
        }
    }
    QFile f(fileName);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxIniFileSize)
        return false;
    // Read by the size the file has, not by the limit: a read asks for its
    // whole length in memory up front.
    QByteArray data = f.read(std::min(f.size(), MaxIniFileSize) + 1);
    // The file may grow after its size was taken, so reading goes on until no data comes. One byte
    // over the limit is enough to refuse it, and the condition keeps each request at one byte or
    // more.
    while (data.size() <= MaxIniFileSize) {
        const QByteArray more = f.read(std::min<qint64>(64 * 1024, MaxIniFileSize + 1 - data.size()));
        if (more.isEmpty())
            break;
        data += more;
    }
    if (data.size() > MaxIniFileSize)
        return false;
    loadFromString(decodeFileText(data, m_bom));
    return true;
}



// Replaces the content with the parsed text. Blank lines and lines starting with ";" are not
// stored, so a later save leaves them out.
void IniFile::loadFromString(QStringView text)
{
    clear();
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    Section* current = nullptr;
    bool sawBreak = false;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QStringView raw = text.mid(pos, end - pos);
        pos = end;
        if (pos < n) {
            // CR LF, a single LF and a single CR each end a line; the first break decides which
            // style toString writes.
            const bool crlf = text[pos] == u'\r' && pos + 1 < n && text[pos + 1] == u'\n';
            if (!sawBreak) {
                sawBreak = true;
                m_crlf = crlf;
            }
            pos += crlf ? 2 : 1;
        }

        const QStringView s = TrimBlanks(raw);
        if (s.isEmpty() || s[0] == u';')
            continue;
        if (s[0] == u'[' && s.back() == u']' && s.size() >= 2) {
            // A section name that comes again continues the earlier section. The pointer is
            // renewed at each header, so it does not outlive a move of the sections when one is
            // added.
            current = &sectionFor(TrimBlanks(s.mid(1, s.size() - 2)).toString());
            continue;
        }
        if (!current)
            continue;   // lines before the first section belong to none
        Line line;
        // Only the first "=" separates: "a=b=c" is key "a" with value "b=c".
        const qsizetype eq = s.indexOf(u'=');
        const QStringView key = eq >= 0 ? TrimBlanks(s.left(eq)) : QStringView();
        if (eq >= 0 && !key.isEmpty()) {
            line.key = key.toString();
            line.value = TrimBlanks(s.mid(eq + 1)).toString();
            line.hasValue = true;
            // Done before the push, while the size is still the position this line will get. A
            // repeated key leaves the index at its first line.
            current->index.try_emplace(line.key, int(current->lines.size()));
        } else {
            // A line without a key is kept whole and written back, but lookups do not find it.
            line.key = s.toString();
        }
        current->lines.push_back(std::move(line));
    }
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    auto it = m_sectionIndex.find(name);
    return it == m_sectionIndex.end() ? nullptr : &m_sections[size_t(it->second)];
}

// Returns the section, adding it at the end if it is new. The reference holds only until sections
// are added or erased.
IniFile::Section& IniFile::sectionFor(const QString& name)
{
    auto it = m_sectionIndex.find(name);
    if (it != m_sectionIndex.end())
        return m_sections[size_t(it->second)];
    Section s;
    s.name = singleLine(name);
    m_sections.push_back(std::move(s));
    m_sectionIndex.try_emplace(m_sections.back().name, int(m_sections.size() - 1));
    return m_sections.back();
}

const IniFile::Line* IniFile::findLine(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    if (!s)
        return nullptr;
    auto it = s->index.find(key);
    return it == s->index.end() ? nullptr : &s->lines[size_t(it->second)];
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Line* l = findLine(section, key);
    // The default stands in for a missing key only; a key with an empty value returns the empty
    // text.
    return l ? l->value : defaultValue;
}

// Changes the memory only, adding the section or key when missing; an existing line keeps its
// place.
void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    Section& s = sectionFor(section);
    auto it = s.index.find(key);
    if (it != s.index.end()) {
        Line& l = s.lines[size_t(it->second)];
        l.key = singleLine(key);
        l.value = singleLine(value);
        return;
    }
    Line l;
    l.key = singleLine(key);
    l.value = singleLine(value);
    l.hasValue = true;
    s.lines.push_back(std::move(l));
    s.index.try_emplace(s.lines.back().key, int(s.lines.size() - 1));
}

// Accepts leading spaces, one sign and a "$", "0x" or "x" prefix for hexadecimal. Anything else
// left over, even a trailing space, gives the default.
int IniFile::parseInteger(QStringView text, int defaultValue)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    }
    // A sign or prefix with no digits after it is not a number.
    if (i >= n)
        return defaultValue;
    uint64_t v = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return defaultValue;
        v = v * (hex ? 16 : 10) + uint64_t(d);
        // Tested after each digit, so v is within 32 bits before the next multiplication and
        // cannot overflow its 64.
        if (v > 0xFFFFFFFFull)
            return defaultValue;
    }
    if (hex) {
        // Hexadecimal covers the whole 32 bits, as Delphi reads it: $FFFFFFFF is -1.
        const int32_t r = int32_t(uint32_t(v));
        // Negated as unsigned, because the lowest int has no positive counterpart: "-$80000000"
        // stays -2147483648.
        return negative ? int32_t(0u - uint32_t(r)) : r;
    }
    // The negative side reaches one further: "-2147483648" is read, "2147483648" gives the
    // default.
    if (negative)
        return v > 2147483648ull ? defaultValue : int(-int64_t(v));
    return v > 2147483647ull ? defaultValue : int(v);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const Line* l = findLine(section, key);
    return l ? parseInteger(l->value, defaultValue) : defaultValue;
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    // Any number but 0 is true; a word such as "true" is no integer and gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Succeeds only if the whole trimmed text is a number, and leaves value untouched otherwise.
bool IniFile::parseFloat(QStringView text, double& value)
{
    const QStringView s = TrimBlanks(text);
    // The limit lets the copy and its closing zero fit into buf.
    if (s.isEmpty() || s.size() > 400)
        return false;
    char buf[401];
    qsizetype n = 0;
    for (QChar c : s) {
        if (c.unicode() > 0x7F)
            return false;
        buf[n++] = char(c.unicode());
    }
    buf[n] = 0;
    const char* p = buf;
    const char* end = buf + n;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const std::string_view rest(p, size_t(end - p));
    // Setting bit 0x20 makes an ASCII letter lower case, so b has to be given in lower case.
    auto ieq = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if ((a[i] | 0x20) != b[i])
                return false;
        return true;
    };
    if (ieq(rest, "inf")) {
        value = negative ? -INFINITY : INFINITY;
        return true;
    }
    if (ieq(rest, "nan")) {
        value = NAN;
        return true;
    }
    // Only plain decimal notation: from_chars alone would also take "inf",
    // hexadecimal-looking forms and the like in some places.
    const char* q = p;
    int digits = 0;
    while (q < end && *q >= '0' && *q <= '9')
        ++q, ++digits;
    if (q < end && *q == '.') {
        ++q;
        while (q < end && *q >= '0' && *q <= '9')
            ++q, ++digits;
    }
    // A single "." stops here, while "5." and ".5" each have a digit and go on.
    if (digits == 0)
        return false;
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        if (q >= end || *q < '0' || *q > '9')
            return false;
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
    }
    if (q != end)
        return false;
    double v = 0;
    // from_chars does not take a leading "+" but does take "-"; the sign is applied here.
    auto r = std::from_chars(p, end, v, std::chars_format::general);
    // A number beyond the range of double, such as "1e999", is refused and does not become
    // infinity.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return false;
    value = negative ? -v : v;
    return true;
}

// The three special words are ones that parseFloat reads back.
QString IniFile::formatFloat(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // The same general format as JSON numbers: 15 digits, "." always.
    return FormatJsonNumber(value);
}

double IniFile::readFloat(const QString& section, const QString& key, double defaultValue) const
{
    const Line* l = findLine(section, key);
    // Unlike readString, an empty value gives the default here.
    if (!l || l->value.isEmpty())
        return defaultValue;
    double v = 0;
    return parseFloat(l->value, v) ? v : defaultValue;
}

void IniFile::writeFloat(const QString& section, const QString& key, double value)
{
    writeString(section, key, formatFloat(value));
}

bool IniFile::sectionExists(const QString& section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return findLine(section, key) != nullptr;
}

QStringList IniFile::sections() const
{
    QStringList r;
    r.reserve(qsizetype(m_sections.size()));
    for (const Section& s : m_sections)
        r << s.name;
    return r;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList r;
    if (const Section* s = findSection(section)) {
        // A key that stands twice is listed twice, although lookups reach only its first line.
        for (const Line& l : s->lines)
            if (l.hasValue)
                r << l.key;
    }
    return r;
}

QStringList IniFile::sectionValues(const QString& section) const
{
    QStringList r;
    if (const Section* s = findSection(section)) {
        for (const Line& l : s->lines)
            r << (l.hasValue ? l.key + u'=' + l.value : l.key);
    }
    return r;
}

void IniFile::eraseSection(const QString& section)
{
    auto it = m_sectionIndex.find(section);
    if (it == m_sectionIndex.end())
        return;
    m_sections.erase(m_sections.begin() + it->second);
    // Sections behind the erased one have moved up, so their stored positions are rebuilt.
    reindexSections();
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    auto sit = m_sectionIndex.find(section);
    if (sit == m_sectionIndex.end())
        return;
    Section& s = m_sections[size_t(sit->second)];
    auto it = s.index.find(key);
    if (it == s.index.end())
        return;
    s.lines.erase(s.lines.begin() + it->second);
    // If the key stood twice, the second line is now the one that lookups find.
    s.reindex();
}

// The file name, line-break style and UTF-8 mark are kept.
void IniFile::clear()
{
    m_sections.clear();
    m_sectionIndex.clear();
}

QString IniFile::toString() const
{
    const QLatin1String nl = m_crlf ? QLatin1String("\r\n") : QLatin1String("\n");
    QString out;
    for (const Section& s : m_sections) {
        out += u'[';
        out += s.name;
        out += u']';
        out += nl;
        for (const Line& l : s.lines) {
            out += l.key;
            if (l.hasValue) {
                out += u'=';
                out += l.value;
            }
            out += nl;
        }
        // Each section ends with an empty line, the last one too.
        out += nl;
    }
    return out;
}

// With write-behind on, true means only that the text is queued; whether it reached the disk is
// told by flushIniWrites.
bool IniFile::updateFile() const
{
    if (m_fileName.isEmpty())
        return false;
    QByteArray data;
    if (m_bom)
        data = "\xEF\xBB\xBF";
    data += toString().toUtf8();
    if (!g_writeBehind)
        return writeWhole(m_fileName, data);
    // What can be told at once is told: a folder that takes no file, or a
    // file that cannot be replaced.
    const QFileInfo file(m_fileName);
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir() || !folder.isWritable() || (file.exists() && (file.isDir() || !file.isWritable())))
        return false;
    IniWriter::instance().queue(m_fileName, std::move(data));
    return true;
}

} // namespace lv
