/*
 * Translates keys between numberings: host virtual keys and characters become KeyCode values, and
 * those go back to field editor characters. hostKey tries the virtual key first and falls back to
 * the character; keypad digits and signs have no KeyCode and go through keypadCharacter instead.
 * The functions keep no state, and a key without a meaning gives kKeyNone or 0.
 */
#include "editor/key_codes.h"

namespace zrv::monodial::editor {

namespace {

// VST3 virtual key codes (the SDK copy we build against does not ship their header).
enum HostVirtualKey : std::int16_t {
    kHostBack = 1,
    kHostTab = 2,
    kHostReturn = 4,
    kHostEscape = 6,
    kHostSpace = 7,
    kHostEnd = 9,
    kHostHome = 10,
    kHostLeft = 11,
    kHostUp = 12,
    kHostRight = 13,
    kHostDown = 14,
    kHostEnter = 19,
    kHostDelete = 22,
    kHostNumpad0 = 24,
    kHostNumpad9 = 33,
    kHostAdd = 35,
    kHostSubtract = 37,
    kHostDecimal = 38,
    kHostF1 = 40,
};

// Enter counts as Return and F1 as Help. Keypad keys fall to the default, so hostKey goes on to
// their character.
int keyForVirtualKey(std::int16_t virtualKey) {
    switch (virtualKey) {
    case kHostBack:
        return kKeyBackspace;
    case kHostTab:
        return kKeyTab;
    case kHostReturn:
        return kKeyReturn;
    case kHostEscape:
        return kKeyEscape;
    case kHostSpace:
        return kKeySpace;
    case kHostEnd:
        return kKeyEnd;
    case kHostHome:
        return kKeyHome;
    case kHostLeft:
        return kKeyLeft;
    case kHostUp:
        return kKeyUp;
    case kHostRight:
        return kKeyRight;
    case kHostDown:
        return kKeyDown;
    case kHostEnter:
        return kKeyReturn;
    case kHostDelete:
        return kKeyForwardDelete;
    case kHostF1:
        return kKeyHelp;
    default:
        return kKeyNone;
    }
}

} // namespace

// Control characters and private-use code points share this switch; 8 and 127 both mean Backspace,
// while forward delete has its own code point.
int keyForCharacter(char32_t character) {
    switch (character) {
    case 3:
    case 10:
    case 13:
        return kKeyReturn;
    case 8:
    case 127:
        return kKeyBackspace;
    case 9:
    case 25:
        return kKeyTab;
    case 27:
        return kKeyEscape;
    case 32:
        return kKeySpace;
    case kUpArrowCharacter:
        return kKeyUp;
    case kDownArrowCharacter:
        return kKeyDown;
    case kLeftArrowCharacter:
        return kKeyLeft;
    case kRightArrowCharacter:
        return kKeyRight;
    case kF1Character:
        return kKeyHelp;
    case kForwardDeleteCharacter:
        return kKeyForwardDelete;
    case kHomeCharacter:
        return kKeyHome;
    case kEndCharacter:
        return kKeyEnd;
    default:
        return kKeyNone;
    }
}

int hostKey(char16_t key, std::int16_t virtualKey) {
    const int code = keyForVirtualKey(virtualKey);
    return code != kKeyNone ? code : keyForCharacter(key);
}

char16_t keypadCharacter(std::int16_t virtualKey) {
    // Relies on the ten digit codes being consecutive: 26 gives u'0' + 2, the character 2.
    if (virtualKey >= kHostNumpad0 && virtualKey <= kHostNumpad9)
        return static_cast<char16_t>(u'0' + (virtualKey - kHostNumpad0));
    switch (virtualKey) {
    case kHostAdd:
        return u'+';
    case kHostSubtract:
        return u'-';
    case kHostDecimal:
        return u'.';
    default:
        return 0;
    }
}

char32_t fieldCharacterForKey(int code) {
    // Ordered by KeyCode minus one: kKeyHome is 9 and finds 0xF729 at index 8. Each entry maps
    // back to its code in keyForCharacter, so the two must change together.
    static constexpr char32_t kCharacters[] = {9,      13,     27,     32,     0xF700, 0xF701,
                                               0xF702, 0xF703, 0xF729, 0xF72B, 127,    0xF728};
    return code >= 1 && code <= 12 ? kCharacters[code - 1] : 0;
}

} // namespace zrv::monodial::editor
