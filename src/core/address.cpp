/*
 * Turns node addresses into decimal text in a fixed buffer: put_number writes one field and
 * returns where the next begins, and only format_address makes a std::string.
 */
#include "core/address.h"

namespace tagmind {

char* put_number(char* p, int value) {
  unsigned magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    *p++ = '-';
    // Unsigned negation also holds for the lowest int, whose magnitude no int can represent.
    magnitude = 0u - magnitude;
  }
  // Most numbers of an address have one to three digits.
  if (magnitude < 10) {
    *p++ = static_cast<char>('0' + magnitude);
    return p;
  }
  if (magnitude < 100) {
    *p++ = static_cast<char>('0' + magnitude / 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
    return p;
  }
  // Digits come out lowest first, so 250 is stored as 0, 5, 2 and copied backwards.
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

AddressText address_text(const NodeAddress& address) {
  AddressText result;
  char* p = put_number(result.text, address.zone);
  *p++ = ':';
  p = put_number(p, address.net);
  *p++ = '/';
  p = put_number(p, address.node);
  if (address.point != 0) {
    *p++ = '.';
    p = put_number(p, address.point);
  }
  *p = '\0';
  return result;
}

std::string format_address(const NodeAddress& address) { return address_text(address).c_str(); }

}  // namespace tagmind
