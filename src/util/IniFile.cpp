#include "util/IniFile.h"

#include "util/Json.h"
#include "util/TextUtils.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace lv {

namespace {

// Settings files are small; anything this big is not one and is refused
// rather than read whole into memory.
constexpr qint64 MaxIniFileSize = 64 * 1024 * 1024;

// A line break inside a name or value would split it into new lines (even a
// new section) when the file is read again.
QString singleLine(const QString& s)
{
    if (!s.contains(u'\r') && !s.contains(u'\n'))
        return s;
    QString r = s;
    r.replace(u'\r', u' ');
    r.replace(u'\n', u' ');
    return r;
}

} // namespace

size_t CaseInsensitiveHash::operator()(const QString& s) const noexcept
{
    // Folds whole code points, as QString::compare(CaseInsensitive) does.
    size_t h = 1469598103934665603ull;
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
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
    load(fileName);
}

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

bool IniFile::load(const QString& fileName)
{
    clear();
    m_fileName = fileName;
    m_crlf = false;
    m_bom = false;
    QFile f(fileName);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxIniFileSize)
        return false;
    // Read by the size the file has, not by the limit: a read asks for its
    // whole length in memory up front.
    QByteArray data = f.read(std::min(f.size(), MaxIniFileSize) + 1);
    while (data.size() <= MaxIniFileSize) {
        const QByteArray more = f.read(std::min<qint64>(64 * 1024, MaxIniFileSize + 1 - data.size()));
        if (more.isEmpty())
            break;
        data += more;
    }
    if (data.size() > MaxIniFileSize)
        return false;

    QString text;
    if (data.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        text = QString::fromUtf8(data.constData() + 3, data.size() - 3);
    } else if (auto enc = QStringConverter::encodingForData(data); enc && *enc != QStringConverter::Utf8) {
        // UTF-16 or UTF-32 with a byte-order mark.
        QStringDecoder dec(*enc, QStringConverter::Flag::ConvertInitialBom);
        text = dec.decode(data);
    } else {
        QStringDecoder dec(QStringConverter::Utf8);
        text = dec.decode(data);
        // Older settings files may be in a single-byte code page.
        if (dec.hasError())
            text = QString::fromLatin1(data);
    }
    loadFromString(text);
    return true;
}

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
            current = &sectionFor(TrimBlanks(s.mid(1, s.size() - 2)).toString());
            continue;
        }
        if (!current)
            continue;   // lines before the first section belong to none
        Line line;
        const qsizetype eq = s.indexOf(u'=');
        const QStringView key = eq >= 0 ? TrimBlanks(s.left(eq)) : QStringView();
        if (eq >= 0 && !key.isEmpty()) {
            line.key = key.toString();
            line.value = TrimBlanks(s.mid(eq + 1)).toString();
            line.hasValue = true;
            current->index.try_emplace(line.key, int(current->lines.size()));
        } else {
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
    return l ? l->value : defaultValue;
}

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
        if (v > 0xFFFFFFFFull)
            return defaultValue;
    }
    if (hex) {
        // Hexadecimal covers the whole 32 bits, as Delphi reads it: $FFFFFFFF is -1.
        const int32_t r = int32_t(uint32_t(v));
        return negative ? int32_t(0u - uint32_t(r)) : r;
    }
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
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::parseFloat(QStringView text, double& value)
{
    const QStringView s = TrimBlanks(text);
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
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return false;
    value = negative ? -v : v;
    return true;
}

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
    s.reindex();
}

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
        out += nl;
    }
    return out;
}

bool IniFile::updateFile() const
{
    if (m_fileName.isEmpty())
        return false;
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray data;
    if (m_bom)
        data = "\xEF\xBB\xBF";
    data += toString().toUtf8();
    if (f.write(data) != data.size())
        return false;
    return f.commit();
}

} // namespace lv
