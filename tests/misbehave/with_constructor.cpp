// An image with a constructor, which the phone's loader never runs: the host
// loader must refuse it before dlopen would run it.
#include "firmware/runtime.h"

__attribute__((constructor)) static void announce() {
  fw_message_box(1, "a constructor ran");
}

extern "C" __attribute__((visibility("default"))) int main() {
  return 0;
}
