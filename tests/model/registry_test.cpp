/*
 * Exercises the look-ups that find or add competitors, classes, sections and time lines in the
 * global model, together with the settings files and number pictures that fill new entries, the
 * clearing of a session, and the fast copies of competitor and lap records. The fixture points the
 * program folders at a temporary directory, and a test writes its files there before the call that
 * reads them. Three tests at the end make random edits from a fixed seed and compare the result
 * with a plain scan or with the source record, so a failing step can be repeated.
 */
#include "model/CarPicture.h"
#include "model/FieldTables.h"
#include "model/Registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace {

// GoogleTest builds a new fixture for each test, so files written by one test are not seen by the
// next. The global model does outlive the fixture, which is why it is reset both before and after.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetModelState();
        // A failed ASSERT in SetUp keeps the test body from running, so nothing is written to a
        // folder that does not exist.
        ASSERT_TRUE(dir.isValid());
        // Both folder texts end in a slash because file names are appended to them directly.
        ProgramFolder = dir.path() + u'/';
        ExecutableFolder = dir.path() + QStringLiteral("/bin/");
        QDir().mkpath(ExecutableFolder + QStringLiteral("CarNumbers"));
    }
    void TearDown() override { ResetModelState(); }

    // Opening with WriteOnly empties an existing file, so a second call replaces the text. The
    // file is closed when the function returns, and the code under test then reads the full
    // contents.
    void write(const QString& name, const QByteArray& text)
    {
        QFile f(ProgramFolder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Pictures lie in CarNumbers below the executable folder, while the settings files lie in the
    // program folder.
    void writePicture(const QString& name, const QByteArray& bytes)
    {
        QFile f(ExecutableFolder + QStringLiteral("CarNumbers/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as an empty text, so a check that the text contains
    // something also fails when the file is missing.
    QString read(const QString& name)
    {
        QFile f(ProgramFolder + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Removes the directory and its contents when the fixture is destroyed, which is after
    // TearDown.
    QTemporaryDir dir;
};

// Builds the signature and the start of the header chunk and no image data, 37 bytes in all. That
// is enough for a loader that takes kind and size from the header.
QByteArray pngHeader(uint32_t w, uint32_t h)
{
    // The length is given because the literal contains zero bytes, at the first of which a plain C
    // string would end.
    QByteArray d("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers with the high byte first, so a width of 64 becomes 00 00 00 40.
    for (uint32_t v : {w, h})
        for (int shift : {24, 16, 8, 0})
            d.append(char((v >> shift) & 0xff));
    d.append(QByteArray(13, '\0'));
    return d;
}

// Encodes a real image in one flat colour, because the JPEG tests also look at decoded pixels and
// at what happens to a file cut short; a bare header would not do.
QByteArray makeJpeg(int w, int h)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr err {};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on a fatal error, so a failing encoder
    // cannot go unnoticed.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output itself and enlarges it as
    // needed. The caller then has to free it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // One row of three bytes per pixel serves the whole image; for a width of 3 it holds 9 bytes.
    std::vector<unsigned char> row(size_t(w) * 3, 200);
    // The library moves next_scanline on as it takes rows, so the loop has no counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Buffer and size are final once jpeg_finish_compress has returned. The bytes are copied here
    // because jpeg_destroy_compress does not release the buffer and free() below does.
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

// Builds the 14 bytes of file header and a 40-byte info header, 54 bytes together, with the unused
// fields zero. BMP stores numbers with the low byte first, the reverse of PNG.
QByteArray bmpHeader(int32_t w, int32_t h)
{
    QByteArray d("BM", 2);
    d.append(QByteArray(12, '\0'));
    // The cast to unsigned lets a negative height be split into bytes: -12 becomes F4 FF FF FF.
    for (int32_t v : {40, w, h})
        for (int shift : {0, 8, 16, 24})
            d.append(char((uint32_t(v) >> shift) & 0xff));
    d.append(QByteArray(28, '\0'));
    return d;
}

TEST(CarPicture, ChecksEachKindBeforeKeepingIt)
{
    using Kind = TCarPicture::Kind;
    // A negative BMP height means rows stored from the top, so -12 is reported as 12. The refused
    // cases are a zero width, PNG bytes under a BMP mark, a size of 100000 by 100000, a PNG cut
    // after its width, a JPEG cut at 40 bytes, empty data, and good data offered as no kind.
    const struct {
        QByteArray data;
        Kind kind;
        bool ok;
        int width, height;
    } cases[] = {
        {bmpHeader(30, -12), Kind::Bmp, true, 30, 12},
        {bmpHeader(0, 12), Kind::Bmp, false, 0, 0},
        {pngHeader(30, 12).replace(0, 2, "BM"), Kind::Bmp, false, 0, 0},
        {pngHeader(64, 48), Kind::Png, true, 64, 48},
        {pngHeader(100000, 100000), Kind::Png, false, 0, 0},
        {pngHeader(8, 8).left(20), Kind::Png, false, 0, 0},
        {makeJpeg(3, 7), Kind::Jpeg, true, 3, 7},
        {makeJpeg(3, 7).left(40), Kind::Jpeg, false, 0, 0},
        {QByteArray(), Kind::Jpeg, false, 0, 0},
        {pngHeader(8, 8), Kind::None, false, 0, 0},
    };
    for (const auto& c : cases) {
        // A new picture per case, so a refused load cannot show the size of the picture before.
        // After a refusal the picture is null and measures 0 by 0.
        TCarPicture picture;
        EXPECT_EQ(picture.loadFromData(c.data, c.kind), c.ok) << int(c.kind) << " " << c.width;
        EXPECT_EQ(picture.isNull(), !c.ok);
        EXPECT_EQ(picture.width(), c.width);
        EXPECT_EQ(picture.height(), c.height);
    }
    // The kind comes from the extension, with case ignored; an extension that is not supported
    // gives None.
    EXPECT_EQ(TCarPicture::kindForFileName(QStringLiteral("a/7.JPG")), Kind::Jpeg);
    EXPECT_EQ(TCarPicture::kindForFileName(QStringLiteral("7.gif")), Kind::None);
}

TEST_F(Registry, BlankNumberFindsAndAddsNothing)
{
    // The third argument asks for the car to be added, yet a number of nothing but white space is
    // refused and gives -1.
    EXPECT_EQ(FindOrAddCompetitor(QStringLiteral("  \t"), -1, true), -1);
    EXPECT_EQ(FindOrAddCompetitor(QString(), -1, true), -1);
    EXPECT_TRUE(LiveCompetitors.isEmpty());
    // Without leave to add, an unknown number gives -1 and the list stays empty.
    EXPECT_EQ(FindOrAddCompetitor(QStringLiteral("9"), -1, false), -1);
    EXPECT_TRUE(LiveCompetitors.isEmpty());
}

TEST_F(Registry, NewCompetitorStartValues)
{
    // The names sit at index 1 and index 2, so the start values expected below differ from a plain
    // 0 and from -1 and show that both look-ups ran. The section name is in lower case.
    LiveTrackData.TimeLines.setLength(2);
    LiveTrackData.TimeLines[1].Name = QStringLiteral("PI");
    LiveTrackData.Sections.setLength(3);
    LiveTrackData.Sections[2].Name = QStringLiteral("l2");
    const int32_t i = FindOrAddCompetitor(QStringLiteral("12"), 3, true, 4711);
    ASSERT_EQ(i, 0);
    const TCompetitorInfo& c = LiveCompetitors[0];
    EXPECT_EQ(c.CarNumber, QStringLiteral("12"));
    EXPECT_EQ(c.CarNo, QStringLiteral("12"));
    EXPECT_EQ(c.ClassNr, -1); // the class filter is not stored
    EXPECT_EQ(c.TransponderID, 4711);
    EXPECT_EQ(c.MarkerCode, -1);
    EXPECT_EQ(c.ElapsedTime, -1);
    EXPECT_EQ(c.StintNumber, -1);
    EXPECT_EQ(c.Status, QStringLiteral("IN PIT"));
    EXPECT_EQ(c.Telemetry.ServerStatus, 5);
    EXPECT_EQ(c.Telemetry.TimeLineIndex, 1);
    EXPECT_EQ(c.Telemetry.SectionIndex, 2);
    EXPECT_EQ(c.CarBitmap, nullptr);
    // The car was stored with class -1, which fits class filter 3, so the second call finds it and
    // adds no double.
    EXPECT_EQ(FindOrAddCompetitor(QStringLiteral("12"), 3, true), 0);
    EXPECT_EQ(LiveCompetitors.length(), 1);

    LiveTrackData.TimeLines.setLength(0);
    // The index is worked out first and the element taken afterwards, so the reference points into
    // the list as it is after the new car was added. References taken before the call should not
    // be used after it.
    const TCompetitorInfo& d = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("13"), -1, true)];
    // Without a time line to find, the index falls back to 0 and not to -1.
    EXPECT_EQ(d.Telemetry.TimeLineIndex, 0);
    EXPECT_EQ(d.TransponderID, -1);
}

TEST_F(Registry, FiltersPickTheHighestMatchingIndex)
{
    // index: transponder, class, qualifying id
    const struct {
        // All four cars carry number 5. A stored transponder or class of -1 and a stored
        // qualifying id of 0 fit whatever filter is asked.
        int32_t transponder, classNr, qualId;
    } entries[] = {{100, -1, 0}, {200, -1, 0}, {-1, 2, 0}, {300, 1, 7}};
    for (const auto& e : entries) {
        const int32_t i = LiveCompetitors.append(TCompetitorInfo {});
        LiveCompetitors[i].CarNumber = QStringLiteral("5");
        LiveCompetitors[i].TransponderID = e.transponder;
        LiveCompetitors[i].ClassNr = e.classNr;
        LiveCompetitors[i].QualID = e.qualId;
    }
    // A filter of -1 is off, and the highest index that passes the others wins. Transponder 300
    // with qualifying id 8 skips car 3, whose id is 7, and lands on car 2, whose -1 and 0 fit.
    // Class 0 with transponder 300 fits none of them.
    const struct {
        int32_t classFilter, transponderFilter, qualFilter, expected;
    } cases[] = {
        {-1, -1, -1, 3}, {-1, 100, -1, 2}, {-1, 200, -1, 2}, {-1, 300, -1, 3},
        {1, -1, -1, 3},  {2, -1, -1, 2},   {2, 100, -1, 2},  {-1, 300, 8, 2},
        {-1, 300, 7, 3}, {0, 300, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindOrAddCompetitor(QStringLiteral("5"), c.classFilter, false, c.transponderFilter,
                                      c.qualFilter),
                  c.expected)
            << c.classFilter << " " << c.transponderFilter << " " << c.qualFilter;
    EXPECT_EQ(FindOrAddCompetitor(QStringLiteral(" 5"), -1, false), -1); // untrimmed match

    // Four cars match but there is room for two: the return value is the full count, and the slots
    // get the lowest indexes in rising order. The search for a single car starts at the other end.
    int32_t out[2] = {-9, -9};
    EXPECT_EQ(FindCompetitorsByNumber(QStringLiteral("5"), out, -1, -1, -1), 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(FindCompetitorsByNumber(QStringLiteral("5"), out, -1, 200, -1), 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
}

TEST_F(Registry, CarColorsFromTheRunTypeFileOrTheCommonOne)
{
    // The two files are not merged. With run type R and session code ABC the car gets colour 222
    // from CarColorsR.ini, and the pen colour 5 of the common file is not used.
    write(QStringLiteral("CarColors.ini"), "[7]\nCarColor=111\nPenColor=5\nSelected=1\nGraphShape=2\n");
    write(QStringLiteral("CarColorsR.ini"), "[7]\nCarColor=222\n");
    LiveSessionInfo.RunType = QStringLiteral("R");
    LiveSessionInfo.SessionCode = QStringLiteral("ABC");
    DefaultCarColor = 0x123456;
    const TCompetitorInfo& a = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, true)];
    EXPECT_EQ(a.CarColor, 222);
    EXPECT_EQ(a.PenColor, 0);
    EXPECT_FALSE(a.Selected);
    EXPECT_EQ(a.GraphShape, -1);

    // With the shorter code AB the common file is read instead, though the run type is still R.
    LiveSessionInfo.SessionCode = QStringLiteral("AB");
    // The last argument makes the call read the settings again for a car that is already in the
    // list.
    const int32_t i = FindOrAddCompetitor(QStringLiteral("7"), -1, false, -1, -1, true);
    const TCompetitorInfo& b = LiveCompetitors[i];
    EXPECT_EQ(b.CarColor, 111);
    EXPECT_EQ(b.PenColor, 5);
    EXPECT_TRUE(b.Selected);
    EXPECT_EQ(b.GraphShape, 2);
    EXPECT_EQ(b.GraphColor, -1);
}

TEST_F(Registry, CarWithoutSectionGetsDefaults)
{
    DefaultCarColor = 0x00ABCDEF;
    const TCompetitorInfo& a = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("3"), -1, true)];
    // A car without a section gets the default car colour and a white pen. That differs from a
    // section that merely lacks the key, where the pen colour above came out as 0.
    EXPECT_EQ(a.CarColor, 0x00ABCDEF);
    EXPECT_EQ(a.PenColor, 0x00FFFFFF);
    EXPECT_EQ(a.GraphColor, -1);
    EXPECT_EQ(a.GraphWidth, -1);
    // Written after the first car was added, so the second car shows that the file is looked at
    // again. Car 4 has no section of its own and takes its pen colour from [default].
    write(QStringLiteral("CarColors.ini"), "[default]\nPenColor=255\n");
    const TCompetitorInfo& b = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("4"), -1, true)];
    EXPECT_EQ(b.PenColor, 255);
}

TEST_F(Registry, PpsReadsNoSettings)
{
    // The section exists and the default colour is 7, yet the car ends with colour 0: for the
    // number PPS neither source is used.
    write(QStringLiteral("CarColors.ini"), "[PPS]\nCarColor=99\n");
    DefaultCarColor = 7;
    const TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("PPS"), -1, true)];
    EXPECT_EQ(c.CarColor, 0);
    EXPECT_EQ(c.FuelCapacity, 0.0);
    EXPECT_EQ(LiveSessionInfo.PaceLaps, 0);
}

