/*
 * Overwrites only the colours a letter defines and leaves the others as they came, so both must
 * hold their defaults before the call.
 */
#include "util/CellStyle.h"

void FlagLetterColors(QChar letter, TColor pFont, TColor& brush, TColor& font)
{
    switch (letter.unicode()) {
    case 'G':
        brush = clLime;
        break;
    case 'K':
        brush = clBlack;
        font = clWhite;
        break;
    case 'P':
        font = pFont;
        break;
    case 'R':
        brush = clRed;
        font = clWhite;
        break;
    case 'Y':
        brush = clYellow;
        break;
    default:
        break;
    }
}
