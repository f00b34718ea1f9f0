#pragma once

#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

namespace lv {

// Case-insensitive hashing and comparison for section and key names, so that
// lookups need no folded copy of the name.
struct CaseInsensitiveHash {
    size_t operator()(const QString& s) const noexcept;
};
struct CaseInsensitiveEqual {
    bool operator()(const QString& a, const QString& b) const noexcept
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
};

// The program's in-memory INI file: read whole into memory, changed there and
// written back explicitly with updateFile(). Sections and keys are matched
// without regard to case and keep the order in which they were read or added.
class IniFile {
public:
    IniFile() = default;
    // Loads the file at once; a missing file reads as empty.
    explicit IniFile(const QString& fileName);

    // Replaces the contents with the file's. A missing file reads as empty and
    // counts as success; an unreadable one leaves the object empty and fails.
    bool load(const QString& fileName);
    void loadFromString(QStringView text);

    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    void writeString(const QString& section, const QString& key, const QString& value);
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    void writeInteger(const QString& section, const QString& key, int value);
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    void writeBool(const QString& section, const QString& key, bool value);
    double readFloat(const QString& section, const QString& key, double defaultValue) const;
    void writeFloat(const QString& section, const QString& key, double value);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;
    // Every line of the section as stored ("name=value", and lines without "=").
    QStringList sectionValues(const QString& section) const;

    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);
    void clear();

    // Writes the contents to fileName() through a temporary file that replaces
    // the old one only once it is complete.
    bool updateFile() const;
    QString toString() const;

    // Delphi's StrToIntDef: decimal, or hexadecimal after "$", "0x" or "x";
    // anything else (or out of range) gives the default.
    static int parseInteger(QStringView text, int defaultValue);
    // A decimal number with "." whatever the locale; false when unreadable.
    static bool parseFloat(QStringView text, double& value);
    // General format, 15 significant digits, "." as the decimal separator.
    static QString formatFloat(double value);

private:
    struct Line {
        QString key;   // the whole line when hasValue is false
        QString value;
        bool hasValue = false;
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
        // First line index of each key: the first of duplicate keys wins.
        std::unordered_map<QString, int, CaseInsensitiveHash, CaseInsensitiveEqual> index;
        void reindex();
    };

    const Section* findSection(const QString& name) const;
    Section& sectionFor(const QString& name);
    const Line* findLine(const QString& section, const QString& key) const;
    void reindexSections();

    QString m_fileName;
    std::vector<Section> m_sections;
    std::unordered_map<QString, int, CaseInsensitiveHash, CaseInsensitiveEqual> m_sectionIndex;
    bool m_crlf = false;   // keep the line breaks of the file that was read
    bool m_bom = false;
};

} // namespace lv
