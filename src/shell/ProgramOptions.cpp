/*
 * Holds the program's options and hands them to the code that uses them. A static object sets the
 * start values as the program loads. SettleDataFolders turns the log and database paths into
 * usable folders, and ApplyProgramOptionMirrors copies options into the globals of other modules.
 * Settle the folders first, because the mirrors are plain copies: a later change does not reach
 * them until the copying runs again. The remaining functions tidy the car list and work out the
 * settings file's path.
 */
#include "shell/ProgramOptions.h"

#include "feed/FeedGlobals.h"
#include "grid/ResultsOptions.h"
#include "model/Globals.h"
#include "platform/Install.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

TColor TeamCarColor;
TColor HighlightColor;
TColor TitleColor;
TColor LappedCarColor;
TColor ShadedColor;
TColor DeltaR1Color;
TColor DeltaR2Color;
TColor DeltaR3Color;
TColor DeltaRColor;
TColor DeltaGColor;
TColor SessionBestColor;
TColor PersonalBestColor;
TColor WarnColor;
TColor AlertColor;
TColor PitColor;
TColor AlternateTireColor;
TColor PassAroundColor;

int32_t RowsToShade;
int32_t TeamGrowFont;
bool TeamBoldFont;
int32_t FastLapMargin;
int32_t MaxLapTime;
int32_t LapFactor;
int32_t ResultsDigits;
int32_t TowThreshold = 70000;
double HoldTime;
double DiffThreshold;
double LTRThreshold;


double FuelCapacity;
int32_t PitStopTime;
int32_t PitStopRange;
int32_t PitStopMinimumTime;
int32_t PitStopMinimumRequiredTime;
int32_t PitBoxToPitOutTime;
double FuelFlowRate;

int32_t PitStopsDigits;
int32_t LiveSectionsDigits;
int32_t ReportsDigits;

QString PlaybackPath;
QString LogPath;
QString DatabasePath;
QString DatabaseLoadPath;
QString MapFolder;
QString TeamCars;

bool TowFilterEnabled;
bool ExcludeOtherClasses;
bool UseAlternateSectionNames;
bool DeltaPercentage;

std::vector<int32_t> ImprovementList;

namespace {

// Has to stay below the definitions: objects in one file are constructed from top to bottom, so
// the QString globals exist by the time this constructor clears them.
struct ResetAtLoad {
    ResetAtLoad() { ResetProgramOptions(); }
} resetAtLoad;

} // namespace

void ResetProgramOptions()
{
    // The bytes run blue, green, red, so 0x00A5FF is blue 0, green 165 and red 255, an orange, and
    // 0x0000FF is pure red.
    TeamCarColor = 0x00A5FF;
    HighlightColor = 0x00A5FF;
    TitleColor = 0xC0C0C0;
    LappedCarColor = 0xC0C0C0;
    ShadedColor = 0xC0C0C0;
    DeltaR1Color = 0x0000FF;
    DeltaR2Color = 0x0045FF;
    DeltaR3Color = 0x00A5FF;
    DeltaRColor = 0xCBC0FF;
    DeltaGColor = 0x008000;
    SessionBestColor = 0x00FF00;
    PersonalBestColor = 0xE6E0B0;
    WarnColor = 0x00A5FF;
    AlertColor = 0x0000FF;
    PitColor = 0x0000FF;
    AlternateTireColor = 0x0000FF;
    PassAroundColor = 0x00A5FF;

    RowsToShade = 1;
    TeamGrowFont = 0;
    TeamBoldFont = false;
    FastLapMargin = 0;
    MaxLapTime = 120000;
    LapFactor = 5;
    ResultsDigits = 4;
    TowThreshold = 70000;
    HoldTime = 50000.0;
    DiffThreshold = 1.05;
    LTRThreshold = 0.1;

    BrakeThreshold = 40;
    ThrottleThreshold = 3;
    SteeringThreshold = 0.15;

    FuelCapacity = 18.5;
    PitStopTime = 150000;
    PitStopRange = 0;
    PitStopMinimumTime = 0;
    PitStopMinimumRequiredTime = 0;
    PitBoxToPitOutTime = 0;
    FuelFlowRate = 0;

    PitStopsDigits = 4;
    LiveSectionsDigits = 4;
    ReportsDigits = 4;

    PlaybackPath.clear();
    LogPath.clear();
    DatabasePath.clear();
    DatabaseLoadPath.clear();
    MapFolder.clear();
    TeamCars.clear();

    TowFilterEnabled = false;
    ExcludeOtherClasses = false;
    UseAlternateSectionNames = false;
    DeltaPercentage = false;
}

