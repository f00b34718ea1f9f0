/*
 * Turns JSON text into a tree of values by recursive descent over UTF-16 units. Bytes, streams and
 * files are size-checked and decoded first, then reach the same routine as plain text, which sets
 * the read position and borrows buffers kept per thread. Values of containers still open wait on
 * shared stacks in those buffers and move into their container when its closing bracket is read. A
 * failure is recorded once with its position and passes up as a null pointer; whatever is left on
 * the stacks is then released, and the throwing entry points turn the record into an EJsonError.
 */
#include "util/JsonParser.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>

#include <charconv>
#include <climits>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>

namespace lv {

namespace {

// Input beyond this is no bridge record or settings file; it is refused
// before anything of its size is allocated.
constexpr qsizetype MaxInputBytes = qsizetype(1) << 30;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
// Characters that end a bare word (null, false, true or garbage).
bool endsLiteral(char16_t c)
{
    switch (c) {
    case u' ': case u'\t': case u'\n': case u'\r':
    case u',': case u':': case u'[': case u']': case u'{': case u'}':
    case u'-': case u'"':
        return true;
    default:
        return false;
    }
}

// Gives -1 for anything but a hexadecimal digit, the same value ReadString uses for the end of the
// text, so one test there covers both.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A null or unreadable device raises an error here. The result holds at most MaxInputBytes bytes.
QByteArray readBounded(QIODevice* stream)
{
    if (!stream || !stream->isReadable())
        throw EJsonError(QStringLiteral("Stream not readable"));
    // Asking for one byte more than the limit tells an input of exactly the limit, which is
    // accepted, from a longer one.
    QByteArray data = stream->read(MaxInputBytes + 1);
    if (data.size() > MaxInputBytes)
        throw EJsonError(QStringLiteral("JSON text too large"));
    return data;
}

QByteArray readFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EJsonError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    return readBounded(&f);
}

} // namespace

// Working storage that outlives a single parse, so that the stacks and the string builder need not
// grow anew each time. Both stacks are empty between parses.
struct JsonScratch {
    QString builder;
    QString decoded;
    // Elements of all arrays still open, outermost first; each array knows the index at which its
    // own begin. The stack owns them until the array is built.
    std::vector<TJson*> values;
    // Members of all objects still open, arranged like the values. The member whose value is being
    // read is already here with a nil value.
    std::vector<TJsonMember> members;
    // Recent member names: records repeat the same names, and sharing the
    // text spares an allocation per member.
    static constexpr int NameSlots = 256;
    // The closing quotation mark has to lie within this many units of the start, so the longest
    // name cached has 39 units. The limit for texts works the same way and gives 15.
    static constexpr qsizetype MaxCachedName = 40;
    QString names[NameSlots];
    // The same for short string values (car numbers, line names, run types),
    // kept apart so that they do not push the names out.
    static constexpr qsizetype MaxCachedText = 16;
    QString texts[NameSlots];
    // Two flags, because decoding and parsing overlap: the parser reads straight from the decoded
    // text while it uses the stacks and the builder of the same scratch.
    bool parsing = false;
    bool decoding = false;

    JsonScratch()
    {
        builder.reserve(256);
        values.reserve(64);
        members.reserve(128);
    }
};

namespace {

JsonScratch& threadScratch()
{
    thread_local JsonScratch scratch;
    return scratch;
}

} // namespace

// Lends the thread's buffers to one parse (or one decoding), or fresh ones
// should they already be in use further up the stack.
struct JsonScratchLease {
    JsonScratch* scratch;
    bool JsonScratch::*flag;
    // Set only when the thread's buffers were taken; it then keeps the substitute alive as long as
    // the lease.
    std::unique_ptr<JsonScratch> own;

