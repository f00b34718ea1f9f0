#pragma once
// The stint report's test fixture: the program with the pop-up rows and the
// report's row, the report opened through PopUps > "Stint Report", and cars
// with stints made in the model.

#include "popups/PopupFixture.h"

#include "analysis/AnalysisWindows.h"
#include "analysis/StintReport.h"
#include "analysis/calc/DriveTimeLimits.h"
#include "model/Registry.h"
#include "platform/ui/DataGrid.h"
#include "popups/TimeCard.h"
#include "util/ui/DatasetModel.h"

#include <QHeaderView>
#include <QTest>

class StintReportTest : public PopupTest {
protected:
    static constexpr int32_t kHour = 3600000;

    void SetUp() override
    {
        PopupTest::SetUp();
        RegisterStintReportWindow();
        RegisterTimeCards();
        PublishDriveTimesReportLimits(std::nullopt);
    }
    void TearDown() override
    {
        PublishDriveTimesReportLimits(std::nullopt);
        for (QPointer<TfrmTimeCard>& w : frmTimeCard())
            delete w.data();
        frmTimeCard().clear();
        delete frmStintReport.data();
        StintReportWindows().clear();
        PopupTest::TearDown();
    }

    // The main window shown offline, with PopUps > "Stint Report" clicked.
    TfrmStintReport* Open(QStringList arguments = {QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")})
    {
        W = MakeProgram(arguments);
        W->show();
        QAction* item = W->menus().item(QStringLiteral("mnuStintReport"));
        EXPECT_TRUE(item);
        if (!item)
            return nullptr;
        // The first showing of the main window starts a session of its own: ours is set after it.
        LiveSessionInfo.TimeResolution = 1;
        LiveSessionInfo.NullTime = 3;
        item->trigger();
        QCoreApplication::processEvents();
        return frmStintReport;
    }

    // A car with stints of (driver, start lap, end lap, start, end) in ticks at resolution 1.
    struct S {
        const char* Driver;
        int32_t StartLap, EndLap, Start, End;
    };
    static int32_t ModelCar(const QString& number, std::initializer_list<S> stints, const char* cls = "GT")
    {
        LiveSessionInfo.TimeResolution = 1;
        LiveSessionInfo.NullTime = 3;
        const int32_t i = FindOrAddCompetitor(number, -1, true);
        TCompetitorInfo& c = LiveCompetitors[i];
        c.ClassName = QString::fromLatin1(cls);
        c.Stints.setLength(0);
        for (const S& s : stints) {
            TStint t;
            t.DriverName = QString::fromLatin1(s.Driver);
            t.StartLap = s.StartLap;
            t.EndLap = s.EndLap;
            t.StartTime = s.Start;
            t.EndTime = s.End;
            t.StartRank = 2;
            t.EndRank = s.End > 0 ? 3 : 0;
            c.Stints.append(t);
        }
        return i;
    }

    // A field of every row, in the grid's order.
    static QStringList Column(const TfrmStintReport* r, const char* field)
    {
        QStringList out;
        const int f = r->DataSource->fieldIndex(QString::fromLatin1(field));
        for (int row = 0; row < r->DataSource->rowCount(); ++row)
            out << r->DataSource->rawValue(row, f).toString();
        return out;
    }

    // The colour the delegate fills a row's cell with, a few pixels in from its left edge.
    static QColor CellColour(TfrmStintReport* r, int row, const QString& field)
    {
        const int col = r->dbgResults->fieldColumn(field);
        r->dbgResults->scrollTo(r->dbgResults->model()->index(row, col));
        const QRect rect = r->dbgResults->visualRect(r->dbgResults->model()->index(row, col));
        const QImage image = r->dbgResults->viewport()->grab().toImage();
        return image.pixelColor(rect.left() + 3, rect.center().y());
    }

    // A click, then a double-click, on a row's cell.
    static void DoubleClick(TfrmStintReport* r, int row, const QString& field, Qt::KeyboardModifiers keys = {})
    {
        const int col = r->dbgResults->fieldColumn(field);
        const QModelIndex cell = r->dbgResults->model()->index(row, col);
        r->dbgResults->scrollTo(cell);
        const QPoint at = r->dbgResults->visualRect(cell).center();
        QTest::mouseClick(r->dbgResults->viewport(), Qt::LeftButton, keys, at);
        QTest::mouseDClick(r->dbgResults->viewport(), Qt::LeftButton, keys, at);
    }

    // Clicks a column's title.
    static void ClickTitle(TfrmStintReport* r, const char* field)
    {
        QHeaderView* h = r->dbgResults->horizontalHeader();
        const int col = r->dbgResults->fieldColumn(QString::fromLatin1(field));
        const QPoint at(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    }

    TfrmMain* W = nullptr;
    lv::feedsim::FeedServer Server;
};
