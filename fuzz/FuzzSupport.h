#pragma once
// What the fuzz targets that carry a model share: the Qt application its code
// expects, and a folder for the files it writes, in memory where there is one.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace fuzzsupport {

// A core application named `name`, or none when there already is one.
inline std::unique_ptr<QCoreApplication> MakeApplication(const char* name)
{
    if (QCoreApplication::instance())
        return nullptr;
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// A new temporary folder "lapvane-<name>-XXXXXX" in /dev/shm when it can be
// written, else in the temporary folder; the process ends when neither can.
inline std::unique_ptr<QTemporaryDir> MakeFolder(const QString& name)
{
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
    auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/lapvane-") + name + QStringLiteral("-XXXXXX"));
    if (!dir->isValid())
        std::abort();
    return dir;
}

} // namespace fuzzsupport