    explicit JsonScratchLease(bool JsonScratch::*f) : scratch(&threadScratch()), flag(f)
    {
        // A nested use must not touch the stacks or the decoded text of the outer one. The flag
        // set below is then that of the substitute, so ending the inner lease leaves the outer one
        // marked as in use.
        if (scratch->*flag) {
            own = std::make_unique<JsonScratch>();
            scratch = own.get();
        }
        scratch->*flag = true;
    }
    ~JsonScratchLease() { scratch->*flag = false; }
};

TJsonCustomParser::TJsonCustomParser() = default;

TJsonCustomParser::~TJsonCustomParser() = default;

// Releases what a broken-off parse left on the stacks. Nil member values and the shared literals
// and numbers may be among them, which ReleaseJson leaves alone. Needs FScratch, so it has to run
// before that is reset.
void TJsonCustomParser::ReleaseScratch()
{
    auto& values = FScratch->values;
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        ReleaseJson(*it);
    values.clear();
    auto& members = FScratch->members;
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        ReleaseJson(it->FValue);
    members.clear();
}

JsonPtr TJsonParser::Parse(QStringView Text)
{
    return DoParse(Text);
}

// The throwing form: a null root means failure, as the literal null is an object of its own and
// not a null pointer.
JsonPtr TJsonCustomParser::DoParse(QStringView text)
{
    TJsonParseError error;
    JsonPtr root = DoTryParse(text, error);
    if (!root)
        throw EJsonError(error.Message);
    return root;
}

// Reports bad text by returning null and filling Error, which may be omitted. A failed allocation
// still throws.
JsonPtr TJsonCustomParser::TryParse(QStringView Text, TJsonParseError* Error)
{
    TJsonParseError local;
    return DoTryParse(Text, Error ? *Error : local);
}

// Runs one whole parse. The text is read in place, not copied, so it must stay unchanged until
// this returns; the finished tree holds no pointer into it.
JsonPtr TJsonCustomParser::DoTryParse(QStringView text, TJsonParseError& error)
{
    error = TJsonParseError();
    // Here the limit counts UTF-16 units, not bytes.
    if (text.size() > MaxInputBytes) {
        error.Message = QStringLiteral("JSON text too large");
        return nullptr;
    }
    FText = reinterpret_cast<const char16_t*>(text.utf16());
    FLength = text.size();
    FPosition = 0;
    // No position has been worked out for this text yet; a remembered one from the previous text
    // would give wrong rows and columns.
    FLastPosition = -1;
    FLastRow = 1;
    FLastColumn = 1;
    FError = &error;
    JsonScratchLease lease(&JsonScratch::parsing);
    FScratch = lease.scratch;
    JsonPtr root;
    try {
        root.reset(ParseValue(0));
        // One value must fill the text apart from white space. For "1 2" the root 1 is read, then
        // the 2 is reported; Fail returns null, so the reset also releases the 1.
        if (root) {
            SkipWhitespace();
            if (!AtEnd())
                root.reset(Fail(FPosition, u"Unexpected character"));
        }
    } catch (...) {
        // Only a failed allocation gets here.
        ReleaseScratch();
        FScratch = nullptr;
        FError = nullptr;
        throw;
    }
    // Whatever the containers being read had collected dies with a failed parse.
    if (!root)
        ReleaseScratch();
    FScratch = nullptr;
    FError = nullptr;
    return root;
}

void TJsonCustomParser::SkipWhitespace()
{
    while (FPosition < FLength && isWhite(FText[FPosition]))
        ++FPosition;
}

// Consumes c or records a failure such as "':' expected", leaving the position on the offending
// character. The end of the text counts as a mismatch.
bool TJsonCustomParser::Expect(char16_t c)
{
    if (AtEnd() || Current() != c) {
        const char16_t message[] = {u'\'', c, u'\'', u' ', u'e', u'x', u'p', u'e', u'c', u't', u'e', u'd'};
        Fail(FPosition, QStringView(message, std::size(message)));
        return false;
    }
    ++FPosition;
    return true;
}

