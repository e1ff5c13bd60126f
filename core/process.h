// The applet's resident process: its descriptor, start-up, close and the
// final teardown that unloads the image.
#pragma once

#include <stdint.h>

#include "firmware/runtime.h"

namespace zefo {

// Size of the process's private data block.
constexpr uint32_t kProcessDataSize = 40;

extern ProcessDescriptor main_csm_desc;
extern const int32_t minus11[1];
// The first word of the image: its address is the image block's.
extern uint32_t ELF_BEGIN;

void maincsm_oncreate(void* process_data);
void maincsm_onclose(void* process_data);
void Killer(void);
void kill_data(void* block, ReleaseRoutine release);

}  // namespace zefo