TEST_F(Registry, FuelPracticeAndPoints)
{
    // There is no key for yellow here, and it comes out as 7.0, twice the green value of 3.5.
    // Capacity belongs to a single car and stands in its own section.
    write(QStringLiteral("FuelEconomy.ini"),
          "[FuelEconomy]\nPaceLaps=4\nGreen=3.5\n[Car_8]\nCapacity=20.5\n");
    write(QStringLiteral("PracticeTimes.ini"), "[8]\nPracticeTime=81234\n");
    // Car 8 can get three values from this file: 55 through its class and driver, 40 through the
    // driver's name, and 10 through its number. The steps below reach them one at a time.
    write(QStringLiteral("CurrentPoints.Txt"),
          "[CurrentPoints]\nAnn Lee=40\n8=10\n[GT]\nAnn Lee=55\n");
    const int32_t i = FindOrAddCompetitor(QStringLiteral("8"), -1, true);
    TCompetitorInfo* c = &LiveCompetitors[i];
    EXPECT_EQ(LiveSessionInfo.PaceLaps, 4);
    EXPECT_DOUBLE_EQ(c->FuelEconomyGreen, 3.5);
    EXPECT_DOUBLE_EQ(c->FuelEconomyYellow, 7.0);
    EXPECT_DOUBLE_EQ(c->FuelCapacity, 20.5);
    EXPECT_EQ(c->PracticeTime, 81234);
    EXPECT_EQ(c->DriverPoints, 10); // by car number: no driver name yet

    // With a name and a class of a multi-class session, the class section comes first.
    c->FirstName = QStringLiteral(" Ann");
    c->LastName = QStringLiteral("Lee ");
    // P is registered first, so GT gets index 1 and the session has more than one class.
    EXPECT_EQ(GetClassIndex(QStringLiteral("P"), true), 0);
    EXPECT_EQ(GetClassIndex(QStringLiteral("GT"), true), 1);
    c = &LiveCompetitors[i];
    c->ClassNr = 1;
    FindOrAddCompetitor(QStringLiteral("8"), -1, false, -1, -1, true);
    EXPECT_EQ(LiveCompetitors[i].DriverPoints, 55);
    LiveCompetitors[i].ClassNr = 0; // no section "P": only CurrentPoints
    FindOrAddCompetitor(QStringLiteral("8"), -1, false, -1, -1, true);
    // Class P has no section in the file, so the search goes on to CurrentPoints. There the
    // driver's name comes before the car number, which gives 40 and not 10.
    EXPECT_EQ(LiveCompetitors[i].DriverPoints, 40);
    EXPECT_EQ(LiveSessionInfo.PaceLaps, 4);
}

