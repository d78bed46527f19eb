/*
 * Pairs BASIC keywords with their one-byte tokens for crunching text and for listing it. A token
 * has a meaning only together with its table: 0xD0 is ERASE in one and EDIT in another.
 */
#include "media/basic_keywords.h"

#include <string_view>

namespace {

// The row keeps the view's pointer, so the word must be a string literal: it outlives the table
// and ends in the zero that readers of the returned word need.
constexpr BasicKeyword K(std::string_view word, uint8_t token)
{
    return {word.data(), static_cast<uint32_t>(word.size()), token};
}

}  // namespace

// Apart from the last row, a token is 0x80 plus the row's index: PRINT is row 21, 0x95.
const BasicKeyword g_standardKeywords[76] = {
    K("END", 0x80),    K("FOR", 0x81),     K("NEXT", 0x82),   K("DATA", 0x83),   K("INPUT", 0x84),
    K("DIM", 0x85),    K("READ", 0x86),    K("LET", 0x87),    K("GOTO", 0x88),   K("RUN", 0x89),
    K("IF", 0x8A),     K("RESTORE", 0x8B), K("GOSUB", 0x8C),  K("RETURN", 0x8D), K("REM", 0x8E),
    K("STOP", 0x8F),   K("ON", 0x90),      K("LPRINT", 0x91), K("COPY", 0x92),   K("DEF", 0x93),
    K("POKE", 0x94),   K("PRINT", 0x95),   K("CONT", 0x96),   K("LIST", 0x97),   K("LLIST", 0x98),
    K("CLEAR", 0x99),  K("CLOAD", 0x9A),   K("CSAVE", 0x9B),  K("PSET", 0x9C),   K("PRESET", 0x9D),
    K("SOUND", 0x9E),  K("NEW", 0x9F),     K("TAB(", 0xA0),   K("TO", 0xA1),     K("FN", 0xA2),
    K("SPC(", 0xA3),   K("INKEY$", 0xA4),  K("THEN", 0xA5),   K("NOT", 0xA6),    K("STEP", 0xA7),
    K("+", 0xA8),      K("-", 0xA9),       K("*", 0xAA),      K("/", 0xAB),      K("^", 0xAC),
    K("AND", 0xAD),    K("OR", 0xAE),      K(">", 0xAF),      K("=", 0xB0),      K("<", 0xB1),
    K("SGN", 0xB2),    K("INT", 0xB3),     K("ABS", 0xB4),    K("USR", 0xB5),    K("FRE", 0xB6),
    K("LPOS", 0xB7),   K("POS", 0xB8),     K("SQR", 0xB9),    K("RND", 0xBA),    K("LOG", 0xBB),
    K("EXP", 0xBC),    K("COS", 0xBD),     K("SIN", 0xBE),    K("TAN", 0xBF),    K("ATN", 0xC0),
    K("PEEK", 0xC1),   K("LEN", 0xC2),     K("STR$", 0xC3),   K("VAL", 0xC4),    K("ASC", 0xC5),
    K("CHR$", 0xC6),   K("LEFT$", 0xC7),   K("RIGHT$", 0xC8), K("MID$", 0xC9),   K("POINT", 0xCA),
    K("?", kTokenPrint),
};

// Searched after the standard table, so INPUT is matched whole before IN can take its first two
// letters.
const BasicKeyword g_mxKeywords[26] = {
    K("ERASE", 0xD0), K("SWAP", 0xD1), K("DOKE", 0xD2), K("SDTM", 0xD3),   K("EDIT", 0xD4),
    K("CLS", 0xD5),   K("LOCATE", 0xD6), K("OUT", 0xD7), K("PSG", 0xD8),   K("DEBUG", 0xD9),
    K("CALL", 0xDA),  K("LOAD", 0xDB), K("SAVE", 0xDC), K("DIR", 0xDD),    K("CAT", 0xDE),
    K("DEL", 0xDF),   K("CD", 0xE0),   K("IN", 0xE1),   K("JOY", 0xE2),    K("HEX$", 0xE3),
    K("VER", 0xE4),   K("DTM$", 0xE5), K("DEC", 0xE6),  K("KEY", 0xE7),    K("DEEK", 0xE8),
    K("ERR", 0xE9),
};

// XOR needs its own row: without this table the X stays a letter and OR becomes a token.
const BasicKeyword g_extendedKeywords[10] = {
    K("XOR", 0xCF),  K("EDIT", 0xD0), K("LOCATE", 0xD1), K("MENU", 0xD2), K("CLS", 0xD3),
    K("LINE", 0xD4), K("CIRCLE", 0xD5), K("GET", 0xD6), K("PUT", 0xD7),   K("DRAW", 0xD8),
};

// The '?' test keeps the shorthand out of listings, so 0x95 reads back as PRINT whatever the row
// order. A token outside the table, such as 0xCB in the standard one, gives nullptr.
const char* BasicKeywordForToken(std::span<const BasicKeyword> table, uint8_t token)
{
    for (const BasicKeyword& k : table)
        if (k.token == token && k.word[0] != '?')
            return k.word;
    return nullptr;
}