namespace {

// Appends n in decimal without a text of its own.
void appendNumber(QString& out, qsizetype n)
{
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(QLatin1StringView(digits, r.ptr - digits));
}

} // namespace

// Records the failure and returns null so that callers can return it directly. Row and column
// count from 1, Position from 0. In "[1,", a line feed, two spaces and "x]", the x has position 6,
// row 2, column 3. The message is copied after the old text is cleared, so it must not be a view
// of FError->Message.
TJson* TJsonCustomParser::Fail(qsizetype position, QStringView message)
{
    qsizetype i = 0, row = 1, column = 1;
    // Counting resumes from the last computed place when the new position is not before it;
    // otherwise it starts again at the beginning.
    if (FLastPosition >= 0 && position >= FLastPosition) {
        i = FLastPosition;
        row = FLastRow;
        column = FLastColumn;
    }
    const qsizetype stop = std::min(position, FLength);
    for (; i < stop; ++i) {
        switch (FText[i]) {
        case u'\t':
            // Moves to the next tab stop, eight columns apart: columns 1 to 8 all lead to 9.
            column = column + 8 - ((column - 1) % 8);
            break;
        case u'\r':
            ++row;
            column = 1;
            break;
        case u'\n':
            // The line feed of a CR LF pair adds no row, since the carriage return has already
            // done so.
            if (i == 0 || FText[i - 1] != u'\r') {
                ++row;
                column = 1;
            }
            break;
        default:
            ++column;
        }
    }
    FLastPosition = stop;
    FLastRow = row;
    FLastColumn = column;
    FError->Position = position;
    FError->Row = row;
    FError->Column = column;
    // Built in one piece: malformed lines are routine on the bridge.
    QString& text = FError->Message;
    text.clear();
    text.reserve(32 + message.size());
    text.append(QLatin1StringView("Error at "));
    appendNumber(text, row);
    text.append(QLatin1StringView(", "));
    appendNumber(text, column);
    text.append(QLatin1StringView(": "));
    text.append(message);
    return nullptr;
}

// The first character selects the reader. The depth is the number of containers around this value,
// 0 for the root, so exactly MaxDepth nested containers are accepted; the limit bounds the
// recursion and with it the use of the call stack.
TJson* TJsonCustomParser::ParseValue(int depth)
{
    SkipWhitespace();
    if (AtEnd())
        return Fail(FPosition, u"No JSON value found");
    const char16_t c = Current();
    if (c == u'"') {
        QString text;
        if (!ReadCachedString(FScratch->texts, JsonScratch::MaxCachedText, text))
            return nullptr;
        return new TJsonString(std::move(text));
    }
    if (c == u'-' || isDigit(c))
        return ReadNumber();
    if (c == u'[' || c == u'{') {
        if (depth >= MaxDepth)
            return Fail(FPosition, u"Nesting too deep");
        return c == u'[' ? ParseArray(depth + 1) : ParseObject(depth + 1);
    }
    return ParseLiteral();
}

// Compares the whole word, case included, so "Null" and "nullx" are refused. A stray delimiter
// gives an empty word: in "[1,]" the "]" ends up here, which is how a trailing comma in an array
// is rejected.
TJson* TJsonCustomParser::ParseLiteral()
{
    const qsizetype start = FPosition;
    while (FPosition < FLength && !endsLiteral(FText[FPosition]))
        ++FPosition;
    const QStringView run(FText + start, FPosition - start);
    if (run == u"null")
        return JsonNullValue;
    if (run == u"false")
        return JsonFalseValue;
    if (run == u"true")
        return JsonTrueValue;
    QString message;
    message.reserve(16 + run.size());
    message.append(QLatin1StringView("Incorrect value "));
    message.append(run);
    return Fail(start, message);
}

