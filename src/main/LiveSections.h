#pragma once
// The live-sections grid and the best-splits grid above it: the section
// columns the live-sections grid gets from the track and the column options,
// and the filling of both grids from the display set (one row per car, then
// the eight comparison rows of the best splits).

#include "grid/ColumnKeys.h"
#include "grid/GridCell.h"
#include "model/Records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace lv {
class StringGridModel;
}

// The column options of the live-sections pop-up menu that decide which
// section columns show; the defaults are a fresh installation's.
struct TSectionColumnOptions {
    bool TrackSections = true;  // "Track Sections (Sn/Tn)"
    bool SpeedSections = false; // "Speed Sections (SPn)"
    bool LogicalSections = false;
    bool PitSections = false;
    bool Intermediates = false;
    bool CustomSections = false;
    bool OnlyDeltas = false;
    bool HideDeltas = true;
    bool ShowAsSpeed = false; // value titles end in "*"
};

// The text whose width (plus 10) a section column gets: "0:00" with
// `digits` decimals, 4 for any value outside 0…3.
QString SectionWidthSample(int32_t digits);

// A value column needs one of its section kinds switched on; "P" in a type
// counts only as a pit section.
bool SectionValueColumnShown(const QString& name, const QString& type, const TSectionColumnOptions& options);
// A delta column is hidden by any of its kinds switched off.
bool SectionDeltaColumnShown(const QString& type, const TSectionColumnOptions& options);

// The grid's columns as titles and widths (the same length).
struct TSectionColumns {
    QStringList Titles;
    QList<int> Widths;
};

// Removes the section columns a previous rebuild added (walking from column
// 0, never the last column, never a "Lap" column; a removed column's titles to
// the right move left, the widths stay), then appends a value and a delta
// column per section. A title is tried as a section name before a leading
// "D" is taken off, so a section whose name begins with "D" is not doubled.
void RebuildSectionColumns(TSectionColumns& columns, const DynArray<TSectionData>& sections,
                           const TSectionColumnOptions& options, int sectionWidth);

// What a delta ("D" + section) column measures the car's section time against.
enum class TDeltaReference : uint8_t { BestSplits, BestLap, P1Lap, CarBestSplits, CarBestLap };

struct TLiveSectionsInput {
    const ArrayOfCompetitors* Competitors = nullptr;
    std::vector<int32_t> Rows; // competitor indices in row order
    const TSessionInfo* Session = nullptr;
    const TResultsOptions* Options = nullptr;
    TDeltaReference Reference = TDeltaReference::BestLap;
    QString CompareCar;        // "Delta vs Car …"
    bool VsP1Optimal = false;  // team rows 2 and 3 against the leader's optimal lap
    int32_t TeamCar = -1;      // index into Competitors
};

// Fills the two grids; titles are bound once and again when they or the
// track's sections change. Cells are written only where their text differs.
class TLiveSectionsFiller {
public:
    // True when the titles were bound again (the best-splits columns changed).
    bool fill(lv::StringGridModel& live, lv::StringGridModel& splits, const TLiveSectionsInput& input);
    // Forget the bindings (the track changed).
    void unbind() { m_boundTitles.clear(); }

private:
    enum class Kind : uint8_t { Empty, Key, Value, Delta, Lap };
    struct Column {
        Kind What = Kind::Empty;
        TColumnBinding Binding;
        int32_t Section = -1;
        bool Speed = false;
    };
    void bind(const lv::StringGridModel& live);
    void fillSplits(lv::StringGridModel& splits, const TLiveSectionsInput& input);

    QStringList m_boundTitles;
    std::vector<QString> m_boundSections;
    std::vector<Column> m_columns;
    std::vector<int> m_valueColumns; // live-sections columns shown as best-splits columns 4…
    TGridCell m_cell;
};

// The delta text of one section time against a reference: "-" for a gain.
QString SectionDeltaText(int32_t own, int32_t reference, int32_t section, const TSessionInfo& session,
                         const TResultsOptions& options);
