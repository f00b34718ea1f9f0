#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The car-number picture a competitor record owns (its CarBitmap). The model
// has no image library of the window layer: a JPEG is decoded here to RGB
// rows; a BMP or PNG keeps its checked file bytes, which the window layer
// turns into a pixmap when it draws the car.
class TCarPicture {
public:
    enum class Kind { None, Bmp, Png, Jpeg };

    // Largest picture file and pixel count accepted; car-number pictures are small.
    static constexpr qint64 MaxFileSize = 32 * 1024 * 1024;
    static constexpr int64_t MaxPixels = 64LL * 1024 * 1024;

    // Loads the file as a picture of the given kind. On failure the picture
    // is left empty and false is returned.
    bool loadFromFile(const QString& fileName, Kind kind);
    // Same from bytes already read (fileName is kept for the record).
    bool loadFromData(const QByteArray& data, Kind kind, const QString& fileName = {});
    void clear();

    bool isNull() const { return m_kind == Kind::None; }
    Kind kind() const { return m_kind; }
    QString fileName() const { return m_fileName; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The file as read (every kind).
    const QByteArray& fileData() const { return m_fileData; }
    // JPEG only: decoded pixels, RGB888, width * 3 bytes per row, top row first.
    const QByteArray& pixels() const { return m_pixels; }

    // The kind named by a file extension (".bmp", ".png", ".jpg", ".jpeg").
    static Kind kindForFileName(const QString& fileName);

private:
    bool readBmpHeader(const QByteArray& data);
    bool readPngHeader(const QByteArray& data);
    bool decodeJpeg(const QByteArray& data);

    Kind m_kind = Kind::None;
    QString m_fileName;
    int m_width = 0;
    int m_height = 0;
    QByteArray m_fileData;
    QByteArray m_pixels;
};