TEST_F(Registry, NumberPicturesByKindAndFailures)
{
    // Car 1 has pictures of two kinds to test which is preferred. The file for car 3 begins like a
    // JPEG but holds no image, so a check of its first bytes alone would let it through.
    writePicture(QStringLiteral("1.png"), pngHeader(40, 20));
    writePicture(QStringLiteral("1.jpg"), makeJpeg(4, 3));
    writePicture(QStringLiteral("2.jpg"), makeJpeg(5, 2));
    writePicture(QStringLiteral("3.jpg"), QByteArray("\xff\xd8\xff\xe0 not really", 16));
    // Car 2 has a section without a bitmap key and must still find its numbered picture; car 4
    // names a file that does not exist.
    write(QStringLiteral("CarColors.ini"), "[2]\nCarColor=1\n[4]\nbitmap=" + (ProgramFolder + "none.bmp").toUtf8() + "\n");

    // No section: .png before .jpg.
    const TCompetitorInfo& a = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("1"), -1, true)];
    ASSERT_NE(a.CarBitmap, nullptr);
    EXPECT_EQ(a.CarBitmap->kind(), TCarPicture::Kind::Png);
    EXPECT_EQ(a.CarBitmap->width(), 40);

    const TCompetitorInfo& b = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("2"), -1, true)];
    ASSERT_NE(b.CarBitmap, nullptr);
    EXPECT_EQ(b.CarBitmap->kind(), TCarPicture::Kind::Jpeg);
    EXPECT_EQ(b.CarBitmap->width(), 5);
    EXPECT_EQ(b.CarBitmap->height(), 2);
    // Pixels are stored as three bytes each with no padding at the row ends: 5 by 2 gives 30
    // bytes.
    EXPECT_EQ(b.CarBitmap->pixels().size(), 5 * 2 * 3);

    // A broken picture is skipped and noted in the log, never shown.
    const TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("3"), -1, true)];
    EXPECT_EQ(c.CarBitmap, nullptr);
    // Asserted first, because last() must not be called on an empty list.
    ASSERT_FALSE(ErrorLog.recentLines().isEmpty());
    EXPECT_TRUE(ErrorLog.recentLines().last().startsWith(QStringLiteral("Could not load ")));

    // A "bitmap" naming no file leaves the picture as it was.
    const TCompetitorInfo& d = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("4"), -1, true)];
    EXPECT_EQ(d.CarBitmap, nullptr);

    // A car number that would leave the picture folder names no picture.
    QFile outside(ExecutableFolder + QStringLiteral("x.png"));
    // The path CarNumbers/../x.png leads to this file, which exists and has a good header. A
    // missing picture below is therefore due to the car number and not to a missing file.
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(pngHeader(1, 1));
    // Closed by hand, since the object lives on to the end of the test and its bytes have to be on
    // disk before the look-up.
    outside.close();
    const TCompetitorInfo& e = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("../x"), -1, true)];
    EXPECT_EQ(e.CarBitmap, nullptr);

    ClearSessionData(); // frees both pictures (checked by the sanitizer build)
    EXPECT_TRUE(LiveCompetitors.isEmpty());
}

