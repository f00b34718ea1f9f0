#pragma once
// The setup window's Track Editor page: the track's timing lines and sections
// as two editable grids over the live track data, the control lines, the
// track length, the tow list, "Custom $T" and "Ignore $T". Edits of the
// section grid and the boxes apply on Save, which rebuilds the timing lines
// and every car's section times and keeps the track in its INI and the
// session database.

#include "setup/TrackEditing.h"
#include "shell/MenuTable.h"

#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TfrmSetup;

namespace lv {
class RadioGroup;
class StringGrid;
}

class TTrackEditorPage : public QWidget {
    Q_OBJECT
public:
    // The page's pop-up menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }

    TTrackEditorPage(TfrmSetup& setup, QCheckBox* ignoreT, QLineEdit* maxTrackTime);

    // Full: boxes, timing lines and sections; else the sections only.
    void tabTrackEditorShow(bool full);
    void SaveTrackConfiguration();
    void ApplyTimelinetoSections();
    void AddSection();
    void deleteSection();
    void DisableSectionClick();
    void RegenerateSectionTImes();
    void mnuResetTrackClick();
    void addTimeLine();
    // Enter or Delete on the timing-line row last pressed.
    void sgdTimeLinesKeyUp(int key);
    void setCustomT();
    void ckIgnoreTClick();
    void setMaxTrackTime();
    void LoadTrackConfiguration();
    TDistanceUnit Unit() const;

    lv::RadioGroup* rdoUnits = nullptr;
    lv::StringGrid* sgdTimeLines = nullptr;
    lv::StringGrid* sgdSections = nullptr;
    QLineEdit* edtTrackName = nullptr;
    QLineEdit* edtTrackVenue = nullptr;
    QLabel* labTrackLength = nullptr;
    QLineEdit* edtTrackLength = nullptr;
    QLineEdit* edtControlLine = nullptr;
    QLineEdit* edtPitControlLine = nullptr;
    QLineEdit* edtStartLine = nullptr;
    QLineEdit* edtBlendLine = nullptr;
    QLineEdit* edtBlendTrack = nullptr;
    QLineEdit* edtStintStart = nullptr;
    QLineEdit* edtStintEnd = nullptr;
    QLineEdit* edtPitInCommit = nullptr;
    QLineEdit* edtPitLane = nullptr;
    QLineEdit* edtInLap = nullptr;
    QLineEdit* edtOutLap = nullptr;
    QLineEdit* edtTowTimeLines = nullptr;
    QLineEdit* edtMaxTrackTime = nullptr;
    QCheckBox* ckIgnoreT = nullptr;
    QCheckBox* ckCustomT = nullptr;
    QPushButton* btnTrackLoad = nullptr;
    QPushButton* btnTrackSave = nullptr;
    QPushButton* btnAddSection = nullptr;
    QPushButton* btnRegenerateSectionTImes = nullptr;
    QMenu* ppmTrackEditor = nullptr;
    // The grid cells under the last mouse press.
    int TimelineCol = -1;
    int TimelineRow = -1;
    int ActiveCol = -1;
    int ActiveRow = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void sizeGrids();
    void fillSections();
    // The list position of the section in the section grid's row last pressed; -1 for none.
    int32_t pressedSection() const;
    static int32_t sectionAfterQuestion(int32_t asked, const QString& name);
    void fillTimeLines();
    // After Add and Delete Section: the track saved and every car's section times rebuilt.
    void afterSectionListChanged();
    int sectionsColumn(const char* title) const;

    TfrmSetup& m_setup;
    // The section each data row of the section grid shows, as filled.
    struct TRowSection {
        int32_t Index;
        QString Name;
    };
    QVector<TRowSection> m_rowSections;
    // Enter in a timing-line cell's editor was applied on its press.
    bool m_enterApplied = false;
    TMenuTable m_menu;
};
