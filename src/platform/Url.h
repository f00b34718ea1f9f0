#pragma once

#include <QString>

namespace lv {

// "%" and two hex digits become the one character of that code (0–255, no
// UTF-8 decoding), "+" a space; a "%" without two hex digits stays as it is.
QString UrlDecode(const QString& text);

// The part of `url` up to and including the last of `delimiters`, decoded.
QString ExtractUrlPath(const QString& url, const QString& delimiters);

// The part of `url` after the last of `delimiters`, decoded.
QString ExtractUrlFileName(const QString& url, const QString& delimiters);

// Percent-encodes a value for a URL query (everything but unreserved characters).
QString UrlEncodeQueryValue(const QString& value);

} // namespace lv