TEST_F(Registry, ClassColorAddsTheClassOnceWithoutRecursion)
{
    // Asking for the colour of an unknown class also adds the class, which the length of 1 below
    // confirms.
    EXPECT_EQ(GetClassColor(QStringLiteral("GTD")), 0x0080FF80);
    ASSERT_EQ(ClassLeaders.length(), 1);
    EXPECT_EQ(ClassLeaders[0].ClassName, QStringLiteral("GTD"));
    EXPECT_EQ(ClassLeaders[0].LeaderIndex, 0);
    // Class names are compared trimmed and without regard to case, so " gtd " finds the entry and
    // adds nothing.
    EXPECT_EQ(GetClassIndex(QStringLiteral(" gtd "), false), 0);
    // A blank name gives white and is not added; with a null name even a call that may add gives
    // -1.
    EXPECT_EQ(GetClassColor(QStringLiteral("  ")), 0x00FFFFFF);
    EXPECT_EQ(ClassLeaders.length(), 1);
    EXPECT_EQ(GetClassIndex(QString(), true), -1);

    // Written after GTD was added and before LMP2, which therefore takes its colour and drive
    // times from it. The threshold comes from a second file.
    write(QStringLiteral("ClassColors.ini"),
          "[ClassColors]\nLMP2=4660\n[MinimumDriveTimes]\nLMP2=3\n[MaximumDriveTimes]\nLMP2=9\n");
    write(QStringLiteral("ClassMenus.ini"), "[LSP Threshold]\nLMP2=25\n");
    const int32_t lmp = GetClassIndex(QStringLiteral("LMP2"), true);
    ASSERT_EQ(lmp, 1);
    EXPECT_EQ(ClassLeaders[lmp].Color, 4660);
    EXPECT_EQ(ClassLeaders[lmp].MinimumDriveTimes, 3);
    EXPECT_EQ(ClassLeaders[lmp].MaximumDriveTimes, 9);
    EXPECT_EQ(ClassLeaders[lmp].LSPThreshold, 25);
    // A class without a colour in the file gets white and is still added, so it takes index 2.
    EXPECT_EQ(GetClassColor(QStringLiteral("Other")), 0x00FFFFFF);
    QString name;
    GetClassNameByIndex(2, name);
    EXPECT_EQ(name, QStringLiteral("Other"));
    // Index 3 is past the end. The text handed in is cleared, so the name of the call before does
    // not stay in it.
    GetClassNameByIndex(3, name);
    EXPECT_TRUE(name.isEmpty());

    // Changes the list and the file together; the next two lines check one each.
    SetClassColor(QStringLiteral("GTD"), 77);
    EXPECT_EQ(GetClassColor(QStringLiteral("GTD")), 77);
    EXPECT_TRUE(read(QStringLiteral("ClassColors.ini")).contains(QStringLiteral("GTD=77")));
    // A blank name is ignored here too, so the list stays at three classes.
    SetClassColor(QStringLiteral(" "), 5);
    EXPECT_EQ(ClassLeaders.length(), 3);
}

TEST_F(Registry, SectionAndTimeLineLookups)
{
    EXPECT_EQ(GetSectionIndex(QStringLiteral("S1")), -1);
    LiveTrackData.Sections.setLength(2);
    LiveTrackData.Sections[0].Name = QStringLiteral("S1");
    LiveTrackData.Sections[1].Name = QStringLiteral("S2");
    LiveTrackData.Sections[1].Alias = QStringLiteral("Turn 1");
    // Section names match in any case but an alias must match exactly, so "turn 1" finds nothing.
    EXPECT_EQ(GetSectionIndex(QStringLiteral("s1")), 0);
    EXPECT_EQ(GetSectionIndex(QStringLiteral("Turn 1")), 1);
    EXPECT_EQ(GetSectionIndex(QStringLiteral("turn 1")), -1);
    // The look-up by alias does not fall back to the name: "S2" is a section's name, not its
    // alias.
    EXPECT_EQ(GetSectionIndexByAlias(QStringLiteral("S2")), -1);

    EXPECT_EQ(GetTimeLineIndex(QStringLiteral("SF"), false), -1);
    // Time lines differ from sections: one is added on request, with a lap distance of -1, and the
    // case of its name counts, so "sf" below is not found.
    EXPECT_EQ(GetTimeLineIndex(QStringLiteral("SF"), true), 0);
    EXPECT_DOUBLE_EQ(LiveTrackData.TimeLines[0].LapDistance, -1.0);
    EXPECT_EQ(GetTimeLineIndex(QStringLiteral("sf"), false), -1);
    EXPECT_EQ(GetTimeLineIndex(QString(), true), -1);
    LiveTrackData.TimeLines[0].ZorvikLoopIndex = 4;
    LiveTrackData.TimeLines[0].ZorvikLoopName = QStringLiteral("Loop4");
    QString loop = QStringLiteral("x");
    GetTimeLineLoopName(4, loop);
    EXPECT_EQ(loop, QStringLiteral("Loop4"));
    // An unknown loop number clears the text, so the caller is not left with the name found
    // before.
    GetTimeLineLoopName(5, loop);
    EXPECT_TRUE(loop.isEmpty());
}

