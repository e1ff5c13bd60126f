/*
 * Defines the trace buffer, allocation gauge and do-nothing trace hook.
 */
#include "core/trace.h"

namespace zefo {

char* res;
int32_t max_alloc;

void WriteLog(const char*) {}

}  // namespace zefo
