// Qt key events to the Win32 virtual-key codes the key tables are written in.
#pragma once

#include <cstdint>

class QKeyEvent;

/// The virtual-key code of a key event; 0 when the key has none we use. Shifted symbols give
/// the code of the key they are on (US layout), so press and release always match.
uint32_t VirtualKeyFromEvent(const QKeyEvent& event);
/// The same from a Qt key and whether it came from the keypad.
uint32_t VirtualKeyFromQtKey(int key, bool keypad);
