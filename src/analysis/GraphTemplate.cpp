// Chart templates: the chart's titles, axes, colours and series with their
// points, as a JSON text file ("PopUpGraph.tee", "*.tee").

#include "analysis/GraphAnalysis.h"

#include "analysis/calc/GraphCalc.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FileDialog.h"
#include "shell/PopupSupport.h"
#include "util/Json.h"
#include "util/JsonParser.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Written as the Format member and compared by LoadTemplate before any other member is read.
// Changing this text makes templates saved earlier fail with "not a chart template".
constexpr char kFormat[] = "Lapvane chart template";
// Larger files are no template of ours; reading them would only fill memory.
constexpr qint64 kMaxTemplateBytes = 256LL * 1024 * 1024;

// Gives the text stored under Kind in the file. kindOf compares against these same strings, so
// renaming one makes series already saved with the old name unreadable.
const char* kindName(graph::TSeriesKind k)
{
    switch (k) {
    case graph::TSeriesKind::Line:
        return "Line";
    case graph::TSeriesKind::FastLine:
        return "FastLine";
    case graph::TSeriesKind::Bar:
        return "Bar";
    case graph::TSeriesKind::Point:
        return "Point";
    }
    // Reached only when k holds a value outside the cases above; such a series is saved as a line.
    return "Line";
}

// Reverses kindName by trying each listed kind until its name matches exactly: "Bar" gives Bar,
// while "bar" returns false and leaves kind untouched. A new kind must join this list as well as
// the switch, or it could be saved but not loaded.
bool kindOf(const QString& name, graph::TSeriesKind& kind)
{
    for (graph::TSeriesKind k : {graph::TSeriesKind::Line, graph::TSeriesKind::FastLine, graph::TSeriesKind::Bar,
                                 graph::TSeriesKind::Point}) {
        if (name == QLatin1String(kindName(k))) {
            kind = k;
            return true;
        }
    }
    return false;
}

void writeRange(lv::TJsonObject* o, const graph::TAxisRange& r)
{
    // The flags are stored as 1 or 0, because the readers below know only numbers and texts.
    // readRange takes any value other than 0 as true.
    o->SetNumber(u"AutomaticMin", r.AutomaticMin ? 1 : 0);
    o->SetNumber(u"AutomaticMax", r.AutomaticMax ? 1 : 0);
    o->SetNumber(u"Min", r.Min);
    o->SetNumber(u"Max", r.Max);
}

// Each reader throws on a missing member or a value of the wrong type.
const lv::TJson& member(const lv::TJson& o, const char16_t* name)
{
    const lv::TJson* v = o.GetItem(QStringView(name));
    if (!v)
        throw lv::EJsonError(QStringLiteral("missing member ") + QString::fromUtf16(name));
    // The reference points into the parsed tree, so the caller must keep the root alive while
    // using it.
    return *v;
}
double number(const lv::TJson& o, const char16_t* name)
{
    const lv::TJson& v = member(o, name);
    if (!v.IsNumber())
        throw lv::EJsonError(QStringLiteral("not a number: ") + QString::fromUtf16(name));
    return v.AsNumber();
}
QString text(const lv::TJson& o, const char16_t* name)
{
    const lv::TJson& v = member(o, name);
    if (!v.IsString())
        throw lv::EJsonError(QStringLiteral("not a text: ") + QString::fromUtf16(name));
    return v.AsString();
}
// Needs all four members. A missing or wrongly typed one throws out of number(), so no half-filled
// range is ever returned.
graph::TAxisRange readRange(const lv::TJson& o)
{
    graph::TAxisRange r;
    r.AutomaticMin = number(o, u"AutomaticMin") != 0;
    r.AutomaticMax = number(o, u"AutomaticMax") != 0;
    r.Min = number(o, u"Min");
    r.Max = number(o, u"Max");
    return r;
}

} // namespace