// First checks the grammar while noting where the integer and the fraction lie, then converts.
// What follows the number is left to the caller: "1x" reads as 1, and the x is reported
// afterwards.
TJson* TJsonCustomParser::ReadNumber()
{
    bool negative = false;
    if (Current() == u'-') {
        negative = true;
        ++FPosition;
    }
    if (AtEnd())
        return Fail(FPosition, u"Number expected");
    const qsizetype digitsStart = FPosition;
    bool zeroInteger = false;
    // A leading zero stands alone. In "012" the number ends after the 0, and the 1 is then an
    // unexpected character.
    if (Current() == u'0') {
        zeroInteger = true;
        ++FPosition;
    } else if (isDigit(Current())) {
        while (FPosition < FLength && isDigit(FText[FPosition]))
            ++FPosition;
    } else {
        return Fail(FPosition, u"Number expected");
    }
    const qsizetype integerEnd = FPosition;
    qsizetype fractionStart = -1;
    if (!AtEnd() && Current() == u'.') {
        ++FPosition;
        if (AtEnd() || !isDigit(Current()))
            return Fail(FPosition, u"Digit expected");
        fractionStart = FPosition;
        while (FPosition < FLength && isDigit(FText[FPosition]))
            ++FPosition;
    }
    const qsizetype fractionEnd = FPosition;
    int64_t exponent = 0;
    bool hasExponent = false;
    if (!AtEnd() && (Current() == u'e' || Current() == u'E')) {
        hasExponent = true;
        ++FPosition;
        bool negativeExponent = false;
        if (!AtEnd() && (Current() == u'+' || Current() == u'-')) {
            negativeExponent = Current() == u'-';
            ++FPosition;
        }
        if (AtEnd() || !isDigit(Current()))
            return Fail(FPosition, u"Digit expected");
        // Checked before multiplying, so n cannot overflow: from 214748364 a further 7 still fits,
        // giving 2147483647, while an 8 is refused. The sign is applied later, so -2147483648 is
        // refused as well.
        int32_t n = 0;
        while (FPosition < FLength && isDigit(FText[FPosition])) {
            const int d = FText[FPosition] - u'0';
            // The exponent must fit a signed 32-bit integer.
            if (n > (INT32_MAX - d) / 10)
                return Fail(FPosition, u"Integer overflow");
            n = n * 10 + d;
            ++FPosition;
        }
        exponent = negativeExponent ? -int64_t(n) : n;
    }
    const qsizetype end = FPosition;

    double value;
    const qsizetype integerDigits = integerEnd - digitsStart;
    if (fractionStart < 0 && !hasExponent && integerDigits <= 15) {
        // Whole numbers of up to 15 digits are exact as doubles: no conversion needed.
        int64_t v = 0;
        for (qsizetype i = digitsStart; i < integerEnd; ++i)
            v = v * 10 + (FText[i] - u'0');
        // Small ones are shared (but not -0, which is a value of its own).
        if (v != 0 || !negative) {
            // "-5" comes back as a shared instance, "4096" lies above the shared range and gets a
            // value of its own.
            if (TJsonNumber* shared = SharedJsonNumber(negative ? -v : v))
                return shared;
        }
        value = double(v);
    } else {
        // The text is validated ASCII; convert it with correct rounding.
        char small[128];
        std::string large;
        // The minus sign is left out of the converted text and applied at the end.
        const qsizetype len = end - digitsStart;
        char* buf = small;
        // Only number texts above 128 characters need the heap.
        if (len > qsizetype(sizeof small)) {
            large.resize(size_t(len));
            buf = large.data();
        }
        for (qsizetype i = 0; i < len; ++i)
            buf[i] = char(FText[digitsStart + i]);
        const auto r = std::from_chars(buf, buf + len, value, std::chars_format::general);
        // from_chars leaves the value unset in this case, so it has to be chosen here. "1e400" has
        // magnitude 0 and exponent 400, a positive sum, and becomes infinite; "0.001e-400" has -3
        // and -400 and becomes zero.
        if (r.ec == std::errc::result_out_of_range) {
            // Too large is infinite and too small is zero, by the decimal
            // exponent of the first significant digit.
            int64_t magnitude = 0;
            if (!zeroInteger) {
                magnitude = integerDigits - 1;
            } else if (fractionStart < 0) {
                magnitude = -1;   // a zero mantissa is zero whatever the exponent
            } else {
                qsizetype k = fractionStart < 0 ? fractionEnd : fractionStart;
                while (k < fractionEnd && FText[k] == u'0')
                    ++k;
                magnitude = -(k - fractionStart + 1);
            }
            value = magnitude + exponent > 0 ? HUGE_VAL : 0.0;
        } else if (r.ec != std::errc()) {
            value = 0;   // cannot happen for validated text
        }
    }
    // Negating the double instead of the integer keeps the sign of zero: "-0" becomes -0.0.
    return new TJsonNumber(negative ? -value : value);
}

