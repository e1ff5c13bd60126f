// Pictures checked against reference PNGs in reference/. A picture passes
// when few pixels differ by more than a small amount per channel (so a new
// FreeType hinting a stem differently does not fail the suite). On failure the
// actual picture, the expected one and a diff (differing pixels in red) are
// written to $ZEFO_TEST_OUTPUT or the temporary directory.
//
// References change only on request: ZEFO_UPDATE_REFERENCES=1 rewrites them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/display/image.h"

namespace zefo::test {

testing::AssertionResult matches_reference(const host::Image& actual, const std::string& name);

}  // namespace zefo::test
