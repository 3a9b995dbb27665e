// The knob view's own key numbering and the three ways keys reach it: characters of the platform's key
// events, the host's VST3 virtual keys, and the characters the field editor expects for those codes.
// Pure functions; any thread.
#pragma once

#include <cstdint>

namespace zrv::monodial::editor {

enum KeyCode : int {
    kKeyNone = 0,
    kKeyTab = 1,
    kKeyReturn = 2,
    kKeyEscape = 3,
    kKeySpace = 4,
    kKeyUp = 5,
    kKeyDown = 6,
    kKeyLeft = 7,
    kKeyRight = 8,
    kKeyHome = 9,
    kKeyEnd = 10,
    kKeyBackspace = 11,
    kKeyForwardDelete = 12,
    kKeyHelp = 13,
};

// Function-key characters of platform key events (private-use code points, as the field editor reads them).
inline constexpr char32_t kUpArrowCharacter = 0xF700;
inline constexpr char32_t kDownArrowCharacter = 0xF701;
inline constexpr char32_t kLeftArrowCharacter = 0xF702;
inline constexpr char32_t kRightArrowCharacter = 0xF703;
inline constexpr char32_t kF1Character = 0xF704;
inline constexpr char32_t kForwardDeleteCharacter = 0xF728;
inline constexpr char32_t kHomeCharacter = 0xF729;
inline constexpr char32_t kEndCharacter = 0xF72B;

// VST3 modifier bits of onKeyDown/onKeyUp.
inline constexpr std::int16_t kHostShift = 1 << 0;
inline constexpr std::int16_t kHostOption = 1 << 1;
inline constexpr std::int16_t kHostCommand = 1 << 2;
inline constexpr std::int16_t kHostControl = 1 << 3;

// Character of a platform key event to a code; 0 for anything without a meaning here.
int keyForCharacter(char32_t character);

// The host's key: the virtual key code first, the character only when that gives nothing.
int hostKey(char16_t key, std::int16_t virtualKey);

// Character a numeric-keypad virtual key stands for, 0 for other keys.
char16_t keypadCharacter(std::int16_t virtualKey);

// The field editor's character for codes 1 ... 12, 0 otherwise.
char32_t fieldCharacterForKey(int code);

} // namespace zrv::monodial::editor
