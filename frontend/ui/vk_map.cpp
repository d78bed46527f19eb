/*
 * Turns a Qt key number into a virtual-key code: consecutive ranges by arithmetic, then a keypad
 * table, then the main table. VirtualKeyFromEvent takes the keypad flag from the event's modifiers
 * and passes it on with the key. Nothing is stored between calls.
 */
#include "frontend/ui/vk_map.h"

#include <QKeyEvent>

uint32_t VirtualKeyFromQtKey(int key, bool keypad)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<uint32_t>('A' + (key - Qt::Key_A));
    // The keypad digits have codes of their own from 96: keypad 7 gives 96 + 7 = 103, while 7 on
    // the top row gives '7', 55.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<uint32_t>(keypad ? 96 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<uint32_t>(112 + (key - Qt::Key_F1));
    // Without Num Lock the keypad digits arrive as navigation keys, and they must give the code of
    // the digit they share a key with: Home gives 103, as keypad 7 does. A key missing here falls
    // through to the main table.
    if (keypad) {
        switch (key) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: case Qt::Key_Comma: return 110;
        case Qt::Key_Slash: return 111;
        case Qt::Key_Enter: return 13;
        case Qt::Key_Insert: return 96;
        case Qt::Key_End: return 97;
        case Qt::Key_Down: return 98;
        case Qt::Key_PageDown: return 99;
        case Qt::Key_Left: return 100;
        case Qt::Key_Clear: return 101;
        case Qt::Key_Right: return 102;
        case Qt::Key_Home: return 103;
        case Qt::Key_Up: return 104;
        case Qt::Key_PageUp: return 105;
        case Qt::Key_Delete: return 110;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Delete: return 46;
    // Shift+9 arrives as ParenLeft and gives '9', so the code still matches if Shift is let go
    // before the digit is.
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    // Only an asterisk from outside the keypad gets here; the keypad's has returned 106.
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: return 0;
    }
}

uint32_t VirtualKeyFromEvent(const QKeyEvent& event)
{
    return VirtualKeyFromQtKey(event.key(), (event.modifiers() & Qt::KeypadModifier) != 0);
}
