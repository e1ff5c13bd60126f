// A tiny image for the contract check's own test: the shape the check wants,
// plus whichever breach the test asks for.
#include <stdint.h>

namespace zefo {
uint32_t ELF_BEGIN;
}

static int value;

#if defined(WITH_CONSTRUCTOR)
__attribute__((constructor)) static void set_up() { value = 1; }
#elif defined(WITH_DESTRUCTOR)
__attribute__((destructor)) static void tear_down() { value = 0; }
#elif defined(WITH_CTORS)
static void old_style() { value = 2; }
__attribute__((used, section(".ctors"))) static void (*const old_ctor)() = old_style;
#endif

extern "C" __attribute__((visibility("default"))) int main() { return value; }

// A second function: the entry point of the case that names another one, and
// the home of a foreign instruction.
extern "C" __attribute__((visibility("default"))) int other(int x) {
#if defined(WITH_CBZ)
  asm volatile(".inst.n 0xb108");  // cbz r0, +2 (Thumb-2)
#elif defined(WITH_IT)
  asm volatile(".inst.n 0xbf08\n.inst.n 0x1c00");  // it eq; adds r0, r0, #0 (Thumb-2)
#endif
  return x + value;
}
