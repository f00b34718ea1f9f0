#pragma once
// The logo pictures of the Make and Engine columns: ProgramFolder + "images/"
// + the make's name + ".png". The name comes from the timing feed, so it is
// taken only as a plain file name that stays inside the logo folder.

#include <QString>
#include <QStringView>

// The logo file for a name, or an empty text when the name is not a plain
// file name or no such file exists. Answers are kept per name; the folder is
// looked at again after ClearLogoCache or when ProgramFolder changes.
QString FindLogoFile(const QString& name);
void ClearLogoCache();

// True when name can be a file name inside the logo folder: not empty, no
// path separator, drive colon or control character, not "." or "..".
bool IsPlainLogoName(QStringView name);
