#pragma once

#include <QString>

namespace lv {

// The program's built-in alphabet of 51 distinct printable characters.
QString builtInScrambleAlphabet();

// Reverses the program's substitution scrambling of a text; an empty alphabet
// means the built-in one. A character outside the alphabet counts as position −1.
QString DecryptText(const QString& text, const QString& alphabet = {});

} // namespace lv