// Builds the whole chart as one JSON tree in memory, then writes it in a single step. The member
// names and types must match what LoadTemplate asks for, since a member it reads but does not find
// rejects the file. Returns false with the file's error text in `error`, which may be null.
bool TfrmGraphAnalysis::SaveTemplate(const QString& file, QString* error) const
{
    const graph::TChart& c = *dbcLapTimes;
    lv::JsonPtr root(new lv::TJsonObject);
    // A typed view of the object that root owns; it must not be deleted or used after root is
    // gone.
    auto* o = static_cast<lv::TJsonObject*>(root.get());
    o->SetString(u"Format", QString::fromLatin1(kFormat));
    o->SetNumber(u"Version", 1);
    o->SetString(u"Title", c.Title);
    o->SetString(u"SubTitle", c.SubTitle);
    o->SetString(u"LeftTitle", c.LeftTitle);
    o->SetString(u"RightTitle", c.RightTitle);
    o->SetString(u"BottomTitle", c.BottomTitle);
    o->SetNumber(u"BackColor", c.BackColor);
    o->SetNumber(u"TextColor", c.TextColor);
    writeRange(o->SetObject(u"Left"), c.Left);
    writeRange(o->SetObject(u"Right"), c.Right);
    writeRange(o->SetObject(u"Bottom"), c.Bottom);
    lv::TJsonArray* list = o->SetArray(u"Series");
    for (int i = 0; i < c.seriesCount(); ++i) {
        const graph::TChartSeries& s = c.series(i);
        lv::TJsonObject* so = list->AppendObject();
        so->SetString(u"Kind", QString::fromLatin1(kindName(s.kind())));
        so->SetString(u"Title", s.Title);
        so->SetNumber(u"Color", s.Color);
        so->SetNumber(u"LineWidth", s.LineWidth);
        so->SetNumber(u"PointSize", s.PointSize);
        so->SetNumber(u"PointsVisible", s.PointsVisible ? 1 : 0);
        so->SetNumber(u"LineVisible", s.LineVisible ? 1 : 0);
        so->SetNumber(u"Transparency", s.Transparency);
        // A side other than Right is stored as "Left", which mirrors how LoadTemplate reads it
        // back.
        so->SetString(u"Axis", s.Axis == graph::TAxisSide::Right ? QStringLiteral("Right") : QStringLiteral("Left"));
        so->SetNumber(u"XDateTime", s.XDateTime ? 1 : 0);
        lv::TJsonArray* points = so->SetArray(u"Points");
        // Each point is a row of exactly four values in the order x, y, colour, label, for example
        // [12.5, 83.2, 255, "7"]. LoadTemplate checks both the count and the types by position, so
        // adding or moving a value here needs the same change there.
        for (const graph::TChartPoint& p : s.Points) {
            lv::TJsonArray* row = points->AppendArray();
            row->AppendNumber(p.X);
            row->AppendNumber(p.Y);
            row->AppendNumber(p.Color);
            row->AppendString(p.Label);
        }
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // save leaves an existing template as it was.
    QSaveFile out(file);
    const QByteArray bytes = root->ToUtf8(true);
    // The order matters: each step runs only if the one before succeeded, and a short write stops
    // before commit(), so incomplete text never replaces the target.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

// Works in two phases: it parses and checks everything into local copies, then moves them into the
// chart. Every refusal happens in the first phase and returns false with a reason in `error`,
// which may be null. On success the previous series are gone and the chart has been repainted.
bool TfrmGraphAnalysis::LoadTemplate(const QString& file, QString* error)
{
    QFile in(file);
    // The size is checked before readAll() so that an oversized file is never read into memory. A
    // file of exactly kMaxTemplateBytes is still accepted.
    if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxTemplateBytes) {
        if (error)
            *error = in.isOpen() ? QStringLiteral("The file is too large.") : in.errorString();
        return false;
    }
    const QString content = QString::fromUtf8(in.readAll());
    // Built aside first: a template that fails anywhere leaves the chart as it was.
    struct TSeriesCopy {
        // Filled only by kindOf, and its false result throws, so no copy with an unset kind
        // reaches `series`.
        graph::TSeriesKind Kind;
        QString Title;
        TColor Color;
        int LineWidth, PointSize, Transparency;
        bool PointsVisible, LineVisible, XDateTime;
        graph::TAxisSide Axis;
        std::vector<graph::TChartPoint> Points;
    };
    std::vector<TSeriesCopy> series;
    QString title, sub, leftTitle, rightTitle, bottomTitle;
    // These have no starting value. They are read only after the try block has run to its end,
    // because both catch blocks return.
    TColor back, textColor;
    graph::TAxisRange left, right, bottom;
    try {
        lv::TJsonParser parser;
        const lv::JsonPtr root = parser.Parse(content);
        // The tests run left to right: a null root is caught before IsObject(), and text() is
        // asked only of an object.
        if (!root || !root->IsObject() || text(*root, u"Format") != QLatin1String(kFormat))
            throw lv::EJsonError(QStringLiteral("not a chart template"));
        title = text(*root, u"Title");
        sub = text(*root, u"SubTitle");
        leftTitle = text(*root, u"LeftTitle");
        rightTitle = text(*root, u"RightTitle");
        bottomTitle = text(*root, u"BottomTitle");
        back = TColor(number(*root, u"BackColor"));
        textColor = TColor(number(*root, u"TextColor"));
        left = readRange(member(*root, u"Left"));
        right = readRange(member(*root, u"Right"));
        bottom = readRange(member(*root, u"Bottom"));
        const lv::TJson& list = member(*root, u"Series");
        if (!list.IsArray())
            throw lv::EJsonError(QStringLiteral("Series is no list"));
        // The cast relies on the IsArray() check just above; the same pairing is used for Points
        // and for each row.
        const auto& arr = static_cast<const lv::TJsonArray&>(list);
        for (int i = 0; i < arr.ElementCount(); ++i) {
            const lv::TJson& so = *arr.GetElement(i);
            if (!so.IsObject())
                throw lv::EJsonError(QStringLiteral("a series is no object"));
            TSeriesCopy s;
            if (!kindOf(text(so, u"Kind"), s.Kind))
                throw lv::EJsonError(QStringLiteral("unknown series kind"));
            s.Title = text(so, u"Title");
            s.Color = TColor(number(so, u"Color"));
            s.LineWidth = int(number(so, u"LineWidth"));
            s.PointSize = int(number(so, u"PointSize"));
            s.PointsVisible = number(so, u"PointsVisible") != 0;
            s.LineVisible = number(so, u"LineVisible") != 0;
            // The number is cut to an int and then limited to 0..100, so 150 becomes 100 and -5
            // becomes 0.
            s.Transparency = std::clamp(int(number(so, u"Transparency")), 0, 100);
            // Axis must be present and a text, but any text other than "Right" means the left
            // axis. Kind is stricter and rejects unknown names.
            s.Axis = text(so, u"Axis") == QLatin1String("Right") ? graph::TAxisSide::Right : graph::TAxisSide::Left;
            s.XDateTime = number(so, u"XDateTime") != 0;
            const lv::TJson& pts = member(so, u"Points");
            if (!pts.IsArray())
                throw lv::EJsonError(QStringLiteral("Points is no list"));
            const auto& parr = static_cast<const lv::TJsonArray&>(pts);
            s.Points.reserve(size_t(parr.ElementCount()));
            for (int p = 0; p < parr.ElementCount(); ++p) {
                const lv::TJson& row = *parr.GetElement(p);
                // The count is asked only once the row is known to be an array. Exactly four
                // elements are required, which keeps GetElement(0) to GetElement(3) below within
                // the row.
                if (!row.IsArray() || static_cast<const lv::TJsonArray&>(row).ElementCount() != 4)
                    throw lv::EJsonError(QStringLiteral("a point is no [x, y, colour, label]"));
                const auto& r = static_cast<const lv::TJsonArray&>(row);
                if (!r.GetElement(0)->IsNumber() || !r.GetElement(1)->IsNumber() || !r.GetElement(2)->IsNumber()
                    || !r.GetElement(3)->IsString())
                    throw lv::EJsonError(QStringLiteral("a point is no [x, y, colour, label]"));
                s.Points.push_back({r.GetElement(0)->AsNumber(), r.GetElement(1)->AsNumber(),
                                    TColor(r.GetElement(2)->AsNumber()), r.GetElement(3)->AsString()});
            }
            // Reached only when the whole series has passed its checks. The move hands over the
            // point vector instead of copying it.
            series.push_back(std::move(s));
        }
    } catch (const lv::EJsonError& e) {
        if (error)
            *error = e.message();
        return false;
    } catch (const std::exception& e) {
        // Takes standard exceptions that are not EJsonError, such as std::bad_alloc while the
        // vectors grow. The chart is still untouched at this point.
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    graph::TChart& c = *dbcLapTimes;
    const bool was = c.AutoRepaint;
    // Automatic repainting is off while the chart is half replaced, so it is drawn once at the end
    // with titles, ranges and series that belong together.
    c.AutoRepaint = false;
    c.clearSeries();
    c.Title = title;
    c.SubTitle = sub;
    c.LeftTitle = leftTitle;
    c.RightTitle = rightTitle;
    c.BottomTitle = bottomTitle;
    c.BackColor = back;
    c.TextColor = textColor;
    c.Left = left;
    c.Right = right;
    c.Bottom = bottom;
    // The loop variable is not const, because the points are moved out of each copy; the copies
    // are not used afterwards.
    for (TSeriesCopy& s : series) {
        graph::TChartSeries& t = c.addSeries(s.Kind);
        t.Title = s.Title;
        t.Color = s.Color;
        t.LineWidth = s.LineWidth;
        t.PointSize = s.PointSize;
        t.Transparency = s.Transparency;
        t.PointsVisible = s.PointsVisible;
        t.LineVisible = s.LineVisible;
        t.XDateTime = s.XDateTime;
        t.Axis = s.Axis;
        t.Points = std::move(s.Points);
    }
    // The earlier value is put back rather than simply true, so a caller that had switched
    // repainting off finds it still off.
    c.AutoRepaint = was;
    c.repaintChart();
    return true;
}

// Asks for a file name and reports a failed save in a message box, with the reason that
// SaveTemplate put into `error`.
void TfrmGraphAnalysis::SaveChartSettings()
{
    const std::optional<QString> file = popups::AskSaveFile(this, QStringLiteral("Save Settings"),
                                                            QStringLiteral("Chart Template (*.tee);;All Files (*)"),
                                                            QStringLiteral("tee"));
    // No value and an empty name both mean that nothing was chosen, and the chart is not saved.
    if (!file || file->isEmpty())
        return;
    QString error;
    if (!SaveTemplate(*file, &error))
        lv::ShowMessage(QStringLiteral("Cannot create file \"") + *file + QStringLiteral("\". ") + error,
                        lv::MessageKind::Error, this);
}

// Asks for a template, loads it into the chart and then sets two axes back to automatic. When
// LoadTemplate fails, only the message appears and the axes are not touched.
void TfrmGraphAnalysis::LoadChartSettings()
{
    std::optional<QString> file;
    // An OpenFile handler, when set, takes the place of the file dialog. It gets its filter as
    // "name|pattern" pairs, while the dialog below uses Qt's form with ";;" between entries.
    if (popups::PopupDialogs().OpenFile) {
        file = popups::PopupDialogs().OpenFile(QStringLiteral("Load Settings"), QStringLiteral("Chart Template|*.tee|All Files|*.*"),
                                               QString());
    } else {
        const QString f = lv::GetOpenFileName(this, QStringLiteral("Load Settings"), QString(),
                                                       QStringLiteral("Chart Template (*.tee);;All Files (*)"));
        // A cancelled dialog gives an empty string, which leaves `file` without a value and ends
        // at the check below.
        if (!f.isEmpty())
            file = f;
    }
    if (!file || file->isEmpty())
        return;
    QString error;
    if (!LoadTemplate(*file, &error)) {
        lv::ShowMessage(QStringLiteral("The chart template \"") + *file + QStringLiteral("\" could not be loaded: ") + error,
                        lv::MessageKind::Error, this);
        return;
    }
    // Runs after the load because LoadTemplate has just assigned these ranges from the file. Right
    // is not changed here, so it keeps the template's range.
    dbcLapTimes->Bottom.setAutomatic(true);
    dbcLapTimes->Left.setAutomatic(true);
    dbcLapTimes->repaintChart();
}
