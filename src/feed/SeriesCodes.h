#pragma once
// The series letters of the session code and the series they name. The run
// record turns a letter into its series name; on an oval the processing loop
// sets the laps of one qualifying attempt by series.

#include <QString>

struct TSeriesCode {
    char Letter;
    const char* Name;
    int QualifyingLaps; // laps of one oval qualifying attempt; 0: not set by series
};

inline constexpr TSeriesCode SeriesCodes[] = {
    {'M', "Main Series", 4},
    {'L', "Ladder Series", 2},
    {'J', "Junior Series", 0},
    {'V', "Vintage Series", 0},
};

// The series name of a letter; any other letter is its own series name.
inline QString SeriesNameForLetter(QChar letter)
{
    for (const TSeriesCode& s : SeriesCodes) {
        if (letter == QLatin1Char(s.Letter))
            return QString::fromLatin1(s.Name);
    }
    return QString(letter);
}

// Oval qualifying laps of a series name; 0 when the series does not set them.
inline int QualifyingLapsForSeries(const QString& series)
{
    for (const TSeriesCode& s : SeriesCodes) {
        if (series == QLatin1String(s.Name))
            return s.QualifyingLaps;
    }
    return 0;
}
