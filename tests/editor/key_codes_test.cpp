/*
 * Checks the tables that translate keys on their way into the editor. Platform characters and host
 * virtual keys are mapped to one set of key codes, and those codes are mapped back to the
 * characters a text field expects. Keypad keys that stand for text take a separate path, because
 * they have no key code.
 */
#include "editor/key_codes.h"

#include <gtest/gtest.h>

namespace zrv::monodial::editor {
namespace {

// Several characters share one code, such as 3, 10 and 13 for Return. 0xF705 and 0xF72A lie right
// beside mapped characters, so a table that accepted whole ranges would fail.
TEST(KeyCodes, CharactersOfPlatformKeyEvents) {
    const struct {
        char32_t character;
        int code;
    } cases[] = {
        {3, kKeyReturn},     {10, kKeyReturn},     {13, kKeyReturn},
        {8, kKeyBackspace},  {127, kKeyBackspace}, {9, kKeyTab},
        {25, kKeyTab},       {27, kKeyEscape},     {32, kKeySpace},
        {0xF700, kKeyUp},    {0xF701, kKeyDown},   {0xF702, kKeyLeft},
        {0xF703, kKeyRight}, {0xF704, kKeyHelp},   {0xF728, kKeyForwardDelete},
        {0xF729, kKeyHome},  {0xF72B, kKeyEnd},    {'a', kKeyNone},
        {0, kKeyNone},       {0xF705, kKeyNone},   {0xF72A, kKeyNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyForCharacter(c.character), c.code) << std::hex << static_cast<unsigned>(c.character);
}

// The character is consulted when the virtual key is zero or has no code, so a host that sends
// both gets the virtual key's meaning first.
TEST(KeyCodes, HostVirtualKeysComeBeforeTheCharacter) {
    const struct {
        char16_t key;
        std::int16_t virtualKey;
        int code;
    } cases[] = {
        {0, 1, kKeyBackspace},
        {0, 2, kKeyTab},
        {0, 4, kKeyReturn},
        {0, 6, kKeyEscape},
        {0, 7, kKeySpace},
        {0, 9, kKeyEnd},
        {0, 10, kKeyHome},
        {0, 11, kKeyLeft},
        {0, 12, kKeyUp},
        {0, 13, kKeyRight},
        {0, 14, kKeyDown},
        {0, 19, kKeyReturn},
        {0, 22, kKeyForwardDelete},
        {0, 40, kKeyHelp},
        {u'a', 12, kKeyUp},    // the virtual key wins over a character
        {13, 0, kKeyReturn},   // no virtual key: the character decides
        {u' ', 24, kKeySpace}, // a keypad key maps to nothing, so the character counts
        {u'5', 28, kKeyNone},
        {0, 3, kKeyNone},
        {0, 41, kKeyNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostKey(c.key, c.virtualKey), c.code) << int(c.key) << " / " << c.virtualKey;
}

TEST(KeyCodes, KeypadAndFieldCharacters) {
    // The digits run in order from 24, so key 28 gives the character 4.
    for (std::int16_t k = 24; k <= 33; ++k)
        EXPECT_EQ(keypadCharacter(k), u'0' + (k - 24));
    EXPECT_EQ(keypadCharacter(35), u'+');
    EXPECT_EQ(keypadCharacter(37), u'-');
    EXPECT_EQ(keypadCharacter(38), u'.');
    for (const std::int16_t k : {0, 23, 34, 36, 39})
        EXPECT_EQ(keypadCharacter(k), 0) << k;

    // Position i holds the character for code i + 1, which ties this test to the numeric values of
    // the codes: 1 gives tab (9) and 12 gives forward delete. Renumbering the codes means
    // reordering this list.
    const char32_t expected[] = {9, 13, 27, 32, 0xF700, 0xF701, 0xF702, 0xF703, 0xF729, 0xF72B, 127, 0xF728};
    for (int code = 1; code <= 12; ++code)
        EXPECT_EQ(fieldCharacterForKey(code), expected[code - 1]) << code;
    // Zero means that the key has nothing to send to a field; Help is such a key.
    EXPECT_EQ(fieldCharacterForKey(0), 0u);
    EXPECT_EQ(fieldCharacterForKey(kKeyHelp), 0u);
}

} // namespace
} // namespace zrv::monodial::editor