// The section look-up ignores case as the library's case-blind comparison
// does, also for names beyond ASCII, and takes the first section that matches.
TEST_F(Registry, SectionLookupIgnoresCaseLikeTheLibrary)
{
    // "S1" and "s1" are equal without case, so the one at index 0 must win for both. The character
    // 0x212A is the Kelvin sign, which folds to a plain k, so "k1" and "K1" must find index 4.
    const QString names[] = {
        QStringLiteral("S1"),         QStringLiteral("s1"),          QStringLiteral("Pit-In"),
        QStringLiteral("Süd"),        QString(QChar(0x212A)) + u'1', QStringLiteral("ÆRØ"),
        QStringLiteral("K2"),         QStringLiteral("SCL10"),       QStringLiteral("x"),
    };
    LiveTrackData.Sections.setLength(int32_t(std::size(names)));
    for (int32_t i = 0; i < LiveTrackData.Sections.length(); ++i) {
        LiveTrackData.Sections[i].Name = names[i];
        // The aliases resemble none of the names asked for, so a hit can come from a name alone.
        LiveTrackData.Sections[i].Alias = QStringLiteral("alias") + QString::number(i);
    }
    // Near misses are mixed in: "scl1" and "SCL100" are one character shorter and longer than
    // "SCL10", "Sud" lacks the dots, and "Pit_In" differs in one sign. None of them may match.
    const QString asked[] = {
        QStringLiteral("S1"),   QStringLiteral("s1"),  QStringLiteral("PIT-in"), QStringLiteral("SÜD"),
        QStringLiteral("süd"),  QStringLiteral("k1"),  QStringLiteral("K1"),     QStringLiteral("ærø"),
        QStringLiteral("k2"),   QStringLiteral("scl1"), QStringLiteral("SCL100"), QStringLiteral("X"),
        QStringLiteral("Sud"),  QStringLiteral(""),    QStringLiteral("Pit_In"), QStringLiteral("S 1"),
    };
    for (const QString& a : asked) {
        // The expected index comes from QString's own comparison, and the loop stops at the first
        // hit, so this also fixes which of two equal names is found.
        int32_t expected = -1;
        for (int32_t i = 0; i < LiveTrackData.Sections.length() && expected < 0; ++i)
            if (LiveTrackData.Sections[i].Name.compare(a, Qt::CaseInsensitive) == 0)
                expected = i;
        EXPECT_EQ(GetSectionIndex(a), expected) << a.toStdString();
    }
}

