// Conversion between ticks and microseconds at a given tempo. Everything is
// unsigned 32-bit; the order of the steps keeps intermediate products small
// at the price of a truncated quotient for large operands, and it decides
// the rounding, so it must not be rearranged. A result beyond 32 bits is
// held at UINT32_MAX rather than wrapped (SmfTempoMap gives exact 64-bit
// times).
#include "notaflux/smfreader.h"

#include "check.h"

namespace notaflux {

// The division field is signed; it takes part in the arithmetic widened
// with its sign.
static uint32_t widened(int16_t unitsperbeat) { return static_cast<uint32_t>(static_cast<int32_t>(unitsperbeat)); }

// a × b, or UINT32_MAX when the product does not fit.
static uint32_t saturated(uint32_t a, uint32_t b) {
  uint64_t product = static_cast<uint64_t>(a) * b;
  return product > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(product);
}

uint32_t SmfReader::unitstotime(uint32_t units, uint32_t msperbeat) const {
  NOTAFLUX_CHECK(unitsperbeat_ != 0);
  const uint32_t u = widened(unitsperbeat_);
  if (units > msperbeat) return saturated(msperbeat, units / u);
  return saturated(units, msperbeat / u);
}

uint32_t SmfReader::timetounits(uint32_t time, uint32_t msperbeat) const {
  NOTAFLUX_CHECK(unitsperbeat_ != 0);
  NOTAFLUX_CHECK(msperbeat > 0);
  uint32_t u = widened(unitsperbeat_);
  uint32_t t = time;
  uint32_t m = msperbeat;
  // Cancel common factors of two, from the division before the time.
  while ((m & 1u) == 0) {
    if ((u & 1u) == 0) {
      u >>= 1;
    } else if ((t & 1u) == 0) {
      t >>= 1;
    } else {
      break;
    }
    m >>= 1;
  }
  if (t < 65536u) {
    uint64_t exact = static_cast<uint64_t>(t) * u / m;
    return exact > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(exact);
  }
  return saturated(u, t / m);
}

}  // namespace notaflux
