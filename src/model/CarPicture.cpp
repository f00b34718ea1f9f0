/*
 * Fills one picture object from a file or from bytes already read, for a kind the caller names.
 * Each load first empties the object, then lets the reader for that kind check the bytes and set
 * the width and height. For BMP and PNG only the header is examined, while a JPEG is decoded in
 * full to RGB rows. The kind, file name and original bytes are stored after the reader succeeds,
 * so a failed load leaves a null picture.
 */
#include "model/CarPicture.h"

#include <QFile>
#include <QFileInfo>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// The caller must have checked that d holds at + 4 bytes. The uint8_t casts stop a byte of 0x80 or
// more from being sign-extended over the others.
uint32_t readLe32(const QByteArray& d, int at)
{
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8
        | uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 3])) << 24;
}

uint32_t readBe32(const QByteArray& d, int at)
{
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16
        | uint32_t(uint8_t(d[at + 2])) << 8 | uint32_t(uint8_t(d[at + 3]));
}

// The 64-bit parameters keep w * h from overflowing. 8192 x 8192 is exactly MaxPixels and passes;
// 8193 x 8192 does not.
bool plausibleSize(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= 65535 && h <= 65535 && w * h <= TCarPicture::MaxPixels;
}

// libjpeg reports fatal errors through error_exit, which must not return:
// jump back to the decoder instead of letting the library end the program.
struct JpegErrorManager {
    // Must stay the first member: jpegErrorExit casts the library's pointer to base back to the
    // whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void jpegSilentMessage(j_common_ptr) {}

} // namespace

TCarPicture::Kind TCarPicture::kindForFileName(const QString& fileName)
{
    // Only the part after the last dot counts, in any case: "car.12.PNG" gives Png.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("bmp"))
        return Kind::Bmp;
    if (ext == QLatin1String("png"))
        return Kind::Png;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return Kind::Jpeg;
    return Kind::None;
}

void TCarPicture::clear()
{
    m_kind = Kind::None;
    m_fileName.clear();
    m_width = m_height = 0;
    m_fileData.clear();
    m_pixels.clear();
}

bool TCarPicture::loadFromFile(const QString& fileName, Kind kind)
{
    clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Checked before readAll, so an oversized file is never brought into memory.
    if (file.size() <= 0 || file.size() > MaxFileSize)
        return false;
    const QByteArray data = file.readAll();
    return loadFromData(data, kind, fileName);
}

bool TCarPicture::loadFromData(const QByteArray& data, Kind kind, const QString& fileName)
{
    clear();
    if (data.size() > MaxFileSize)
        return false;
    bool ok = false;
    switch (kind) {
    case Kind::Bmp:
        ok = readBmpHeader(data);
        break;
    case Kind::Png:
        ok = readPngHeader(data);
        break;
    case Kind::Jpeg:
        ok = decodeJpeg(data);
        break;
    case Kind::None:
        break;
    }
    if (!ok) {
        clear();
        return false;
    }
    m_kind = kind;
    m_fileName = fileName;
    m_fileData = data;
    return true;
}

bool TCarPicture::readBmpHeader(const QByteArray& data)
{
    // File header (14 bytes), then at least the 12-byte core header.
    if (data.size() < 26 || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t headerSize = readLe32(data, 14);
    int64_t w = 0;
    int64_t h = 0;
    if (headerSize == 12) {
        w = uint8_t(data[18]) | uint8_t(data[19]) << 8;
        h = uint8_t(data[20]) | uint8_t(data[21]) << 8;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64
               || headerSize == 108 || headerSize == 124) {
        // The height ends at byte 25, so the 26-byte minimum covers these longer headers too.
        w = int32_t(readLe32(data, 18));
        h = int32_t(readLe32(data, 22));
        if (h < 0)
            h = -h; // top-down rows
    } else {
        return false;
    }
    if (!plausibleSize(w, h))
        return false;
    m_width = int(w);
    m_height = int(h);
    return true;
}

bool TCarPicture::readPngHeader(const QByteArray& data)
{
    static const char signature[8] = {char(0x89), 'P', 'N', 'G', '\r', '\n', char(0x1A), '\n'};
    // 33 bytes hold the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4.
    if (data.size() < 33 || memcmp(data.constData(), signature, 8) != 0)
        return false;
    if (data.mid(12, 4) != QByteArrayLiteral("IHDR"))
        return false;
    const int64_t w = readBe32(data, 16);
    const int64_t h = readBe32(data, 20);
    if (!plausibleSize(w, h))
        return false;
    m_width = int(w);
    m_height = int(h);
    return true;
}

bool TCarPicture::decodeJpeg(const QByteArray& data)
{
    if (data.size() < 4)
        return false;
    jpeg_decompress_struct cinfo {};
    JpegErrorManager err {};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.output_message = jpegSilentMessage;
    // Kept outside the jump so that its state is defined after a longjmp.
    QByteArray* volatile out = &m_pixels;

    // Returns 0 when first called and 1 after jpegErrorExit jumps back. It precedes
    // jpeg_create_decompress because that call can already fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        out->clear();
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Tested on the header's size, before decompression starts and the pixel buffer is allocated.
    if (!plausibleSize(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Has to be set between reading the header and starting decompression, since jpeg_read_header
    // chooses its own default.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width);
    const int h = int(cinfo.output_height);
    if (cinfo.output_components != 3 || !plausibleSize(w, h)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Rows are packed without padding: at width 321 a row takes 963 bytes and the third starts at
    // 1926.
    const qsizetype stride = qsizetype(w) * 3;
    out->resize(stride * h);
    // jpeg_read_scanlines advances output_scanline, which both selects the next row and ends the
    // loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out->data() + stride * cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Set last, so an error in any library call above leaves the size at 0.
    m_width = w;
    m_height = h;
    return true;
}
