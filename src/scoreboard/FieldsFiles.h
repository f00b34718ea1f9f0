#pragma once
// The scoreboards' fields files: one column code a line, named after the
// session code in the program folder. The same lookup serves reading and
// writing: the code shortened one character at a time, down to ".fields".

#include <QString>
#include <QStringList>

// The file of a session: the first of "<code>.fields", "<code less its last
// character>.fields", … ".fields" that exists in folder, else ".fields". The
// code is cleaned first, so the name never leaves the folder.
QString SessionFieldsFile(const QString& folder, const QString& sessionCode);

// The file's lines (CR LF or LF), at most `limit`; empty when it cannot be read.
QStringList ReadFieldsFile(const QString& fileName, int limit = 50);
// The leading lines that are not empty after trimming.
int LeadingCodes(const QStringList& lines);
// One code a line, CR LF; false when it cannot be written.
bool WriteFieldsFile(const QString& fileName, const QStringList& codes);
