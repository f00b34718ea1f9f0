#pragma once

// Helpers for the feed simulator tests: cut a feed text into lines and fields the
// way the decoder frames them, and read the numbers back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feedtest {

inline constexpr char kSep = '\xA6';

struct Record
{
    std::string_view line;              // without CR LF
    std::vector<std::string_view> f;    // f[0] is unused so that f[1] is field f1

    char letter() const { return line.size() >= 2 ? line[1] : 0; }
    size_t fieldCount() const { return f.size() - 1; }
    std::string_view field(size_t n) const { return n < f.size() ? f[n] : std::string_view(); }
};

// Splits at CR LF; `complete` becomes false when any line lacks its CR LF.
inline std::vector<std::string_view> splitLines(std::string_view text, bool *complete = nullptr)
{
    std::vector<std::string_view> lines;
    bool ok = true;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos) {
            ok = false;
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    if (complete)
        *complete = ok;
    return lines;
}

inline Record parseRecord(std::string_view line)
{
    Record r;
    r.line = line;
    r.f.push_back({});
    size_t pos = 0;
    while (true) {
        const size_t sep = line.find(kSep, pos);
        if (sep == std::string_view::npos) {
            r.f.push_back(line.substr(pos));
            break;
        }
        r.f.push_back(line.substr(pos, sep - pos));
        pos = sep + 1;
    }
    return r;
}

inline std::vector<Record> parseAll(std::string_view text, bool *complete = nullptr)
{
    std::vector<Record> out;
    for (std::string_view line : splitLines(text, complete))
        out.push_back(parseRecord(line));
    return out;
}

// Upper-case hexadecimal, at most `maxDigits` digits.
inline std::optional<int64_t> hexValue(std::string_view s, size_t maxDigits = 8)
{
    if (s.empty() || s.size() > maxDigits)
        return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + d;
    }
    return v;
}

inline std::optional<int64_t> decValue(std::string_view s)
{
    if (s.empty() || s.size() > 18)
        return std::nullopt;
    bool neg = false;
    if (s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
        if (s.empty())
            return std::nullopt;
    }
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return neg ? -v : v;
}

// A decimal number with an optional "." part.
inline bool isDecimalText(std::string_view s)
{
    if (s.empty())
        return false;
    if (s[0] == '-')
        s.remove_prefix(1);
    bool digit = false, dot = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !dot)
            dot = true;
        else
            return false;
    }
    return digit;
}

inline int64_t hex(const Record &r, size_t n)
{
    return hexValue(r.field(n), 16).value_or(-1);
}

} // namespace feedtest