// Reads a quoted string and leaves the position behind the closing quotation mark. Units other
// than quotation mark and backslash are taken unchanged, line breaks included.
bool TJsonCustomParser::ReadString(QString& out)
{
    if (AtEnd() || Current() != u'"') {
        Fail(FPosition, u"String expected");
        return false;
    }
    ++FPosition;
    const qsizetype start = FPosition;
    qsizetype i = start;
    // Most strings have no escapes: take them straight from the text.
    while (i < FLength) {
        const char16_t c = FText[i];
        if (c == u'"') {
            FPosition = i + 1;
            out = QString(reinterpret_cast<const QChar*>(FText + start), i - start);
            return true;
        }
        if (c == u'\\')
            break;
        ++i;
    }
    // Reached at the first backslash or at the end of the text. In the second case the loop below
    // reports the missing quotation mark at once.
    QString& builder = FScratch->builder;
    builder.resize(0);   // keeps its storage for the next string
    builder.append(reinterpret_cast<const QChar*>(FText + start), i - start);
    FPosition = i;
    for (;;) {
        if (AtEnd()) {
            Fail(FLength, u"Unterminated string");
            return false;
        }
        const char16_t c = Current();
        if (c == u'"') {
            ++FPosition;
            // Makes a copy on purpose: assigning the builder itself would share its storage with
            // the result, and the next string would have to allocate again.
            out = QString(builder.constData(), builder.size());
            return true;
        }
        if (c != u'\\') {
            // Copy the run up to the next quotation mark or backslash at once.
            qsizetype j = FPosition + 1;
            while (j < FLength && FText[j] != u'"' && FText[j] != u'\\')
                ++j;
            builder.append(reinterpret_cast<const QChar*>(FText + FPosition), j - FPosition);
            FPosition = j;
            continue;
        }
        // Kept so that an unknown escape is reported at its backslash and not behind the letter.
        const qsizetype backslash = FPosition;
        ++FPosition;
        if (AtEnd()) {
            Fail(FLength, u"Unterminated string");
            return false;
        }
        const char16_t e = Current();
        ++FPosition;
        switch (e) {
        case u'"': case u'/': case u'\\': builder.append(QChar(e)); break;
        case u'b': builder.append(QChar(0x08)); break;
        case u'f': builder.append(QChar(0x0C)); break;
        case u'n': builder.append(QChar(0x0A)); break;
        case u'r': builder.append(QChar(0x0D)); break;
        case u't': builder.append(QChar(0x09)); break;
        // Four digits give one UTF-16 unit: 0041 runs through 0, 0, 4 and 65, the letter A. A
        // character above U+FFFF takes two escapes, whose halves end up side by side in the
        // builder.
        case u'u': {
            char16_t unit = 0;
            for (int k = 0; k < 4; ++k) {
                const int h = AtEnd() ? -1 : hexValue(Current());
                if (h < 0) {
                    Fail(FPosition, u"Hexadecimal digit expected");
                    return false;
                }
                unit = char16_t(unit * 16 + h);
                ++FPosition;
            }
            builder.append(QChar(unit));
            break;
        }
        default:
            Fail(backslash, u"Incorrect escape sequence");
            return false;
        }
    }
}