TEST_F(Registry, SaveCarColorsWritesOnlyWhatDiffers)
{
    // Section 9 starts with two keys that the save must remove. Section 10 belongs to another car
    // and must come through untouched.
    write(QStringLiteral("CarColors.ini"), "[9]\nbitmap=x.bmp\nGraphSize=4\n[10]\nCarColor=1\n");
    DefaultCarColor = 500;
    TCompetitorInfo c;
    c.CarNumber = QStringLiteral("9");
    // Equal to the default colour, so neither the car colour nor the pen colour is written by the
    // first save. With 501 further down both are.
    c.CarColor = 500;
    c.PenColor = 3;
    c.Selected = true;
    // Zero is a real graph colour and gets written; -1 stands for not set and does not.
    c.GraphColor = 0;
    c.GraphSize = -1;
    c.GraphShape = -1;
    c.GraphWidth = 2;
    SaveCarColors(c);
    lv::IniFile ini(ProgramFolder + QStringLiteral("CarColors.ini"));
    EXPECT_EQ(ini.keys(QStringLiteral("9")),
              (QStringList {QStringLiteral("Selected"), QStringLiteral("GraphColor"),
                            QStringLiteral("GraphWidth")}));
    EXPECT_TRUE(ini.sectionExists(QStringLiteral("10")));

    c.CarColor = 501;
    c.Selected = false;
    SaveCarColors(c);
    // The object holds what it read before the second save, so the file has to be loaded again.
    ini.load(ProgramFolder + QStringLiteral("CarColors.ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("9"), QStringLiteral("CarColor"), 0), 501);
    EXPECT_EQ(ini.readInteger(QStringLiteral("9"), QStringLiteral("PenColor"), 0), 3);
    // A value back at its default has its key removed, not written as 0.
    EXPECT_FALSE(ini.valueExists(QStringLiteral("9"), QStringLiteral("Selected")));

    c.CarNumber.clear();
    SaveCarColors(c); // nothing happens
}

TEST_F(Registry, ClearAndInitResetTheSession)
{
    const int32_t i = FindOrAddCompetitor(QStringLiteral("1"), -1, true);
    // Refers into the live list and is good until ClearSessionData empties it; the checks after
    // that go through OwnCar and the list itself.
    TCompetitorInfo& c = LiveCompetitors[i];
    c.CurrentLapTelemetry = new TTelemetryList;
    c.CurrentLapTelemetry->add(TTelemetryObj {});
    c.LastLapTelemetry = new TTelemetryList;
    c.LapTimes.setLength(2);
    c.LapTimes[1].TelemetryTrace = new TTelemetryList;
    // The best lap points to the same trace as lap 1, and the copies made below repeat the
    // pointers. Clearing has to free each object once, however many records point to it.
    c.BestLap = c.LapTimes[1];
    c.TelemetryGreenLap.TelemetryTrace = new TTelemetryList;
    c.TelemetryLapA.TelemetryTrace = new TTelemetryList;
    c.CarBitmap = new TCarPicture;
    OwnCar = c;
    DisplayCompetitors = LiveCompetitors;
    // Clearing brings boards 0 and 1 to length 1, whether they were longer or empty, while board 2
    // keeps its four entries.
    Scoreboards[0].setLength(5);
    Scoreboards[1].setLength(0);
    Scoreboards[2].setLength(4);
    GetClassIndex(QStringLiteral("A"), true);

    ClearSessionData();
    EXPECT_TRUE(LiveCompetitors.isEmpty());
    EXPECT_TRUE(DisplayCompetitors.isEmpty());
    // The copy held the same pointers as the freed car, so they must be null here and not left
    // dangling.
    EXPECT_EQ(OwnCar.CarBitmap, nullptr);
    EXPECT_EQ(OwnCar.BestLap.TelemetryTrace, nullptr);
    EXPECT_EQ(Scoreboards[0].length(), 1);
    EXPECT_EQ(Scoreboards[1].length(), 1);
    EXPECT_EQ(Scoreboards[2].length(), 4);
    EXPECT_TRUE(ClassLeaders.isEmpty());

    TSessionInfo& s = LiveSessionInfo;
    s.SessionCode = QStringLiteral("R1");
    s.EventName = QStringLiteral("kept");
    s.LeaderLap = 30;
    s.ElapsedSeconds = 12.5;
    s.ReferenceLapA.TelemetryTrace = new TTelemetryList;
    // The display copy shares the reference lap's trace, so the reset must free it once and clear
    // both pointers.
    DisplaySessionInfo = s;
    GetClassIndex(QStringLiteral("A"), true);
    InitSessionInfo();
    EXPECT_TRUE(s.SessionCode.isEmpty());
    // The event name survives the reset, while the session code and the running values return to
    // their start.
    EXPECT_EQ(s.EventName, QStringLiteral("kept"));
    EXPECT_EQ(s.Series, QStringLiteral("Series"));
    EXPECT_EQ(s.TimeToGoText, QStringLiteral("0"));
    EXPECT_EQ(s.TODText, QStringLiteral("0:00:00"));
    EXPECT_EQ(s.TrackStatus, QStringLiteral("U"));
    EXPECT_EQ(s.SessionState, QStringLiteral("Waiting to Begin"));
    EXPECT_EQ(s.LeaderLap, 0);
    EXPECT_EQ(s.ElapsedSeconds, 0.0);
    EXPECT_EQ(s.FirstCarChecker, -1);
    EXPECT_EQ(s.TimeResolution, 1);
    EXPECT_EQ(s.ReferenceLapA.TelemetryTrace, nullptr);
    EXPECT_EQ(DisplaySessionInfo.ReferenceLapA.TelemetryTrace, nullptr);
    EXPECT_TRUE(ClassLeaders.isEmpty());
    // A time resolution that is already set is kept: 10 stays 10 through a second reset.
    s.TimeResolution = 10;
    InitSessionInfo();
    EXPECT_EQ(s.TimeResolution, 10);
}

TEST_F(Registry, TeamDriversAndTelemetryClones)
{
    TCompetitorInfo c;
    // Returns the driver's index, whether found or added. Names are compared with case, so "a"
    // becomes a third driver.
    EXPECT_EQ(AddTeamDriver(QStringLiteral("A"), c), 0);
    EXPECT_EQ(AddTeamDriver(QStringLiteral("B"), c), 1);
    EXPECT_EQ(AddTeamDriver(QStringLiteral("A"), c), 0);
    EXPECT_EQ(AddTeamDriver(QStringLiteral("a"), c), 2);

    EXPECT_EQ(CloneTelemetryList(nullptr), nullptr);
    TTelemetryList list;
    TTelemetryObj o;
    o.Flag = true;
    o.Speed = 180;
    o.GPSLatitude = 45;
    o.Opt1 = QStringLiteral("x");
    o.Lap = 3;
    list.add(o);
    list.add(TTelemetryObj {});
    // The clone is held by a smart pointer and has samples of its own. The list on the stack stays
    // with the test.
    auto copy = CloneTelemetryList(&list);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count(), 2);
    EXPECT_NE(copy.get(), &list);
    EXPECT_EQ(copy->at(0).Speed, 180);
    EXPECT_EQ(copy->at(0).Lap, 3);
    // Flag and latitude were set in the source but are back at their defaults in the clone, while
    // speed and lap are carried over.
    EXPECT_FALSE(copy->at(0).Flag);
    EXPECT_EQ(copy->at(0).GPSLatitude, 0.0);
    // A trace keeps the channels it is drawn from, not the sample's texts.
    EXPECT_TRUE(copy->at(0).Opt1.isEmpty());
}

TEST_F(Registry, LastRunningCarOnTheRoad)
{
    // Five cars; all running unless changed below.
    LiveCompetitors.setLength(5);
    // These three values together make a car count as running. The steps below spoil one at a time
    // to take a car out.
    for (int32_t i = 0; i < 5; ++i) {
        TCompetitorInfo& c = LiveCompetitors[i];
        c.Status = QStringLiteral("Active");
        c.Telemetry.LastLine = QStringLiteral("SF");
        c.TrackStatus = QStringLiteral("G");
    }
    // Refills board 6, which gives the order that the search walks through.
    auto setOrder = [](std::initializer_list<int32_t> indexes) {
        Scoreboards[6].setLength(0);
        for (int32_t i : indexes)
            Scoreboards[6].append(TScoreboard {i, 0});
    };
    LiveSessionInfo.RunType = QStringLiteral("P");
    setOrder({0, 1, 2, 3});
    EXPECT_EQ(FindLastRunningCar(), 3);
    // Searching from the back, car 3 was last seen at the pit-in line and car 2 is of class
    // Safety, so car 1 is the answer.
    LiveCompetitors[3].Telemetry.LastLine = QStringLiteral("PI");
    LiveCompetitors[2].ClassName = QStringLiteral("Safety");
    EXPECT_EQ(FindLastRunningCar(), 1);
    // Cars 3 and 2 are still ruled out, so the search reaches the entry 9, which is no car. It
    // ends there with -1 although car 0 is running.
    setOrder({0, 9, 2, 3}); // an invalid entry stops the search
    EXPECT_EQ(FindLastRunningCar(), -1);
    setOrder({});
    EXPECT_EQ(FindLastRunningCar(), -1);

    LiveCompetitors[2].ClassName.clear();
    LiveCompetitors[3].Telemetry.LastLine = QStringLiteral("SF");
    LiveSessionInfo.RunType = QStringLiteral("R");
    setOrder({0, 1, 2, 3, 4});
    EXPECT_EQ(FindLastRunningCar(), -1); // no car projected first
    LiveCompetitors[3].ProjectedPosition = 1;
    EXPECT_EQ(FindLastRunningCar(), 2); // starts just ahead of the projected leader
    // Cars 0, 1 and 2 drop out, by track status or by being in the pit, so none is left ahead of
    // car 3, the projected leader.
    LiveCompetitors[0].TrackStatus = QStringLiteral("K");
    LiveCompetitors[1].Status = QStringLiteral("In Pit");
    LiveCompetitors[2].Status = QStringLiteral("In Pit");
    EXPECT_EQ(FindLastRunningCar(), 4); // none ahead: again from the last
    LiveCompetitors[3].ProjectedPosition = 0;
    LiveCompetitors[1].ProjectedPosition = 1;
    // Car 4 is finished, so the search from the last entry moves on to car 3, which is no longer
    // projected first but still runs.
    LiveCompetitors[4].Status = QStringLiteral("Finished");
    EXPECT_EQ(FindLastRunningCar(), 3); // leader at position 1: from the last
}

} // namespace

