#pragma once
// Correcting stints by hand without widgets: the prompts of the edit and the
// insert with their defaults and conversions, the rules that move the two
// neighbours of a changed stint, the three ways a delete merges or removes a
// stint, and the removal of zero section-time entries. The window asks the
// questions through an asker and applies the result in one step.

#include "model/Globals.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// A stint as the report's row names it.
struct TStintIdentity {
    QString Car;
    int32_t LapIn = 0;
    int32_t LapOut = 0;
    QString Driver;
};

// The first stint of the car with these laps and driver (exact), −1 when none.
int32_t FindStint(const TCompetitorInfo& car, const TStintIdentity& id);

// A lap's pit-out or pit-in crossing time in ticks, when the line is known,
// the lap and the crossing exist, and the time is above 0 and fits 32 bits.
std::optional<int32_t> PitOutTime(const TCompetitorInfo& car, int32_t lap, int32_t pitOutLineIndex);
std::optional<int32_t> PitInTime(const TCompetitorInfo& car, int32_t lap, int32_t pitInLineIndex);

// An answer to a time prompt as ticks: Round(seconds × 1000 × resolution);
// none when it cannot be read or does not fit 32 bits. Empty reads as 0.
std::optional<int32_t> StintTimeAnswer(const QString& answer, int32_t resolution);
// An answer to a lap prompt; none when it is no integer (empty included).
std::optional<int32_t> StintLapAnswer(const QString& answer);

// The date-time of an elapsed time in ticks: the session's start date-time plus the time.
double StintDateTime(int64_t ticks, const TSessionInfo& session);

// One question: (caption, prompt, default) → the answer, none for Cancel.
using TStintAsker = std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                                         const QString& defaultText)>;

// What the prompts see of the session and the car's pit crossings.
struct TStintEditContext {
    TSessionInfo Session;
    std::function<std::optional<int32_t>(int32_t lap)> PitOut; // none: no crossing known
    std::function<std::optional<int32_t>(int32_t lap)> PitIn;
};
// The context of one car as the model holds it.
TStintEditContext StintEditContextOf(const TCompetitorInfo& car, const TSessionInfo& session);

// The edit dialog's prompts on a copy of the stint, the column choosing the
// groups ("" all but the elapsed ones). None when the first prompt was
// cancelled: the command ends unchanged. A later Cancel keeps its field.
std::optional<TStint> AskStintEdit(const TStint& stint, const QString& column, const TStintEditContext& context,
                                   const TStintAsker& ask);
// The insert's prompts on a copy of the selected stint; none when the first was cancelled.
std::optional<TStint> AskStintInsert(const TStint& selected, const TStintEditContext& context, const TStintAsker& ask);

// Writes the edited fields (laps, times, date-times, driver) into stint h.
void ApplyStintFields(DynArray<TStint>& stints, int32_t h, const TStint& edited);
// Puts a copy after stint h: the new stint h + 1.
void InsertStintAfter(DynArray<TStint>& stints, int32_t h, const TStint& inserted);
// The two direct neighbours of stint h follow it (previous end, next start).
void ApplyNeighbourRules(DynArray<TStint>& stints, int32_t h, const TStintEditContext& context);

// How a delete of stint h goes.
enum class TStintDeleteCase : unsigned char {
    MergeIntoPrevious, // A: h > 0
    MergeIntoNext,     // B: the first stint, a next one starting at lap 1 or later
    Remove,            // C: anything else
};
TStintDeleteCase StintDeleteCase(const DynArray<TStint>& stints, int32_t h);
// Merges or removes stint h. A merged stint keeps the start of the earlier
// one, takes the end (lap, time, date-time, rank) of the later one, and the
// driver of the stint that stays.
void DeleteStintAt(DynArray<TStint>& stints, int32_t h);

// Removes every entry whose SectionTime is 0; true when one went.
bool RemoveZeroSectionTimes(DynArray<TSectionTimes>& sections);
