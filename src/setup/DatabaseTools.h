#pragma once
// The Database page's work without widgets: another session database's rows
// appended to the current one ("Merge Sessions"), and the old logs and
// session files of a folder deleted ("Clean"), all but the files in use.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace lv {
class Database;
}

// What the merge tells the window as it goes.
struct TSessionMergeHooks {
    std::function<void(const QString& text)> Caption; // the window's caption
    std::function<void(const QString& text)> Message; // a message box
};

struct TSessionMergeResult {
    bool Opened = false; // the chosen file could be read
    int Tables = 0;      // tables found in both and copied
    int64_t Rows = 0;    // rows appended
    int64_t FailedRows = 0;
};

// Appends every row of every table of `sourceFile` (opened read-only, as
// "tmpDB") that `target` has too, each table in one transaction: the fields of
// the same name, "IDX" aside, which the target numbers anew; fields the target
// lacks are left out. Nothing is matched or replaced, so a second merge adds
// the rows again. A table the target lacks: "ERROR, could not find table ";
// a row that cannot be stored is named in the caption and the merge goes on.
TSessionMergeResult MergeSessionDatabase(lv::Database& target, const QString& sourceFile, const TSessionMergeHooks& hooks);

// The files the program holds or writes now: every file it has open (the
// session log, the session database with its "-wal" and "-shm" files, the
// weather database ...), and the current session's snapshot files. Absolute paths.
QStringList FilesInUse();

// The folder of a folder box joined with a file name.
QString JoinFolder(const QString& folder, const QString& name);

struct TCleanedFile {
    QString Path; // the box text joined with the file's name
    bool Deleted = false;
};
// Deletes the ordinary files of `folder` (no folders, hidden or system files)
// matching each mask in turn, but those in `keep`; an empty folder text
// deletes nothing.
std::vector<TCleanedFile> CleanFolder(const QString& folder, const QStringList& masks, const QStringList& keep);