// The look-up keeps each car's number between calls; over random edits of the
// numbers (new texts, texts changed in place, shared, unowned or long, cars
// taken off and added) and of the filters it finds what a plain scan finds.
TEST_F(Registry, NumberLookupMatchesAPlainScanOverRandomEdits)
{
    uint32_t seed = 99u;
    // Gives a number from 0 to n - 1, and n must not be 0. The multiplication wraps around as
    // unsigned arithmetic does, and the lowest 8 bits are dropped because they repeat after few
    // steps in such a generator.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return int32_t((seed >> 8) % n);
    };
    // Static, because the QString made from it below does not copy the characters and needs them
    // to stay in place.
    static const char16_t kRaw[] = u"17";
    // The texts are close on purpose: some share a beginning, some differ just in length, in the
    // last digit or in case, and one is empty.
    const QString numbers[] = {QStringLiteral("1"), QStringLiteral("17"), QStringLiteral("7"),
                               QStringLiteral("170"), QStringLiteral("1700"), QStringLiteral("1701"),
                               QStringLiteral("A17B2"), QStringLiteral("a17b2"), QString(),
                               QString::fromRawData(reinterpret_cast<const QChar*>(kRaw), 2)};
    const int32_t kinds = int32_t(std::size(numbers));
    // The plain answer to compare with: from the last car to the first, exact text, with a stored
    // -1 fitting any filter and a negative filter switched off.
    auto scan = [](const QString& number, int32_t transponder, int32_t cls) {
        for (int32_t i = LiveCompetitors.length() - 1; i >= 0; --i) {
            const TCompetitorInfo& c = LiveCompetitors[i];
            if (c.CarNumber == number && (cls < 0 || c.ClassNr == -1 || c.ClassNr == cls)
                && (transponder < 0 || c.TransponderID == -1 || c.TransponderID == transponder))
                return i;
        }
        return -1;
    };
    for (int32_t i = 0; i < 12; ++i) {
        TCompetitorInfo c;
        c.CarNumber = numbers[next(uint32_t(kinds))];
        // Gives -1, 0 or 1, so cars that fit any filter are mixed with cars that do not.
        c.TransponderID = next(3) - 1;
        c.ClassNr = next(3) - 1;
        LiveCompetitors.append(std::move(c));
    }
    for (int32_t step = 0; step < 20000; ++step) {
        const int32_t n = LiveCompetitors.length();
        // Refers into the list, and case 4 below may cut this car off or move the list by adding
        // one. The reference is not used after that within the step.
        TCompetitorInfo& c = LiveCompetitors[next(uint32_t(n))];
        switch (next(8)) {
        case 0: { // a new text, maybe equal to the old
            const QString& from = numbers[next(uint32_t(kinds))];
            // Builds a text with its own characters, so an equal number can lie at a new address.
            // Comparing pointers alone would take it for a different one.
            c.CarNumber = QString(from.constData(), from.size());
            break;
        }
        // The reverse of case 0: the length stays the same, and so may the address, while the
        // characters change. A kept number has to be checked by its contents.
        case 1: // changed in place
            if (!c.CarNumber.isEmpty())
                c.CarNumber[next(uint32_t(c.CarNumber.size()))] = QLatin1Char(next(2) ? '7' : '1');
            break;
        case 2: // a text shared with another car, or a constant one
            c.CarNumber = next(2) ? LiveCompetitors[next(uint32_t(n))].CarNumber : numbers[next(uint32_t(kinds))];
            break;
        case 3:
            c.CarNumber.append(QLatin1Char('0'));
            break;
        case 4:
            // Cars are taken off just while there are more than four, so the list never runs empty
            // and next(n) never divides by zero.
            if (n > 4 && next(2))
                LiveCompetitors.setLength(n - 1);
            else {
                TCompetitorInfo added;
                added.CarNumber = numbers[next(uint32_t(kinds))];
                added.TransponderID = -1;
                added.ClassNr = -1;
                LiveCompetitors.append(std::move(added));
            }
            break;
        case 5:
            c.TransponderID = next(3) - 1;
            c.ClassNr = next(3) - 1;
            break;
        default:
            break;
        }
        const QString& query = numbers[next(uint32_t(kinds))];
        // Two times out of three the query has characters of its own; otherwise it shares them
        // with the table and perhaps with a car.
        const QString wanted = next(3) ? QString(query.constData(), query.size()) : query;
        const int32_t transponder = next(3) - 1;
        const int32_t cls = next(3) - 1;
        // Some cars have an empty number, which the scan would find. The look-up refuses a blank
        // number, so -1 is expected without a scan.
        const int32_t expected = wanted.trimmed().isEmpty() ? -1 : scan(wanted, transponder, cls);
        ASSERT_EQ(FindOrAddCompetitor(wanted, cls, false, transponder), expected) << "step " << step;
    }
}

