/*
 * Undoes a chained substitution: each character's alphabet position, less that of the scrambled
 * character before it, gives one plain character, and the results come out last to first.
 */
#include "util/ui/DecryptText.h"

namespace lv {

QString builtInScrambleAlphabet()
{
    return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxy");
}

QString DecryptText(const QString& text, const QString& alphabet)
{
    const QString abc = alphabet.isEmpty() ? builtInScrambleAlphabet() : alphabet;
    const qsizetype length = abc.size();
    // The first character has no predecessor and uses half the length: 51 / 2 = 25.
    qsizetype offset = length / 2;
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const qsizetype i = abc.indexOf(c);
        qsizetype d = i - offset;
        while (d < 0)
            d += length;
        while (d >= length)
            d -= length;
        result.prepend(abc.at(d));
        offset = i;
    }
    return result;
}

} // namespace lv
