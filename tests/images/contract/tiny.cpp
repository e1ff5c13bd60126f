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
