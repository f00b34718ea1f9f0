#pragma once
// Queries of the operating system and of the program's own version.

#include <QString>
#include <QStringList>
#include <QStringView>

class QIODevice;

// The computer's host name.
QString GetComputerNameText();
// The name of the user running the program.
QString GetUserNameText();
// Every IPv4 address of every local network adapter other than loopback, in
// the system's order.
QStringList GetLocalIPAddresses();

// The program's version as four numbers joined by "." ("0.1.0.0") when
// fileName is the running executable; other files carry no version here, so
// they give empty text.
QString GetFileVersionText(const QString& fileName);
// The file's last-write time as a local date-time at 2-second resolution; the
// current date-time for a missing file or a folder.
double GetFileModifiedTime(const QString& fileName);
// True when the device is open for reading only or for writing only.
bool IsTextFileOpen(const QIODevice* file);

// Known-folder identifiers the program asks for.
inline constexpr char16_t FOLDERID_Downloads[] = u"{374DE290-123F-4565-9164-39C4925E467B}";
inline constexpr char16_t FOLDERID_InternetCache[] = u"{352481E8-33BE-4251-BA85-6007CAEDCF9D}";
inline constexpr char16_t FOLDERID_Documents[] = u"{FDD39AD0-238F-46AF-ADB4-6C85480369C7}";
// The folder's path without a trailing separator; empty for an unknown id.
QString GetKnownFolderPath(QStringView folderId);

// Stands in for the executable's version resource: "Size = " and the byte size
// of the fields, then "label = value" for each field that is set; the fields
// come from the application object and SetVersionInfoField. Without a version
// the single line "Version Info not found".
bool GetVersionInfoStrings(QStringList& list);
// field is a version-resource name such as "CompanyName" or "LegalCopyright";
// an empty value removes it.
void SetVersionInfoField(const QString& field, const QString& value);
