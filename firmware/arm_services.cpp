// The firmware services as the phone's applet loader offers them: a software
// interrupt whose number is the service number. Each stub is generated from
// the one table in services.h, in ARM state (Thumb callers reach it through
// interworking calls), and leaves the registers and the stack exactly as the
// caller set them, so the firmware finds the arguments where the procedure
// call standard puts them: r0 to r3, then the caller's stack, variadic calls
// alike. The result comes back in r0.
//
// Built only for the phone; the host image imports the services as functions.
#include "firmware/services.h"

#if !defined(__arm__)
#error "firmware/arm_services.cpp belongs to the ARM image only"
#endif

#define ZEFO_ARM_STUB(number, name)                     \
  __asm__(".section .text." #name ",\"ax\",%progbits\n" \
          ".arm\n"                                      \
          ".balign 4\n"                                 \
          ".global " #name "\n"                         \
          ".hidden " #name "\n"                         \
          ".type " #name ", %function\n" #name          \
          ":\n"                                         \
          "  swi #" #number                             \
          "\n"                                          \
          "  bx lr\n"                                   \
          ".size " #name ", . - " #name "\n"            \
          ".previous\n");

ZEFO_SERVICES(ZEFO_ARM_STUB)