namespace {

// The test also creates the folder and its missing parents, as mkpath succeeds once the folder is
// there; an empty name fails before anything is made.
bool writableFolder(const QString& folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder) && QFileInfo(folder).isWritable();
}

// The folder, or the program's own of that name when it cannot be written; a
// text for the user when it changed.
QString settleFolder(QString& path, const QString& title, const QString& own, const QString& what)
{
    if (path.isEmpty())
        return {};
    // The closing separator lets a file name be appended directly: "D:/logs" becomes "D:/logs/",
    // while a path already ending in either slash stays as it is.
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    if (writableFolder(path))
        return {};
    const QString wanted = path;
    path = ::ProgramFolder + own;
    if (!writableFolder(path))
        path = ::ProgramFolder;
    return title + QStringLiteral(" \"") + wanted + QStringLiteral("\" cannot be written. ") + what + QStringLiteral(" \"")
        + path + QStringLiteral("\".");
}

} // namespace

QStringList SettleDataFolders()
{
    QStringList texts;
    for (const QString& text :
         {settleFolder(LogPath, QStringLiteral("Log Path"), QStringLiteral("Logfiles/"), QStringLiteral("The logs go to")),
          settleFolder(DatabasePath, QStringLiteral("Database Path"), QStringLiteral("Databases/"),
                       QStringLiteral("The session database goes to"))})
        if (!text.isEmpty())
            texts << text;
    return texts;
}

void ApplyProgramOptionMirrors()
{
    TowFilter = TowFilterEnabled;
    // The model's tow gap is kept in the settings file as the tow threshold.
    MinimumCleanGap = TowThreshold;
    TeamCarNumbers = TeamCars;
    DefaultFuelCapacity = FuelCapacity;
    ResultsPrecision = ResultsDigits;
    // An empty path leaves the folder already in use unchanged, so clearing the option does not
    // bring back an earlier default.
    if (!LogPath.isEmpty())
        LogFolder = LogPath;
    if (!DatabasePath.isEmpty())
        DatabaseFolder = DatabasePath;

    TResultsOptions& o = ResultsOptions;
    // ResultsDigits feeds both the global set above and this field, so the two agree after each
    // call.
    o.ResultsPrecision = ResultsDigits;
    o.TitleColor = TitleColor;
    SetOutingLapFactor(o, LapFactor);
    o.MinimumRequiredTime = PitStopMinimumRequiredTime;
    o.HoldTime = int64_t(HoldTime);
    o.ExcludeOtherClasses = ExcludeOtherClasses;
    o.DiffThreshold = DiffThreshold;
    o.LTRThreshold = LTRThreshold;
}

QString NormalizeTeamCars(const QString& text)
{
    QString s = text;
    // Commas become blanks first so that trimmed() also strips commas at either end: ",7," gives
    // "7".
    s.replace(QLatin1Char(','), QLatin1Char(' '));
    s = s.trimmed();
    s.replace(QLatin1Char(' '), QLatin1Char(','));
    // One pass can leave pairs behind, hence the loop: "7, 12 ,,3" arrives here as "7,,12,,,3",
    // becomes "7,12,,3" and then "7,12,3".
    while (s.contains(QStringLiteral(",,")))
        s.replace(QStringLiteral(",,"), QStringLiteral(","));
    return s;
}

// The extension passed in brings its own dot. With ".csv", "race.ini" loses four characters and
// gives "race.csv", while "race.v2" gives "race.v2.csv".
QString SettingsFileWithExtension(const QString& extension)
{
    const QFileInfo fi(::SettingsBaseName);
    QString base = ::SettingsBaseName;
    const QString suffix = fi.suffix().toLower();
    // Only a program's or a settings file's extension is replaced; a dot in a
    // plain name stays part of it.
    if (suffix == QLatin1String("ini") || suffix == QLatin1String("exe"))
        base.chop(fi.suffix().size() + 1);
    return base + extension;
}

QString ProgramSettingsFile()
{
    const QString own = SettingsFileWithExtension(QStringLiteral(".ini"));
    if (QFileInfo::exists(own))
        return own;
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    // The path is empty while no QCoreApplication exists; the search then falls through to the
    // settings base name.
    if (!exe.filePath().isEmpty()) {
        // completeBaseName drops only the last extension, so "tool.v2.exe" looks for "tool.v2.ini"
        // in the executable's folder.
        const QString beside = exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".ini");
        if (QFileInfo::exists(beside))
            return beside;
    }
    return own;
}