bool TJsonCustomParser::ReadMemberName(QString& out)
{
    return ReadCachedString(FScratch->names, JsonScratch::MaxCachedName, out);
}

// Hashes the string while looking for its end and uses one slot per hash: "id" gives 105 * 31 +
// 100 = 3355, slot 27. Escaped, empty, long or unterminated strings leave the position untouched
// and are read by ReadString from the start.
bool TJsonCustomParser::ReadCachedString(QString* slots, qsizetype maxLength, QString& out)
{
    // Short strings without escapes come from the thread's cache.
    if (!AtEnd() && Current() == u'"') {
        const qsizetype start = FPosition + 1;
        const qsizetype limit = std::min(FLength, start + maxLength);
        size_t h = 0;
        for (qsizetype i = start; i < limit; ++i) {
            const char16_t c = FText[i];
            // An empty string costs no allocation, and a slot could give it as null.
            if (c == u'\\' || (c == u'"' && i == start))
                break;
            if (c == u'"') {
                const QStringView name(FText + start, i - start);
                QString& slot = slots[h % JsonScratch::NameSlots];
                // The full text is compared, so two strings that fall on the same slot merely
                // replace each other. Strings handed out earlier keep their text, as QString
                // shares by reference count and copies on change.
                if (slot != name)
                    slot = name.toString();
                FPosition = i + 1;
                out = slot;
                return true;
            }
            h = h * 31 + c;
        }
    }
    return ReadString(out);
}

TJson* TJsonCustomParser::ParseArray(int depth)
{
    std::vector<TJson*>& stack = FScratch->values;
    // Elements of this array start here; those below belong to the arrays around it. For [1,[2,3]]
    // the inner array has base 1, takes 2 and 3, cuts the stack back to the 1 and is then pushed
    // itself.
    const size_t base = stack.size();
    ++FPosition;   // '['
    SkipWhitespace();
    if (!AtEnd() && Current() != u']') {
        for (;;) {
            TJson* value = ParseValue(depth);
            if (!value)
                return nullptr;   // the values read so far die with the parse
            stack.push_back(value);
            SkipWhitespace();
            if (AtEnd() || Current() != u',')
                break;
            ++FPosition;
            SkipWhitespace();
        }
    }
    if (!Expect(u']'))
        return nullptr;
    auto* array = new TJsonArray;
    array->FElements.assign(stack.begin() + qsizetype(base), stack.end());
    // Ownership has passed to the array, so the pointers are dropped without being released. Left
    // on the stack, they would be released a second time should the parse fail later.
    stack.resize(base);
    return array;
}

// Works like ParseArray on the stack of members. Repeated names are all kept in the order of the
// text; in a trailing comma's case the missing name is reported as "String expected".
TJson* TJsonCustomParser::ParseObject(int depth)
{
    std::vector<TJsonMember>& stack = FScratch->members;
    const size_t base = stack.size();
    ++FPosition;   // '{'
    SkipWhitespace();
    if (!AtEnd() && Current() != u'}') {
        for (;;) {
            QString name;
            if (!ReadMemberName(name))
                return nullptr;
            SkipWhitespace();
            if (!Expect(u':'))
                return nullptr;
            SkipWhitespace();
            // An index and not a reference, since objects inside the value push onto the same
            // stack. They cut it back to their own base, so this member is on top again
            // afterwards.
            const size_t slot = stack.size();
            stack.push_back(TJsonMember{std::move(name), nullptr});
            TJson* value = ParseValue(depth);
            if (!value)
                return nullptr;
            stack[slot].FValue = value;   // the stack may have moved meanwhile
            SkipWhitespace();
            if (AtEnd() || Current() != u',')
                break;
            ++FPosition;
            SkipWhitespace();
        }
    }
    if (!Expect(u'}'))
        return nullptr;
    auto* object = new TJsonObject;
    object->FMembers.reserve(stack.size() - base);
    for (size_t k = base; k < stack.size(); ++k)
        object->FMembers.push_back(std::move(stack[k]));
    // Moving a member empties its name but leaves the value pointer in place, so the entries must
    // go before anything can release the stack.
    stack.resize(base);
    return object;
}

