#pragma once
// The program's pop-up fixture with the graph windows registered, so that
// "Add Graph" opens one; the windows it opened are closed after each test.

#include "popups/PopupFixture.h"

#include "analysis/AnalysisWindows.h"
#include "analysis/GraphAnalysis.h"
#include "shell/WindowKinds.h"

#include <QAction>

class GraphWindowTest : public PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        RegisterGraphWindows();
    }
    void TearDown() override
    {
        CloseWindowsOf(QStringLiteral("Graph"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PopupTest::TearDown();
    }

    // A new graph window by the main window's "Add Graph"; null when none opened.
    TfrmGraphAnalysis* AddGraph(TfrmMain& main)
    {
        main.item(QStringLiteral("mnuAddGraph"))->trigger();
        const QList<TfrmGraphAnalysis*> all = GraphWindows();
        return all.isEmpty() ? nullptr : all.last();
    }
};
