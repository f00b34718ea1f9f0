#pragma once

// Writes timing-feed lines ("$" records, fields separated by the byte 0xA6,
// CR LF at the end) straight into a caller's byte buffer. It is used on the
// generator's hot path, so it never allocates beyond the buffer's own growth.

#include <cstdint>
#include <string>
#include <string_view>

namespace lv::feedsim {

// The field separator: "¦" in Windows-1252.
inline constexpr char kFieldSeparator = '\xA6';
inline constexpr std::string_view kLineEnd = "\r\n";

class FeedWriter
{
public:
    explicit FeedWriter(std::string &out) : m_out(out) {}

    // Starts a record: "$" and its letter form field f1.
    FeedWriter &begin(char letter)
    {
        m_out.push_back('$');
        m_out.push_back(letter);
        return *this;
    }

    // Starts a line with an arbitrary first field (for "$USAC:" style records).
    FeedWriter &beginRaw(std::string_view first)
    {
        m_out.append(first);
        return *this;
    }

    FeedWriter &text(std::string_view s)
    {
        m_out.push_back(kFieldSeparator);
        m_out.append(s);
        return *this;
    }

    FeedWriter &text(char c)
    {
        m_out.push_back(kFieldSeparator);
        m_out.push_back(c);
        return *this;
    }

    FeedWriter &empty()
    {
        m_out.push_back(kFieldSeparator);
        return *this;
    }

    // Upper-case hexadecimal without prefix. Negative values that fit 32 bits are
    // written as their 32-bit two's complement ("FFFFFFFF" for -1), the way the
    // decoder reads them back.
    FeedWriter &hex(int64_t v)
    {
        m_out.push_back(kFieldSeparator);
        appendHex(m_out, v);
        return *this;
    }

    FeedWriter &dec(int64_t v)
    {
        m_out.push_back(kFieldSeparator);
        appendDec(m_out, v);
        return *this;
    }

    // A decimal number given as an integer scaled by 10^decimals, written with "."
    // (fixed(12345, 2) gives "123.45").
    FeedWriter &fixed(int64_t scaled, int decimals)
    {
        m_out.push_back(kFieldSeparator);
        appendFixed(m_out, scaled, decimals);
        return *this;
    }

    void end() { m_out.append(kLineEnd); }

    static void appendHex(std::string &out, int64_t v)
    {
        uint64_t u;
        if (v < 0 && v >= INT32_MIN)
            u = static_cast<uint32_t>(static_cast<int32_t>(v));
        else
            u = static_cast<uint64_t>(v);
        char buf[16];
        int n = 0;
        do {
            const unsigned d = static_cast<unsigned>(u & 0xF);
            buf[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
            u >>= 4;
        } while (u != 0);
        while (n > 0)
            out.push_back(buf[--n]);
    }

    static void appendDec(std::string &out, int64_t v)
    {
        uint64_t u;
        if (v < 0) {
            out.push_back('-');
            u = 0 - static_cast<uint64_t>(v);
        } else {
            u = static_cast<uint64_t>(v);
        }
        char buf[24];
        int n = 0;
        do {
            buf[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        while (n > 0)
            out.push_back(buf[--n]);
    }

    static void appendFixed(std::string &out, int64_t scaled, int decimals)
    {
        if (decimals <= 0) {
            appendDec(out, scaled);
            return;
        }
        uint64_t u;
        if (scaled < 0) {
            out.push_back('-');
            u = 0 - static_cast<uint64_t>(scaled);
        } else {
            u = static_cast<uint64_t>(scaled);
        }
        uint64_t pow = 1;
        for (int i = 0; i < decimals; ++i)
            pow *= 10;
        appendDec(out, static_cast<int64_t>(u / pow));
        out.push_back('.');
        uint64_t frac = u % pow;
        char buf[24];
        for (int i = decimals - 1; i >= 0; --i) {
            buf[i] = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        out.append(buf, static_cast<size_t>(decimals));
    }

private:
    std::string &m_out;
};

} // namespace lv::feedsim
