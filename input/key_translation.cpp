/*
 * Finds a key in stages: letter and digit ranges, then a switch for control and arrow codes, then
 * a linear search of the signs. Special codes search a separate table, so one number can mean two
 * keys: 8 gives key 51 as a character but 71 as a special code. Neither lookup reports failure;
 * both fall back to a value.
 */
#include "input/key_translation.h"

namespace pendrel {
namespace {

constexpr keyStroke plain(int virtualKey) { return {virtualKey, false}; }
constexpr keyStroke shifted(int virtualKey) { return {virtualKey, true}; }
// Equal to the stroke for '*' below, so a caller can't tell an unknown character from a real star.
constexpr keyStroke unknownCharacter = shifted(28);

// Virtual keys of the lower-case letters a to z on the ANSI keyboard.
constexpr int letterKeys[26] = {0,  11, 8,  2,  14, 3,  5, 4,  34, 38, 40, 37, 46,
                                45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
// Virtual keys of the digits 0 to 9.
constexpr int digitKeys[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};

struct signKey {
  char sign;
  keyStroke stroke;
};
constexpr signKey signKeys[] = {
    {'\'', plain(39)},   {',', plain(43)},    {'-', plain(27)},    {'.', plain(47)},
    {'/', plain(44)},    {';', plain(41)},    {'=', plain(24)},    {'[', plain(33)},
    {'\\', plain(42)},   {']', plain(30)},    {'`', plain(10)},    {'!', shifted(18)},
    {'"', shifted(39)},  {'#', shifted(20)},  {'$', shifted(21)},  {'%', shifted(23)},
    {'&', shifted(26)},  {'(', shifted(25)},  {')', shifted(29)},  {'*', shifted(28)},
    {'+', shifted(24)},  {':', shifted(41)},  {'<', shifted(43)},  {'>', shifted(47)},
    {'?', shifted(44)},  {'@', shifted(19)},  {'^', shifted(22)},  {'_', shifted(27)},
    {'{', shifted(33)},  {'|', shifted(42)},  {'}', shifted(30)},  {'~', shifted(10)},
};

}  // namespace

// The search stops at virtual key 0, so new pairs must go before the last one, and key 0 (the
// letter a) can't be a target here.
const specialKeyPair myKeyMap[] = {
    {115, 0x21B8}, {119, 0x2198}, {116, 0x21DE}, {121, 0x21DF}, {71, 8},
    {117, 0x2326}, {122, 0x276C}, {120, 0x276D}, {99, 0x276E},  {118, 0x276F},
    {96, 0x2770},  {97, 0x2771},  {98, 0x2772},  {100, 0x2773}, {101, 0x2774},
    {109, 0x2775}, {123, 0x2190}, {124, 0x2192}, {126, 0x2191}, {125, 0x2193},
    {0, 0},
};

keyStroke translateCharacter(int32_t c) {
  if (c >= 'a' && c <= 'z') return plain(letterKeys[c - 'a']);
  // 'C' is 2 past 'A', so it takes letterKeys[2], key 8, with shift.
  if (c >= 'A' && c <= 'Z') return shifted(letterKeys[c - 'A']);
  if (c >= '0' && c <= '9') return plain(digitKeys[c - '0']);
  switch (c) {
    case 8:
    case 0x2326:
      return plain(51);
    case 9:
      return plain(48);
    case 10:
    case 13:
    // Key messages don't reach this case with 0x2324: keyMessageStroke has already given it key
    // 76.
    case 0x2324:
      return plain(36);
    case ' ':
      return plain(49);
    case 0x2190:
      return plain(123);
    case 0x2191:
      return plain(126);
    case 0x2192:
      return plain(124);
    case 0x2193:
      return plain(125);
    default:
      break;
  }
  for (const signKey& entry : signKeys)
    if (entry.sign == c) return entry.stroke;
  return unknownCharacter;
}

int translateSpecialCode(int32_t code) {
  for (const specialKeyPair* pair = myKeyMap; pair->virtualKey != 0; ++pair)
    if (pair->code == code) return pair->virtualKey;
  return code;
}

}  // namespace pendrel
