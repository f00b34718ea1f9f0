// libFuzzer target for the INI reader: any file must load, every section and
// key it shows must be readable, and saving it and loading it again must give
// back the same sections, keys and values in the same order, through the text
// as well as through the file on disk.
#include "util/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const QString& IniPath()
{
    static const QString path = [] {
        // A folder in memory when there is one: the file is written on every input.
        const QString shm = QStringLiteral("/dev/shm");
        const bool inMemory = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable();
        static QTemporaryDir dir((inMemory ? shm : QDir::tempPath()) + QStringLiteral("/lapvane-ini-fuzz-XXXXXX"));
        if (!dir.isValid())
            std::abort();
        return dir.filePath(QStringLiteral("settings.ini"));
    }();
    return path;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void VisitAll(const lv::IniFile& ini)
{
    for (const QString& section : ini.sections()) {
        Check(ini.sectionExists(section));
        const QStringList keys = ini.keys(section);
        Check(ini.sectionValues(section).size() >= keys.size());
        for (const QString& key : keys) {
            Check(ini.valueExists(section, key));
            const QString value = ini.readString(section, key, QStringLiteral("\x01missing"));
            Check(ini.readInteger(section, key, 0x5A5A) == lv::IniFile::parseInteger(value, 0x5A5A));
            const double f = ini.readFloat(section, key, -0.5);
            double parsed = 0;
            if (lv::IniFile::parseFloat(value, parsed)) {
                // What is written back reads as a number again.
                double again = 0;
                Check(lv::IniFile::parseFloat(lv::IniFile::formatFloat(parsed), again));
                Check(f == parsed || (f != f && parsed != parsed));
            }
            (void)ini.readBool(section, key, true);
        }
    }
}

void CheckSame(const lv::IniFile& a, const lv::IniFile& b)
{
    const QStringList sections = a.sections();
    Check(sections == b.sections());
    for (const QString& section : sections) {
        const QStringList keys = a.keys(section);
        Check(keys == b.keys(section));
        Check(a.sectionValues(section) == b.sectionValues(section));
        for (const QString& key : keys)
            Check(a.readString(section, key) == b.readString(section, key));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& path = IniPath();
    {
        QFile f(path);
        Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    lv::IniFile ini;
    Check(ini.load(path));
    VisitAll(ini);

    // Saved and read back, as text and as a file.
    const QString text = ini.toString();
    lv::IniFile fromText;
    fromText.loadFromString(text);
    CheckSame(ini, fromText);
    Check(fromText.toString() == text);
    // The file is written in UTF-8, which carries every character but a lone
    // surrogate of broken UTF-16 input: that one comes back replaced.
    lv::IniFile carried;
    carried.loadFromString(QString::fromUtf8(text.toUtf8()));
    Check(ini.updateFile());
    lv::IniFile fromFile(path);
    CheckSame(carried, fromFile);

    // Changes keep the rest readable: a value written under every key seen,
    // the first key of each section deleted, the first section erased.
    const QStringList sections = ini.sections();
    for (const QString& section : sections) {
        const QStringList keys = ini.keys(section);
        for (const QString& key : keys) {
            const QString value = ini.readString(section, key);
            ini.writeString(section, key, value + QStringLiteral(" 1"));
            Check(ini.readString(section, key) == value + QStringLiteral(" 1"));
        }
        if (!keys.isEmpty()) {
            ini.deleteKey(section, keys.first());
            Check(ini.keys(section).size() == keys.size() - 1);
        }
    }
    if (!sections.isEmpty()) {
        ini.eraseSection(sections.first());
        Check(ini.sections().size() == sections.size() - 1);
        VisitAll(ini);
    }
    return 0;
}
