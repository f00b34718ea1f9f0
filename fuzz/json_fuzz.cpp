// libFuzzer target for the JSON parser: any bytes must either parse or raise
// EJsonError, and whatever parses must write back to text that parses to the
// same tree.
#include "util/Json.h"
#include "util/JsonParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void checkRoundTrip(lv::TJsonParser& parser, const lv::TJson& value)
{
    const QString compact = value.ToString();
    const QString pretty = value.ToString(true, false, 2);
    // Numbers may change once (15 digits, infinities to null); after that the text is stable.
    const QString again = parser.Parse(compact)->ToString();
    if (parser.Parse(again)->ToString() != again)
        std::abort();
    if (parser.Parse(pretty)->ToString() != again)
        std::abort();
    if (value.Clone()->ToString() != compact)
        std::abort();
}

void visitStrings(const lv::TJson& value)
{
    if (value.IsString()) {
        const auto& s = static_cast<const lv::TJsonString&>(value);
        if (s.IsDateTime())
            (void)lv::FormatIsoDateTime(s.AsDateTime(), s.AsDateTimeOffset());
    } else if (value.IsArray()) {
        const auto& a = static_cast<const lv::TJsonArray&>(value);
        for (int i = 0; i < a.ElementCount(); ++i)
            visitStrings(*a.GetElement(i));
    } else if (value.IsObject()) {
        const auto& o = static_cast<const lv::TJsonObject&>(value);
        for (int i = 0; i < o.MemberCount(); ++i) {
            if (o.Find(o.GetMemberName(i)) < i)
                std::abort();
            visitStrings(*o.GetMemberValue(i));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lv::TJsonParser parser;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        lv::JsonPtr v = parser.ParseUtf8(bytes);
        visitStrings(*v);
        checkRoundTrip(parser, *v);
    } catch (const lv::EJsonError&) {
    }
    // The same bytes as UTF-16 text reach parts of the parser UTF-8 cannot.
    if (size >= 2) {
        // Copied, since the input need not be aligned for 16-bit reads.
        std::u16string text(size / 2, u'\0');
        std::memcpy(text.data(), data, text.size() * 2);
        try {
            lv::JsonPtr v = parser.Parse(text);
            checkRoundTrip(parser, *v);
        } catch (const lv::EJsonError&) {
        }
    }
    return 0;
}