namespace {

// Every member of a record reached through its field table, as raw bytes of
// the C++ member (texts and list handles as their pointers).
void memberBytes(const RecordTable& table, const void* record, QByteArray& out)
{
    for (const FieldDesc& f : table) {
        // Members are read one by one through the table, so padding bytes between them, whose
        // values mean nothing, stay out of the comparison.
        const char* at = static_cast<const char*>(f.in(record));
        size_t size = 0;
        switch (f.kind) {
        case FieldKind::Int32: size = 4; break;
        case FieldKind::Int64:
        case FieldKind::Double: size = 8; break;
        case FieldKind::Bool: size = 1; break;
        case FieldKind::Char16: size = 2; break;
        case FieldKind::Bytes: size = size_t(f.width); break;
        // These are sizes of the C++ members in memory, not the packed widths of the table. Since
        // a text or list adds its pointer, equal bytes mean shared storage and not just equal
        // contents.
        case FieldKind::ObjectRef: size = sizeof(void*); break;
        case FieldKind::String: size = sizeof(QString); break;
        case FieldKind::DynArray: size = sizeof(DynArray<int32_t>); break;
        case FieldKind::Variant: size = sizeof(QVariant); break;
        // A nested record adds its own members in the recursive call, so continue skips the append
        // below.
        case FieldKind::Record: memberBytes(*f.record, at, out); continue;
        }
        out.append(at, qsizetype(size));
    }
}

QByteArray memberBytes(const TCompetitorInfo& c)
{
    QByteArray out;
    memberBytes(recordTable<TCompetitorInfo>(), &c, out);
    return out;
}

// Random values in every plain member and text of a record, and now and then
// a list of its own.
void scramble(const RecordTable& table, void* record, std::mt19937& rng, const std::vector<QString>& texts)
{
    for (const FieldDesc& f : table) {
        // About one field in four changes per call. The rest keep their values, so a copy that
        // skips unchanged members is tested on a mix of both.
        if (rng() % 4 != 0)
            continue;
        char* at = static_cast<char*>(f.in(record));
        switch (f.kind) {
        case FieldKind::Int32:
        case FieldKind::Int64:
        case FieldKind::Double:
        case FieldKind::Bool:
        case FieldKind::Char16:
        case FieldKind::Bytes: {
            const size_t size = f.kind == FieldKind::Bytes ? size_t(f.width)
                : f.kind == FieldKind::Int32                 ? 4
                : f.kind == FieldKind::Bool                  ? 1
                : f.kind == FieldKind::Char16                ? 2
                                                             : 8;
            // A bool may hold just 0 or 1, so it does not get a full random byte. Random doubles
            // can be NaN, which is unequal to itself; this is one reason why the results are
            // compared as bytes.
            for (size_t i = 0; i < size; ++i)
                at[i] = f.kind == FieldKind::Bool ? char(rng() % 2) : char(rng());
            break;
        }
        case FieldKind::String: {
            QString& s = *reinterpret_cast<QString*>(at);
            const QString& pick = texts[rng() % texts.size()];
            // Assigned as a QString and not as bytes, so the reference counts of the old and the
            // new text stay right.
            s = rng() % 2 ? pick : QString(pick.constData(), pick.size()); // shared or a copy of equal text
            break;
        }
        case FieldKind::DynArray:
            // One time in eight the list gets 0, 1 or 2 elements, through the array's own function
            // because the element type is not known here.
            if (rng() % 8 == 0)
                f.array->setLength(at, int32_t(rng() % 3));
            break;
        case FieldKind::Record:
            scramble(*f.record, at, rng, texts);
            break;
        // Left alone, since random bytes would make neither a valid pointer nor a valid variant.
        case FieldKind::ObjectRef:
        case FieldKind::Variant:
            break;
        }
    }
}

} // namespace

// The reference car's copy is made member for member: over random records it
// leaves every member as the plain assignment does, shared texts and lists
// included, whether the copy was of the same car before or not.
TEST(CopyCompetitor, LeavesWhatTheAssignmentLeaves)
{
    // ASSERT, so the random steps do not run if this check already fails.
    ASSERT_TRUE(CopyCompetitorFollowsMembers());
    // The standard fixes the output of mt19937 for a given seed, so a failing step comes back on
    // another machine, as long as the record's fields stay the same.
    std::mt19937 rng(77);
    const std::vector<QString> texts = {QString(), QStringLiteral("G"), QStringLiteral("Active"),
                                        QStringLiteral("12"), QString(40, QLatin1Char('x'))};
    const RecordTable& table = recordTable<TCompetitorInfo>();
    TCompetitorInfo live;
    TCompetitorInfo copy;
    for (int32_t step = 0; step < 400; ++step) {
        scramble(table, &live, rng, texts);
        // At steps 0, 50 and so on up to 350 the target is scrambled too. At the other steps it
        // still equals the last source and differs just in what was changed since.
        if (step % 50 == 0)
            scramble(table, &copy, rng, texts); // a copy of another car
        CopyCompetitor(copy, live);
        // The assignment leaves every member the same bytes as the source's.
        ASSERT_EQ(memberBytes(copy), memberBytes(live)) << "step " << step;
    }
    // Copying a record onto itself must not release its texts or lists. The last step left both
    // records equal, so live still serves as the measure.
    CopyCompetitor(copy, copy);
    EXPECT_EQ(memberBytes(copy), memberBytes(live));
}

// A lap record's copy (best lap, in- and out-lap) leaves every member as the
// plain assignment does over random laps, whether the copy held the same lap
// before, another lap, or lists of its own.
TEST(CopyLapTimes, LeavesWhatTheAssignmentLeaves)
{
    ASSERT_TRUE(CopyLapTimesFollowsMembers());
    std::mt19937 rng(78);
    const std::vector<QString> texts = {QString(), QStringLiteral("G"), QStringLiteral("Active"),
                                        QStringLiteral("12"), QString(40, QLatin1Char('x'))};
    const RecordTable& table = recordTable<TLapTimes>();
    // The overload above takes a competitor, so this does the same for a lap with the lap table.
    auto bytes = [&table](const TLapTimes& lap) {
        QByteArray out;
        memberBytes(table, &lap, out);
        return out;
    };
    TLapTimes live;
    TLapTimes copy;
    for (int32_t step = 0; step < 400; ++step) {
        scramble(table, &live, rng, texts);
        // Now and then the target holds unrelated texts and lists of its own, which the copy has
        // to let go of and replace.
        if (step % 50 == 0)
            scramble(table, &copy, rng, texts);
        CopyLapTimes(copy, live);
        ASSERT_EQ(bytes(copy), bytes(live)) << "step " << step;
        // The texts hold what they held: the copy shares them, it does not
        // merely carry the same pointers.
        ASSERT_EQ(copy.Diff, live.Diff);
        ASSERT_EQ(copy.TrackStatus, live.TrackStatus);
    }
    // Source and target are the same object here, so a copy that released the old value before
    // taking the new one would lose it.
    CopyLapTimes(copy, copy);
    EXPECT_EQ(bytes(copy), bytes(live));
}
