#pragma once
// A time card's test fixture: the program with the pop-up windows' rows, the
// time cards freed after each test, a card's column and a car made in the model.

#include "PopupFixture.h"

#include "feedsim/FeedServer.h"
#include "model/Registry.h"
#include "popups/TimeCard.h"
#include "util/ui/DatasetModel.h"

class TimeCardWindow : public PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        RegisterTimeCards();
    }
    void TearDown() override
    {
        for (QPointer<TfrmTimeCard>& w : frmTimeCard())
            delete w.data();
        frmTimeCard().clear();
        PopupTest::TearDown();
    }

    // A field of every row, in the card's order.
    static QList<QVariant> Column(const TfrmTimeCard* card, const char* field)
    {
        QList<QVariant> out;
        const int f = card->DataSource->fieldIndex(QString::fromLatin1(field));
        for (int r = 0; r < card->DataSource->rowCount(); ++r)
            out << card->DataSource->rawValue(r, f);
        return out;
    }

    // The track's timed sections, in place of those it had.
    static void TrackSections(std::initializer_list<const char*> names, double length)
    {
        LiveTrackData.Sections.setLength(0);
        for (const char* name : names) {
            TSectionData s;
            s.Name = QString::fromLatin1(name);
            s.Length = length;
            s.SectionType = QStringLiteral("S");
            LiveTrackData.Sections.append(s);
        }
        LiveTrackData.SSections = int32_t(names.size());
    }

    // A track of two timed sections and a car with `laps` laps of 90 s.
    static int32_t ModelCar(const QString& number, int laps, int64_t lapTime = 90000)
    {
        LiveSessionInfo.TimeResolution = 1;
        LiveSessionInfo.TrackLength = 2.5;
        if (LiveTrackData.Sections.isEmpty())
            TrackSections({"S1", "S2"}, 1.25);
        const int32_t i = FindOrAddCompetitor(number, -1, true);
        TCompetitorInfo& c = LiveCompetitors[i];
        c.LapTimes.setLength(laps + 1);
        for (int l = 1; l <= laps; ++l) {
            TLapTimes& lap = c.LapTimes[l];
            lap.Lap = l;
            lap.Rank = 2;
            lap.LapTime = lapTime + l;
            lap.ElapsedTime = l * lapTime;
            lap.LapStatus = l == 3 ? QStringLiteral("P") : QStringLiteral("T");
            lap.TrackStatus = QStringLiteral("G");
            for (int k = 0; k < 2; ++k) {
                TSectionTimes st;
                st.SectionTime = int32_t(lapTime / 2);
                lap.Sections.append(st);
            }
        }
        c.Laps = laps;
        c.OptimalLap.LapTime = lapTime - 1000;
        c.BestLap.LapTime = lapTime;
        return i;
    }

    lv::feedsim::FeedServer Server;
};