namespace {

// The UTF-8 text as UTF-16 in `decoded`; false with `error` set when it cannot be read.
bool decodeUtf8(QByteArrayView utf8, QString& decoded, QString& error)
{
    if (utf8.size() > MaxInputBytes) {
        error = QStringLiteral("JSON text too large");
        return false;
    }
    if (utf8.size() >= 3 && utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    // Lenient and stateless: a malformed or cut sequence reads as U+FFFD, and
    // a further byte-order mark is kept as text.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // requiredSpace is an upper bound; the text is cut to the length really written below.
    decoded.resize(decoder.requiredSpace(utf8.size()));
    QChar* end = decoder.appendToBuffer(decoded.data(), utf8);
    decoded.resize(end - decoded.constData());
    // Empty input, or a byte-order mark alone, passes here and fails in the parser for want of a
    // value.
    if (!utf8.isEmpty() && decoded.isEmpty()) {
        error = QStringLiteral("Incorrect UTF-8 encoding");
        return false;
    }
    return true;
}

} // namespace

JsonPtr TJsonCustomParser::ParseUtf8(QByteArrayView Utf8)
{
    // The lease must last until the parse is over, because the parser reads directly from the
    // decoded buffer.
    JsonScratchLease lease(&JsonScratch::decoding);
    QString& decoded = lease.scratch->decoded;
    QString error;
    if (!decodeUtf8(Utf8, decoded, error))
        throw EJsonError(error);
    return Parse(decoded);
}

// Size and decoding failures leave only a message, with the position fields at their defaults;
// syntax failures fill in the position too.
JsonPtr TJsonCustomParser::TryParseUtf8(QByteArrayView Utf8, TJsonParseError* Error)
{
    TJsonParseError local;
    TJsonParseError& error = Error ? *Error : local;
    JsonScratchLease lease(&JsonScratch::decoding);
    QString& decoded = lease.scratch->decoded;
    // Clears what an earlier call may have left in the caller's record, as a decoding failure
    // returns before DoTryParse does so.
    error = TJsonParseError();
    if (!decodeUtf8(Utf8, decoded, error.Message))
        return nullptr;
    return DoTryParse(decoded, error);
}

JsonPtr TJsonCustomParser::ParseUtf8(QIODevice* stream)
{
    // The temporary bytes live until the end of the full expression, and so outlast the parse that
    // views them.
    return ParseUtf8(QByteArrayView(readBounded(stream)));
}

JsonPtr TJsonCustomParser::ParseUtf8File(const QString& FileName)
{
    return ParseUtf8(QByteArrayView(readFile(FileName)));
}

// The system's 8-bit encoding decides what the bytes mean, so the same file can read differently
// on another machine. The text is decoded into a string of its own, not the thread's buffer.
JsonPtr TJsonCustomParser::ParseAnsi(QByteArrayView Ansi)
{
    if (Ansi.size() > MaxInputBytes)
        throw EJsonError(QStringLiteral("JSON text too large"));
    QStringDecoder decoder(QStringConverter::System,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(Ansi);
    return Parse(text);
}

JsonPtr TJsonCustomParser::ParseAnsi(QIODevice* stream)
{
    return ParseAnsi(QByteArrayView(readBounded(stream)));
}

JsonPtr TJsonCustomParser::ParseAnsiFile(const QString& FileName)
{
    return ParseAnsi(QByteArrayView(readFile(FileName)));
}

} // namespace lv
